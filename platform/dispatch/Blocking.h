#pragma once
// A worker of the pool that waits keeps its processor slot from other blocks.
// Code about to wait for something that may take long (another block, a
// reply, a slow device) marks the wait with a BlockingScope: while it lasts
// the pool may start another worker, so a driver blocked on its tasks never
// starves the short blocks of the global queues. Semaphore, Group and
// Queue::sync waits do this themselves. Outside the pool it does nothing.

namespace qv::dispatch {

class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    bool counted_;
};

} // namespace qv::dispatch
