/*
 * Runs one page request and hands its outcome to the subclass's hooks, except that a 429 reply
 * first starts a wait on the retry timer. When the timer fires, the same page is asked for again
 * with the stored token. The base class has dropped its connection by the time a reply gets here,
 * so the repeat can start a new one.
 */
#include "cloud/requests/CSPagedListingRequest.h"

namespace qv {

CSPagedListingRequest::CSPagedListingRequest(dispatch::Clock& clock) : clock_(clock) {}

CSPagedListingRequest::~CSPagedListingRequest()
{
    stop();
}

void CSPagedListingRequest::startWithAccessToken(const QString& accessToken)
{
    // A null token keeps the stored one; an empty but non-null token replaces it.
    if (!accessToken.isNull())
        accessToken_ = accessToken;
    startConnectionForPage();
}

void CSPagedListingRequest::startConnectionForPage()
{
    startConnection(alreadyRunningText(), pageUrl(), pageParams(), kHttpMethodGet, accessToken_);
}

void CSPagedListingRequest::stop()
{
    stopConnection();
    if (retryTimer_) {
        // The delegate goes first, so that stopping the timer cannot call back into this request.
        retryTimer_->setDelegate(nullptr);
        retryTimer_->stop();
        retryTimer_.reset();
    }
}

void CSPagedListingRequest::endpointDidReply(const Reply& reply)
{
    if (reply.status == 200) {
        pageDidArrive(reply);
        return;
    }
    if (reply.status != 429) {
        pageDidFailWithStatus(reply);
        return;
    }
    const double delay = double(HttpRetryAfterFromHeaders(reply.headers));
    logRateLimitWait(delay);
    // One timer serves all the repeats, because a new one for each 429 would start the count of
    // retries afresh. A first delay of 12 gives 12 seconds, a delay of 0 gives 5.
    if (!retryTimer_) {
        retryTimer_ = std::make_unique<RetryTimer>(delay > 0 ? delay : kDefaultRateLimitWait, kRateLimitRetries,
                                                   false, clock_);
        retryTimer_->setDelegate(this);
    }
    if (retryTimer_->isDone()) {
        pageDidFailWithStatus(reply);
        return;
    }
    retryTimer_->startNextTimeout();
    pageDidPause();
}

void CSPagedListingRequest::endpointDidFail(const RequestError& error, const QByteArray& rawResponseData)
{
    pageDidFailWithConnectionError(error, rawResponseData);
}

void CSPagedListingRequest::retryTimerDidFire(RetryTimer&)
{
    startConnectionForPage();
    pageDidRetry();
}

} // namespace qv
