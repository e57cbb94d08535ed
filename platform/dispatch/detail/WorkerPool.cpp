/*
 * Hands queued jobs to detached threads and decides when another thread is needed. A submitted job
 * goes into a deque, and then an idle worker is notified or a new one started; workers loop
 * between taking a job and running it unlocked. All counters and deques are guarded by mutex_,
 * while a thread-local flag records whether the current worker holds an ordinary slot. Blocking
 * scopes clear that flag and restore it, which lets a waiting job use the slot meanwhile.
 */
#include "platform/dispatch/detail/WorkerPool.h"

#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"
#include "platform/dispatch/Blocking.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <thread>

namespace qv::dispatch::detail {
namespace {

constexpr int maxThreads = 512;
constexpr auto idleLifetime = std::chrono::seconds(20);

struct WorkerState {
    bool isWorker = false;
    bool counted = false; // holds one of the pool's ordinary slots
};
thread_local WorkerState workerState;

} // namespace

WorkerPool& WorkerPool::instance()
{
    static WorkerPool* pool = new WorkerPool; // never destroyed, see header
    return *pool;
}

WorkerPool::WorkerPool() : width_(std::max(2, int(std::thread::hardware_concurrency()))) {}

size_t WorkerPool::normalReady() const
{
    size_t n = 0;
    for (const auto& q : ready_)
        n += q.size();
    return n;
}

void WorkerPool::submit(Block job, Priority priority, bool overcommit)
{
    std::unique_lock lock(mutex_);
    if (overcommit)
        overcommitReady_.push_back(std::move(job));
    else
        ready_[int(priority)].push_back(std::move(job));
    startWorkerIfNeeded(lock);
}

// Work that could start now but has no idle worker to take it gets a new one.
void WorkerPool::startWorkerIfNeeded(std::unique_lock<std::mutex>&)
{
    const size_t freeSlots = size_t(std::max(0, width_ - activeNormal_));
    // Ordinary jobs count only as far as slots are free. With width 4, 3 active, 5 ordinary jobs
    // and 1 overcommit job queued, runnable is 1 + 1 = 2, so a single idle worker is not enough.
    const size_t runnable = overcommitReady_.size() + std::min(normalReady(), freeSlots);
    if (runnable == 0)
        return;
    if (runnable <= size_t(idle_)) {
        workAvailable_.notify_one();
        return;
    }
    // At the cap the job stays queued until an existing worker takes it; this holds for overcommit
    // jobs too.
    if (threads_ >= maxThreads) {
        workAvailable_.notify_one();
        return;
    }
    ++threads_;
    try {
        std::thread([this] {
            SetUpThreadSignalStack();
            workerLoop();
        }).detach();
    } catch (const std::system_error& error) {
        // The thread was counted before it existed, so a failed start must take the count back.
        // The job remains in its deque.
        --threads_;
        QV_LOG_ERROR("Cannot start a worker thread: %s", error.what());
    }
}

bool WorkerPool::takeJob(Block& job, bool& counted)
{
    if (!overcommitReady_.empty()) {
        job = std::move(overcommitReady_.front());
        overcommitReady_.pop_front();
        counted = false;
        return true;
    }
    if (activeNormal_ >= width_)
        return false;
    for (auto& q : ready_) {
        if (!q.empty()) {
            job = std::move(q.front());
            q.pop_front();
            ++activeNormal_;
            counted = true;
            return true;
        }
    }
    return false;
}

void WorkerPool::workerLoop()
{
    pthread_setname_np(pthread_self(), "qv-worker");
    workerState.isWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        Block job;
        bool counted = false;
        if (!takeJob(job, counted)) {
            ++idle_;
            // The predicate itself takes the job, under the lock. It is also checked once more at
            // the timeout, so a job queued at the last moment is run rather than left behind by an
            // ending worker.
            const bool woke = workAvailable_.wait_for(lock, idleLifetime, [&] { return takeJob(job, counted); });
            --idle_;
            if (!woke) {
                --threads_;
                return;
            }
        }
        workerState.counted = counted;
        lock.unlock();
        job();
        job = nullptr; // captured state dies outside the lock too
        lock.lock();
        if (workerState.counted)
            --activeNormal_;
        workerState.counted = false;
    }
}

bool WorkerPool::enterBlocking()
{
    // A nested scope finds the slot already given up and gets false, so only the outermost scope
    // gives it back and takes it again. Overcommit workers and foreign threads hold no slot.
    if (!workerState.isWorker || !workerState.counted)
        return false;
    std::unique_lock lock(mutex_);
    workerState.counted = false;
    --activeNormal_;
    startWorkerIfNeeded(lock);
    return true;
}

void WorkerPool::leaveBlocking()
{
    std::lock_guard lock(mutex_);
    // May briefly run one more ordinary block than the width: the waiter
    // resumes at once rather than queueing behind the work it let in.
    ++activeNormal_;
    workerState.counted = true;
}

} // namespace qv::dispatch::detail

namespace qv::dispatch {

BlockingScope::BlockingScope() : counted_(detail::WorkerPool::instance().enterBlocking()) {}

BlockingScope::~BlockingScope()
{
    if (counted_)
        detail::WorkerPool::instance().leaveBlocking();
}

} // namespace qv::dispatch
