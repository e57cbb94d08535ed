#pragma once

#include "platform/dispatch/Queue.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv::dispatch::detail {

struct QueueImpl : std::enable_shared_from_this<QueueImpl> {
    enum class Kind { Serial, Concurrent, Main };

    QueueImpl(std::string label, Kind kind, QueueOptions options)
        : label(std::move(label)), kind(kind), options(options)
    {
    }

    void submit(Block block);
    // Serial queues: runs up to a batch of blocks, then yields the worker.
    void drainSerial();
    // Main queue: runs the blocks pending now on the calling thread.
    size_t drainMain();

    const std::string label;
    const Kind kind;
    const QueueOptions options;

    std::mutex mutex;
    std::deque<Block> pending;        // serial and main queues
    bool drainScheduled = false;      // serial: a drain job is in the pool
    std::unordered_map<const void*, void*> specifics;

    static QueueImpl& mainQueue();
};

// The queue whose block the calling thread runs (innermost), or null.
QueueImpl* currentQueue();

// Sets the current queue for the duration of a block.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(QueueImpl* queue);
    ~CurrentQueueScope();

private:
    QueueImpl* previous_;
};

int mainQueueEventFd();

} // namespace qv::dispatch::detail
