/*
 * Works out whether an item is missing or restricted and leaves the answer in three flags, which
 * the caller reads after the visit. Files and directories share one path that questions a source,
 * while special items and snapshots are settled by their kind without a lookup.
 */
#include "engine/items/IsRestrictedItemVisitor.h"

#include "engine/items/FileItem.h"
#include "engine/items/ItemSource.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"

namespace qv {

std::string IsRestrictedItemVisitor::fullPathForItem(const Item& item) const
{
    return itemPath_ ? *itemPath_ : item.fullPath();
}

void IsRestrictedItemVisitor::visitItem(Item* item)
{
    const std::string path = fullPathForItem(*item);
    // A source set to null still counts as set: ItemSource isn't called and the item reads as
    // missing.
    const ParentSource* source = hasItemSource_ ? itemSource_ : ItemSource(*item);
    const int exists = source ? source->itemExistsAtPath(path, item) : 0;
    // Code 0 sets missing and code 2 sets fully restricted; with another value, such as 1, both
    // flags end up false.
    isMissing_ = exists == 0;
    isPartiallyRestricted_ = source && source->isPartiallyRestrictedItemAtPath(path);
    isFullyRestricted_ = exists == 2;
}

void IsRestrictedItemVisitor::visitFileItem(FileItem* item)
{
    visitItem(item);
}

void IsRestrictedItemVisitor::visitDirectoryItem(DirectoryItem* item)
{
    visitItem(item);
}

void IsRestrictedItemVisitor::visitSpecialItem(SpecialItem* item)
{
    switch (item->specialType()) {
    case SpecialType::HiddenSpace:
    case SpecialType::PurgeableSpace:
    case SpecialType::UnknownSpace:
    case SpecialType::Snapshots:
        isFullyRestricted_ = true;
        isPartiallyRestricted_ = true;
        isMissing_ = false;
        break;
    case SpecialType::FreeSpace:
    case SpecialType::AvailableSpace:
    case SpecialType::ReservedSpace:
    case SpecialType::SmallerItemsGroup:
        isFullyRestricted_ = false;
        isPartiallyRestricted_ = false;
        isMissing_ = false;
        break;
    default:
        QV_ASSERT(false, "Invalid case %d for special item type", int(item->specialType()));
        break;
    }
}

void IsRestrictedItemVisitor::visitSnapshotItem(SnapshotItem*)
{
    isFullyRestricted_ = false;
    isMissing_ = false;
}

} // namespace qv
