#pragma once
// The long work of the helper: scanning a folder, deleting the items named in
// a tree under a folder, deleting a whole folder. Each request is filed in its
// registry under the client's identifier while it runs, and reports progress
// through AdminProgressingRequestProtocol.
//
// Each runs the application's own file tasks as root, below the one folder
// the client named, opened with the safe walk of SafePath.h (no symbolic link
// on the way or at its end): the scan request the directory scan tasks, the
// model deletion the tasks that delete a known tree, the scan deletion the
// tasks that delete whatever a folder holds. Below that folder nothing enters
// another mount or follows a symbolic link, and every removal is relative to
// an open folder. A missing folder is answered with no data and result 0 (a
// deletion's folder is then gone); a refused path (not clean, a link on the
// way, not a folder) or unreadable names touch nothing and are answered with
// no data and kAdminResultRefused, so the client never reads a refusal as
// "done"; so is a deletion whose consent a later no ended before it began.
//
// Replies: the scan, the tree in the full item-stream form; the model
// deletion, the deleted flags of the tree it was sent; the scan deletion,
// what survived in the full form, or no data when the folder went entirely.
// A stopped request still answers with what it did.

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/DeletionEntryMeter.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "engine/scan/FileScanConcurrentTaskContext.h"
#include "engine/streams/ItemSerialization.h"
#include "helper/DeletionConsent.h"
#include "helper/SafePath.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qv {

class ConcurrentTaskDispatcher;
class DirectoryItem;
class FileLinkTable;

class AdminProgressingRequestProtocol {
public:
    virtual ~AdminProgressingRequestProtocol() = default;
    virtual uint64_t absProgressCount() const = 0;
    virtual double relProgress() const = 0;
    virtual double lastActivityTime() const = 0;
};

// What the three requests share: the dispatcher and the progress counter, the
// stop flag, the activity time, the first result, opening the folder.
class AdminRequestBase : public AdminProgressingRequestProtocol {
public:
    AdminRequestBase(const AdminRequestBase&) = delete;
    AdminRequestBase& operator=(const AdminRequestBase&) = delete;

    // Runs the whole request on the calling thread.
    virtual AdminData startOutResult(uint64_t& result) = 0;
    // From any thread: the running tasks end early; what they did is still
    // answered.
    void stop();
    bool isStopped() const { return isStopped_; }

    uint64_t absProgressCount() const override;
    double relProgress() const override;
    double lastActivityTime() const override { return lastActivityTime_; }
    uint64_t maxConcurrentTaskCount() const { return maxConcurrentTaskCount_; }
    const std::string& path() const { return path_; }

protected:
    AdminRequestBase(std::string path, bool supportsPhysicalSize, bool useAbsoluteProgress, double relProgressFactor,
                     uint64_t maxConcurrentTaskCount, uint64_t bufferSize);
    ~AdminRequestBase() override;

    // The folder the client named, opened without following a symbolic link
    // (and its parent, for a request that may remove the folder itself);
    // 0, or the errno of the walk, logged with `what`.
    struct OpenedFolder {
        UniqueFd folder;
        UniqueFd parent;
        std::string name; // the folder's name in `parent`; empty for "/"
    };
    int openFolder(const char* what, OpenedFolder& out) const;
    // The reply's result for a folder that did not open: 0 for a missing
    // one, kAdminResultRefused for any other.
    static uint64_t resultForUnopenedFolder(int error);

    void saveActivityTime();
    // Keeps the first code other than 0 and stops the dispatcher (the request
    // itself is not marked stopped).
    void setResultAndStopDispatcher(uint64_t result);
    uint64_t result();

    std::string path_;
    bool supportsPhysicalSize_;
    double relProgressFactor_;
    uint64_t maxConcurrentTaskCount_;
    std::unique_ptr<ConcurrentTaskDispatcher> dispatcher_;
    std::shared_ptr<ProgressCounterProtocol> progressCounter_;

private:
    std::atomic<bool> isStopped_{false};
    std::atomic<double> lastActivityTime_{0};
    std::mutex resultMutex_;
    uint64_t result_ = 0;
};

