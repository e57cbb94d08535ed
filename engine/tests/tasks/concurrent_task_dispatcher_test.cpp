/*
 * Tests how ConcurrentTaskDispatcher spreads tasks over a limited number of branches: the order it
 * picks them in, the limit, stopping, early starts of children, null tasks and logging. Scripted
 * tasks write their names and buffers to a shared Journal, and semaphores in their hooks hold
 * tasks at known points so the checks do not depend on timing. startTasks returns when the work is
 * over, so a test that must act in the meantime calls it from a second thread. A last stress test
 * runs large random trees and counts how often each node was performed.
 */
#include "engine/tasks/ConcurrentTaskDispatcher.h"

#include "platform/core/Log.h"
#include "platform/dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
// Bounds each semaphore wait, so a dispatcher that fails to start a task makes a test fail instead
// of hang.
constexpr auto patience = 20s;

// What every task of a test saw.
struct Journal {
    // Guards the two vectors; the counters below are atomic and need no lock. Tests read the
    // vectors without it, after startTasks has returned.
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<uint8_t*> buffers;
    std::atomic<int> performing{0};
    std::atomic<int> mostPerforming{0};

    void record(const std::string& name, uint8_t* buffer)
    {
        // One lock covers both pushes, so the same index in `order` and `buffers` belongs to the
        // same task.
        std::lock_guard lock(mutex);
        order.push_back(name);
        buffers.push_back(buffer);
    }
};

// A task that records itself, runs an optional hook and returns fixed children.
class ScriptedTask : public ConcurrentTaskProtocol {
public:
    ScriptedTask(std::string name, Journal& journal, std::vector<ConcurrentTaskRef> children = {},
                 std::function<void()> hook = {})
        : name_(std::move(name)), journal_(journal), children_(std::move(children)), hook_(std::move(hook))
    {
    }

    // The hook runs between the two changes of `performing`, so a task blocked in its hook still
    // counts as performing. The children are moved out, so a task hands them over only the first
    // time it is performed.
    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override
    {
        const int now = journal_.performing.fetch_add(1) + 1;
        int most = journal_.mostPerforming.load();
        // Raises the maximum without a lock. With now 3 and most 2, a failed exchange loads the
        // current value into most; if another task has stored 4 by then, the loop ends and 4
        // stays.
        while (now > most && !journal_.mostPerforming.compare_exchange_weak(most, now)) {
        }
        journal_.record(name_, buffer);
        if (hook_)
            hook_();
        journal_.performing.fetch_sub(1);
        return std::move(children_);
    }

    void outputLog() const override { QV_LOG("%s", name_.c_str()); }

private:
    std::string name_;
    Journal& journal_;
    std::vector<ConcurrentTaskRef> children_;
    std::function<void()> hook_;
};

ConcurrentTaskRef task(const std::string& name, Journal& journal, std::vector<ConcurrentTaskRef> children = {},
                       std::function<void()> hook = {})
{
    return std::make_shared<ScriptedTask>(name, journal, std::move(children), std::move(hook));
}

// startTasks blocks until its work is done, so a list with no real task must not leave it waiting.
// A list that holds only a null counts as empty.
TEST(ConcurrentTaskDispatcherTest, EmptyStartReturnsAtOnce)
{
    ConcurrentTaskDispatcher dispatcher(4, 16384);
    dispatcher.startTasks({});
    dispatcher.startTasks({nullptr});
    EXPECT_EQ(dispatcher.concurrentTaskCount(), 0u);
    EXPECT_FALSE(dispatcher.isStopped());
}

