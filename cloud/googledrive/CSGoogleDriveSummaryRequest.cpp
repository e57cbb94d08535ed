/*
 * Asks "about" for the account's storage figures and hands them to the delegate, repairing an
 * expired access token on the way. A refused token leads from the about phase to the refreshing
 * phase and, once new tokens are stored, back to a second about request. Callbacks are accepted
 * only from the sub-request currently held and only in the matching phase, so late answers are
 * dropped. Failures go through one method that stops everything before it tells the delegate.
 */
#include "cloud/googledrive/CSGoogleDriveSummaryRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveAuthRequest.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/http/JsonValues.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CSScanRequest.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

constexpr const char* kTable = "CSGoogleDriveSummaryRequest";

} // namespace

CSGoogleDriveSummaryRequest::CSGoogleDriveSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials,
                                                         QString clientId, QString clientSecret,
                                                         dispatch::Clock& clock)
    : credentials_(std::move(credentials)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      clock_(clock)
{
}

CSGoogleDriveSummaryRequest::~CSGoogleDriveSummaryRequest() { stop(); }

void CSGoogleDriveSummaryRequest::start()
{
    QV_ASSERT(currPhase_ == kPhaseIdle, "Google Drive summary request, wrong phase %lu, should be %lu",
              static_cast<unsigned long>(currPhase_), static_cast<unsigned long>(kPhaseIdle));
    QV_ASSERT(!aboutRequest_, "Google Drive summary request's about request is already running");
    // Only an idle request may start, and neither stopping nor failing returns it to idle, so a
    // new attempt after either needs a new object.
    if (currPhase_ != kPhaseIdle || aboutRequest_)
        return;
    currPhase_ = kPhaseAbout;
    startAboutRequest();
}

// Can be called in any phase, also with nothing running, because dropping an empty pointer does
// nothing. The ended phase makes the callbacks below return early.
void CSGoogleDriveSummaryRequest::stop()
{
    CSGoogleDriveDropRequest(aboutRequest_);
    CSGoogleDriveDropRequest(refreshTokenRequest_);
    currPhase_ = kPhaseEnded;
}

void CSGoogleDriveSummaryRequest::startAboutRequest()
{
    // The member has the base credentials type, so the token has to be reached by a cast. Reading
    // it here rather than once at construction lets the retry after a refresh pick up the new
    // token.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials_.get());
    aboutRequest_ = std::make_unique<CSGoogleDriveAboutRequest>(tokens ? tokens->accessToken() : QString());
    aboutRequest_->setDelegate(this);
    aboutRequest_->start();
}

void CSGoogleDriveSummaryRequest::fail(const RequestError& error, uint64_t errorType)
{
    // The delegate may release its last reference while it is being told. The local reference
    // keeps this object alive until the method returns, and locking the weak pointer gives null
    // instead of throwing when no shared_ptr owns the object.
    const auto keep = weak_from_this().lock();
    // Stopping first means that the delegate sees the ended phase and that no sub-request can
    // report after the failure.
    stop();
    if (delegate_)
        delegate_->summaryRequestDidFail(*this, error, errorType);
}

void CSGoogleDriveSummaryRequest::aboutRequestDidComplete(CSGoogleDriveAboutRequest& request,
                                                          const CSGoogleDriveAboutResponseData& data)
{
    // Comparing addresses rejects an answer from a request that has since been replaced or
    // dropped.
    if (&request != aboutRequest_.get() || currPhase_ != kPhaseAbout)
        return;
    // The sub-request is still executing the call that led here, so it is moved to a local and
    // destroyed on return, not in the middle of its own callback. The move also empties the
    // member, which a new about request needs.
    std::unique_ptr<CSGoogleDriveAboutRequest> finished = std::move(aboutRequest_);
    finished->setDelegate(nullptr);
    // Zero stands for "no limit" towards the delegate, so whatever total comes with an unlimited
    // quota is ignored.
    const uint64_t total =
        data.quotaType == CSGoogleDriveAboutResponseData::kQuotaTypeUnlimited ? 0 : data.quotaBytesTotal;
    if (delegate_)
        delegate_->summaryRequestDidComplete(*this, total, data.quotaBytesUsedAggregate, 0, data.permissionID,
                                             QString());
}

void CSGoogleDriveSummaryRequest::aboutRequestDidFailWithErrorData(
    CSGoogleDriveAboutRequest& request, const std::optional<CSGoogleDriveErrorResponseData>& errorData,
    const QJsonValue& response)
{
    if (&request != aboutRequest_.get() || currPhase_ != kPhaseAbout)
        return;
    std::unique_ptr<CSGoogleDriveAboutRequest> finished = std::move(aboutRequest_);
    finished->setDelegate(nullptr);
    // Built before the branches because both a refused refresh and the plain failure at the end
    // report the same error.
    const RequestError error{kCSGoogleDriveSummaryRequestErrorDomain, 2,
                             CSGoogleDriveText(kTable, "CSGoogleDriveSummaryRequest_ServerError",
                                               {JsonDescribeValue(response)})
                                 .toStdString()};
    if (errorData && errorData->isAuthError()) {
        const dispatch::TimePoint now = clock_.now();
        // With a refresh at second 0, a refusal at second 5 ends here as an authorization failure,
        // while one at second 61 earns another refresh.
        if (!CSGoogleDriveMayRefreshToken(lastRefreshedToken_, now)) {
            fail(error, kCSErrorTypeAuthorization);
            return;
        }
        QV_LOG("Google Drive summary request has detected invalid access token, will try to refresh");
        QV_ASSERT(!refreshTokenRequest_, "Google Drive summary request refresh token request is already running");
        // The time is noted when the refresh begins, not when it succeeds, so a new token that is
        // refused at once falls inside the window and cannot cause an endless loop of refreshes.
        lastRefreshedToken_ = now;
        // The phase has to change before the token request starts, since its callbacks are ignored
        // in any other phase.
        currPhase_ = kPhaseRefreshing;
        const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials_.get());
        refreshTokenRequest_ = CSGoogleDriveAuthRequest::makeRefreshTokenRequest(
            tokens ? tokens->refreshToken() : QString(), clientId_, clientSecret_);
        refreshTokenRequest_->setDelegate(this);
        refreshTokenRequest_->start();
        return;
    }
    // Reached for everything but an authorization error. An error body that could not be read
    // counts as a service error.
    fail(error, errorData && errorData->isInternalServerError() ? kCSErrorTypeInternalServer : kCSErrorTypeService);
}

