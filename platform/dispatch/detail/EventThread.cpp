/*
 * Turns kernel readiness and timer expiry into calls on one detached thread that loops in
 * epoll_wait. Other threads change the timer and watcher tables under two separate mutexes, and
 * the epoll key tells run() which table an event belongs to. Timers share a single timerfd armed
 * for the earliest deadline, while each watched descriptor has its own one-shot registration.
 * Callbacks run with neither mutex held, so they may call back into this class.
 */
#include "platform/dispatch/detail/EventThread.h"

#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace qv::dispatch::detail {
namespace {

constexpr uint64_t timerKey = 0; // epoll data of the timerfd; watches count from 1

} // namespace

EventThread& EventThread::instance()
{
    static EventThread* thread = new EventThread; // never destroyed, like the pool
    return *thread;
}

EventThread::EventThread()
    : epollFd_(epoll_create1(EPOLL_CLOEXEC))
    , timerFd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    QV_ASSERT(epollFd_ >= 0 && timerFd_ >= 0, "Cannot create the dispatch event descriptors: %s",
              std::strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = timerKey;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &event);
    std::thread worker([this] {
        SetUpThreadSignalStack();
        run();
    });
    thread_ = worker.get_id();
    worker.detach();
}

uint64_t EventThread::addTimer(TimePoint deadline, std::function<void()> fire)
{
    std::lock_guard lock(timersMutex_);
    const uint64_t id = timers_.add(deadline, std::move(fire));
    // Only a deadline earlier than the armed one touches the timerfd. With it armed for 5 s, a
    // timer for 8 s just joins the table and is armed when run() has handled the earlier one.
    if (deadline < armedDeadline_)
        armTimerFd();
    return id;
}

void EventThread::removeTimer(uint64_t id)
{
    std::lock_guard lock(timersMutex_);
    timers_.remove(id);
    // The timerfd may still fire for it: the event thread then finds nothing
    // due and re-arms for the next one.
}

// Called with timersMutex_ held.
void EventThread::armTimerFd()
{
    TimePoint deadline;
    itimerspec spec{};
    if (timers_.earliest(deadline)) {
        armedDeadline_ = deadline;
        const auto since = deadline.time_since_epoch();
        // Splits the time into whole seconds and the rest: 2.5 s after the epoch becomes tv_sec 2
        // and tv_nsec 500000000.
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        spec.it_value.tv_sec = seconds.count();
        spec.it_value.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
            spec.it_value.tv_nsec = 1; // all zero would disarm
    } else {
        armedDeadline_ = TimePoint::max();
    }
    // steady_clock is CLOCK_MONOTONIC, so its time points are absolute here.
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

uint64_t EventThread::watch(int fd, uint32_t events, std::shared_ptr<FdWatcher> watcher)
{
    std::unique_lock lock(watchersMutex_);
    const uint64_t id = nextWatchID_++;
    // The entry must exist before epoll knows the descriptor: an event can arrive at once, and
    // run() drops keys it cannot find. Being one-shot, that event would not come again.
    watchers_.emplace(id, std::move(watcher));
    lock.unlock();
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = id;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        // Unlocking and erasing may change errno, which the caller reads after a 0 result.
        const int error = errno;
        lock.lock();
        watchers_.erase(id);
        errno = error;
        return 0;
    }
    return id;
}

bool EventThread::rearm(uint64_t id, int fd, uint32_t events)
{
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = id;
    return epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventThread::unwatch(uint64_t id, int fd)
{
    // Order matters: first no new events, then no table entry for an event already fetched, and
    // last the wait for a call in progress.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    std::unique_lock lock(watchersMutex_);
    watchers_.erase(id);
    // An event taken before the removal may be delivering now; wait for it
    // unless we are that delivery.
    if (std::this_thread::get_id() != thread_)
        delivered_.wait(lock, [&] { return delivering_ != id; });
}

void EventThread::run()
{
    pthread_setname_np(pthread_self(), "qv-events");
    std::vector<epoll_event> events(64);
    for (;;) {
        const int n = epoll_wait(epollFd_, events.data(), int(events.size()), -1);
        if (n < 0) {
            if (errno != EINTR)
                QV_LOG_ERROR("Dispatch event wait failed: %s", std::strerror(errno));
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t key = events[i].data.u64;
            if (key == timerKey) {
                uint64_t expirations;
                // The timerfd stays readable until read, so without this epoll_wait would return
                // at once, over and over. It is non-blocking, so a read that finds no expiry fails
                // and ends the loop.
                while (::read(timerFd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
                }
                std::unique_lock lock(timersMutex_);
                std::function<void()> fire;
                while (timers_.takeDue(std::chrono::steady_clock::now(), fire)) {
                    // fire may add or remove timers, which takes timersMutex_ again; its captures
                    // are destroyed unlocked for the same reason.
                    lock.unlock();
                    fire();
                    fire = nullptr;
                    lock.lock();
                }
                // Timers added while the lock was released may not have armed anything, because
                // armedDeadline_ still held the old, earlier value.
                armTimerFd();
                continue;
            }
            std::shared_ptr<FdWatcher> watcher;
            {
                std::lock_guard lock(watchersMutex_);
                auto it = watchers_.find(key);
                if (it == watchers_.end())
                    continue;
                // The copy keeps the watcher alive if unwatch erases its entry during the call.
                // Setting delivering_ under the same lock as the lookup means unwatch sees either
                // a finished removal or a delivery to wait for.
                watcher = it->second;
                delivering_ = key;
            }
            watcher->fdReady(events[i].events);
            {
                std::lock_guard lock(watchersMutex_);
                delivering_ = 0;
            }
            delivered_.notify_all();
        }
    }
}

} // namespace qv::dispatch::detail
