/*
 * Runs one wait at a time on a main-queue timer and tells the delegate when it ends; each start or
 * stop changes generation_, so a handler already queued for an earlier wait is ignored.
 */
#include "cloud/timing/RetryTimer.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace qv {

namespace {

double uniformJitter()
{
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

} // namespace

RetryTimer::RetryTimer(double timeout, uint64_t retryCount, bool isExponential, dispatch::Clock& clock)
    : timeout_(timeout),
      retryCount_(retryCount),
      isExponential_(isExponential),
      clock_(clock),
      jitter_(uniformJitter),
      self_(std::make_shared<RetryTimer*>(this))
{
}

RetryTimer::~RetryTimer()
{
    stop();
}

double RetryTimer::delayForRetry(uint64_t k, double u) const
{
    // With T = 3 and exponential waits, wait 2 lasts 9 seconds plus at most 0.3; the jitter scales
    // with T, not with the power.
    const double base = isExponential_ ? std::pow(timeout_, double(k)) : timeout_;
    return base + std::clamp(u, 0.0, 1.0) * timeout_ * 0.1;
}

void RetryTimer::startNextTimeout()
{
    if (isDone())
        return;
    stop();
    ++currRetry_;
    const uint64_t generation = ++generation_;
    timer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    std::weak_ptr<RetryTimer*> weakSelf = self_;
    timer_.setEventHandler([weakSelf, generation] {
        if (auto self = weakSelf.lock())
            (*self)->fired(generation);
    });
    timer_.setTimer(dispatch::fromSeconds(delayForRetry(currRetry_, jitter_())));
    timer_.resume();
}

void RetryTimer::stop()
{
    if (timer_) {
        timer_.cancel();
        timer_ = {};
    }
    ++generation_;
}

void RetryTimer::fired(uint64_t generation)
{
    if (generation != generation_)
        return;
    // Cleared before the call, so the delegate finds the timer idle and may start the next wait.
    stop();
    if (RetryTimerDelegate* delegate = delegate_)
        delegate->retryTimerDidFire(*this);
}

} // namespace qv
