/*
 * Works out, for one visited item at a time, whether it may be collected. Each visit resets the
 * status first and then overwrites it only when some rule refuses the item, so Collectable is what
 * remains when none applies. Files and directories are judged by their own source and flags, while
 * special items and snapshots are judged by the source of the current directory, which therefore
 * has to be set before they are visited.
 */
#include "engine/items/CanBeCollectedItemVisitor.h"

#include "engine/items/FileItem.h"
#include "engine/items/ItemSource.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "platform/core/Assert.h"

namespace qv {

void CanBeCollectedItemVisitor::setCurrentDirectory(Ref<DirectoryItem> directory)
{
    currentDirectory_ = std::move(directory);
    reset();
}

CollectableStatus CanBeCollectedItemVisitor::collectableStatusFromSystemItemType(int systemItemType)
{
    switch (systemItemType) {
    case 1: return CollectableStatus::SystemItem;
    case 2: return CollectableStatus::BackupDatabase;
    case 0:
        QV_ASSERT(false, "Wrong case SystemIte_None of system item type for determining collectable status");
        break;
    default:
        QV_ASSERT(false, "Invalid case of system item type %lu", static_cast<unsigned long>(systemItemType));
        break;
    }
    return CollectableStatus::Collectable;
}

// A system path is refused whatever the read-only flags say; a read-only
// source refuses before the item's own flag is looked at.
CollectableStatus CanBeCollectedItemVisitor::statusOfItem(const Item& item) const
{
    const ParentSource* source = ItemSource(item);
    if (source) {
        // Type 0 means the path is no system item; it is filtered out here because the mapping
        // function asserts on it.
        if (const int type = source->isSystemItemAtPath(item.fullPath()); type != 0)
            return collectableStatusFromSystemItemType(type);
        if (source->isReadOnly())
            return CollectableStatus::ReadOnlyVolume;
    }
    // Also reached by an item without a source, for which only its own flag counts.
    if (item.isReadOnly())
        return item.tag() != 0 ? CollectableStatus::ReadOnlyTagged : CollectableStatus::ReadOnly;
    return CollectableStatus::Collectable;
}

bool CanBeCollectedItemVisitor::isCurrentSourceReadOnly() const
{
    // Without a current directory, or when it has no source, the answer is false and nothing is
    // refused on this ground.
    const ParentSource* source = currentDirectory_ ? ItemSource(*currentDirectory_) : nullptr;
    return source && source->isReadOnly();
}

void CanBeCollectedItemVisitor::visitFileItem(FileItem* item)
{
    reset();
    collectableStatus_ = statusOfItem(*item);
}

void CanBeCollectedItemVisitor::visitDirectoryItem(DirectoryItem* item)
{
    reset();
    // Identity is tested before the other rules, so the shown directory reports CurrentDirectory
    // even on a read-only source.
    collectableStatus_ = item == currentDirectory_.get() ? CollectableStatus::CurrentDirectory : statusOfItem(*item);
}

void CanBeCollectedItemVisitor::visitSpecialItem(SpecialItem* item)
{
    reset();
    switch (item->specialType()) {
    case SpecialType::FreeSpace: collectableStatus_ = CollectableStatus::FreeSpace; break;
    case SpecialType::AvailableSpace: collectableStatus_ = CollectableStatus::AvailableSpace; break;
    case SpecialType::HiddenSpace: collectableStatus_ = CollectableStatus::HiddenSpace; break;
    case SpecialType::ReservedSpace: collectableStatus_ = CollectableStatus::ReservedSpace; break;
    case SpecialType::UnknownSpace: collectableStatus_ = CollectableStatus::UnknownSpace; break;
    case SpecialType::SmallerItemsGroup: collectableStatus_ = CollectableStatus::SmallerItemsGroup; break;
    case SpecialType::PurgeableSpace:
    case SpecialType::Snapshots:
        // These two kinds stay Collectable unless the source is read-only.
        if (isCurrentSourceReadOnly())
            collectableStatus_ = CollectableStatus::ReadOnly;
        break;
    default:
        QV_ASSERT(false, "Invalid case %d for special item type", int(item->specialType()));
        break;
    }
}

void CanBeCollectedItemVisitor::visitSnapshotItem(SnapshotItem* item)
{
    reset();
    // Read-only wins: a third-party snapshot on a read-only source reports ReadOnly.
    if (isCurrentSourceReadOnly())
        collectableStatus_ = CollectableStatus::ReadOnly;
    else if (item->isThirdParty())
        collectableStatus_ = CollectableStatus::ThirdPartySnapshot;
}

} // namespace qv
