#pragma once
// The one thread that waits for the kernel on behalf of every source and
// timer of the system clock: an epoll set holding the sources' descriptors,
// a timerfd armed for the earliest timer, and an eventfd to wake it. It never
// runs user code: it hands events to the sources, which submit their handlers
// to their queues.

#include "platform/dispatch/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace qv::dispatch::detail {

class FdWatcher {
public:
    virtual ~FdWatcher() = default;
    // Called on the event thread; the registration is disarmed until rearm().
    virtual void fdReady(uint32_t events) = 0;
};

class EventThread {
public:
    static EventThread& instance();

    uint64_t addTimer(TimePoint deadline, std::function<void()> fire);
    void removeTimer(uint64_t id);

    // One-shot registrations: after an event the descriptor stays quiet until
    // rearm(). Returns 0 when epoll refuses the descriptor (errno is set).
    uint64_t watch(int fd, uint32_t events, std::shared_ptr<FdWatcher> watcher);
    bool rearm(uint64_t id, int fd, uint32_t events);
    // After unwatch returns no fdReady call for this registration is running
    // or will start.
    void unwatch(uint64_t id, int fd);

private:
    EventThread();
    void run();
    void armTimerFd();

    int epollFd_;
    int timerFd_;
    std::mutex timersMutex_;
    TimerTable timers_;
    TimePoint armedDeadline_ = TimePoint::max();

    std::mutex watchersMutex_;
    std::unordered_map<uint64_t, std::shared_ptr<FdWatcher>> watchers_;
    uint64_t nextWatchID_ = 1;
    // The registration whose fdReady runs now, so unwatch can wait for it.
    uint64_t delivering_ = 0;
    std::thread::id thread_;
    std::condition_variable delivered_;
};

} // namespace qv::dispatch::detail
