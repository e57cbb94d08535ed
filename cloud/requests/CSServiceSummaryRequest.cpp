/*
 * Runs a space summary as a small state machine: an about request, then on a refused token a
 * refresh and a second about request. The subclass sends the about request and hands its result to
 * the aboutDid methods, which end the summary or start the refresh. The refresh reports back to
 * the accessTokenRequest methods, which either restart the about request or fail. Both paths share
 * the phase and the credentials, and at most one refresh request is held at a time.
 */
#include "cloud/requests/CSServiceSummaryRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/JsonValues.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CSScanRequest.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

namespace qv {

CSServiceSummaryRequest::CSServiceSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials,
                                                 QString clientId, QString clientSecret, dispatch::Clock& clock)
    : credentials_(std::move(credentials)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      refreshRule_(clock)
{
}

CSServiceSummaryRequest::~CSServiceSummaryRequest()
{
    // The about request belongs to the subclass, whose part is already destroyed here, so
    // stopAboutRequest() must not be called.
    stopRefreshRequest();
}

void CSServiceSummaryRequest::start()
{
    QV_ASSERT(currPhase_ == kPhaseIdle, "%s summary request, wrong phase %lu, should be %lu",
              serviceName().toUtf8().constData(), (unsigned long)currPhase_, 0ul);
    QV_ASSERT(!isAboutRequestRunning(), "%s summary request's about request is already running",
              serviceName().toUtf8().constData());
    // Nothing sets the phase back to idle, so an object runs one summary; after stop() a new one
    // is needed.
    if (currPhase_ != kPhaseIdle || isAboutRequestRunning())
        return;
    // Set before the request starts, because its reports are only expected in this phase.
    currPhase_ = kPhaseAbout;
    startAboutRequest(tokens() ? tokens()->accessToken() : QString());
}

void CSServiceSummaryRequest::stopRefreshRequest()
{
    if (!refreshTokenRequest_)
        return;
    // Detached first, so that stopping cannot call back into this object.
    refreshTokenRequest_->setDelegate(nullptr);
    refreshTokenRequest_->stop();
    refreshTokenRequest_.reset();
}

void CSServiceSummaryRequest::stop()
{
    stopAboutRequest();
    stopRefreshRequest();
    currPhase_ = kPhaseStopped;
}

void CSServiceSummaryRequest::fail(int64_t code, const QString& detail, uint64_t errorType)
{
    // Everything is stopped before the delegate hears of the failure, since it may drop this
    // object inside the call.
    stop();
    const QByteArray key = QByteArray(className()) + (code == kErrorConnection ? "_ConnectionError" : "_ServerError");
    const RequestError error{std::string(className()) + "Error", code,
                             formatWithObjects(cloudText(className(), key.constData()), {detail}).toStdString()};
    if (auto* delegate = delegate_)
        delegate->summaryRequestDidFail(*this, error, errorType);
}

void CSServiceSummaryRequest::aboutDidComplete(uint64_t totalSpace, uint64_t usedSpace, const QString& driveType)
{
    // The phase stays at 2 after success, so a later start() is still turned away.
    stopAboutRequest();
    if (auto* delegate = delegate_)
        delegate->summaryRequestDidComplete(*this, totalSpace, usedSpace, 0, QString(), driveType);
}

void CSServiceSummaryRequest::aboutDidFailWithConnectionError(const RequestError& error)
{
    fail(kErrorConnection, QString::fromStdString(error.message), CSErrorTypeForConnectionFailure(error));
}

void CSServiceSummaryRequest::aboutDidFailWithErrorData(const CSStatusErrorData* errorData, const QJsonValue& rawReply)
{
    stopAboutRequest();
    uint64_t errorType = kCSErrorTypeService;
    if (errorData && errorData->isAuthError()) {
        // When the rule refuses another refresh, the refusal becomes final as an authorisation
        // failure. This also ends the loop if a freshly renewed token is refused at once: 401,
        // refresh, 401, fail with code 2 and type 1.
        if (refreshRule_.beginRefresh()) {
            QV_LOG("%s summary request has detected invalid access token, will try to refresh",
                   serviceName().toUtf8().constData());
            QV_ASSERT(!refreshTokenRequest_, "%s summary request refresh token request is already running",
                      serviceName().toUtf8().constData());
            stopRefreshRequest();
            currPhase_ = kPhaseRefreshing;
            refreshTokenRequest_ = CSTokenRefreshRule::makeServiceRefreshRequest(
                service(), tokens() ? tokens()->refreshToken() : QString(), clientId_, clientSecret_);
            refreshTokenRequest_->setDelegate(this);
            refreshTokenRequest_->start();
            // The delegate is not told yet; the refresh's outcome decides what happens next.
            return;
        }
        errorType = kCSErrorTypeAuthorization;
    } else if (errorData && errorData->isInternalServerError()) {
        errorType = kCSErrorTypeInternalServer;
    }
    fail(kErrorServer, JsonDescribeValue(rawReply), errorType);
}

void CSServiceSummaryRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request,
                                                            const QString& accessToken, uint64_t, double,
                                                            const QString& refreshToken, const QString&)
{
    // Ignores a report from a request that is no longer the current one, or one arriving after
    // stop().
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    // The request is the caller of this method, so the local keeps it alive until the end, while
    // the emptied member leaves room for a later refresh.
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    std::shared_ptr<CSCredentials> renewed = CSTakeRefreshedTokens(credentials_, accessToken, refreshToken);
    currPhase_ = kPhaseAbout;
    // Restarted before the delegate call, because no member may be touched after it.
    startAboutRequest(accessToken);
    // Last: the delegate may drop this request.
    if (auto* delegate = delegate_)
        delegate->summaryRequestDidReauthorize(*this, std::move(renewed));
}

void CSServiceSummaryRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request,
                                                                 const RequestError& error,
                                                                 const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kPhaseRefreshing)
        return;
    // Held locally for the same reason: stop() would otherwise destroy the request while it is
    // still reporting.
    std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    stop();
    // The refresh's own error goes out unchanged instead of through fail(), so its domain and code
    // are not this class's; only the type is derived here.
    if (auto* delegate = delegate_)
        delegate->summaryRequestDidFail(*this, error, CSTokenRefreshRule::failureTypeForRefreshError(oa2ErrorCode));
}

} // namespace qv
