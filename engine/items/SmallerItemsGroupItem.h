#pragma once
// The fold of a directory's small children into one item for the chart and
// the list. The group points at the directory as its parent without being
// one of its children, and its children keep the directory as their parent:
// the group is a view, made on demand and not part of the tree.

#include <span>
#include <vector>

#include "engine/items/SpecialItem.h"

namespace qv {

class SmallerItemsGroupItem : public SpecialItem {
public:
    SmallerItemsGroupItem(DirectoryItem* parentDirectory, std::span<const Ref<Item>> smallerItems,
                          SpecialType type = SpecialType::SmallerItemsGroup);

    // The rest of the directory's children: every child neither collected,
    // hidden nor in `placed`, whose sizes the caller has already summed.
    // A layout over a folder of a million files has walked them once; the
    // members are gathered from the directory only when first read, which
    // the chart rarely does.
    struct Rest {
        std::vector<const Item*> placed;
        uint64_t currentSizeInBytes = 0;
        uint64_t originalSizeInBytes = 0;
    };
    SmallerItemsGroupItem(DirectoryItem* parentDirectory, Rest rest);

    std::span<const Ref<Item>> childItems() const override;
    // Inserts without reparenting the item.
    void insertObject(Ref<Item> item, size_t index) override;
    // Removes without touching the item's parent.
    void removeObjectFromChildItems(Item* item) override;
    void calculateSizeInBytes() override;

private:
    void gatherMembers() const;

    // Set while the members are still to be gathered from the directory,
    // which it keeps alive until then.
    mutable Ref<DirectoryItem> pendingDirectory_;
    mutable std::vector<const Item*> placed_;
};

} // namespace qv
