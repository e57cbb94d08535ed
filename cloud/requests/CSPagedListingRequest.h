#pragma once
// A folder listing of one page that waits out the service's rate limit: a 429
// reply waits for its "Retry-After" (else kDefaultRateLimitWait seconds), plus
// up to a tenth of it, and asks for the same page again, at most
// kRateLimitRetries times in a row; the next 429 is reported as the failure
// it is. The retry timer lives through the request's own repeats and goes only
// when the owner stops the request. Any other status is the subclass's.
//
// Main thread only; the waits run on the clock given (a ScaledClock or
// ManualClock in tests).

#include "cloud/requests/CSJsonEndpointRequest.h"
#include "cloud/timing/RetryTimer.h"
#include "platform/dispatch/Clock.h"

#include <memory>

namespace qv {

class CSPagedListingRequest : public CSJsonEndpointRequest, private RetryTimerDelegate {
public:
    static constexpr double kDefaultRateLimitWait = 5.0;
    static constexpr uint64_t kRateLimitRetries = 10;

    ~CSPagedListingRequest() override;

    // Asks for the page with this token (kept for the repeats).
    void startWithAccessToken(const QString& accessToken);
    // Ends the exchange and the wait; nothing is reported afterwards.
    void stop();

    const QString& accessToken() const { return accessToken_; }
    // The waits of this request, from its first rate-limited reply on.
    const RetryTimer* retryTimer() const { return retryTimer_.get(); }

protected:
    explicit CSPagedListingRequest(dispatch::Clock& clock);

    virtual const char* alreadyRunningText() const = 0;
    virtual QString pageUrl() const = 0;
    virtual HttpParams pageParams() const = 0;
    virtual void logRateLimitWait(double seconds) const = 0;

    // Status 200.
    virtual void pageDidArrive(const Reply& reply) = 0;
    // Any other status, a rate limit once the retries are used up included.
    virtual void pageDidFailWithStatus(const Reply& reply) = 0;
    virtual void pageDidFailWithConnectionError(const RequestError& error, const QByteArray& rawResponseData) = 0;
    virtual void pageDidPause() = 0;
    virtual void pageDidRetry() = 0;

private:
    void endpointDidReply(const Reply& reply) override;
    void endpointDidFail(const RequestError& error, const QByteArray& rawResponseData) override;
    void retryTimerDidFire(RetryTimer& timer) override;
    void startConnectionForPage();

    dispatch::Clock& clock_;
    QString accessToken_;
    std::unique_ptr<RetryTimer> retryTimer_;
};

} // namespace qv
