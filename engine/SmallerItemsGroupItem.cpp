/*
 * Gathers small items under one special item attached to a parent directory, totalling and sorting
 * them once at construction. Later insertions and removals change only the child list: neither
 * totals nor sorts again, so the caller picks the index that keeps the order.
 */
#include "engine/SmallerItemsGroupItem.h"

#include <algorithm>

#include "platform/core/Assert.h"

namespace qv {

SmallerItemsGroupItem::SmallerItemsGroupItem(DirectoryItem* parentDirectory,
                                             std::span<const Ref<Item>> smallerItems, SpecialType type)
    : SpecialItem(type)
{
    setParentDirectory(parentDirectory);
    childItems_.reserve(smallerItems.size());
    for (const Ref<Item>& item : smallerItems)
        childItems_.push_back(item);
    calculateSizeInBytes();
    sortChildItemsBySizeRecursively();
}

void SmallerItemsGroupItem::insertObject(Ref<Item> item, size_t index)
{
    // An index equal to the count appends: with 3 children, 3 is accepted and 4 leaves the list
    // unchanged.
    QV_ASSERT(item && index <= childItems_.size(), "Cannot insert child item at index %zu", index);
    if (!item || index > childItems_.size())
        return;
    childItems_.insert(childItems_.begin() + ptrdiff_t(index), std::move(item));
}

void SmallerItemsGroupItem::removeObjectFromChildItems(Item* item)
{
    const auto it = std::find(childItems_.begin(), childItems_.end(), item);
    QV_ASSERT(it != childItems_.end(), "Cannot remove child item because it is not in the array");
    if (it != childItems_.end())
        childItems_.erase(it);
}

} // namespace qv
