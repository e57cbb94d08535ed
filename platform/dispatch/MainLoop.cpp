#include "platform/dispatch/MainLoop.h"

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/detail/QueueImpl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <poll.h>

namespace qv::dispatch {
namespace {

std::atomic<bool> quitRequested{false};

// A condition watching other threads' state is polled at least this often.
constexpr auto conditionPollInterval = std::chrono::milliseconds(5);


void waitForWork(Duration timeout)
{
    pollfd descriptor{detail::mainQueueEventFd(), POLLIN, 0};
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    const int wait = timeout == Forever ? -1 : int(std::min<int64_t>(ms, 1000 * 1000));
    while (::poll(&descriptor, 1, wait) < 0 && errno == EINTR) {
    }
}

} // namespace

size_t MainLoop::drain() { return detail::QueueImpl::mainQueue().drainMain(); }

bool MainLoop::runUntil(const std::function<bool()>& condition, Duration timeout)
{
    const TimePoint deadline = deadlineAfter(std::chrono::steady_clock::now(), timeout);
    for (;;) {
        drain();
        if (condition())
            return true;
        const TimePoint now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        waitForWork(std::min<Duration>(deadline - now, conditionPollInterval));
    }
}

void MainLoop::run()
{
    // A quit that came before run() ends it at once.
    while (!quitRequested.load()) {
        drain();
        if (quitRequested.load())
            break;
        waitForWork(Forever);
    }
    quitRequested.store(false);
}

void MainLoop::quit()
{
    quitRequested.store(true);
    // Wake the loop through the main queue itself.
    Queue::main().async([] {});
}

int MainLoop::eventFd() { return detail::mainQueueEventFd(); }

} // namespace qv::dispatch
