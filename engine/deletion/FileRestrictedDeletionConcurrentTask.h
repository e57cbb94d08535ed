#pragma once
// A folder of a deletion that the user may not read or write: it is handed
// whole to the privileged helper, which deletes it as root. The model
// deletion sends the names of the folder's items with what the scan knew of
// each (ScannedNamesStream.h) and gets back which of them went; the
// rescan-deletion asks the helper to read and delete the folder, sending the
// names it has not removed alike, and gets back the tree of what survived,
// or nothing when the folder is gone. Both file the helper's reasons for
// what stayed as the deletion's own.
//
// Each task blocks its branch while the helper works, filed with the request
// (a proxy request) so the request can poll the helper's progress for it and
// stop it. Without a helper the folder stays: a helper that is unavailable
// (rather than refused by the user) ends the deletion with result 4.

#include <cstddef>
#include <memory>
#include <string>

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/FileModelDeletionConcurrentTask.h"
#include "engine/admin/FileRestrictedConcurrentTask.h"
#include "engine/deletion/FileScanDeletionConcurrentTask.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;
class FileLinkTableRecord;
struct RestrictedTreeReply;

class FileRestrictedModelDeletionConcurrentTask final
    : public FileModelDeletionConcurrentTaskProtocol,
      public FileRestrictedConcurrentTask<FileModelDeletionConcurrentTaskContext,
                                          FileModelDeletionConcurrentTaskProtocol> {
public:
    // Takes ownership of the malloc'd `path`.
    static std::shared_ptr<FileRestrictedModelDeletionConcurrentTask> create(
        std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
        std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir);

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;
    void childTaskDidComplete(FileModelDeletionConcurrentTaskProtocol*) override;
    bool hasSurvived() const override { return hasSurvived_; }
    DirectoryItem* currDir() const override { return currDir_.get(); }
    const DeletionDirectory* directory() const override { return nullptr; }
    int directoryError() const override { return EACCES; }
    bool hasUnlockedCurrDir() const override { return hasUnlockedCurrDir_; }
    void setHasUnlockedCurrDir(bool unlocked) override { hasUnlockedCurrDir_ = unlocked; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }
    uint64_t tag() const override { return ModelDeletion; }
    // The user refused the administrator rights for this folder.
    bool adminCanceled() const { return adminCanceled_; }

protected:
    void sendStop(AdminHelperProtocol& helper, uint64_t requestID) override;

private:
    using FileRestrictedConcurrentTask::FileRestrictedConcurrentTask;
    // Asks the helper to delete the folder's items; the result code.
    uint64_t deleteWithHelper(FileModelDeletionConcurrentTaskContext& context, AdminHelperProtocol& helper);

    bool hasSurvived_ = true;
    bool hasUnlockedCurrDir_ = false;
    bool adminCanceled_ = false;
};

// The same hand-over for a folder met by the rescan-deletion. A folder whose
// administrator rights the user refused (or that no helper took) survives:
// one the user may read with what the scan read in it and the deletion left,
// not restricted; any other empty and restricted.
class FileRestrictedScanDeletionConcurrentTask final
    : public FileScanDeletionConcurrentTaskProtocol,
      public FileRestrictedConcurrentTask<FileScanDeletionConcurrentTaskContext,
                                          FileScanDeletionConcurrentTaskProtocol> {
public:
    // Takes ownership of the malloc'd `path`. `parentDirectory` holds the
    // folder (used only to see whether the folder is still there).
    static std::shared_ptr<FileRestrictedScanDeletionConcurrentTask> create(
        std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
        std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
        DeletionDirectoryRef parentDirectory, FirmLinkNodeRef firmLinks);

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;
    void childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol*) override;
    void completeCurrentTask();
    DirectoryItem* currDir() const override { return currDir_.get(); }
    std::string path() const override { return path_ ? std::string(path_, pathLength_) : std::string(); }
    const DeletionDirectory* directory() const override { return nullptr; }
    bool hasUnlockedCurrDir() const override { return hasUnlockedCurrDir_; }
    void setHasUnlockedCurrDir(bool unlocked) override { hasUnlockedCurrDir_ = unlocked; }
    bool hasSurvived() const override { return hasSurvived_; }
    bool hasLinks() const override { return hasLinks_; }
    // The user refused the administrator rights, or the helper refused the
    // folder: nothing was done, and the scan's model of it is kept.
    bool adminCanceled() const override { return keepsScannedModel_; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }
    uint64_t tag() const override { return ScanDeletion; }
    // The scan's item of the folder: the helper is sent the names the scan
    // knew there and not yet removed, with what the scan knew of each, so
    // that an entry that took one's place stays, as in the rescan's own
    // folders.
    void setScannedModel(Ref<DirectoryItem> model) { scannedModel_ = std::move(model); }

protected:
    void sendStop(AdminHelperProtocol& helper, uint64_t requestID) override;

private:
    using FileRestrictedConcurrentTask::FileRestrictedConcurrentTask;
    // Asks the helper to read and delete the folder; the result code.
    uint64_t deleteWithHelper(FileScanDeletionConcurrentTaskContext& context, AdminHelperProtocol& helper);
    // One request of that, with `names` (or none), answered into `reply`;
    // its result code, and whether the helper answered.
    uint64_t sendScanDeletion(FileScanDeletionConcurrentTaskContext& context,
                              const std::shared_ptr<RestrictedTreeReply>& reply, const AdminData& names,
                              bool* outAnswered);
    // A request went to the helper (its answer may never have come).
    bool sent_ = false;
    // The folder still has an entry in its parent folder.
    bool folderStillExists() const;
    // Kept without the helper: a folder the user reads keeps what the scan
    // read in it and the deletion left, as the user sees it (not restricted).
    void keepAsTheUserReadsIt();

    FirmLinkNodeRef firmLinks_;
    DeletionDirectoryRef parentDirectory_;
    Ref<DirectoryItem> scannedModel_;
    bool hasLinks_ = false;
    std::shared_ptr<FileLinkTableRecord> hardLinksTableRecord_;
    bool keepsScannedModel_ = false;
    bool keptReadable_ = false;
    bool hasUnlockedCurrDir_ = false;
    bool hasSurvived_ = true;
};

} // namespace qv
