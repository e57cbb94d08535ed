/*
 * Routes submitted blocks to the worker pool or to the main thread. A Queue handle forwards to a
 * shared QueueImpl, whose submit chooses the path by kind: a concurrent queue hands blocks
 * straight to the pool, a serial queue lists them and keeps at most one drain task in the pool,
 * and the main queue lists them and signals an eventfd until drainMain runs them. While a block
 * runs, a thread-local pointer names its queue; isCurrent, getSpecific and the self-deadlock check
 * in sync depend on it. A queue's mutex guards its list and its specifics and is released before a
 * block runs.
 */
#include "platform/dispatch/Queue.h"

#include "platform/core/Assert.h"
#include "platform/dispatch/Blocking.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/detail/QueueImpl.h"
#include "platform/dispatch/detail/WorkerPool.h"

#include <cerrno>
#include <condition_variable>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qv::dispatch {
namespace detail {
namespace {

// Null while the thread runs no queue's block. It does not own the queue: the running task or the
// caller's handle keeps that alive.
thread_local QueueImpl* currentQueueImpl = nullptr;

// A serial queue gives its worker back after this many blocks so that one
// busy queue cannot hold a worker forever while others wait.
constexpr int serialBatch = 64;

int createMainEventFd()
{
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    QV_ASSERT(fd >= 0, "Cannot create the main queue's event descriptor (errno %d)", errno);
    return fd;
}

void signalEventFd(int fd)
{
    // The write adds 1 to the eventfd's counter. Only an interrupted call is retried; the
    // descriptor is non-blocking, so a full counter fails at once, and it is readable then anyway.
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void resetEventFd(int fd)
{
    // One read takes the whole counter and sets it to zero, so several signals collapse into one
    // wake-up. With nothing signalled the non-blocking read fails and the loop ends.
    uint64_t value;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

QueueImpl* currentQueue() { return currentQueueImpl; }

// Remembers the outer queue so that nested scopes, such as a sync inside another queue's block,
// put it back on leaving.
CurrentQueueScope::CurrentQueueScope(QueueImpl* queue) : previous_(currentQueueImpl)
{
    currentQueueImpl = queue;
}

CurrentQueueScope::~CurrentQueueScope() { currentQueueImpl = previous_; }

int mainQueueEventFd()
{
    static const int fd = createMainEventFd();
    return fd;
}

void QueueImpl::submit(Block block)
{
    switch (kind) {
    case Kind::Concurrent: {
        // The captured pointer keeps the queue alive until the block has run, even if the last
        // handle goes first.
        auto self = shared_from_this();
        WorkerPool::instance().submit(
            [self, block = std::move(block)] {
                CurrentQueueScope scope(self.get());
                block();
            },
            options.priority, options.overcommit);
        return;
    }
    case Kind::Serial: {
        std::unique_lock lock(mutex);
        pending.push_back(std::move(block));
        // The flag means a drain task is queued or running. That task will find the new block,
        // because it clears the flag only under this mutex and only when the list is empty. A
        // second task here would let two blocks of a serial queue run side by side.
        if (drainScheduled)
            return;
        drainScheduled = true;
        lock.unlock();
        auto self = shared_from_this();
        WorkerPool::instance().submit([self] { self->drainSerial(); }, options.priority,
                                      options.overcommit);
        return;
    }
    case Kind::Main: {
        std::unique_lock lock(mutex);
        const bool wasEmpty = pending.empty();
        pending.push_back(std::move(block));
        lock.unlock();
        // Only the step from empty to non-empty signals. With blocks already listed, either the
        // earlier signal covers this one or drainMain signals again before it returns.
        if (wasEmpty)
            signalEventFd(mainQueueEventFd());
        return;
    }
    }
}

void QueueImpl::drainSerial()
{
    CurrentQueueScope scope(this);
    // With 100 blocks pending, the first task runs 64 and submits a second, which runs the other
    // 36, finds the list empty and clears the flag.
    for (int i = 0; i < serialBatch; ++i) {
        // Declared inside the loop, so a block's captures are destroyed before the next block
        // starts.
        Block block;
        {
            std::lock_guard lock(mutex);
            if (pending.empty()) {
                drainScheduled = false;
                return;
            }
            block = std::move(pending.front());
            pending.pop_front();
        }
        block();
    }
    // drainScheduled stays true across the handover, so a submit in between adds no second drain
    // task.
    auto self = shared_from_this();
    WorkerPool::instance().submit([self] { self->drainSerial(); }, options.priority,
                                  options.overcommit);
}

QueueImpl& QueueImpl::mainQueue() { return *Queue::main().impl_; }

size_t QueueImpl::drainMain()
{
    QV_ASSERT(isMainThread(), "The main queue must be drained on the main thread");
    // Reset before counting: a block that arrives on an empty list after this point signals anew,
    // and its wake-up is not lost.
    resetEventFd(mainQueueEventFd());
    size_t budget;
    {
        std::lock_guard lock(mutex);
        budget = pending.size();
    }
    // Only what was pending on entry: a block that posts itself again runs on
    // the next turn, so the owner's event loop stays responsive.
    CurrentQueueScope scope(this);
    // With three blocks pending and the second posting another, the budget is 3: three run, one
    // stays, and the descriptor is signalled for it.
    size_t ran = 0;
    for (; ran < budget; ++ran) {
        Block block;
        {
            std::lock_guard lock(mutex);
            // A block that drains the queue itself can leave fewer blocks than were counted.
            if (pending.empty())
                break;
            block = std::move(pending.front());
            pending.pop_front();
        }
        block();
    }
    std::lock_guard lock(mutex);
    // Blocks added to a non-empty list did not signal, so the wake-up for the next turn has to
    // come from here.
    if (!pending.empty())
        signalEventFd(mainQueueEventFd());
    return ran;
}

} // namespace detail

using detail::QueueImpl;

Queue Queue::serial(std::string label, QueueOptions options)
{
    return Queue(std::make_shared<QueueImpl>(std::move(label), QueueImpl::Kind::Serial, options));
}

Queue Queue::concurrent(std::string label, QueueOptions options)
{
    return Queue(std::make_shared<QueueImpl>(std::move(label), QueueImpl::Kind::Concurrent, options));
}

Queue Queue::global(Priority priority)
{
    // Indexed by the value of Priority, so the order must match the enum's.
    static const char* labels[] = {"qv.global.high", "qv.global.default", "qv.global.low",
                                   "qv.global.background"};
    static Queue* queues[4] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 4; ++i)
            queues[i] = new Queue(std::make_shared<QueueImpl>(
                labels[i], QueueImpl::Kind::Concurrent, QueueOptions{Priority(i), false}));
    });
    return *queues[int(priority)];
}

