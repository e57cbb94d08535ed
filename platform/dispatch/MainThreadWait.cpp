#include "platform/dispatch/MainThreadWait.h"

#include "platform/core/Log.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv::dispatch {

namespace {

std::mutex waiterMutex;
MainThreadWaiter installedWaiter;
// Main thread only.
int waitDepth = 0;

} // namespace

void setMainThreadWaiter(MainThreadWaiter waiter)
{
    std::lock_guard lock(waiterMutex);
    installedWaiter = std::move(waiter);
}

void runWhileMainLoopTurns(const std::function<void()>& work)
{
    if (!isMainThread()) {
        work();
        return;
    }
    MainThreadWaiter waiter;
    {
        std::lock_guard lock(waiterMutex);
        waiter = installedWaiter;
    }
    std::atomic<bool> done{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            done = true;
        });
    } catch (const std::system_error& error) {
        // The window stands still until the work is done, rather than the
        // program ending.
        QV_LOG("Cannot start a thread beside the main loop, the work runs on the main thread: %s", error.what());
        work();
        return;
    }
    const std::function<bool()> isDone = [&done] { return done.load(); };
    ++waitDepth;
    if (waiter)
        waiter(isDone);
    // Whatever the waiter did, the work must end before its frame goes.
    while (!isDone())
        MainLoop::runUntil(isDone, Forever);
    --waitDepth;
    worker.join();
}

bool isMainThreadWaiting()
{
    return isMainThread() && waitDepth > 0;
}

} // namespace qv::dispatch