// A link table the tasks share under its own lock. The helper enters folders
// only, so that a linked folder is walked once; linked files travel flagged
// in the stream and the application enters them when it reads it.
class AdminFolderLinkTable {
public:
    explicit AdminFolderLinkTable(std::unique_ptr<FileLinkTable> table);
    ~AdminFolderLinkTable();
    std::shared_ptr<FileLinkTableRecord> getOrCreateRecord(const LinkKey& key, bool* outDidExist);
    void discardEmptyRecord(const std::shared_ptr<FileLinkTableRecord>& record, const LinkKey& key);
    // Enters `item` under its key when it is a folder; the path is the two
    // parts joined (the second may be empty).
    void addFolder(Item* item, std::string_view pathPart1, std::string_view pathPart2 = {});

private:
    std::mutex mutex_;
    std::unique_ptr<FileLinkTable> table_;
};

class AdminScanRequest final : public AdminRequestBase,
                               public FileScanConcurrentTaskContext,
                               public std::enable_shared_from_this<AdminScanRequest> {
public:
    // `maxScannedItems`: the entries below the folder the scan may build
    // (kAdminMaxScannedItems but in tests that show the bound small);
    // `maxTreeDepth`: the levels its tree may nest, the folder's included
    // (kMaxNestingDepth, what the client reads, but in such tests).
    AdminScanRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize, bool useAbsoluteProgress,
                     double relProgressFactor, uint64_t maxConcurrentTaskCount,
                     uint64_t maxScannedItems = kAdminMaxScannedItems, size_t maxTreeDepth = kMaxNestingDepth);
    ~AdminScanRequest() override;
    // Runs the scan; the tree in the full form, or no data when the folder
    // is not there (or is not a folder reached without symbolic links), or
    // when it holds more than the bound (result kAdminResultTooLarge: the
    // scan stopped there, and a part of a tree would pass for the whole), or
    // when its tree nests deeper than the stream carries (result
    // kAdminResultTooDeep: the client would not read it).
    AdminData startOutResult(uint64_t& result) override;
    // Whether the scan met more entries than its bound.
    bool passedItemBound() const { return passedItemBound_; }

    // ----- FileScanConcurrentTaskContext (any branch)
    ProgressCounterProtocol* progressCounter() override { return progressCounter_.get(); }
    void atomicSaveActivityTime() override { saveActivityTime(); }
    uint32_t attributeList() const override { return attributeList_; }
    // Also once past the bound: the tasks under way end after their batch.
    bool isStopped() const override { return AdminRequestBase::isStopped() || passedItemBound_; }
    bool enforceRestricted() const override { return false; }
    bool supportsPhysicalSize() const override { return supportsPhysicalSize_; }
    uint64_t maxConcurrentTaskCount() const override { return maxConcurrentTaskCount_; }
    std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                               bool* outDidExist) override;
    void atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length, const char* pathPart2,
                               size_t pathPart2Length) override;
    void atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                               const std::shared_ptr<FileLinkTableRecord>& record) override;
    // Clones and hard-linked files travel flagged in the stream; the
    // application enters them in its tables when it reads it.
    void atomicAddCloneItem(Item*, const char*, size_t, const char*, size_t) override {}
    void atomicMergeHardLinks(FileHardLinkTable&) override {}
    void atomicMergeClones(FileCloneTable&) override {}
    // A folder root cannot read either travels marked restricted in the stream.
    void atomicAddRestrictedDirectory(DirectoryItem*) override {}
    void atomicSetResultAndStop(uint64_t result) override { setResultAndStopDispatcher(result); }
    void atomicAddScannedItems(uint64_t count) override;
    bool atomicShouldEnterMountPointAtFolderPath(const char*, const char*, FirmLinkedMount*) override { return false; }
    void atomicLockBusyProcessing() override {}
    void atomicUnlockBusyProcessing() override {}
    // The helper is never a client of itself.
    bool isAdminRunning() override { return false; }
    uint64_t waitForAdminHelperCompletion(dispatch::Semaphore& semaphore) override;
    std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool* outWasCanceled) override;
    void atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}
    void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}

