/*
 * Asks Dropbox for the account's space figures and hands the outcome to the delegate, renewing a
 * refused access token on the way. start() sends the space request; its reply ends the run, while
 * an authorization error may lead to a token refresh and then to the same question with the new
 * token. The phase and the two owned request pointers are the shared state: the callbacks check
 * both before acting, so a late or foreign reply changes nothing. A delegate call is the last step
 * of its path, because the delegate may destroy this object.
 */
#include "cloud/dropbox/CSDropboxSummaryRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CSScanRequest.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

namespace qv {

CSDropboxSummaryRequest::CSDropboxSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials,
                                                 QString clientId, QString clientSecret, dispatch::Clock& clock)
    : credentials_(std::move(credentials)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      refreshRule_(clock)
{
}

// Detaches and drops a request still running; the delegate is not told.
CSDropboxSummaryRequest::~CSDropboxSummaryRequest() { stop(); }

void CSDropboxSummaryRequest::start()
{
    QV_ASSERT(currPhase_ == kPhaseIdle, "Dropbox summary request, wrong phase %llu, should be %llu",
              static_cast<unsigned long long>(currPhase_), static_cast<unsigned long long>(kPhaseIdle));
    // One object serves one run: neither a reply nor stop() brings the phase back to idle, so a
    // second start() ends here.
    if (currPhase_ != kPhaseIdle)
        return;
    currPhase_ = kPhaseSpaceUsage;
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials_.get());
    // Credentials of another type, or none, give an empty token. The request is started all the
    // same and its callbacks decide the ending.
    startSpaceUsageRequest(tokens ? tokens->accessToken() : QString());
}

void CSDropboxSummaryRequest::stop()
{
    if (spaceUsageRequest_) {
        // The delegate is cleared before the request is destroyed, so the request has nobody here
        // to call while it goes away.
        spaceUsageRequest_->setDelegate(nullptr);
        spaceUsageRequest_.reset();
    }
    if (refreshTokenRequest_) {
        refreshTokenRequest_->setDelegate(nullptr);
        refreshTokenRequest_.reset();
    }
    currPhase_ = kPhaseStopped;
}

void CSDropboxSummaryRequest::startSpaceUsageRequest(const QString& accessToken)
{
    spaceUsageRequest_ = std::make_unique<CSDropboxSpaceUsageRequest>(accessToken);
    spaceUsageRequest_->setDelegate(this);
    spaceUsageRequest_->start();
}

void CSDropboxSummaryRequest::failWithError(const RequestError& error, uint64_t errorType)
{
    // Stopping comes before the report: the delegate finds phase 3 and no request held, and
    // callbacks that still arrive fail the phase check.
    stop();
    if (delegate_)
        delegate_->summaryRequestDidFail(*this, error, errorType); // last: may destroy us
}

void CSDropboxSummaryRequest::spaceUsageRequestDidComplete(CSDropboxSpaceUsageRequest& request,
                                                           const CSDropboxSpaceUsageResponseData& data)
{
    if (&request != spaceUsageRequest_.get() || currPhase_ != kPhaseSpaceUsage)
        return;
    // The request is the caller, so it is kept alive until this function returns, while the member
    // is already empty when the delegate is told.
    std::unique_ptr<CSDropboxSpaceUsageRequest> finished = std::move(spaceUsageRequest_);
    finished->setDelegate(nullptr);
    if (delegate_)
        delegate_->summaryRequestDidComplete(*this, data.allocated, data.used, data.usedByTeam, QString(), QString());
}

void CSDropboxSummaryRequest::spaceUsageRequestDidFail(CSDropboxSpaceUsageRequest& request,
                                                       const std::optional<CSDropboxHttpErrorResponseData>& errorData,
                                                       const QJsonValue& jsonError)
{
    if (&request != spaceUsageRequest_.get() || currPhase_ != kPhaseSpaceUsage)
        return;
    std::unique_ptr<CSDropboxSpaceUsageRequest> finished = std::move(spaceUsageRequest_);
    finished->setDelegate(nullptr);
    // A service error unless the reply is recognised below as an authorization or internal server
    // error.
    uint64_t errorType = kCSErrorTypeService;
    if (errorData && errorData->isAuthError()) {
        // When the rule refuses, because a refresh was begun too recently, the run fails with an
        // authorization error. This keeps a token that is refused again right after its refresh
        // from causing an endless loop of refresh and retry.
        if (refreshRule_.beginRefresh()) {
            QV_LOG("Dropbox summary request has detected invalid access token, will try to refresh");
            // Set before the refresh starts, since the token callbacks accept an answer only in
            // this phase.
            currPhase_ = kPhaseRefreshing;
            QV_ASSERT(!refreshTokenRequest_, "Dropbox summary request refresh token request is already running");
            const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials_.get());
            const QString refreshToken = tokens ? tokens->refreshToken() : QString();
            refreshTokenRequest_ =
                CSTokenRefreshRule::makeRefreshRequest(DropboxTokenUrl(), refreshToken, clientId_, clientSecret_);
            refreshTokenRequest_->setDelegate(this);
            refreshTokenRequest_->start();
            return;
        }
        errorType = kCSErrorTypeAuthorization;
    } else if (errorData && errorData->isInternalServerError()) {
        errorType = kCSErrorTypeInternalServer;
    }
    failWithError({kCSDropboxSummaryRequestErrorDomain, 2,
                   formatWithObjects(cloudText("CSDropboxSummaryRequest", "CSDropboxSummaryRequest_ServerError"),
                                     {DropboxDescribeJson(jsonError)})
                       .toStdString()},
                  errorType);
}

void CSDropboxSummaryRequest::spaceUsageRequestDidFailWithConnectionError(CSDropboxSpaceUsageRequest& request,
                                                                          const RequestError& error)
{
    if (&request != spaceUsageRequest_.get() || currPhase_ != kPhaseSpaceUsage)
        return;
    // Code 1 marks a failed connection, code 2 an error reply. The error type is worked out from
    // the original error, not from this wrapped one.
    failWithError({kCSDropboxSummaryRequestErrorDomain, 1,
                   formatWithObjects(cloudText("CSDropboxSummaryRequest", "CSDropboxSummaryRequest_ConnectionError"),
                                     {QString::fromStdString(error.message)})
                       .toStdString(),
                   error.failureReason},
                  CSErrorTypeForConnectionFailure(error));
}

void CSDropboxSummaryRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request,
                                                            const QString& accessToken, uint64_t tokenType,
                                                            double expiresIn, const QString& refreshToken,
                                                            const QString& scope)
{
    (void)tokenType;
    (void)expiresIn;
    (void)scope;
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    // The credentials take the new tokens before the question is repeated and before the delegate
    // hears of the refresh.
    std::shared_ptr<CSCredentials> fresh = CSTakeRefreshedTokens(credentials_, accessToken, refreshToken);
    // Without the return to this phase, the reply to the repeated request would fail the phase
    // check and be dropped.
    currPhase_ = kPhaseSpaceUsage;
    startSpaceUsageRequest(accessToken);
    // Not an ending: the repeated space request has been started, and its own callback finishes
    // the run.
    if (delegate_)
        delegate_->summaryRequestDidReauthorize(*this, fresh);
}

void CSDropboxSummaryRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request,
                                                                 const RequestError& error,
                                                                 const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    // The refresh error keeps its own domain and code, unlike the space errors, which are wrapped.
    // Only its type is derived here, from the OAuth error code.
    failWithError(error, CSTokenRefreshRule::failureTypeForRefreshError(oa2ErrorCode));
}

} // namespace qv
