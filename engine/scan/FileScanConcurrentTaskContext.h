#pragma once
// What the tasks of a scan share, through the request that runs them: the
// attribute request, the stop flag, progress, activity times, the hard-link
// and clone tables, restricted folders and the result. Every operation may be
// called from any dispatcher branch; the `atomic...` ones take exactly one of
// the request's locks and never two.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/tasks/ConcurrentTaskProtocol.h"
#include "engine/admin/FileProxyRequest.h"
#include "engine/utilities/FileUtilities.h"
#include "engine/items/ItemTypes.h"
#include "platform/core/Ref.h"

namespace qv {

namespace dispatch {
class Semaphore;
}

class DirectoryItem;
class FileHardLinkTable;
class FileCloneTable;
class FileLinkTableRecord;
class Item;
class ProgressCounterProtocol;

// A task of a scan: directory tasks, restricted tasks and snapshot tasks all
// answer their parent and the request through this.
class FileScanConcurrentTaskProtocol : public ConcurrentTaskProtocol {
public:
    // A child task has completed (called on the branch that completed it).
    virtual void childTaskDidComplete(FileScanConcurrentTaskProtocol* child) = 0;
    virtual void completeCurrentTask() = 0;
    virtual bool notFound() const = 0;
    virtual bool hasLinks() const = 0;
    virtual long double relProgressFactor() const = 0;
    virtual void setRelProgressFactor(long double factor) = 0;
    // Hands over the link to the task that made this one (null when there
    // is none, or once it has been told), so that a chain of tasks is let go
    // of in a loop (LetGoOfParentTasks).
    virtual std::shared_ptr<FileScanConcurrentTaskProtocol> takeParentTask() { return nullptr; }
};

// A mount point inside a scanned folder that belongs to a firm-linked volume
// of the scan; never met on Linux, where no volume is firm-linked.
struct FirmLinkedMount {
    FirmLinkNodeRef rootNode;
    uint64_t fixedSize = 0;
};

// What snapshot tasks need of the request that runs them (a scan or a deletion).
class SnapshotScanConcurrentTaskContext {
public:
    virtual ~SnapshotScanConcurrentTaskContext() = default;
    virtual ProgressCounterProtocol* progressCounter() = 0;
    virtual void atomicSaveActivityTime() = 0;
};

class FileScanConcurrentTaskContext : public SnapshotScanConcurrentTaskContext,
                                      public virtual FileProxyRequestContext {
public:
    ProgressCounterProtocol* progressCounter() override = 0;

    // EntryAttribute bits of platform/fs for every batch of the scan.
    virtual uint32_t attributeList() const = 0;
    virtual bool isStopped() const = 0;
    virtual bool enforceRestricted() const = 0;
    virtual bool supportsPhysicalSize() const = 0;
    virtual uint64_t maxConcurrentTaskCount() const = 0;

    virtual std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(
        const LinkKey& key, bool* outDidExist)
        = 0;
    virtual void atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                       const char* pathPart2, size_t pathPart2Length)
        = 0;
    virtual void atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                                       const std::shared_ptr<FileLinkTableRecord>& record)
        = 0;
    virtual void atomicAddCloneItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                    const char* pathPart2, size_t pathPart2Length)
        = 0;
    // Items a task made and then dropped (its folder went to a restricted
    // task mid-way) leave the link tables with them. A context whose tables
    // only ever hold folders entered on completion has nothing to remove.
    virtual void atomicRemoveLinksInItems(const ItemArray& items) { (void)items; }
    virtual void atomicMergeHardLinks(FileHardLinkTable& table) = 0;
    virtual void atomicMergeClones(FileCloneTable& table) = 0;
    virtual void atomicAddRestrictedDirectory(DirectoryItem* directory) = 0;
    virtual void atomicSetResultAndStop(uint64_t result) = 0;
    // After each listing batch: the items it added to the tree (files and
    // folders), for a context that bounds what one scan builds.
    virtual void atomicAddScannedItems(uint64_t count) { (void)count; }
    // Raised while a helper's reply is being read into a tree.
    virtual void atomicLockBusyProcessing() = 0;
    virtual void atomicUnlockBusyProcessing() = 0;
    // The helper link is up (false when this scan may not use it).
    virtual bool isAdminRunning() = 0;
    // Waits for a helper's reply to signal `semaphore`, in 1-second slices:
    // 0 when signalled or once the request is stopped, 4 (helper unavailable)
    // when a slice ends with the helper gone. Signals the semaphore once
    // before returning, so that a late reply finds nobody waiting.
    virtual uint64_t waitForAdminHelperCompletion(dispatch::Semaphore& semaphore) = 0;
    // Why an earlier scan left unread the folder whose file ID and change
    // time these are, when it left it so and the folder has not changed
    // since (UnreadReason::None: not known, or changed).
    virtual UnreadReason knownUnreadReason(uint64_t fileID, int64_t changeTime) const
    {
        (void)fileID;
        (void)changeTime;
        return UnreadReason::None;
    }
    // The firm-linked volume whose mount point `name` inside `folderPath` is.
    virtual bool atomicShouldEnterMountPointAtFolderPath(const char* folderPath, const char* name,
                                                         FirmLinkedMount* outMount)
        = 0;
};

} // namespace qv
