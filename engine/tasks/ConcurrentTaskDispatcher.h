#pragma once
// Runs a tree of tasks on a bounded number of concurrent branches. A branch
// performs a task, keeps the last of its children for itself, starts the
// others on free branches or stacks them, and takes the most recently stacked
// task when its own work produced nothing; it ends when it finds no work.
// So a whole tree is walked depth-first with at most maxConcurrentTaskCount
// branches busy, each with one scratch buffer for its whole life.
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

    // Logs the paths of the tasks being performed, in the order they started.
    void logRunningTasks() const;

    const dispatch::Queue& concurrentTaskQueue() const;
    uint64_t maxConcurrentTaskCount() const;
    uint64_t bufferSize() const;
    // Branches started and not yet ended (for diagnostics and tests).
    uint64_t concurrentTaskCount() const;

    struct State; // shared with the running branches

private:
    std::shared_ptr<State> state_;
};

} // namespace qv