void CSGoogleDriveSummaryRequest::aboutRequestDidFailWithConnectionError(CSGoogleDriveAboutRequest& request,
                                                                         const RequestError& error)
{
    if (&request != aboutRequest_.get() || currPhase_ != kPhaseAbout)
        return;
    std::unique_ptr<CSGoogleDriveAboutRequest> finished = std::move(aboutRequest_);
    finished->setDelegate(nullptr);
    // The message is wrapped in this request's own text and domain, while the failure reason is
    // passed on and the original error decides the type.
    fail({kCSGoogleDriveSummaryRequestErrorDomain, 1,
          CSGoogleDriveText(kTable, "CSGoogleDriveSummaryRequest_ConnectionError",
                            {QString::fromStdString(error.message)})
              .toStdString(),
          error.failureReason},
         CSErrorTypeForConnectionFailure(error));
}

void CSGoogleDriveSummaryRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request,
                                                                const QString& accessToken, uint64_t tokenType,
                                                                double expiresIn, const QString& refreshToken,
                                                                const QString& scope)
{
    (void)tokenType;
    (void)expiresIn;
    (void)scope;
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    // The delegate call below may drop the last outside reference, and members are still used
    // after it.
    const auto keep = weak_from_this().lock();
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    // The tokens must be taken over before the about request is started again, because that reads
    // the access token from the credentials.
    const std::shared_ptr<CSCredentials> fresh = CSTakeRefreshedTokens(credentials_, accessToken, refreshToken);
    if (delegate_)
        delegate_->summaryRequestDidReauthorize(*this, fresh);
    // The delegate may have stopped this request while handling the new tokens; going on would
    // revive a request that has ended.
    if (currPhase_ != kPhaseRefreshing)
        return;
    currPhase_ = kPhaseAbout;
    startAboutRequest();
}

void CSGoogleDriveSummaryRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request,
                                                                     const RequestError& error,
                                                                     const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    // Only an OAuth code that means a refused grant asks for a new sign-in; other refresh failures
    // are reported as connection errors.
    fail(error, CSIsAuthorizationErrorCode(oa2ErrorCode) ? kCSErrorTypeAuthorization : kCSErrorTypeConnection);
}

} // namespace qv
