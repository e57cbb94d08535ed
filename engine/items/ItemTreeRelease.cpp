#include "engine/items/ItemTreeRelease.h"

#include <memory>
#include <utility>

#include "engine/items/Item.h"
#include "platform/core/FreedMemory.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/ReleaseOffMainThread.h"

namespace qv {

namespace {

// Below this the C library's walk over its free chunks costs more than it gives back.
constexpr size_t kTrimAfterItems = 10000;

// Whether the release holds the only reference to the item. A count of 1
// may have been left a moment ago by another thread letting go of its own
// reference: taking one more and dropping it again (a read-modify-write that
// acquires) orders what that thread did with the item before the release
// takes it apart.
bool holdsTheOnlyReference(const Ref<Item>& item)
{
    if (item->referenceCount() != 1)
        return false;
    Ref<Item> acquired = item;
    acquired = nullptr;
    return true;
}

} // namespace

ItemTreeRelease::ItemTreeRelease(ItemArray roots)
{
    if (!roots.empty())
        stack_.push_back(std::move(roots));
}

bool ItemTreeRelease::releaseSome(size_t count)
{
    while (count > 0 && !stack_.empty()) {
        if (stack_.back().empty()) {
            stack_.pop_back();
            continue;
        }
        Ref<Item> item = std::move(stack_.back().back());
        stack_.back().pop_back();
        --count;
        if (!item || !holdsTheOnlyReference(item))
            continue;
        ++destroyed_;
        ItemArray children = item->releaseChildItems();
        if (!children.empty())
            stack_.push_back(std::move(children));
    }
    return !stack_.empty();
}

void releaseItemTreesOffMainThread(ItemArray roots)
{
    if (roots.empty())
        return;
    auto release = std::make_shared<ItemTreeRelease>(std::move(roots));
    dispatch::releaseOffMainThread([release] {
        if (release->releaseSome())
            return true;
        if (release->destroyedCount() >= kTrimAfterItems)
            dispatch::Queue::global(dispatch::Priority::Background).async(returnFreedMemoryToSystem);
        return false;
    });
}

} // namespace qv
