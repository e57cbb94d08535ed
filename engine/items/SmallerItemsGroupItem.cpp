#include "engine/items/SmallerItemsGroupItem.h"

#include <algorithm>

#include "platform/core/Assert.h"

namespace qv {

namespace {

constexpr size_t prefetchDistance = 8;

} // namespace

SmallerItemsGroupItem::SmallerItemsGroupItem(DirectoryItem* parentDirectory,
                                             std::span<const Ref<Item>> smallerItems, SpecialType type)
    : SpecialItem(type)
{
    setParentDirectory(parentDirectory);
    // A group may fold a million children scattered in memory: taking each
    // reference and summing the sizes happen in one pass over them, with the
    // next ones asked for early, so that each child is brought in from
    // memory once. A group keeps the order given (sorting a group leaves it
    // as it is: its items are a directory's children, already by size).
    const size_t count = smallerItems.size();
    childItems_.reserve(count);
    uint64_t current = 0, original = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i + prefetchDistance < count)
            __builtin_prefetch(smallerItems[i + prefetchDistance].get(), 1);
        const Ref<Item>& item = smallerItems[i];
        childItems_.push_back(item);
        current = saturatingAdd(current, item->fixedSizeInBytes());
        original = saturatingAdd(original, item->fixedOriginalSizeInBytes());
    }
    setCurrentSizeInBytes(current);
    setOriginalSizeInBytes(original);
}

SmallerItemsGroupItem::SmallerItemsGroupItem(DirectoryItem* parentDirectory, Rest rest)
    : SpecialItem(SpecialType::SmallerItemsGroup)
    , pendingDirectory_(parentDirectory)
    , placed_(std::move(rest.placed))
{
    setParentDirectory(parentDirectory);
    std::sort(placed_.begin(), placed_.end());
    setCurrentSizeInBytes(rest.currentSizeInBytes);
    setOriginalSizeInBytes(rest.originalSizeInBytes);
}

void SmallerItemsGroupItem::gatherMembers() const
{
    if (!pendingDirectory_)
        return;
    const Ref<DirectoryItem> directory = std::move(pendingDirectory_);
    const auto children = directory->childItems();
    auto& members = const_cast<ItemArray&>(childItems_);
    members.reserve(children.size() - std::min(children.size(), placed_.size()));
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + prefetchDistance < children.size())
            __builtin_prefetch(children[i + prefetchDistance].get());
        const Ref<Item>& child = children[i];
        if (child->isCollected() || child->hidden())
            continue;
        if (std::binary_search(placed_.begin(), placed_.end(), child.get()))
            continue;
        members.push_back(child);
    }
    std::vector<const Item*>().swap(placed_);
}

std::span<const Ref<Item>> SmallerItemsGroupItem::childItems() const
{
    gatherMembers();
    return childItems_;
}

void SmallerItemsGroupItem::insertObject(Ref<Item> item, size_t index)
{
    gatherMembers();
    QV_ASSERT(item && index <= childItems_.size(), "Cannot insert child item at index %zu", index);
    if (!item || index > childItems_.size())
        return;
    childItems_.insert(childItems_.begin() + ptrdiff_t(index), std::move(item));
}

void SmallerItemsGroupItem::removeObjectFromChildItems(Item* item)
{
    gatherMembers();
    const auto it = std::find(childItems_.begin(), childItems_.end(), item);
    QV_ASSERT(it != childItems_.end(), "Cannot remove child item because it is not in the array");
    if (it != childItems_.end()) {
        keepIfPinned({&*it, 1});
        childItems_.erase(it);
    }
}

void SmallerItemsGroupItem::calculateSizeInBytes()
{
    gatherMembers();
    SpecialItem::calculateSizeInBytes();
}

} // namespace qv
