/*
 * Keeps a count of units under a mutex: signal adds one and wakes a waiter, wait takes one or
 * sleeps until one comes or time runs out.
 */
#include "platform/dispatch/Semaphore.h"

#include "platform/dispatch/Blocking.h"

namespace qv::dispatch {

Semaphore::Semaphore(int64_t initialCount) : count_(initialCount) {}

void Semaphore::signal()
{
    std::lock_guard lock(mutex_);
    ++count_;
    available_.notify_one();
}

bool Semaphore::wait(Duration timeout)
{
    std::unique_lock lock(mutex_);
    if (count_ > 0) {
        --count_;
        return true;
    }
    // A zero or negative time-out only polls.
    if (timeout <= Duration::zero())
        return false;
    BlockingScope blocking;
    if (timeout == Forever) {
        available_.wait(lock, [&] { return count_ > 0; });
    } else {
        // Fixed once, so wake-ups that find no unit do not lengthen the wait.
        const TimePoint deadline = deadlineAfter(std::chrono::steady_clock::now(), timeout);
        if (!available_.wait_until(lock, deadline, [&] { return count_ > 0; }))
            return false;
    }
    --count_;
    return true;
}

} // namespace qv::dispatch
