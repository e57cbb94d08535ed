#include "engine/deletion/DeletionEntryMeter.h"

#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

namespace qv {

bool DeletionFreedFiles::claim(uint64_t deviceID, uint64_t fileID)
{
    std::lock_guard lock(mutex_);
    return files_.emplace(deviceID, fileID).second;
}

uint64_t DeletionFolderOwnSize(uint64_t scannedOwnSize, const DeletionDirectory* folder, bool physical)
{
    if (scannedOwnSize != 0 || !folder)
        return scannedOwnSize;
    fs::FileStat status;
    if (fs::statOpen(folder->fd(), &status) != 0)
        return 0;
    return physical ? status.allocatedSize : status.logicalSize;
}

void DeletionEntryMeter::measure(const DeletionTarget& target, bool physical)
{
    if (!target.parent || !target.name)
        return;
    fs::FileStat status;
    readError_ = fs::statAt(target.parent->fd(), target.name, &status);
    if (readError_ != 0)
        return;
    exists_ = true;
    status_ = status;
    isMountPoint_ = status.isMountRoot;
    isDirectory_ = status.objectType == fs::kObjectDirectory;
    linkCount_ = status.linkCount;
    deviceID_ = status.deviceID;
    fileID_ = status.fileID;
    size_ = physical ? status.allocatedSize : status.logicalSize;
    if (isDirectory_ && target.ownSize != 0)
        size_ = target.ownSize; // measured before its entries went
    if (!isDirectory_ && !isMountPoint_ && linkCount_ > 1)
        held_.hold(target, false);
}

bool DeletionEntryMeter::isSubstitute(const DeletionTarget& target, bool isDirectory) const
{
    if (!exists_)
        return false;
    // An entry of another kind than the item is never what the scan saw,
    // whatever else the tree kept of it.
    if (isDirectory_ != isDirectory)
        return true;
    return !MatchesScannedIdentity(status_, target.expected);
}

uint64_t DeletionEntryMeter::freedBytes(DeletionFreedFiles& freed)
{
    if (!exists_ || isMountPoint_)
        return 0;
    // A folder's own size goes with it (it is never a hard link here: its
    // link count counts its subfolders).
    if (isDirectory_)
        return size_;
    if (linkCount_ > 1) {
        // Another link may have gone meanwhile, on another branch or in the
        // helper: the open file says how many are left now.
        if (!held_.hasLeftTheDisk())
            return 0;
    }
    if (linkCount_ > 1 && !freed.claim(deviceID_, fileID_))
        return 0;
    return size_;
}

} // namespace qv
