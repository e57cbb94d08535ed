// Releases handed off the main thread: their slices run elsewhere, in order,
// while the main loop turns; without a thread they run on the main loop one
// per turn; quitting abandons what is left after the running slice.

#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/ReleaseOffMainThread.h"
#include "platform/dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::dispatch {
namespace {

using namespace std::chrono_literals;

// Generous: only a broken layer comes near it. Tests never assert durations.
constexpr Duration patience = 20s;

// What the slices and the main loop did, in order, from any thread.
class EventLog {
public:
    void add(std::string event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A release of `count` slices named "<name><i>", each noting whether it ran
// on the main thread.
ReleaseSlice countedRelease(EventLog& log, std::string name, int count)
{
    auto done = std::make_shared<int>(0);
    return [&log, name, count, done] {
        ++*done;
        log.add(name + std::to_string(*done) + (isMainThread() ? " main" : ""));
        return *done < count;
    };
}

// The first slice waits until the main loop has run a block it posted, so
// the release runs while the loop turns; the next release waits its turn.
TEST(ReleaseOffMainThreadTest, SlicesRunOffTheMainThreadInOrderWhileTheLoopTurns)
{
    EventLog log;
    Semaphore loopTurned(0);
    bool turnedInTime = false;
    releaseOffMainThread([&] {
        Queue::main().async([&] {
            log.add("loop");
            loopTurned.signal();
        });
        turnedInTime = loopTurned.wait(patience);
        log.add(std::string("a1") + (isMainThread() ? " main" : ""));
        return false;
    });
    releaseOffMainThread(countedRelease(log, "b", 3));
    ASSERT_TRUE(MainLoop::runUntil([] { return !hasPendingReleasesOffMainThread(); }, patience));
    EXPECT_TRUE(turnedInTime) << "the main loop did not turn while a slice ran";
    EXPECT_EQ(log.events(), (std::vector<std::string>{"loop", "a1", "b1", "b2", "b3"}));
}

// The system refuses the thread: nothing aborts, and each slice runs in a
// turn of the main loop of its own, so what the loop has to do meanwhile
// (a launch to answer) comes between them.
TEST(ReleaseOffMainThreadTest, WithoutAThreadTheSlicesRunOnTheMainLoopOneATurn)
{
    setRefuseReleaseThreadsForTesting(true);
    EventLog log;
    const auto slice = countedRelease(log, "s", 3);
    releaseOffMainThread([&log, slice] {
        const bool more = slice();
        Queue::main().async([&log] { log.add("turn"); });
        return more;
    });
    EXPECT_TRUE(log.events().empty()) << "a slice ran inside the hand-over";
    EXPECT_TRUE(MainLoop::runUntil([] { return !hasPendingReleasesOffMainThread(); }, patience));
    MainLoop::drain();
    setRefuseReleaseThreadsForTesting(false);
    EXPECT_EQ(log.events(), (std::vector<std::string>{"s1 main", "turn", "s2 main", "turn", "s3 main", "turn"}));
}

// Quitting waits for the slice that runs, then runs nothing more: neither
// the rest of that release nor the releases behind it nor later ones; what
// they hold is kept to the end of the process. In a process of its own, as
// quitting is for good.
TEST(ReleaseOffMainThreadDeathTest, QuittingAbandonsWhatIsLeftOnceTheRunningSliceHasEnded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quit = [] {
        std::atomic<bool> started{false};
        std::atomic<bool> firstEnded{false};
        std::atomic<bool> restRan{false};
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> heldByAbandoned = held;
        auto second = std::make_shared<int>(0);
        const std::weak_ptr<int> heldByLater = second;
        releaseOffMainThread([&, count = 0, held]() mutable {
            if (count++ > 0) {
                restRan = true;
                return false;
            }
            started = true;
            // Ends once quitting has begun: the quit must wait for it.
            while (hasPendingReleasesOffMainThread())
                Semaphore(0).wait(1ms);
            firstEnded = true;
            return true;
        });
        releaseOffMainThread([&] {
            restRan = true;
            return false;
        });
        while (!started)
            Semaphore(0).wait(1ms);
        abandonReleasesOffMainThread();
        const bool waitedForTheSlice = firstEnded.load();
        releaseOffMainThread([&, second = std::move(second)] {
            restRan = true;
            return false;
        });
        held.reset();
        const bool ok = waitedForTheSlice && !restRan && !heldByAbandoned.expired() && !heldByLater.expired()
                        && !hasPendingReleasesOffMainThread();
        std::fprintf(stderr, "%s\n", ok ? "abandoned" : "ran on");
        std::exit(0);
    };
    EXPECT_EXIT(quit(), ::testing::ExitedWithCode(0), "abandoned");
}

} // namespace
} // namespace qv::dispatch
