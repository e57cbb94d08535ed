/*
 * Exercises the dispatch layer through its public interface: queues, shared loops, semaphores,
 * groups, clocks, sources and the main loop. The test thread acts as the main thread, so blocks
 * sent to the main queue run only while a test drains or waits through the main loop. Semaphores
 * and atomics force a particular interleaving where one matters, and manual clocks step time by
 * exact amounts. Locals are captured by reference, so tests wait for their blocks before
 * returning.
 */
#include "platform/dispatch/Apply.h"
#include "platform/dispatch/Blocking.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/Source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::dispatch {
namespace {

using namespace std::chrono_literals;

// Generous: only a broken layer comes near it. Tests never assert durations.
constexpr Duration patience = 20s;

// Runs the main loop while it waits, so blocks on the main queue make progress here; a plain
// semaphore wait on this thread would hold them up. False means patience ran out.
bool waitFor(const std::function<bool()>& condition)
{
    return MainLoop::runUntil(condition, patience);
}

TEST(QueueTest, SerialQueueRunsOneBlockAtATimeInOrder)
{
    Queue queue = Queue::serial("test.serial");
    // Left without a lock on purpose: the serial queue is what keeps the push_back calls apart.
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    for (int i = 0; i < 2000; ++i) {
        queue.async([&, i] {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // block is still inside.
            if (running.fetch_add(1) != 0)
                ++overlaps;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // An empty sync works as a barrier: it returns after the 2000 blocks queued ahead of it.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_EQ(overlaps.load(), 0);
}

// Blocks that each wait until all of them have started can only finish when
// they run side by side.
void expectSideBySide(const Queue& queue, int count)
{
    Semaphore arrived(0);
    Semaphore go(0);
    Group group;
    for (int i = 0; i < count; ++i) {
        queue.async(group, [&] {
            arrived.signal();
            go.wait(patience);
        });
    }
    int seen = 0;
    // Stops at the first timeout. If just one of two blocks can run, seen stays at 1 and the check
    // below reports it.
    while (seen < count && arrived.wait(patience))
        ++seen;
    // Signals for all count blocks, not just those seen, so that one starting late gets through as
    // well and the group can empty.
    for (int i = 0; i < count; ++i)
        go.signal();
    EXPECT_EQ(seen, count) << queue.label();
    EXPECT_TRUE(group.wait(patience));
}

TEST(QueueTest, ConcurrentQueuesRunBlocksSideBySide)
{
    expectSideBySide(Queue::global(), 2);
    expectSideBySide(Queue::concurrent("test.concurrent"), 2);
    // Overcommit work gets a thread per block, whatever the processor count.
    expectSideBySide(Queue::concurrent("test.overcommit", {Priority::Default, true}), 24);
}

TEST(QueueTest, BlockedWorkersDoNotStarveShortBlocks)
{
    // More waiting blocks than the pool has processor slots: each gives its
    // slot back while it waits, so a later short block still runs.
    const int waiting = int(std::max(2u, std::thread::hardware_concurrency())) + 4;
    Semaphore release(0);
    Semaphore started(0);
    Group group;
    for (int i = 0; i < waiting; ++i) {
        Queue::global().async(group, [&] {
            started.signal();
            release.wait();
        });
    }
    for (int i = 0; i < waiting; ++i)
        ASSERT_TRUE(started.wait(patience));

    Semaphore shortDone(0);
    // Even the lowest priority must get a turn while all the blocks above are still parked in
    // release.wait().
    Queue::global(Priority::Low).async([&] { shortDone.signal(); });
    EXPECT_TRUE(shortDone.wait(patience));

    // A BlockingScope does the same for waits the layer does not see.
    Semaphore scopeDone(0);
    std::atomic<bool> leave{false};
    for (int i = 0; i < waiting; ++i) {
        Queue::global().async(group, [&] {
            // The pool cannot notice a sleep loop, so without this scope these blocks would keep
            // their slots and the block submitted next could not start.
            BlockingScope blocking;
            while (!leave.load())
                std::this_thread::sleep_for(1ms);
        });
    }
    Queue::global().async([&] { scopeDone.signal(); });
    EXPECT_TRUE(scopeDone.wait(patience));
    // These blocks belong to the same group as the semaphore waiters, so both sets must be let go
    // before the group wait below.
    leave = true;

    for (int i = 0; i < waiting; ++i)
        release.signal();
    EXPECT_TRUE(group.wait(patience));
}

TEST(QueueTest, SyncRunsOnTheQueueAndReturnsAfterTheBlock)
{
    Queue queue = Queue::serial("test.sync");
    int value = 0;
    queue.async([&] { value = 1; });
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        // The result shows the order: 1 and then times ten is 10, while running before the async
        // block would leave 1.
        value *= 10;
    });
    EXPECT_EQ(value, 10);
    EXPECT_FALSE(queue.isCurrent());

    Queue concurrent = Queue::concurrent("test.sync.concurrent");
    const auto caller = std::this_thread::get_id();
    concurrent.sync([&] {
        EXPECT_TRUE(concurrent.isCurrent());
        // On an idle concurrent queue sync runs the block on the calling thread, and the queue
        // still counts as current there.
        EXPECT_EQ(std::this_thread::get_id(), caller);
    });
}

TEST(QueueTest, SpecificValuesBelongToTheRunningQueue)
{
    // The address is the key; its value is not used.
    static const int key = 0;
    int marker = 7;
    Queue tagged = Queue::serial("test.tagged");
    Queue plain = Queue::serial("test.plain");
    tagged.setSpecific(&key, &marker);
    // Both start at the opposite of the expected result, so a block that did not run fails the
    // checks.
    void* onTagged = nullptr;
    void* onPlain = &marker;
    tagged.sync([&] { onTagged = Queue::getSpecific(&key); });
    plain.sync([&] { onPlain = Queue::getSpecific(&key); });
    EXPECT_EQ(onTagged, &marker);
    EXPECT_EQ(onPlain, nullptr);
    EXPECT_EQ(Queue::getSpecific(&key), nullptr);
    EXPECT_EQ(Queue::global().label(), "qv.global.default");
    EXPECT_TRUE(Queue::main().isSerial());
    EXPECT_FALSE(Queue::global().isSerial());
}

TEST(ApplySharedTest, RunsEveryIterationOnceAndReturnsAfterTheLast)
{
    // Iterations that each take a moment, so that the pool's workers join in.
    constexpr std::size_t count = 64;
    std::vector<std::atomic<int>> runs(count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    applyShared(count, 3, [&](std::size_t i) {
        std::this_thread::sleep_for(1ms);
        // Each iteration touches its own counter, but the set of thread ids is shared and needs
        // the mutex.
        runs[i].fetch_add(1);
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(runs[i].load(), 1) << i;
    // The caller takes part as well, so with 3 helpers at most 4 different threads appear.
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    EXPECT_LE(threads.size(), 4u);
}

TEST(ApplySharedTest, TheCallerDoesEverythingWhileThePoolIsBusy)
{
    // Every processor-bound worker blocked: applyShared must not wait for one.
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency()) * 2;
    Semaphore release(0);
    Group blocked;
    for (unsigned i = 0; i < workers; ++i)
        Queue::global(Priority::High).async(blocked, [&] { release.wait(); });
    std::atomic<std::size_t> ran{0};
    // The blocked jobs are released only after this returns, so the loop cannot depend on any of
    // them finishing.
    applyShared(1000, 3, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 1000u);
    for (unsigned i = 0; i < workers; ++i)
        release.signal();
    EXPECT_TRUE(blocked.wait(patience));
}

TEST(SemaphoreTest, CountsUnitsAndTimesOut)
{
    Semaphore semaphore(2);
    EXPECT_TRUE(semaphore.wait(0ns));
    EXPECT_TRUE(semaphore.wait(0ns));
    // Both units are gone, so a zero timeout fails without waiting.
    EXPECT_FALSE(semaphore.wait(0ns));
    EXPECT_FALSE(semaphore.wait(20ms));

    semaphore.signal();
    // The two failed waits must leave no debt behind: a single signal is enough for this wait.
    EXPECT_TRUE(semaphore.wait(patience));

    Semaphore handOver(0);
    std::thread signaller([&] { handOver.signal(); });
    EXPECT_TRUE(handOver.wait());
    signaller.join();
}

TEST(GroupTest, WaitsAndNotifiesWhenAllWorkHasLeft)
{
    Group group;
    EXPECT_TRUE(group.wait(0ns)); // empty

    Semaphore release(0);
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i) {
        Queue::global().async(group, [&] {
            release.wait();
            ++finished;
        });
    }
    // No block can finish before release is signalled, so this wait has to time out.
    EXPECT_FALSE(group.wait(20ms));

    // Stays -1 until the notification runs; 3 then shows that it came after the last block.
    std::atomic<int> notifiedAfter{-1};
    group.notify(Queue::main(), [&] { notifiedAfter = finished.load(); });
    for (int i = 0; i < 3; ++i)
        release.signal();
    EXPECT_TRUE(group.wait(patience));
    EXPECT_TRUE(waitFor([&] { return notifiedAfter.load() >= 0; }));
    EXPECT_EQ(notifiedAfter.load(), 3);

    // A plain bool will do: the block runs on this thread, inside waitFor.
    bool immediate = false;
    group.notify(Queue::main(), [&] { immediate = true; });
    EXPECT_TRUE(waitFor([&] { return immediate; }));

    // Work that is not a block enters and leaves by hand, and the leave may come from another
    // thread.
    group.enter();
    std::thread leaver([&] { group.leave(); });
    EXPECT_TRUE(group.wait());
    leaver.join();
}

TEST(AfterTest, RunsNoSoonerThanItsDelay)
{
    const auto start = std::chrono::steady_clock::now();
    // -1 means not yet run, which keeps a measured 0 ms distinct from a block still pending.
    std::atomic<int64_t> elapsedMs{-1};
    Queue::serial("test.after").after(30ms, [&] {
        elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count();
    });
    EXPECT_TRUE(waitFor([&] { return elapsedMs.load() >= 0; }));
    EXPECT_GE(elapsedMs.load(), 30);   // never early
    EXPECT_LT(elapsedMs.load(), 20000); // a loose ceiling, not a timing test
}

TEST(AfterTest, DelayedBlocksReachTheirQueueInDeadlineOrder)
{
    ManualClock clock;
    Queue queue = Queue::serial("test.after.order");
    std::vector<int> order; // only touched on the serial queue
    // Added out of order, so running in the order added would give 60 first.
    for (int delay : {60, 30, 0, 45})
        queue.after(std::chrono::milliseconds(delay), [&, delay] { order.push_back(delay); }, clock);
    clock.advance(40ms);
    // At 40 ms the delays 0 and 30 are due. The sync queues up behind them, so it sees their
    // results; the second step reaches 80 ms and brings 45 and 60.
    queue.sync([&] { EXPECT_EQ(order, (std::vector<int>{0, 30})); });
    clock.advance(40ms);
    queue.sync([&] { EXPECT_EQ(order, (std::vector<int>{0, 30, 45, 60})); });
}

TEST(ManualClockTest, TimersFireOnlyWhenTimeIsStepped)
{
    ManualClock clock;
    std::vector<std::string> fired;
    Queue::main().after(10s, [&] { fired.push_back("after 10 s"); }, clock);
    Source timer = Source::timer(Queue::main(), clock);
    std::vector<uint64_t> counts;
    timer.setEventHandler([&] { counts.push_back(timer.data()); });
    timer.setTimer(3s, 3s);
    timer.resume();

    // However long this takes in real time, the manual clock still stands at 0, so nothing may be
    // due.
    MainLoop::drain();
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(counts.empty());

    clock.advance(9s); // the timer at 3, 6 and 9 s, coalesced into one delivery
    EXPECT_TRUE(waitFor([&] { return !counts.empty(); }));
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(counts, (std::vector<uint64_t>{3}));

    clock.advance(1s);
    EXPECT_TRUE(waitFor([&] { return fired.size() == 1; }));
    clock.advance(2s); // 12 s
    EXPECT_TRUE(waitFor([&] { return counts.size() == 2; }));
    // The firing at 12 s is the only one since the last delivery, so data() restarts at 1 instead
    // of growing to 4.
    EXPECT_EQ(counts.back(), 1u);

    timer.cancel();
    // From 12 s to 42 s an active timer would have been due ten more times.
    clock.advance(30s);
    MainLoop::drain();
    EXPECT_EQ(counts.size(), 2u);
}

TEST(ScaledClockTest, RunsFasterThanItsBaseByTheFactor)
{
    ManualClock base;
    ScaledClock clock(100.0, base);
    const TimePoint start = clock.now();
    bool fired = false;
    Queue::main().after(5s, [&] { fired = true; }, clock);

    base.advance(10ms);
    EXPECT_EQ(clock.now() - start, Duration(1s));
    // 49 ms of the base are 4.9 s on the scaled clock, just short of the delay.
    base.advance(39ms);
    MainLoop::drain();
    EXPECT_FALSE(fired);
    base.advance(1ms); // 50 ms of the base are 5 s of the scaled clock
    EXPECT_TRUE(waitFor([&] { return fired; }));
}

// Owns both ends of a pipe. A closed end is marked -1, so a test can close one early and the
// destructor will not close that number again. Non-blocking ends keep a handler from hanging on an
// empty pipe.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() { closeRead(), closeWrite(); }
    void closeRead()
    {
        if (fds[0] >= 0)
            ::close(fds[0]);
        fds[0] = -1;
    }
    void closeWrite()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

TEST(SourceTest, ReadSourceFiresWhenReadableAndReportsEndOfStream)
{
    Pipe pipe;
    Queue queue = Queue::serial("test.read");
    // The handlers run on the queue's thread and the conditions on this one, so the shared results
    // need the lock.
    std::mutex mutex;
    std::vector<uint64_t> reported;
    std::string received;
    bool cancelled = false;
    Source source = Source::read(pipe.fds[0], queue);
    source.setEventHandler([&, readFd = pipe.fds[0]] {
        // Taken before the read so that it can be compared with what was written: 5 for "hello".
        const uint64_t available = source.data();
        char buffer[64];
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        std::lock_guard lock(mutex);
        reported.push_back(available);
        if (n > 0)
            received.append(buffer, size_t(n));
    });
    source.setCancelHandler([&] {
        std::lock_guard lock(mutex);
        cancelled = true;
    });
    source.resume();

    ASSERT_EQ(::write(pipe.fds[1], "hello", 5), 5);
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return received == "hello";
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(reported.front(), 5u);
    }

    // Suspended: data waits; after resume it arrives.
    source.suspend();
    ASSERT_EQ(::write(pipe.fds[1], "abc", 3), 3);
    source.resume();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return received == "helloabc";
    }));

    pipe.closeWrite();
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        // With the write end closed and the pipe empty, the source fires with 0 bytes available,
        // which is how the handler learns of the end of the stream.
        return !reported.empty() && reported.back() == 0;
    }));

    source.cancel();
    EXPECT_TRUE(source.isCancelled());
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return cancelled;
    }));
    // No event handler after the cancel handler.
    std::lock_guard lock(mutex);
    const size_t count = reported.size();
    queue.async([] {});
    queue.sync([] {});
    EXPECT_EQ(reported.size(), count);
}

