// Figures for the dispatch layer and the task dispatcher: blocks per second
// through a serial and a concurrent queue, and tasks per second through the
// dispatcher for a synthetic tree (no file-system work: the overhead alone).
//   build/bench/bench_dispatcher [tasks]

#include "engine/tasks/ConcurrentTaskDispatcher.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The list at children[n] holds the child numbers of node n. It is filled before the first task
// starts and only read while tasks run; performed is the one member that changes then, hence the
// atomic.
struct Tree {
    std::vector<std::vector<uint32_t>> children;
    std::atomic<uint64_t> performed{0};
};

class TreeTask : public qv::ConcurrentTaskProtocol {
public:
    TreeTask(Tree& tree, uint32_t node) : tree_(tree), node_(node) {}
    std::vector<qv::ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override
    {
        buffer[0] = uint8_t(node_);
        // Relaxed order is enough for a plain tally, as no other data is published through it.
        tree_.performed.fetch_add(1, std::memory_order_relaxed);
        std::vector<qv::ConcurrentTaskRef> result;
        result.reserve(tree_.children[node_].size());
        for (uint32_t child : tree_.children[node_])
            result.push_back(std::make_shared<TreeTask>(tree_, child));
        return result;
    }
    void outputLog() const override {}

private:
    Tree& tree_;
    uint32_t node_;
};

} // namespace

int main(int argc, char** argv)
{
    const uint32_t tasks = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    constexpr int blocks = 1000000;

    for (auto [name, queue] : {std::pair{"serial", qv::dispatch::Queue::serial("bench.serial")},
                               std::pair{"concurrent", qv::dispatch::Queue::concurrent("bench.concurrent")}}) {
        std::atomic<int> ran{0};
        qv::dispatch::Group group;
        const auto start = Clock::now();
        for (int i = 0; i < blocks; ++i)
            queue.async(group, [&] { ran.fetch_add(1, std::memory_order_relaxed); });
        // The blocks hold ran by reference, so all of them must have finished before it is printed
        // and goes out of scope.
        group.wait();
        std::printf("%-10s queue: %d blocks in %.3f s, %.0f blocks/s\n", name, ran.load(), secondsSince(start),
                    ran.load() / secondsSince(start));
    }

    Tree tree;
    tree.children.resize(tasks);
    // The fixed seed gives the same tree in each run with the same number of tasks.
    std::mt19937 random(42);
    // A node's parent has a lower number than the node, so there are no cycles and node 0 reaches
    // them all. About one node in four hangs on the one just before it, which deepens the tree:
    // node 8 then goes under 7, otherwise under a random node from 0 to 7.
    for (uint32_t node = 1; node < tasks; ++node)
        tree.children[random() % 4 ? uint32_t(random() % node) : node - 1].push_back(node);

    for (uint64_t limit : {1, 4, 8, 48}) {
        tree.performed = 0;
        qv::ConcurrentTaskDispatcher dispatcher(limit, 16384);
        const auto start = Clock::now();
        // Clock and tally are read right after this call, so the figures rely on it returning only
        // once the whole tree has been performed.
        dispatcher.startTasks({std::make_shared<TreeTask>(tree, 0)});
        const double seconds = secondsSince(start);
        std::printf("dispatcher limit %2llu: %llu tasks in %.3f s, %.0f tasks/s\n", (unsigned long long)limit,
                    (unsigned long long)tree.performed.load(), seconds, tree.performed.load() / seconds);
    }
    return 0;
}
