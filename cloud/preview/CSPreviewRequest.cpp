/*
 * Drives one preview from download to report, with a detour through a token refresh when the
 * service refuses the access token. start() creates the raw request, whose callbacks either report
 * to the delegate or switch to the refresh; a successful refresh comes back to startRawRequest
 * with a new raw request. Each callback first compares phase and sender with the current ones, so
 * reports from dropped requests have no effect. Delegate calls can stop or release this object,
 * which is why the phase is read again after them and a shared reference is held across them.
 */
#include "cloud/preview/CSPreviewRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"

#include <chrono>

namespace qv {

namespace {
// In seconds, matched against the clock's time since its epoch.
constexpr double kTokenRefreshInterval = 60.0;

// A token request reports from inside its connection's callback.
void releaseLater(std::unique_ptr<OA2AccessTokenRequest> request)
{
    if (!request)
        return;
    // The request lives on until the event loop lets it go, so it must not report here in the
    // meantime.
    request->setDelegate(nullptr);
    releaseFromEventLoop(std::shared_ptr<OA2AccessTokenRequest>(std::move(request)));
}
} // namespace

CSPreviewRequest::CSPreviewRequest(std::shared_ptr<CSCredentials> credentials, QString itemID, bool downloadable,
                                   dispatch::Clock& clock)
    : credentials_(std::move(credentials)), itemID_(std::move(itemID)), downloadable_(downloadable), clock_(clock)
{
}

CSPreviewRequest::~CSPreviewRequest()
{
    stop();
}

std::unique_ptr<CSPreviewRawRequestProtocol> CSPreviewRequest::factoryRawRequest(const QString&, bool)
{
    QV_ABSTRACT_METHOD("CSPreviewRequest", "factoryRawRequestWithItemID:downloadable:");
    return nullptr;
}

bool CSPreviewRequest::supportsTokenRefresh() const
{
    QV_ABSTRACT_METHOD("CSPreviewRequest", "supportsTokenRefresh");
    return false;
}

std::unique_ptr<OA2AccessTokenRequest> CSPreviewRequest::factoryTokenRefreshRequest(const CSCredentials*)
{
    QV_ABSTRACT_METHOD("CSPreviewRequest", "factoryTokenRefreshRequestWithCredentials:");
    return nullptr;
}

void CSPreviewRequest::start()
{
    QV_ASSERT(currPhase_ == kCSPreviewPhaseIdle, "Preview request, wrong phase %lu, should be %lu",
              (unsigned long)currPhase_, (unsigned long)kCSPreviewPhaseIdle);
    QV_ASSERT(!rawRequest_, "Preview request's raw request is already running");
    // No path sets the phase back to idle, so a request starts once at most; a stopped one stays
    // stopped.
    if (currPhase_ != kCSPreviewPhaseIdle || rawRequest_)
        return;
    currPhase_ = kCSPreviewPhaseRunning;
    startRawRequest();
}

void CSPreviewRequest::startRawRequest()
{
    // Starting may report at once, and the delegate may then drop the last outside reference.
    // lock() gives null instead of throwing when no shared_ptr owns the object.
    const auto keep = weak_from_this().lock();
    rawRequest_ = factoryRawRequest(itemID_, downloadable_);
    if (!rawRequest_) {
        // Nothing would ever report: fail now rather than leave the preview waiting.
        failWithType(4, nullptr);
        return;
    }
    rawRequest_->setDelegate(this);
    rawRequest_->startWithCredentials(credentials_);
}

void CSPreviewRequest::dropRawRequest()
{
    if (!rawRequest_)
        return;
    // Emptying the member first makes the sender check fail for anything the old request reports
    // while it is being stopped.
    std::unique_ptr<CSPreviewRawRequestProtocol> request = std::move(rawRequest_);
    request->setDelegate(nullptr);
    request->stop();
    request->dispose();
    // The raw request may be reporting from inside its own call stack.
    releaseFromEventLoop(std::shared_ptr<CSPreviewRawRequestProtocol>(std::move(request)));
}

void CSPreviewRequest::stop()
{
    dropRawRequest();
    if (refreshTokenRequest_) {
        refreshTokenRequest_->setDelegate(nullptr);
        refreshTokenRequest_->stop();
        releaseLater(std::move(refreshTokenRequest_));
    }
    // This applies to an idle request too: after stop(), start() does nothing.
    currPhase_ = kCSPreviewPhaseEnded;
}

void CSPreviewRequest::failWithType(uint64_t type, const RequestError* error)
{
    const auto keep = weak_from_this().lock();
    // Stopping before the report means the delegate sees an ended request, with no download or
    // refresh left running.
    stop();
    if (delegate_)
        delegate_->previewRequestDidFail(*this, type, error);
}

void CSPreviewRequest::previewRawRequestActivityDidHappen(CSPreviewRawRequestProtocol& request)
{
    if (currPhase_ != kCSPreviewPhaseRunning || &request != rawRequest_.get())
        return;
    if (delegate_)
        delegate_->previewRequestActivityDidHappen(*this);
}

void CSPreviewRequest::previewRawRequestDidComplete(CSPreviewRawRequestProtocol& request, const QByteArray& data,
                                                    const QString& ext)
{
    if (currPhase_ != kCSPreviewPhaseRunning || &request != rawRequest_.get())
        return;
    const auto keep = weak_from_this().lock();
    // The phase stays at running, but with no raw request left a second completion fails the
    // sender check.
    dropRawRequest();
    if (delegate_)
        delegate_->previewRequestDidComplete(*this, data, ext);
}

void CSPreviewRequest::previewRawRequestDidFail(CSPreviewRawRequestProtocol& request, uint64_t errorType,
                                                const RequestError& error)
{
    if (currPhase_ != kCSPreviewPhaseRunning || &request != rawRequest_.get())
        return;
    const auto keep = weak_from_this().lock();
    if (delegate_)
        delegate_->previewRequestActivityDidHappen(*this);
    // The delegate may have stopped the request during the activity call; a failure must not be
    // reported after that.
    if (currPhase_ != kCSPreviewPhaseRunning || &request != rawRequest_.get())
        return;
    const RequestError copy = error; // the raw request goes below
    switch (errorType) {
    case kCSPreviewRawErrorTokenRejected: {
        const double now = std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
        // With a refresh at 100 s, a refusal at 150 s fails with type 1 (50 < 60), while one at
        // 160 s refreshes again. The first refusal has no earlier time to compare with. This keeps
        // a token refused right after its refresh from looping.
        if (!supportsTokenRefresh() || (lastRefreshedToken_ && now - *lastRefreshedToken_ < kTokenRefreshInterval)) {
            failWithType(1, &copy);
            return;
        }
        QV_LOG("Preview request has detected invalid access token, will try to refresh");
        QV_ASSERT(!refreshTokenRequest_, "Preview request refresh token request is already running");
        dropRawRequest();
        if (delegate_)
            delegate_->previewRequestDidPause(*this);
        // The delegate may have stopped the request when told of the pause; going on would revive
        // it.
        if (currPhase_ != kCSPreviewPhaseRunning)
            return;
        currPhase_ = kCSPreviewPhaseRefreshing;
        // Stamped when the refresh begins, so the time the refresh takes counts towards the
        // interval.
        lastRefreshedToken_ = now;
        refreshTokenRequest_ = factoryTokenRefreshRequest(credentials_.get());
        // With no refresh request to wait for, the original refusal is reported.
        if (!refreshTokenRequest_) {
            failWithType(1, &copy);
            return;
        }
        refreshTokenRequest_->setDelegate(this);
        refreshTokenRequest_->start();
        return;
    }
    case kCSPreviewRawErrorService:
        failWithType(2, &copy);
        return;
    case kCSPreviewRawErrorNotFound:
        failWithType(5, &copy);
        return;
    case kCSPreviewRawErrorInternalServer:
        failWithType(3, &copy);
        return;
    default:
        failWithType(4, &copy);
        return;
    }
}

void CSPreviewRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                                     uint64_t, double, const QString& refreshToken, const QString&)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kCSPreviewPhaseRefreshing)
        return;
    const auto keep = weak_from_this().lock();
    // Released later rather than now because the token strings below may belong to the request.
    // Clearing the member also lets a later refusal start a new refresh.
    releaseLater(std::move(refreshTokenRequest_));
    const std::shared_ptr<CSCredentials> fresh = CSTakeRefreshedTokens(credentials_, accessToken, refreshToken);
    if (delegate_)
        delegate_->previewRequestDidReauthorize(*this, fresh);
    // The delegate may have stopped the request on receiving the new credentials.
    if (currPhase_ != kCSPreviewPhaseRefreshing)
        return;
    currPhase_ = kCSPreviewPhaseRunning;
    if (delegate_)
        delegate_->previewRequestActivityDidHappen(*this);
    if (currPhase_ != kCSPreviewPhaseRunning)
        return;
    startRawRequest();
}

void CSPreviewRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError&,
                                                          const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kCSPreviewPhaseRefreshing)
        return;
    releaseLater(std::move(refreshTokenRequest_));
    // An authorisation code from the token endpoint gives type 1, and other failures, such as a
    // lost connection, give type 4. The refresh error itself is not passed on.
    failWithType(CSIsAuthorizationErrorCode(oa2ErrorCode) ? 1 : 4, nullptr);
}

} // namespace qv