TEST(ConcurrentTaskDispatcherTest, LimitOfOneKeepsTheLastChildThenTakesTheTopOfTheStack)
{
    Journal journal;
    ConcurrentTaskDispatcher dispatcher(1, 64);
    std::atomic<uint64_t> mostBranches{0};
    auto countBranches = [&] {
        // Loading and storing apart is enough here, since a limit of one lets no two hooks
        // overlap.
        mostBranches = std::max<uint64_t>(mostBranches.load(), dispatcher.concurrentTaskCount());
    };
    auto a2 = task("A2", journal, {task("A2a", journal), task("A2b", journal)}, countBranches);
    auto a = task("A", journal, {task("A1", journal), a2, task("A3", journal)}, countBranches);
    dispatcher.startTasks({a, task("B", journal), task("C", journal)});

    // A runs while B and C wait on the stack. A's last child A3 continues the branch and A1 and A2
    // go on top, so A2 is taken next. It keeps A2b and stacks A2a, which then comes before A1, and
    // C and B come last.
    EXPECT_EQ(journal.order, (std::vector<std::string>{"A", "A3", "A2", "A2b", "A2a", "A1", "C", "B"}));
    EXPECT_EQ(journal.mostPerforming.load(), 1);
    EXPECT_EQ(mostBranches.load(), 1u);
    EXPECT_EQ(dispatcher.concurrentTaskCount(), 0u);
    // One branch did everything, with one buffer for its whole life.
    ASSERT_NE(journal.buffers.front(), nullptr);
    for (uint8_t* buffer : journal.buffers)
        EXPECT_EQ(buffer, journal.buffers.front());
}

TEST(ConcurrentTaskDispatcherTest, InitialTasksBeyondTheLimitWaitAndTheLastRunsFirst)
{
    Journal journal;
    dispatch::Semaphore bothStarted(0);
    dispatch::Semaphore thirdStarted(0);
    std::atomic<int> started{0};
    bool firstTwoOverlapped = true;
    // T1 and T2 only return once both run, so they must have started together;
    // T2 holds its branch until the third task began on T1's freed branch.
    auto waitForPartner = [&] {
        // The second task to arrive sees 1 and signals twice, once for itself and once for its
        // partner. If the two did not overlap, the first would wait in vain and clear the flag.
        if (started.fetch_add(1) == 1) {
            bothStarted.signal();
            bothStarted.signal();
        }
        if (!bothStarted.wait(patience))
            firstTwoOverlapped = false;
    };
    auto t1 = task("T1", journal, {}, waitForPartner);
    auto t2 = task("T2", journal, {}, [&] {
        waitForPartner();
        // While T2 sits here only T1's branch is free, which fixes what the third entry of the
        // journal can be.
        thirdStarted.wait(patience);
    });
    auto signalThird = [&] { thirdStarted.signal(); };
    ConcurrentTaskDispatcher dispatcher(2, 0);
    dispatcher.startTasks({t1, t2, task("T3", journal, {}, signalThird), task("T4", journal, {}, signalThird),
                           task("T5", journal, {}, signalThird)});

    EXPECT_TRUE(firstTwoOverlapped);
    ASSERT_EQ(journal.order.size(), 5u);
    // Which of the first two records itself first is open, so they are compared as a set.
    EXPECT_EQ(std::set<std::string>(journal.order.begin(), journal.order.begin() + 2),
              (std::set<std::string>{"T1", "T2"}));
    // T3, T4 and T5 wait on the stack, and the last one pushed is the first one taken.
    EXPECT_EQ(journal.order[2], "T5");
    EXPECT_LE(journal.mostPerforming.load(), 2);
    // A buffer size of 0 gives every task a null buffer.
    for (uint8_t* buffer : journal.buffers)
        EXPECT_EQ(buffer, nullptr);
}

