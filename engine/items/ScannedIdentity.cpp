/*
 * Describes a scanned item by kind, file ID and scan start time, and tests whether a file's
 * present status still fits that description. The ID and kind are compared first; times then help
 * to tell the scanned object from a later one that was given the same ID. Start times come from
 * the nearest directory, going upwards, that has one.
 */
#include "engine/items/ScannedIdentity.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/Item.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

namespace qv {

ScannedIdentity ScannedIdentityOf(const Item& item)
{
    return ScannedIdentityOf(item, ScanStartTimeOfTree(item));
}

ScannedIdentity ScannedIdentityOf(const Item& item, int64_t scanStartTime)
{
    ScannedIdentity identity;
    identity.isDirectory = item.isDirectory();
    identity.fileID = identity.isDirectory ? static_cast<const DirectoryItem&>(item).fileID()
                                           : ScannedFileIdentity(item);
    identity.isHardLink = item.isHardlink() != LinkType::None;
    if (identity.fileID != 0)
        identity.scanStartTime = scanStartTime;
    return identity;
}

ScannedIdentity ScannedParentIdentityOf(const Item& item)
{
    return ScannedParentIdentityOf(item, ScanStartTimeOfHolder(item));
}

ScannedIdentity ScannedParentIdentityOf(const Item& item, int64_t holderTime)
{
    // A topmost directory gets an empty identity, whose zero file ID matches any status.
    const DirectoryItem* parent = item.isTopmostDirectory() ? nullptr : item.parentDirectory();
    return parent ? ScannedIdentityOf(*parent, holderTime) : ScannedIdentity{};
}

bool MatchesScannedIdentity(const fs::FileStat& status, const ScannedIdentity& identity)
{
    if (identity.fileID == 0)
        return true;
    if ((status.objectType == fs::kObjectDirectory) != identity.isDirectory || status.fileID != identity.fileID)
        return false;
    if (identity.scanStartTime == 0)
        return true;
    // With a scan start of 100, a birth time of 99 matches and 100 does not.
    if (status.birthTime != 0)
        return status.birthTime < identity.scanStartTime;
    // Adding or removing entries moves a directory's change time, and adding or removing another
    // link moves a hard link's, so a late change time would not show a different object.
    if (identity.isDirectory || identity.isHardLink || status.linkCount > 1)
        return true;
    return status.changeTime < identity.scanStartTime;
}

int64_t ScanStartTimeOfTree(const Item& item)
{
    // The item itself is tried first, so a folder with its own start time overrides those above
    // it.
    for (const Item* current = &item; current; current = current->parentDirectory())
        if (current->isDirectory())
            if (const int64_t time = static_cast<const DirectoryItem*>(current)->scanStartTime())
                return time;
    return 0;
}

int64_t ScanStartTimeOfHolder(const Item& item)
{
    const DirectoryItem* holder = item.parentDirectory();
    return holder ? ScanStartTimeOfTree(*holder) : 0;
}

// One step of the same search for a walk downwards: given the parent's time, it yields what
// ScanStartTimeOfTree would find for the item without climbing again.
int64_t ScanStartTimeBelow(const Item& item, int64_t holderTime)
{
    if (item.isDirectory())
        if (const int64_t time = static_cast<const DirectoryItem&>(item).scanStartTime())
            return time;
    return holderTime;
}

uint64_t ScannedFileIdentity(const Item& item)
{
    if (item.isDirectory())
        return 0;
    // The cast can fail for an item that is neither directory nor file; that item, like a file
    // with no ID of its own, falls back to the link ID if hard-linked.
    if (const auto* file = dynamic_cast<const FileItem*>(&item))
        if (const uint64_t fileID = file->scanFileID())
            return fileID;
    return item.isHardlink() != LinkType::None ? item.linkID() : 0;
}

} // namespace qv
