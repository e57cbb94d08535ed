#pragma once
// The fold of a directory's small children into one item for the chart and
// the list. The group points at the directory as its parent without being
// one of its children, and its children keep the directory as their parent:
// the group is a view, made on demand and not part of the tree.

#include <span>

#include "engine/items/SpecialItem.h"

namespace qv {

class SmallerItemsGroupItem : public SpecialItem {
public:
    SmallerItemsGroupItem(DirectoryItem* parentDirectory, std::span<const Ref<Item>> smallerItems,
                          SpecialType type = SpecialType::SmallerItemsGroup);

    // Inserts without reparenting the item.
    void insertObject(Ref<Item> item, size_t index) override;
    // Removes without touching the item's parent.
    void removeObjectFromChildItems(Item* item) override;
};

} // namespace qv