TEST(SourceTest, WriteSourceFiresWhileWritableAndDroppingTheLastHandleCancels)
{
    Pipe pipe;
    std::atomic<int> writable{0};
    std::atomic<bool> cancelled{false};
    {
        Source source = Source::write(pipe.fds[1], Queue::main());
        // A plain pointer, since a Source captured by value would be a further handle and leaving
        // this scope would no longer drop the last one.
        source.setEventHandler([&, weak = &source] {
            ++writable;
            // An empty pipe stays writable, so without the suspend the handler would keep firing
            // and the count would pass 1.
            weak->suspend(); // a socket suspends its write source until it has more to send
        });
        source.setCancelHandler([&] { cancelled = true; });
        source.resume();
        EXPECT_TRUE(waitFor([&] { return writable.load() == 1; }));
    }
    EXPECT_TRUE(waitFor([&] { return cancelled.load(); }));
    EXPECT_EQ(writable.load(), 1);
}

TEST(SourceTest, TimerSourceRepeatsUntilCancelledOnTheSystemClock)
{
    std::atomic<uint64_t> firings{0};
    std::atomic<int> cancels{0};
    std::atomic<bool> afterCancel{false};
    Source timer = Source::timer(Queue::global());
    timer.setEventHandler([&] {
        if (cancels.load())
            afterCancel = true;
        // Adds data() rather than 1 because one delivery can stand for several expirations.
        firings += timer.data();
    });
    timer.setCancelHandler([&] { ++cancels; });
    timer.setTimer(1ms, 2ms);
    timer.resume();
    EXPECT_TRUE(waitFor([&] { return firings.load() >= 3; }));
    timer.cancel();
    EXPECT_TRUE(waitFor([&] { return cancels.load() == 1; }));
    EXPECT_FALSE(afterCancel.load());

    // One-shot.
    std::atomic<int> once{0};
    Source oneShot = Source::timer(Queue::main());
    oneShot.setEventHandler([&] { ++once; });
    oneShot.setTimer(1ms);
    oneShot.resume();
    EXPECT_TRUE(waitFor([&] { return once.load() == 1; }));
    // Nobody signals this semaphore: it is a 20 ms pause in which a wrong second firing could
    // reach the main queue, where the drain would run it.
    Semaphore idle(0);
    EXPECT_FALSE(idle.wait(20ms));
    MainLoop::drain();
    EXPECT_EQ(once.load(), 1);
}

