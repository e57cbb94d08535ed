#pragma once
// Makes the special items, each with its localised name (table
// "ReportPageView"). No factory sets a size: the sources, the snapshot scan
// and the source controller give each item its fixed size and place it.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/items/SmallerItemsGroupItem.h"
#include "engine/items/SpecialItem.h"

namespace qv {

class SpecialItemFactory {
public:
    // The text colour of later free and available space items (process-wide).
    static void setDefaultTextColor(std::optional<RGBA> color);
    static std::optional<RGBA> defaultTextColor();

    static Ref<SpecialItem> factoryFreeSpaceItem();
    static Ref<SpecialItem> factoryAvailableSpaceItem();
    static Ref<SpecialItem> factoryHiddenSpaceItem();
    static Ref<SpecialItem> factoryPurgeableSpaceItem();
    static Ref<SpecialItem> factoryReservedSpaceItem();
    static Ref<SpecialItem> factoryOtherUsersSpaceItem();
    static Ref<SpecialItem> factoryUnknownSpaceItem();
    static Ref<SpecialItem> factorySnapshotsItem();
    static Ref<SmallerItemsGroupItem> factorySmallerItemsGroupItem(DirectoryItem* parentDirectory,
                                                                   std::span<const Ref<Item>> smallerItems);
    static Ref<SmallerItemsGroupItem> factorySmallerItemsGroupItemOverRest(DirectoryItem* parentDirectory,
                                                                           SmallerItemsGroupItem::Rest rest);

    // Types 1, 2, 4, 8, 16 (reserved space) and 32; anything else is a
    // programming error and gives nullptr. Check bytes from outside with
    // isCreatableByType first.
    static Ref<SpecialItem> factorySpecialItemByType(SpecialType type);
    static bool isCreatableByType(uint8_t type);
};

} // namespace qv