TEST(ConcurrentTaskDispatcherTest, StopLetsRunningTasksFinishAndPerformsNothingElse)
{
    Journal journal;
    ConcurrentTaskDispatcher dispatcher(2, 4096);
    dispatch::Semaphore running(0);
    dispatch::Semaphore stopped(0);
    // Tells the test that a task is inside its hook, then holds it there until stop has been
    // called.
    auto blockUntilStopped = [&] {
        running.signal();
        stopped.wait(patience);
    };
    auto t1 = task("T1", journal, {task("T1 child", journal), task("T1 last child", journal)}, blockUntilStopped);
    auto t2 = task("T2", journal, {task("T2 child", journal)}, blockUntilStopped);
    // startTasks blocks until both tasks return, so it needs a thread of its own while the test
    // calls stop.
    std::thread driver([&] { dispatcher.startTasks({t1, t2, task("pending 1", journal), task("pending 2", journal)}); });

    // One wait for each of the two tasks: both must be performing before stop, or one might never
    // start and the expected names would be wrong.
    ASSERT_TRUE(running.wait(patience));
    ASSERT_TRUE(running.wait(patience));
    dispatcher.stop();
    stopped.signal();
    stopped.signal();
    driver.join(); // startTasks returned

    EXPECT_TRUE(dispatcher.isStopped());
    std::sort(journal.order.begin(), journal.order.end());
    // Neither the children that T1 and T2 return after the stop nor the two tasks still on the
    // stack are performed.
    EXPECT_EQ(journal.order, (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(dispatcher.concurrentTaskCount(), 0u);

    // Stopped for good: a later start performs nothing either.
    dispatcher.startTasks({task("late", journal)});
    EXPECT_EQ(journal.order.size(), 2u);
}

TEST(ConcurrentTaskDispatcherTest, TaskStartsChildrenOnIdleBranchesWhileItStillWorks)
{
    Journal journal;
    dispatch::Semaphore childStarted(0);
    auto signalStart = [&] { childStarted.signal(); };
    std::vector<ConcurrentTaskRef> children;
    for (const char* name : {"C1", "C2", "C3", "C4"})
        children.push_back(task(name, journal, {}, signalStart));

    // Outside a branch there is nothing to start on.
    std::vector<ConcurrentTaskRef> copy = children;
    // These static calls work on behalf of the branch that calls them. The test's own thread is
    // not a branch, so they report nothing idle and leave the list as it was.
    EXPECT_FALSE(ConcurrentTaskDispatcher::hasIdleBranch());
    EXPECT_EQ(ConcurrentTaskDispatcher::startOnIdleBranches(copy), 0u);
    EXPECT_EQ(copy, children);

    bool startedEarly = false;
    size_t taken = 0;
    // A ScriptedTask returns a fixed list its hook cannot reach. This task runs a function that
    // can change the list before returning it.
    class Parent : public ConcurrentTaskProtocol {
    public:
        explicit Parent(std::function<std::vector<ConcurrentTaskRef>()> work) : work_(std::move(work)) {}
        std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t*) override { return work_(); }
        void outputLog() const override {}

    private:
        std::function<std::vector<ConcurrentTaskRef>()> work_;
    };
    auto parent = std::make_shared<Parent>([&] {
        std::vector<ConcurrentTaskRef> mine = children;
        EXPECT_TRUE(ConcurrentTaskDispatcher::hasIdleBranch());
        // Three branches, this one busy: two take children at once, in order.
        taken = ConcurrentTaskDispatcher::startOnIdleBranches(mine);
        // The parent waits here for two children. If children started only after their parent
        // returned, both waits would time out and the flag would stay false.
        startedEarly = childStarted.wait(patience) && childStarted.wait(patience);
        return mine; // the two taken are null now
    });
    ConcurrentTaskDispatcher dispatcher(3, 0);
    dispatcher.startTasks({parent});

    EXPECT_EQ(taken, 2u);
    EXPECT_TRUE(startedEarly) << "the children started while their parent still worked";
    // Parent does not write to the journal, so the four entries are C1 to C4. The two still in the
    // returned list ran after it, and the nulls in the places of the others kept them from running
    // twice.
    ASSERT_EQ(journal.order.size(), 4u);
    EXPECT_EQ(std::set<std::string>(journal.order.begin(), journal.order.begin() + 2),
              (std::set<std::string>{"C1", "C2"}));
    EXPECT_LE(journal.mostPerforming.load(), 3);
    EXPECT_EQ(dispatcher.concurrentTaskCount(), 0u);
}

TEST(ConcurrentTaskDispatcherTest, NullChildrenAreIgnored)
{
    Journal journal;
    ConcurrentTaskDispatcher dispatcher(3, 0);
    // Nulls stand first and last among the root's children, and one is an only child. The last
    // place matters because a branch goes on with the last child it gets.
    dispatcher.startTasks(
        {task("root", journal, {nullptr, task("child", journal, {nullptr}), nullptr}), task("leaf", journal, {})});
    std::sort(journal.order.begin(), journal.order.end());
    EXPECT_EQ(journal.order, (std::vector<std::string>{"child", "leaf", "root"}));
}

TEST(ConcurrentTaskDispatcherTest, LogRunningTasksListsTheTasksBeingPerformed)
{
    Journal journal;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // The sink may be called from other threads, so it locks before it adds a line.
    setLogSink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    ConcurrentTaskDispatcher dispatcher(2, 0);
    dispatch::Semaphore running(0);
    dispatch::Semaphore logged(0);
    auto holdUntilLogged = [&] {
        running.signal();
        logged.wait(patience);
    };
    std::thread driver([&] {
        dispatcher.startTasks({task("/Volumes/a", journal, {}, holdUntilLogged),
                               task("/Volumes/b", journal, {}, holdUntilLogged)});
    });
    // Both tasks must be held in their hooks before the log is asked for, so that both paths are
    // listed.
    ASSERT_TRUE(running.wait(patience));
    ASSERT_TRUE(running.wait(patience));
    dispatcher.logRunningTasks();
    logged.signal();
    logged.signal();
    driver.join();
    // The sink refers to local variables, so it has to be removed before the test returns.
    setLogSink(nullptr);

    // A heading, one line for each running task and a closing line make four. The two paths may
    // come in either order.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "List of currently scanned paths:");
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.begin() + 3),
              (std::set<std::string>{"/Volumes/a", "/Volumes/b"}));
    EXPECT_EQ(lines.back(), "(End of the list)");
}

