#pragma once
// A counting semaphore: wait takes one unit or blocks until one is signalled
// or the time-out passes; signal gives one back and wakes one waiter. A
// semaphore made with 0 signals completion; one made with 1 guards a field
// group like a mutex (where the lock is not held across threads, prefer
// std::mutex).

#include "platform/dispatch/Time.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qv::dispatch {

class Semaphore {
public:
    explicit Semaphore(int64_t initialCount = 0);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    // Returns true when a unit was taken, false after the time-out.
    bool wait(Duration timeout = Forever);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    int64_t count_;
};

} // namespace qv::dispatch
