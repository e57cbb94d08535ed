/*
 * Walks item trees on a global queue, adding to an atomic count that can be read at any moment.
 * Finishing, stopping and destruction each signal one semaphore, which wakes waiters. The queued
 * block holds a shared reference, so the request outlives its walk.
 */
#include "engine/tasks/FileCountRequest.h"

#include "engine/items/Item.h"
#include "platform/core/Assert.h"
#include "platform/dispatch/Queue.h"

#include <vector>

namespace qv {

std::shared_ptr<FileCountRequest> FileCountRequest::create(ItemArray items)
{
    return std::shared_ptr<FileCountRequest>(new FileCountRequest(std::move(items)));
}

FileCountRequest::FileCountRequest(ItemArray items) : items_(std::move(items)) {}

FileCountRequest::~FileCountRequest() { completionLock_.signal(); }

void FileCountRequest::start()
{
    isStopped_.store(false);
    auto self = weak_from_this().lock();
    QV_ASSERT(self, "FileCountRequest must be made with create()");
    if (!self)
        return;
    dispatch::Queue::global().async([self] {
        self->countLinksInItems(self->items_);
        self->completionLock_.signal();
    });
}

void FileCountRequest::stop()
{
    isStopped_.store(true);
    completionLock_.signal();
}

void FileCountRequest::waitForCompletion(double seconds)
{
    completionLock_.wait(dispatch::fromSeconds(seconds));
    stop();
    completionLock_.signal();
}

// Depth-first like a recursive walk (a level's entries are counted before any
// of them is entered), with an explicit stack so that deep trees cannot
// exhaust the thread's stack.
void FileCountRequest::countLinksInItems(std::span<const Ref<Item>> items)
{
    struct Level {
        std::span<const Ref<Item>> items;
        size_t next = 0;
    };
    std::vector<Level> stack;
    objectCount_.fetch_add(items.size(), std::memory_order_relaxed);
    stack.push_back({items});
    while (!stack.empty()) {
        // This reference dangles once push_back reallocates the stack, so the push has to stay the
        // last step of a pass.
        Level& level = stack.back();
        if (level.next == level.items.size()) {
            stack.pop_back();
            continue;
        }
        // A stop keeps the total reached, including siblings counted but not yet entered.
        if (isStopped_.load())
            return;
        const Ref<Item>& item = level.items[level.next++];
        const std::span<const Ref<Item>> children = item ? item->childItems() : std::span<const Ref<Item>>();
        // Children are counted here, not on their own visit: one root with three leaves adds 1 up
        // front, then 3, then 0 per leaf, giving 4.
        objectCount_.fetch_add(children.size(), std::memory_order_relaxed);
        if (!children.empty())
            stack.push_back({children});
    }
}

} // namespace qv
