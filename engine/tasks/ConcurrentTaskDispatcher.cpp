#include "engine/tasks/ConcurrentTaskDispatcher.h"

#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <cstdlib>

namespace qv {

struct ConcurrentTaskDispatcher::State : std::enable_shared_from_this<State> {
    State(uint64_t maxCount, uint64_t size, dispatch::Queue queue)
        : maxConcurrentTaskCount(maxCount), bufferSize(size), concurrentTaskQueue(std::move(queue))
    {
    }

    ConcurrentTaskRef branchOffTasks(std::vector<ConcurrentTaskRef>& tasks, bool shouldHoldBackOneTask);
    void scheduleBranchWithTask(ConcurrentTaskRef task);
    void runBranch(ConcurrentTaskRef task);
    void atomicPushRunningTask(const ConcurrentTaskRef& task);
    void atomicPopRunningTask(const ConcurrentTaskProtocol* task);

    const uint64_t maxConcurrentTaskCount;
    const uint64_t bufferSize;
    const dispatch::Queue concurrentTaskQueue;
    // Raised only under taskStackMutex (with the limit checked), lowered
    // without it when a branch ends.
    std::atomic<uint64_t> concurrentTaskCount{0};
    std::mutex taskStackMutex;
    std::vector<ConcurrentTaskRef> taskStack; // the top is the back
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
    state_->branchOffTasks(tasks, false);
    state_->concurrentTaskGroup.wait();
    if (state_->isStopped.load()) {
        // Never performed: let them go now rather than with the dispatcher.
        std::lock_guard lock(state_->taskStackMutex);
        state_->taskStack.clear();
    }
}

void ConcurrentTaskDispatcher::stop() { state_->isStopped.store(true); }

bool ConcurrentTaskDispatcher::isStopped() const { return state_->isStopped.load(); }

void ConcurrentTaskDispatcher::setIsStopped(bool isStopped) { state_->isStopped.store(isStopped); }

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
    for (; i < n && concurrentTaskCount.load() < maxConcurrentTaskCount; ++i)
        scheduleBranchWithTask(std::move(tasks[i]));
    for (; i < n; ++i)
        taskStack.push_back(std::move(tasks[i]));

    // Pending tasks, top first: one for this branch when it has none, then
    // one per free branch.
    size_t taken = 0;
    for (auto it = taskStack.rbegin(); it != taskStack.rend(); ++it) {
        if (shouldHoldBackOneTask && !held) {
            held = std::move(*it);
        } else if (concurrentTaskCount.load() >= maxConcurrentTaskCount) {
            break;
        } else {
            scheduleBranchWithTask(std::move(*it));
        }
        ++taken;
    }
    taskStack.resize(taskStack.size() - taken);
    return held;
}

// Called with taskStackMutex held.
void ConcurrentTaskDispatcher::State::scheduleBranchWithTask(ConcurrentTaskRef task)
{
    concurrentTaskCount.fetch_add(1);
    concurrentTaskQueue.async(concurrentTaskGroup,
                              [self = shared_from_this(), task = std::move(task)]() mutable {
                                  self->runBranch(std::move(task));
                              });
}

void ConcurrentTaskDispatcher::State::runBranch(ConcurrentTaskRef task)
{
    applyBranchIOPolicy();
    std::unique_ptr<uint8_t, BufferFree> buffer(
        bufferSize > 0 ? static_cast<uint8_t*>(std::malloc(bufferSize)) : nullptr);
    QV_ASSERT(bufferSize == 0 || buffer, "Cannot allocate a branch buffer of %llu bytes",
              static_cast<unsigned long long>(bufferSize));

    // A stop is checked before every task too, so a branch started just
    // before the stop performs nothing.
    while (task && !isStopped.load()) {
        atomicPushRunningTask(task);
        std::vector<ConcurrentTaskRef> children = task->performWithBuffer(buffer.get());
        atomicPopRunningTask(task.get());
        task.reset();
        if (isStopped.load())
            break;
        task = branchOffTasks(children, true);
    }

    // Before the group is left, so that startTasks returns with the count at 0.
    concurrentTaskCount.fetch_sub(1);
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
