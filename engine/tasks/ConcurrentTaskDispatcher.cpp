#include "engine/tasks/ConcurrentTaskDispatcher.h"

#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <semaphore>

namespace qv {

namespace {

// A branch that ran out of work waits here for the scheduler to hand it a
// task, instead of ending and being started again as a new block: a hand-over
// wakes one thread that already has its buffer, where a new branch goes
// through the worker pool. Parked branches are not busy: they do not count
// towards the limit, exactly as if they had ended.
struct ParkedBranch {
    ConcurrentTaskRef task; // set by the scheduler, under the stack mutex
    bool released = false;  // no task will come: end
    std::binary_semaphore wake{0};
};

} // namespace

struct ConcurrentTaskDispatcher::State : std::enable_shared_from_this<State> {
    State(uint64_t maxCount, uint64_t size, dispatch::Queue queue)
        : maxConcurrentTaskCount(maxCount), bufferSize(size), concurrentTaskQueue(std::move(queue))
    {
    }

    ConcurrentTaskRef branchOffTasks(std::vector<ConcurrentTaskRef>& tasks, bool shouldHoldBackOneTask);
    size_t startOnIdleBranches(std::vector<ConcurrentTaskRef>& tasks);
    void scheduleBranchWithTask(ConcurrentTaskRef task);
    void runBranch(ConcurrentTaskRef task);
    ConcurrentTaskRef waitForTask(const std::shared_ptr<ParkedBranch>& parked);
    void releaseParkedBranchesLocked();
    void endBusyBranchLocked();
    void atomicPushRunningTask(const ConcurrentTaskRef& task);
    void atomicPopRunningTask(const ConcurrentTaskProtocol* task);

