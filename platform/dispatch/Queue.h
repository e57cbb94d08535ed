#pragma once
// Dispatch queues: blocks submitted to a queue run on the shared worker pool
// (or, for the main queue, on the main thread when its owner drains it).
//
// - A serial queue runs its blocks one at a time in submission order.
// - A concurrent queue starts its blocks in submission order and runs them
//   side by side.
// - The global queues are concurrent queues, one per priority.
// - The main queue is serial and runs on the main thread only: the
//   application's Qt event loop drains it (platform/qtmain), the helper and
//   tests drain it with MainLoop (platform/dispatch/MainLoop.h).
//
// Queues are cheap handles: copies refer to the same queue, and a queue lives
// while a handle or a pending block refers to it.

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Time.h"

#include <functional>
#include <memory>
#include <string>

namespace qv::dispatch {

using Block = std::function<void()>;

class Group;

namespace detail {
struct QueueImpl;
}

enum class Priority { High, Default, Low, Background };

struct QueueOptions {
    Priority priority = Priority::Default;
    // Every block gets a thread at once, added to the pool when none is idle,
    // instead of waiting for one of the pool's processor-bound slots. For
    // queues whose own logic bounds their parallelism and whose blocks are
    // long and mostly wait on I/O (the task dispatcher's branches).
    bool overcommit = false;
};

class Queue {
public:
    Queue() = default; // a null handle

    static Queue serial(std::string label, QueueOptions options = {});
    static Queue concurrent(std::string label, QueueOptions options = {});
    static Queue global(Priority priority = Priority::Default);
    static Queue main();

    // Submits a block and returns at once.
    void async(Block block) const;
    // The same, as a member of the group until the block has returned.
    void async(const Group& group, Block block) const;
    // Runs the block on this queue and returns when it has run. On a serial
    // queue (the main queue included) it runs in the queue's order on the
    // queue's thread; on a concurrent queue it runs at once on the caller's
    // thread. Calling it on the serial queue one is running on deadlocks and
    // is a programming error.
    void sync(const Block& block) const;
    // Submits the block once `delay` has passed on `clock`.
    void after(Duration delay, Block block, Clock& clock = Clock::system()) const;

    const std::string& label() const;
    bool isSerial() const;
    // True while the calling thread runs a block of this queue (innermost
    // queue only: a block submitted with sync runs "on" its target queue).
    bool isCurrent() const;

    // A value attached to this queue under a key (the key's address is the
    // identity); getSpecific answers for the queue whose block the calling
    // thread is running, null elsewhere or when the key is not set.
    void setSpecific(const void* key, void* value) const;
    static void* getSpecific(const void* key);

    explicit operator bool() const { return impl_ != nullptr; }
    friend bool operator==(const Queue& a, const Queue& b) { return a.impl_ == b.impl_; }

private:
    explicit Queue(std::shared_ptr<detail::QueueImpl> impl) : impl_(std::move(impl)) {}
    friend struct detail::QueueImpl;
    std::shared_ptr<detail::QueueImpl> impl_;
};

// True on the process's main thread (the thread that drains the main queue).
bool isMainThread();

} // namespace qv::dispatch