private:
    FirmLinkNodeRef firmLinks_;
    uint32_t attributeList_;
    AdminFolderLinkTable hardLinks_;
    const uint64_t maxScannedItems_;
    const size_t maxTreeDepth_;
    std::atomic<uint64_t> scannedItems_{0};
    std::atomic<bool> passedItemBound_{false};
};

// What the two deletions share as the context of their tasks: removing
// entries where they are (the helper is the helper: never a helper of its
// own), the deleted bytes, progress and the result.
class AdminDeletionRequestBase : public AdminRequestBase,
                                 public virtual FileModelDeletionConcurrentTaskContext,
                                 public std::enable_shared_from_this<AdminDeletionRequestBase> {
public:
    uint64_t deletedBytes() const { return removedSoFar().bytes; }
    // The entries removed and the bytes they freed so far, for the progress
    // the client polls: what it counts when the request's answer never
    // comes. Each removal counts its entry and its bytes at once, so no
    // report holds an entry without its bytes, however the request is cut.
    AdminRemovedSoFar removedSoFar() const;
    // The consent the request was started under: it acts only on the object
    // its question counted at the folder it names, and a later no ends it
    // before it begins (answered kAdminResultRefused, touching nothing).
    void setConsent(DeletionConsent consent) { consent_ = std::move(consent); }
    // Why entries stayed, with paths below the request's folder: the first
    // kAdminMaxDeletionFailures, for the client's report.
    std::vector<AdminDeletionFailure> failures() const;
    // Tests only, set before any request starts: runs after each removal a
    // deletion request makes, with the entry's path (the helper's test server
    // holds a request there, as a file system that stops answering would).
    static void setAfterRemovalHookForTesting(std::function<void(const std::string& path)> hook);

    // ----- FileModelDeletionConcurrentTaskContext (any branch)
    ProgressCounterProtocol* progressCounter() override { return progressCounter_.get(); }
    void atomicAddDeletedBytes(uint64_t bytes) override;
    void atomicSaveActivityTime() override { saveActivityTime(); }
    // The second argument is for the application, which runs two stages.
    void atomicSetResultAndStop(uint64_t result, bool) override { setResultAndStopDispatcher(result); }
    // Removes the entry relative to its open folder, unlocking it (and the
    // folder once, inside the request's folder) when the system refuses; the
    // go-admin flag means nothing here. A mount point stays (EBUSY); what a
    // removal freed (a file's size when its last link went) counts with its
    // entry.
    int deleteDirectoryAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir, bool) override;
    int deleteFileAt(const DeletionTarget& target, bool* inoutHasUnlockedParentDir, bool) override;
    uint64_t waitForAdminHelperCompletion(dispatch::Semaphore& replied) override;
    bool supportsPhysicalSize() const override { return supportsPhysicalSize_; }
    uint64_t maxConcurrentTaskCount() const override { return maxConcurrentTaskCount_; }
    bool isStopped() const override { return AdminRequestBase::isStopped(); }
    bool isAdminRunning() override { return false; }
    void appendDebugLog(const std::string&) override {}
    void atomicAddFailure(DeletionFailureKind kind, const std::string& path, const std::string& reason) override;
    const std::string& volumePath() const override { return path_; }
    std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool* outWasCanceled) override;
    void atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}
    void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>&) override {}

protected:
    using AdminRequestBase::AdminRequestBase;
    // The deletion's folder: refused as well when it is "/", which no
    // deletion may remove.
    int openFolderToDelete(const char* what, OpenedFolder& out) const;
    // Whether the opened folder is still the one the scan read (`names`'s
    // root), reported when it is not: nothing in another folder is touched.
    bool isTheScannedFolder(const OpenedFolder& opened, const DirectoryItem& names);
    // Whether the opened folder is what the question counted there (always
    // when it counted nothing), reported when it is not.
    bool isTheCountedEntry(const OpenedFolder& opened);
    // Asked before the request begins: whether its consent still stands.
    bool consentStands() const { return consent_.standsAsItBegins(path_); }