Queue Queue::main()
{
    static Queue* queue = new Queue(std::make_shared<QueueImpl>(
        "qv.main", QueueImpl::Kind::Main, QueueOptions{Priority::High, false}));
    return *queue;
}

void Queue::async(Block block) const
{
    QV_ASSERT(impl_, "Submitting to a null queue");
    if (impl_)
        impl_->submit(std::move(block));
}

void Queue::async(const Group& group, Block block) const
{
    // Entered before submitting, so the group already counts the block while it waits in the
    // queue.
    group.enter();
    async([group, block = std::move(block)] {
        block();
        group.leave();
    });
}

void Queue::sync(const Block& block) const
{
    QV_ASSERT(impl_, "Submitting to a null queue");
    if (!impl_)
        return;
    if (impl_->kind == QueueImpl::Kind::Concurrent) {
        detail::CurrentQueueScope scope(impl_.get());
        block();
        return;
    }
    QV_ASSERT(!isCurrent(), "Synchronous block on the serial queue \"%s\" from that queue",
              impl_->label.c_str());
    // Reached when the main thread is not inside a main-queue block, since isCurrent was ruled out
    // above.
    if (impl_->kind == QueueImpl::Kind::Main && isMainThread()) {
        // The main thread waiting for itself would never wake; run in order
        // after what is already pending instead.
        impl_->submit(block);
        // The budget is counted after the submit, so it covers this block and those ahead of it.
        impl_->drainMain();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Capturing locals by reference works because the caller stays in this function until done is
    // set. The notify happens under the lock, so the caller cannot return and destroy the
    // condition variable before notify_one is through.
    impl_->submit([&] {
        block();
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    BlockingScope blocking;
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

void Queue::after(Duration delay, Block block, Clock& clock) const
{
    QV_ASSERT(impl_, "Submitting to a null queue");
    if (!impl_)
        return;
    // The timer holds the queue itself, not the handle, so the queue outlives its handles until
    // the delay has passed. The clock's callback only submits; the block runs in the queue's usual
    // place.
    auto impl = impl_;
    clock.addTimer(deadlineAfter(clock.now(), delay),
                   [impl, block = std::move(block)]() mutable { impl->submit(std::move(block)); });
}

const std::string& Queue::label() const
{
    static const std::string none;
    return impl_ ? impl_->label : none;
}

// The main queue counts as serial, a null handle does not.
bool Queue::isSerial() const { return impl_ && impl_->kind != QueueImpl::Kind::Concurrent; }

bool Queue::isCurrent() const { return impl_ && detail::currentQueue() == impl_.get(); }

void Queue::setSpecific(const void* key, void* value) const
{
    if (!impl_)
        return;
    std::lock_guard lock(impl_->mutex);
    // Storing null removes the key, so getSpecific cannot tell it from one that was never set.
    if (value)
        impl_->specifics[key] = value;
    else
        impl_->specifics.erase(key);
}

void* Queue::getSpecific(const void* key)
{
    QueueImpl* queue = detail::currentQueue();
    if (!queue)
        return nullptr;
    std::lock_guard lock(queue->mutex);
    auto it = queue->specifics.find(key);
    return it == queue->specifics.end() ? nullptr : it->second;
}

// On Linux the thread that started the process has a thread id equal to the process id.
bool isMainThread() { return gettid() == getpid(); }

} // namespace qv::dispatch