    const uint64_t maxConcurrentTaskCount;
    const uint64_t bufferSize;
    const dispatch::Queue concurrentTaskQueue;
    // Busy branches: raised and lowered under taskStackMutex (so a scheduler
    // never sees a branch that has already given up), read without it by
    // the quick checks.
    std::atomic<uint64_t> concurrentTaskCount{0};
    std::mutex taskStackMutex;
    std::vector<ConcurrentTaskRef> taskStack; // the top is the back
    // Shared with the parked branch, so a hand-over may still wake it while
    // it already runs (and ends).
    std::vector<std::shared_ptr<ParkedBranch>> parkedBranches; // the most recently parked last
    bool finished = false; // every branch went idle with nothing stacked
    dispatch::Group concurrentTaskGroup;
    mutable std::mutex runningTasksMutex;
    std::vector<ConcurrentTaskRef> runningTasks;
    std::atomic<bool> isStopped{false};
};

namespace {

// Where a branch thread would set its per-thread I/O policy (so that reading
// attributes never fetches the contents of files kept only in the cloud).
// Linux has no such files and no such policy: nothing to do.
void applyBranchIOPolicy() {}

// Owned scratch buffer, deliberately not cleared.
struct BufferFree {
    void operator()(uint8_t* buffer) const { std::free(buffer); }
};

// The dispatcher whose branch runs on this thread, while it performs a task.
thread_local ConcurrentTaskDispatcher::State* currentBranchState = nullptr;

struct Counters {
    std::atomic<uint64_t> branchesStarted{0};
    std::atomic<uint64_t> handOvers{0};
    std::atomic<uint64_t> earlyStarts{0};
    std::atomic<uint64_t> tasksStacked{0};
    std::atomic<uint64_t> parkedNanoseconds{0};
};
Counters counters;

void count(std::atomic<uint64_t>& counter, uint64_t amount = 1)
{
    counter.fetch_add(amount, std::memory_order_relaxed);
}

} // namespace

ConcurrentTaskDispatcher::ConcurrentTaskDispatcher(uint64_t maxConcurrentTaskCount, uint64_t bufferSize)
{
    QV_ASSERT(maxConcurrentTaskCount > 0, "A task dispatcher needs at least one branch");
    // Branches are long and mostly wait on the file system; their number is
    // bounded here, so each gets a thread of its own at once.
    auto queue = dispatch::Queue::concurrent("org.quorvanta.Quorvanta.ConcurrentTaskDispatcher",
                                             {dispatch::Priority::Default, true});
    state_ = std::make_shared<State>(std::max<uint64_t>(1, maxConcurrentTaskCount), bufferSize, std::move(queue));
}

ConcurrentTaskDispatcher::~ConcurrentTaskDispatcher() { stop(); }

void ConcurrentTaskDispatcher::startTasks(std::vector<ConcurrentTaskRef> tasks)
{
    {
        std::lock_guard lock(state_->taskStackMutex);
        state_->finished = false;
    }
    state_->branchOffTasks(tasks, false);
    state_->concurrentTaskGroup.wait();
    if (state_->isStopped.load()) {
        // Never performed: let them go now rather than with the dispatcher.
        std::lock_guard lock(state_->taskStackMutex);
        state_->taskStack.clear();
    }
}

void ConcurrentTaskDispatcher::stop()
{
    state_->isStopped.store(true);
    // Parked branches would wait for work that never comes.
    std::lock_guard lock(state_->taskStackMutex);
    state_->releaseParkedBranchesLocked();
}

bool ConcurrentTaskDispatcher::isStopped() const { return state_->isStopped.load(); }

void ConcurrentTaskDispatcher::setIsStopped(bool isStopped)
{
    if (isStopped)
        stop();
    else
        state_->isStopped.store(false);
}

void ConcurrentTaskDispatcher::logRunningTasks() const
{
    std::lock_guard lock(state_->runningTasksMutex);
    QV_LOG("List of currently scanned paths:");
    for (const auto& task : state_->runningTasks)
        task->outputLog();
    QV_LOG("(End of the list)");
}

const dispatch::Queue& ConcurrentTaskDispatcher::concurrentTaskQueue() const { return state_->concurrentTaskQueue; }

uint64_t ConcurrentTaskDispatcher::maxConcurrentTaskCount() const { return state_->maxConcurrentTaskCount; }

uint64_t ConcurrentTaskDispatcher::bufferSize() const { return state_->bufferSize; }

uint64_t ConcurrentTaskDispatcher::concurrentTaskCount() const { return state_->concurrentTaskCount.load(); }

size_t ConcurrentTaskDispatcher::startOnIdleBranches(std::vector<ConcurrentTaskRef>& tasks)
{
    State* state = currentBranchState;
    return state ? state->startOnIdleBranches(tasks) : 0;
}

ConcurrentTaskDispatcher::Statistics ConcurrentTaskDispatcher::processStatistics()
{
    Statistics s;
    s.branchesStarted = counters.branchesStarted.load(std::memory_order_relaxed);
    s.handOvers = counters.handOvers.load(std::memory_order_relaxed);
    s.earlyStarts = counters.earlyStarts.load(std::memory_order_relaxed);
    s.tasksStacked = counters.tasksStacked.load(std::memory_order_relaxed);
    s.parkedNanoseconds = counters.parkedNanoseconds.load(std::memory_order_relaxed);
    return s;
}

bool ConcurrentTaskDispatcher::hasIdleBranch()
{
    const State* state = currentBranchState;
    return state && !state->isStopped.load(std::memory_order_relaxed)
        && state->concurrentTaskCount.load(std::memory_order_relaxed) < state->maxConcurrentTaskCount;
}

bool ConcurrentTaskDispatcher::isCurrentBranchStopped()
{
    const State* state = currentBranchState;
    return state && state->isStopped.load();
}

// Returns the task the calling branch performs next, or null.
ConcurrentTaskRef ConcurrentTaskDispatcher::State::branchOffTasks(std::vector<ConcurrentTaskRef>& tasks,
                                                                  bool shouldHoldBackOneTask)
{
    tasks.erase(std::remove(tasks.begin(), tasks.end(), nullptr), tasks.end());
    std::lock_guard lock(taskStackMutex);

    size_t n = tasks.size();
    ConcurrentTaskRef held;
    if (n > 0 && shouldHoldBackOneTask) {
        held = std::move(tasks[n - 1]);
        --n;
    }

    size_t i = 0;
    for (; i < n && concurrentTaskCount.load(std::memory_order_relaxed) < maxConcurrentTaskCount; ++i)
        scheduleBranchWithTask(std::move(tasks[i]));
    if (i < n)
        count(counters.tasksStacked, n - i);
    for (; i < n; ++i)
        taskStack.push_back(std::move(tasks[i]));

    // Pending tasks, top first: one for this branch when it has none, then
    // one per free branch.
    size_t taken = 0;
    for (auto it = taskStack.rbegin(); it != taskStack.rend(); ++it) {
        if (shouldHoldBackOneTask && !held) {
            held = std::move(*it);
        } else if (concurrentTaskCount.load(std::memory_order_relaxed) >= maxConcurrentTaskCount) {
            break;
        } else {
            scheduleBranchWithTask(std::move(*it));
        }
        ++taken;
    }
    taskStack.resize(taskStack.size() - taken);

    if (shouldHoldBackOneTask && !held) {
        // The calling branch goes idle; the last one to do so with nothing
        // stacked ends the run (nothing busy is left to make more work).
        endBusyBranchLocked();
    }
    return held;
}

// Direct starts only, in array order, while branches are free; the rest stay
// with the caller. A quick look without the lock first: a busy tree pays
// nothing.
size_t ConcurrentTaskDispatcher::State::startOnIdleBranches(std::vector<ConcurrentTaskRef>& tasks)
{
    if (tasks.empty() || isStopped.load(std::memory_order_relaxed)
        || concurrentTaskCount.load(std::memory_order_relaxed) >= maxConcurrentTaskCount)
        return 0;
    std::lock_guard lock(taskStackMutex);
    size_t i = 0;
    while (i < tasks.size() && concurrentTaskCount.load(std::memory_order_relaxed) < maxConcurrentTaskCount) {
        if (tasks[i]) {
            scheduleBranchWithTask(std::move(tasks[i]));
            count(counters.earlyStarts);
        }
        ++i;
    }
    return i;
}

// Called with taskStackMutex held.
void ConcurrentTaskDispatcher::State::scheduleBranchWithTask(ConcurrentTaskRef task)
{
    concurrentTaskCount.fetch_add(1, std::memory_order_relaxed);
    if (!parkedBranches.empty()) {
        const std::shared_ptr<ParkedBranch> parked = std::move(parkedBranches.back());
        parkedBranches.pop_back();
        parked->task = std::move(task);
        parked->wake.release();
        count(counters.handOvers);
        return;
    }
    count(counters.branchesStarted);
    concurrentTaskQueue.async(concurrentTaskGroup,
                              [self = shared_from_this(), task = std::move(task)]() mutable {
                                  self->runBranch(std::move(task));
                              });
}

// Ends every parked branch; taskStackMutex held.
void ConcurrentTaskDispatcher::State::releaseParkedBranchesLocked()
{
    for (const auto& parked : parkedBranches) {
        parked->released = true;
        parked->wake.release();
    }
    parkedBranches.clear();
}

// A busy branch stops being busy without handing on; taskStackMutex held.
void ConcurrentTaskDispatcher::State::endBusyBranchLocked()
{
    concurrentTaskCount.fetch_sub(1, std::memory_order_relaxed);
    if (concurrentTaskCount.load(std::memory_order_relaxed) == 0)
        finished = true;
}

// The branch has gone idle (no longer counted): waits for the scheduler to
// hand it a task; null when the run is over or stopped.
ConcurrentTaskRef ConcurrentTaskDispatcher::State::waitForTask(const std::shared_ptr<ParkedBranch>& parked)
{
    {
        std::lock_guard lock(taskStackMutex);
        if (finished || isStopped.load()) {
            // Nobody will hand out work again.
            releaseParkedBranchesLocked();
            return nullptr;
        }
        parked->task.reset();
        parked->released = false;
        parkedBranches.push_back(parked);
    }
    const auto parkedAt = std::chrono::steady_clock::now();
    parked->wake.acquire();
    count(counters.parkedNanoseconds,
          uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - parkedAt)
                       .count()));
    // Written before the release that woke us.
    return parked->released ? nullptr : std::move(parked->task);
}