TEST(MainLoopTest, RunsMainQueueBlocksOnTheMainThread)
{
    EXPECT_TRUE(isMainThread());
    std::atomic<bool> ranOnMain{false};
    // Starts as true so that the check fails if the worker block never stores its answer.
    std::atomic<bool> workerIsMain{true};
    Queue::global().async([&] {
        workerIsMain = isMainThread();
        Queue::main().async([&] { ranOnMain = isMainThread() && Queue::main().isCurrent(); });
    });
    EXPECT_TRUE(waitFor([&] { return ranOnMain.load(); }));
    EXPECT_FALSE(workerIsMain.load());

    // The descriptor an event loop watches is readable while work waits.
    Queue::main().async([] {});
    pollfd descriptor{MainLoop::eventFd(), POLLIN, 0};
    // A zero timeout means the descriptor must be readable already, without any help from the
    // loop.
    EXPECT_EQ(::poll(&descriptor, 1, 0), 1);
    EXPECT_EQ(MainLoop::drain(), 1u);

    // A worker waiting for the main thread.
    std::atomic<bool> syncDone{false};
    std::thread::id syncThread;
    Queue::global().async([&] {
        Queue::main().sync([&] { syncThread = std::this_thread::get_id(); });
        // Set after syncThread is written, so once the main thread sees it true it may read the
        // plain thread id.
        syncDone = true;
    });
    EXPECT_TRUE(waitFor([&] { return syncDone.load(); }));
    EXPECT_EQ(syncThread, std::this_thread::get_id());

    // run() until a block quits it.
    Queue::global().async([] { Queue::main().async([] { MainLoop::quit(); }); });
    MainLoop::run();

    // A condition that only other threads change is still noticed.
    std::atomic<bool> flag{false};
    Queue::global().async([&] { flag = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return flag.load(); }, patience));
    EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 10ms));
}

TEST(MainLoopTest, BlocksPostedWhileDrainingRunOnTheNextTurn)
{
    int turns = 0;
    std::function<void()> again = [&] {
        // The first drain runs turn 1 only, although that block has already posted turn 2. If
        // drain also took blocks posted meanwhile, one that keeps reposting itself would hold it
        // forever.
        if (++turns < 3)
            Queue::main().async(again);
    };
    Queue::main().async(again);
    EXPECT_EQ(MainLoop::drain(), 1u);
    EXPECT_EQ(turns, 1);
    EXPECT_TRUE(waitFor([&] { return turns == 3; }));
}

} // namespace
} // namespace qv::dispatch