// A random tree of tasks, made lazily: each task knows its node and makes its
// children's tasks when performed.
struct RandomTree {
    // Indexed by node number, like `performed`: entry n lists the children of node n.
    std::vector<std::vector<uint32_t>> children;
    // Atomics can be neither copied nor moved, so the vector gets its full size in the constructor
    // and must not grow.
    std::vector<std::atomic<uint32_t>> performed;
    std::atomic<uint64_t> performing{0};
    std::atomic<uint64_t> mostPerforming{0};
    std::atomic<uint64_t> mostBranches{0};
    std::atomic<uint64_t> wrongBuffers{0};

    // A parent's number is always lower than its child's, so there are no cycles and every node
    // hangs below node 0. Node 5 goes under 4 after an odd draw and under one of 0 to 4 after an
    // even one. A given seed yields the same tree in every run.
    RandomTree(uint32_t size, uint32_t seed) : children(size), performed(size)
    {
        std::mt19937 random(seed);
        for (uint32_t node = 1; node < size; ++node) {
            // Half continue a deep chain, half hang anywhere (wide levels).
            const uint32_t parent = random() % 2 ? node - 1 : uint32_t(random() % node);
            children[parent].push_back(node);
        }
    }
};

class RandomTreeTask : public ConcurrentTaskProtocol {
public:
    RandomTreeTask(RandomTree& tree, uint32_t node, const ConcurrentTaskDispatcher& dispatcher)
        : tree_(tree), node_(node), dispatcher_(dispatcher)
    {
    }

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override
    {
        const uint64_t now = tree_.performing.fetch_add(1) + 1;
        raise(tree_.mostPerforming, now);
        raise(tree_.mostBranches, dispatcher_.concurrentTaskCount());
        tree_.performed[node_].fetch_add(1);
        // The stress test gives branches buffers of 256 bytes, which the remainder keeps the index
        // within: node 300 writes byte 44. Making the buffers smaller means changing this number
        // too.
        if (!buffer)
            tree_.wrongBuffers.fetch_add(1);
        else
            buffer[node_ % 256] = uint8_t(node_); // the branch's own: no one else writes it now

        if (node_ % 97 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100)); // lets branches pile up