void ConcurrentTaskDispatcher::State::runBranch(ConcurrentTaskRef task)
{
    applyBranchIOPolicy();
    std::unique_ptr<uint8_t, BufferFree> buffer(
        bufferSize > 0 ? static_cast<uint8_t*>(std::malloc(bufferSize)) : nullptr);
    QV_ASSERT(bufferSize == 0 || buffer, "Cannot allocate a branch buffer of %llu bytes",
              static_cast<unsigned long long>(bufferSize));
    const auto parked = std::make_shared<ParkedBranch>();

    // Busy (counted) from the start until it goes idle, again from each
    // hand-over on.
    bool busy = true;
    while (task) {
        // A stop is checked before every task too, so a branch started just
        // before the stop performs nothing.
        if (isStopped.load())
            break;
        atomicPushRunningTask(task);
        State* const outer = std::exchange(currentBranchState, this);
        std::vector<ConcurrentTaskRef> children = task->performWithBuffer(buffer.get());
        currentBranchState = outer;
        atomicPopRunningTask(task.get());
        task.reset();
        if (isStopped.load())
            break; // the children are dropped
        task = branchOffTasks(children, true);
        if (!task) {
            busy = false; // branchOffTasks counted it out
            task = waitForTask(parked);
            busy = task != nullptr;
        }
    }
    task.reset();
    if (busy) {
        // Stopped: ends, and so do the parked branches.
        std::lock_guard lock(taskStackMutex);
        endBusyBranchLocked();
        releaseParkedBranchesLocked();
    }
}

void ConcurrentTaskDispatcher::State::atomicPushRunningTask(const ConcurrentTaskRef& task)
{
    std::lock_guard lock(runningTasksMutex);
    runningTasks.push_back(task);
}

void ConcurrentTaskDispatcher::State::atomicPopRunningTask(const ConcurrentTaskProtocol* task)
{
    std::lock_guard lock(runningTasksMutex);
    auto it = std::find_if(runningTasks.begin(), runningTasks.end(),
                           [&](const ConcurrentTaskRef& running) { return running.get() == task; });
    if (it != runningTasks.end())
        runningTasks.erase(it);
}

} // namespace qv
