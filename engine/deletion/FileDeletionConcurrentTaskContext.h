#pragma once
// What the tasks of a deletion share, through the FileDeletionRequest that
// runs them: the result and stop, deleted bytes, activity, the link tables of
// the rescan, restricted folders, the registries of work handed to the
// privileged helper, the debug log, and deleting one entry (locally, relative
// to an open folder, with the helper as a last resort). Every operation may be
// called from any dispatcher branch; the `atomic...` ones take exactly one of
// the request's locks and never two.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/DeletionFailure.h"
#include "engine/tasks/ConcurrentTaskProtocol.h"
#include "engine/scan/FileScanConcurrentTaskContext.h"
#include "engine/items/ItemTypes.h"

namespace qv {

namespace dispatch {
class Semaphore;
}

class AdminHelperProtocol;
class DeletionDirectory;
class DirectoryItem;
class FileCloneTable;
class FileHardLinkTable;
class FileLinkTableRecord;
class Item;
class ProgressCounterProtocol;

// Work running in the privileged helper on a deletion's behalf (a restricted
// folder deleted as root), as the request's registries hold it.
using FileDeletionProxyRequest = FileProxyRequestProtocol;

// One entry to delete: the open folder that holds it and its name there,
// with the paths the helper and the logs need.
struct DeletionTarget {
    const DeletionDirectory* parent = nullptr; // null when the folder could not be opened
    int parentError = 0;                         // then: why (ELOOP, EXDEV, EACCES...)
    const char* name = nullptr;                  // the entry inside `parent`
    const char* path = nullptr;                  // its full path
    const char* parentPath = nullptr;            // the folder's path; null: never unlock the folder
    uint64_t ownSize = 0;                        // a folder: its own size before its entries went (0: unknown)
    uint64_t scannedSize = 0;                    // a file: its size as the scan counted it
    ScannedIdentity expected;                    // with a file ID: the entry must still be this one (else ESTALE)
    // The folder that holds it as the scan read it: the helper, which finds
    // the entry again by its path, removes it only from that folder. When
    // `parent` is open, the open folder's own identity is held instead.
    ScannedIdentity expectedParent;
};

// Removes the target where it is, relative to its open folder, clearing the
// locking flags of the entry and then once of the folder (when parentPath is
// given) as the system refuses: the local step of every deletion context, in
// the application and in the helper. 0 when it removed the entry, ENOENT
// when nothing was there to remove (its folder already gone included), else
// an errno (the folder's own error when it could not be opened).
int RemoveDeletionTarget(const DeletionTarget& target, bool isDirectory, bool* inoutHasUnlockedParentDir);

// The errors of a removal that root can overcome: permissions and the
// immutable and append-only flags. Only these are worth the helper.
bool DeletionErrorNeedsAdmin(int error);
// Why an entry stayed, in words for the deletion's report.
std::string DeletionErrorReason(int error);

class FileModelDeletionConcurrentTaskContext : public virtual FileProxyRequestContext {
public:
    // Bytes freed otherwise than by deleteFileAt or deleteDirectoryAt, which
    // count their own (a snapshot's, what the helper's request answered).
    virtual void atomicAddDeletedBytes(uint64_t bytes) = 0;
    virtual void atomicSaveActivityTime() = 0;
    virtual void atomicSetResultAndStop(uint64_t result, bool stopOnlyModel) = 0;
    // 0 when the entry is gone (already gone included: then nothing is
    // counted as freed for it), else an errno. Only
    // what root can overcome goes to the helper when `goAdminIfNeeded`
    // (EACCES, EPERM: permissions and locking flags); any other error
    // (EBUSY, EROFS, EISDIR, ENOTEMPTY, ENAMETOOLONG, I/O errors, a folder on
    // the way that became a link or another mount) is final. A mount point is
    // never removed (EBUSY). The bytes the removal freed count in the
    // deleted bytes as the entry goes, so that a deletion cut at any entry
    // has counted what went before it: a file's size when its last link
    // went, else nothing; a folder's `target.ownSize`
    // (DeletionFolderOwnSize) when it was removed, nothing when it was no
    // longer there.
    virtual int deleteDirectoryAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir,
                                  bool goAdminIfNeeded)
        = 0;
    virtual int deleteFileAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir, bool goAdminIfNeeded)
        = 0;
    // Waits in 1 s slices for a helper reply to signal `replied`: 0 when it
    // did or the deletion was stopped (then after a bounded wait for the
    // answer the helper still owes), 4 (helper unavailable) when the helper
    // stopped running meanwhile.
    virtual uint64_t waitForAdminHelperCompletion(dispatch::Semaphore& replied) = 0;
    virtual bool supportsPhysicalSize() const = 0;
    virtual uint64_t maxConcurrentTaskCount() const = 0;
    virtual bool isStopped() const = 0;
    virtual bool isAdminRunning() = 0;
    // The helper went while this deletion needed it (its process or its link
    // ended, or none could be had): from then on every entry left would wait
    // for a reply that never comes, so none is tried; each stays for the
    // helper's absence. A context that never uses a helper never loses it.
    virtual bool isAdminGone() const { return false; }
    // No removal starts once this holds: after a stop, or once the helper is
    // gone. Tasks ask it before each entry.
    bool removalsEnded() const { return isStopped() || isAdminGone(); }
    // A line for the deletion's debug log.
    virtual void appendDebugLog(const std::string& line) = 0;
    // Why the entry at `path` stays (a mount point, a refused or missing
    // administrator, a refusal of the helper, a swapped entry...): for the
    // deletion's report, filed under the collected item that holds it, and
    // `path + ": " + reason` for the log.
    virtual void atomicAddFailure(DeletionFailureKind kind, const std::string& path, const std::string& reason)
    {
        (void)kind;
        appendDebugLog(path + ": " + reason);
    }
    // Whether the entry at `path`, which only the helper could delete, waits
    // for an administrator's question that names its collected item: none is
    // in force while the deletion's own process deletes what it can, and one
    // names only the items it was asked about. Such an entry is noted for
    // the question here, and the caller keeps it, without sending it to the
    // helper and without filing a failure (the deletion files one if it is
    // never asked about).
    virtual bool atomicKeepForAdminQuestion(const std::string& path)
    {
        (void)path;
        return false;
    }
    // The volume of the deletion (the snapshot commands act on it).
    virtual const std::string& volumePath() const = 0;
};

class FileScanDeletionConcurrentTaskContext : public virtual FileModelDeletionConcurrentTaskContext {
public:
    // EntryAttribute bits of platform/fs for every batch of the rescan.
    virtual uint32_t attributeList() const = 0;
    virtual std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                                       bool* outDidExist)
        = 0;
    virtual void atomicDiscardEmptyHardLinkRecord(const std::shared_ptr<FileLinkTableRecord>& record,
                                                  const LinkKey& key)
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
    virtual void atomicAddCloneItem(Item* item, const char* path, size_t pathLength,
                                    const std::shared_ptr<FileLinkTableRecord>& record)
        = 0;
    virtual bool atomicShouldEnterMountPointAtFolderPath(const char* folderPath, const char* name,
                                                         FirmLinkedMount* outMount)
        = 0;
    virtual void atomicLockBusyProcessing() = 0;
    virtual void atomicUnlockBusyProcessing() = 0;
    virtual void atomicMergeHardLinks(FileHardLinkTable& table) = 0;
    virtual void atomicMergeClones(FileCloneTable& table) = 0;
    virtual void atomicAddRestrictedDirectory(DirectoryItem* directory) = 0;
};

} // namespace qv
