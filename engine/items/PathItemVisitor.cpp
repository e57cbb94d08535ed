/*
 * Each visit first records the item and drops the old path, then fills in a new one if the item's
 * kind has one. The path is a copy made during the visit, while the source is looked up through
 * the item at each call.
 */
#include "engine/items/PathItemVisitor.h"

#include "engine/items/FileItem.h"
#include "engine/items/ItemSource.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"

namespace qv {

void PathItemVisitor::visitItem(Item* item)
{
    // The strong reference keeps the item alive for source() and pathExists() after the visit.
    item_ = item;
    path_.reset();
}

ParentSource* PathItemVisitor::source() const
{
    return item_ ? ItemSource(*item_) : nullptr;
}

int PathItemVisitor::pathExists() const
{
    ParentSource* source = this->source();
    if (!path_ || !source)
        return 0;
    return source->itemExistsAtPath(*path_, item_.get());
}

void PathItemVisitor::visitFileItem(FileItem* item)
{
    visitItem(item);
    path_ = item->fullPath();
}

void PathItemVisitor::visitDirectoryItem(DirectoryItem* item)
{
    visitItem(item);
    path_ = item->fullPath();
}

void PathItemVisitor::visitSpecialItem(SpecialItem* item)
{
    visitItem(item);
    switch (item->specialType()) {
    case SpecialType::SmallerItemsGroup:
        // A group with no parent directory is left without a path.
        if (const DirectoryItem* parent = item->parentDirectory())
            path_ = parent->fullPath();
        break;
    case SpecialType::FreeSpace:
    case SpecialType::AvailableSpace:
    case SpecialType::HiddenSpace:
    case SpecialType::PurgeableSpace:
    case SpecialType::ReservedSpace:
    case SpecialType::UnknownSpace:
    case SpecialType::Snapshots:
        break;
    default:
        QV_ASSERT(false, "Invalid case %d for special item type", int(item->specialType()));
        break;
    }
}

void PathItemVisitor::visitSnapshotItem(SnapshotItem* item)
{
    // The reset is still needed here: without it a reused visitor would keep the previous item's
    // path.
    visitItem(item);
}

} // namespace qv
