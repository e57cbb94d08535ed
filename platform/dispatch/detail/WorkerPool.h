#pragma once
// The process-wide pool of worker threads behind every queue but the main
// one. Ordinary work runs on at most `width` workers that are not blocked
// (the processor count, at least 2), highest priority first; a worker that
// enters a BlockingScope gives its slot back, and a new worker is added when
// work is waiting and no one is idle. Overcommit work always gets a thread at
// once. Idle workers stay for a while and then end; the pool is never torn
// down (blocks may still run while the process exits).

#include "platform/dispatch/Queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qv::dispatch::detail {

class WorkerPool {
public:
    static WorkerPool& instance();

    void submit(Block job, Priority priority, bool overcommit);

    // Called by BlockingScope on a worker thread.
    bool enterBlocking();
    void leaveBlocking();

private:
    WorkerPool();
    void workerLoop();
    void startWorkerIfNeeded(std::unique_lock<std::mutex>& lock);
    bool takeJob(Block& job, bool& counted);
    size_t normalReady() const;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::deque<Block> ready_[4];
    std::deque<Block> overcommitReady_;
    int width_;
    int threads_ = 0;
    int idle_ = 0;
    int activeNormal_ = 0;
};

} // namespace qv::dispatch::detail
