#pragma once
// Spaces out the retries of a failed cloud request: at most N one-shot waits,
// each T long (or T to the power k for the k-th wait when exponential), plus a
// random jitter of up to a tenth of T. Made anew for each request that
// retries. The waits run as timers on the main queue against the clock given
// at construction, so tests step them with a ManualClock and tests against
// fake servers shorten them with a ScaledClock.
//
// Main thread only. The delegate (not owned) is cleared by its owner, or the
// timer destroyed, before the owner goes; a stopped or destroyed timer never
// calls it.

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

class RetryTimer;

class RetryTimerDelegate {
public:
    virtual ~RetryTimerDelegate() = default;
    virtual void retryTimerDidFire(RetryTimer& timer) = 0;
};

class RetryTimer {
public:
    RetryTimer(double timeout, uint64_t retryCount, bool isExponential,
               dispatch::Clock& clock = dispatch::Clock::system());
    ~RetryTimer();
    RetryTimer(const RetryTimer&) = delete;
    RetryTimer& operator=(const RetryTimer&) = delete;

    // Starts the next wait (replacing a running one), or does nothing once N
    // waits have been started.
    void startNextTimeout();
    bool isDone() const { return currRetry_ >= retryCount_; }
    // Ends the running wait; the count of waits started is kept.
    void stop();
    bool isRunning() const { return static_cast<bool>(timer_); }

    uint64_t currRetry() const { return currRetry_; }
    RetryTimerDelegate* delegate() const { return delegate_; }
    void setDelegate(RetryTimerDelegate* delegate) { delegate_ = delegate; }

    // The source of the jitter: a uniform value in [0, 1]. Tests may pin it.
    void setJitterSource(std::function<double()> source) { jitter_ = std::move(source); }
    // The wait in seconds for wait number k (1-based) with jitter u in [0, 1].
    double delayForRetry(uint64_t k, double u) const;

private:
    void fired(uint64_t generation);

    double timeout_;
    uint64_t retryCount_;
    bool isExponential_;
    uint64_t currRetry_ = 0;
    dispatch::Clock& clock_;
    dispatch::Source timer_;
    uint64_t generation_ = 0;
    RetryTimerDelegate* delegate_ = nullptr;
    std::function<double()> jitter_;
    // Handlers hold this weakly: one queued before the timer died does nothing.
    std::shared_ptr<RetryTimer*> self_;
};

} // namespace qv