        std::vector<ConcurrentTaskRef> result;
        // Children become tasks only now, so the dispatcher holds tasks for the nodes it has
        // reached and not for the whole tree. They keep references to the tree and the dispatcher,
        // which must outlive them.
        for (uint32_t child : tree_.children[node_])
            result.push_back(std::make_shared<RandomTreeTask>(tree_, child, dispatcher_));
        tree_.performing.fetch_sub(1);
        return result;
    }

    void outputLog() const override {}

private:
    // Lifts a shared maximum to `value` if that is higher. A failed exchange reloads `seen`, so a
    // higher value from another thread is not overwritten.
    static void raise(std::atomic<uint64_t>& most, uint64_t value)
    {
        uint64_t seen = most.load();
        while (value > seen && !most.compare_exchange_weak(seen, value)) {
        }
    }

    RandomTree& tree_;
    uint32_t node_;
    const ConcurrentTaskDispatcher& dispatcher_;
};

TEST(ConcurrentTaskDispatcherStressTest, RandomTreePerformsEveryTaskOnceWithinTheLimit)
{
    constexpr uint32_t size = 100000;
    // The limits cover one branch, a few and many. Each builds its own tree, with seeds 1235, 1238
    // and 1282.
    for (uint64_t limit : {1u, 4u, 48u}) {
        RandomTree tree(size, 1234 + uint32_t(limit));
        ConcurrentTaskDispatcher dispatcher(limit, 256);
        // Several roots, more than some limits, so the initial stack is used too.
        std::vector<ConcurrentTaskRef> roots;
        std::vector<uint32_t> rootNodes{0};
        // Takes the seven nodes from 99999 down to 99993, which with node 0 makes eight roots:
        // more than the limits 1 and 4 but fewer than 48. A node left in its parent's list would
        // be performed twice, as a root and as a child.
        for (uint32_t node = size - 1; node > size - 8; --node) {
            // Cut the last nodes loose from their parents to make extra roots.
            for (auto& list : tree.children)
                list.erase(std::remove(list.begin(), list.end(), node), list.end());
            rootNodes.push_back(node);
        }
        for (uint32_t node : rootNodes)
            roots.push_back(std::make_shared<RandomTreeTask>(tree, node, dispatcher));
        // Blocks until the whole forest is done, so the counts below are final.
        dispatcher.startTasks(std::move(roots));

        uint32_t missing = 0, repeated = 0;
        for (auto& count : tree.performed) {
            // Each comparison adds 0 or 1. Counting lost and repeated nodes apart shows which way
            // a failure went.
            missing += count.load() == 0;
            repeated += count.load() > 1;
        }
        EXPECT_EQ(missing, 0u) << "limit " << limit;
        EXPECT_EQ(repeated, 0u) << "limit " << limit;
        // Tasks being performed and branches are measured separately, and neither may pass the
        // limit.
        EXPECT_LE(tree.mostPerforming.load(), limit);
        EXPECT_LE(tree.mostBranches.load(), limit);
        EXPECT_EQ(tree.wrongBuffers.load(), 0u);
        EXPECT_EQ(dispatcher.concurrentTaskCount(), 0u);
        // The number reached depends on the machine and its load, so it is printed and only its
        // upper bound is checked.
        std::printf("limit %llu: at most %llu tasks performed at once\n", (unsigned long long)limit,
                    (unsigned long long)tree.mostPerforming.load());
    }
}

} // namespace
} // namespace qv
