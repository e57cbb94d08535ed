#pragma once
// Runs a tree of tasks on a bounded number of concurrent branches. A branch
// performs a task, keeps the last of its children for itself, starts the
// others on free branches or stacks them, and takes the most recently stacked
// task when its own work produced nothing; it ends when it finds no work.
// So a whole tree is walked depth-first with at most maxConcurrentTaskCount
// branches busy, each with one scratch buffer for its whole life.
//
// A branch that finds no work waits (parked, not counted as busy) until the
// scheduler hands it a task or the run is over, rather than ending and being
// started again through the worker pool. A task that finds its children
// early may start them on idle branches while it still works
// (startOnIdleBranches).
//
// Used by the scan and deletion requests, in the application and in the
// privileged helper.

#include "engine/tasks/ConcurrentTaskProtocol.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class ConcurrentTaskDispatcher {
public:
    ConcurrentTaskDispatcher(uint64_t maxConcurrentTaskCount, uint64_t bufferSize);
    // Stops; branches still running finish their current task on their own.
    ~ConcurrentTaskDispatcher();
    ConcurrentTaskDispatcher(const ConcurrentTaskDispatcher&) = delete;
    ConcurrentTaskDispatcher& operator=(const ConcurrentTaskDispatcher&) = delete;

    // Branches off the given tasks and returns when every branch has ended.
    // Blocks the calling thread: call it from a background queue, never from
    // the main thread.
    void startTasks(std::vector<ConcurrentTaskRef> tasks);

    // From any thread, at any time: every branch ends after its current task;
    // stacked tasks and children produced from now on are never performed.
    void stop();
    bool isStopped() const;
    void setIsStopped(bool isStopped);

    // For a task being performed by a branch: starts tasks from the front of
    // `tasks` on the branches that are idle right now (none when the
    // dispatcher is stopped or every branch is busy) and returns how many it
    // took; their entries are left null. 0 outside a branch.
    static size_t startOnIdleBranches(std::vector<ConcurrentTaskRef>& tasks);
    // Whether startOnIdleBranches would find a branch now (a quick look
    // without a lock, for a task deciding whether to prepare an early start).
    static bool hasIdleBranch();
    // For a task being performed by a branch: whether its dispatcher was
    // stopped (the task itself goes on until it looks). False outside a
    // branch.
    static bool isCurrentBranchStopped();

    // Logs the paths of the tasks being performed, in the order they started.
    void logRunningTasks() const;

    const dispatch::Queue& concurrentTaskQueue() const;
    uint64_t maxConcurrentTaskCount() const;
    uint64_t bufferSize() const;
    // Branches started and not yet ended (for diagnostics and tests).
    uint64_t concurrentTaskCount() const;

    // What the dispatchers of this process have done so far, for
    // benchmarks: where branches wait and how work reaches them.
    struct Statistics {
        uint64_t branchesStarted = 0;  // new blocks on the queue
        uint64_t handOvers = 0;        // tasks given to a parked branch
        uint64_t earlyStarts = 0;      // tasks started by a task still working
        uint64_t tasksStacked = 0;     // tasks that waited on a stack
        uint64_t parkedNanoseconds = 0; // time branches spent parked, summed
    };
    static Statistics processStatistics();

    struct State; // shared with the running branches

private:
    std::shared_ptr<State> state_;
};

} // namespace qv