private:
    DeletionConsent consent_;
    int removeMeasured(const DeletionTarget& target, bool isDirectory, bool* inoutHasUnlockedParentDir);

    mutable std::mutex removedMutex_;
    AdminRemovedSoFar removed_; // under removedMutex_
    DeletionFreedFiles freedFiles_;
    mutable std::mutex failuresMutex_;
    std::vector<AdminDeletionFailure> failures_;
};

class AdminModelDeletionRequest final : public AdminDeletionRequestBase {
public:
    // Reads the names tree at once: data that is not one whole names-only
    // stream with a folder at its root gives a request that does nothing.
    AdminModelDeletionRequest(std::string path, const AdminData& namesData, bool supportsPhysicalSize,
                              bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount);
    ~AdminModelDeletionRequest() override;
    // Deletes the named items below the folder, and the folder itself once
    // it is empty; the deleted flags of the tree it was sent (same shape), or
    // no data when the names or the path were refused.
    AdminData startOutResult(uint64_t& result) override;

private:
    Ref<DirectoryItem> names_;
    // Why the names were refused: kAdminResultRefused, or
    // kAdminResultTooLarge past the bounds of one request.
    uint64_t namesRefusal_ = 0;
};

class AdminScanDeletionRequest final : public AdminDeletionRequestBase,
                                       public FileScanDeletionConcurrentTaskContext {
public:
    // `namesData`: the names the scan knew in the folder, or none (the
    // folder was never read); names that do not read refuse the request.
    AdminScanDeletionRequest(std::string path, FirmLinkNodeRef firmLinks, const AdminData& namesData,
                             bool supportsPhysicalSize, bool useAbsoluteProgress, double relProgressFactor,
                             uint64_t maxConcurrentTaskCount);
    ~AdminScanDeletionRequest() override;
    // Deletes the folder and everything in it but an entry under a name it
    // was sent that is not the one the scan read (another kind, file ID or
    // birth), kept with the size the scan counted; what survived in the full
    // form under a root with an empty name, marked restricted, or no data
    // when the folder went (or was refused).
    AdminData startOutResult(uint64_t& result) override;

    // ----- FileScanDeletionConcurrentTaskContext (any branch)
    uint32_t attributeList() const override { return attributeList_; }
    std::shared_ptr<FileLinkTableRecord> atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                               bool* outDidExist) override;
    void atomicDiscardEmptyHardLinkRecord(const std::shared_ptr<FileLinkTableRecord>& record,
                                          const LinkKey& key) override;
    void atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length, const char* pathPart2,
                               size_t pathPart2Length) override;
    void atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                               const std::shared_ptr<FileLinkTableRecord>& record) override;
    void atomicAddCloneItem(Item* item, const char* pathPart1, size_t pathPart1Length, const char* pathPart2,
                            size_t pathPart2Length) override;
    void atomicAddCloneItem(Item* item, const char* path, size_t pathLength,
                            const std::shared_ptr<FileLinkTableRecord>& record) override;
    // A volume mounted below the folder is kept, never entered.
    bool atomicShouldEnterMountPointAtFolderPath(const char*, const char*, FirmLinkedMount*) override { return false; }
    void atomicLockBusyProcessing() override {}
    void atomicUnlockBusyProcessing() override {}
    void atomicMergeHardLinks(FileHardLinkTable&) override {}
    void atomicMergeClones(FileCloneTable&) override {}
    void atomicAddRestrictedDirectory(DirectoryItem*) override {}

private:
    FirmLinkNodeRef firmLinks_;
    Ref<DirectoryItem> names_;
    uint64_t namesRefusal_ = 0; // as the model deletion's
    uint32_t attributeList_;
    AdminFolderLinkTable hardLinks_;
    AdminFolderLinkTable clones_;
};

} // namespace qv
