#pragma once
// The stage of a deletion that deletes folders by reading them from the disk
// instead of from the item tree: everything found inside is deleted, whether
// the scan knew it or not. FileOriginScanDeletionConcurrentTask is its single
// first task: for each surviving collected item it prepares an output item
// and, for a folder, starts a FileScanDeletionConcurrentTask, which reads its
// folder in batches, deletes the files in it, hands its subfolders to new
// tasks and, when all of them have ended, removes the folder itself.
//
// What cannot be deleted survives: survivors are collected bottom-up into a
// fresh tree of items with sizes and link records, which replaces the input
// in the request's output. As in the model deletion, every folder is opened
// relative to its parent's descriptor without following links and on the
// same mount only: a symbolic link found inside is removed as a link, and a
// mount point inside is kept (it keeps its folder alive), never entered.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "engine/utilities/FileUtilities.h"
#include "engine/utilities/FolderPath.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;
class FileLinkTableRecord;
class FileScanRequest;
class FirmLinkedVolumeProtocol;

class FileScanDeletionConcurrentTaskProtocol : public ConcurrentTaskProtocol {
public:
    virtual void childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol* child) = 0;
    virtual DirectoryItem* currDir() const = 0;
    // The folder's whole path, joined now (empty for the origin task).
    virtual std::string path() const = 0;
    // The origin task stands for no folder: its children are the collected
    // folders themselves.
    virtual bool isOrigin() const { return false; }
    // Hands over the link to the task that made this one (LetGoOfParentTasks).
    virtual std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> takeParentTask() { return nullptr; }
    // The open folder this task reads (null for the origin task).
    virtual const DeletionDirectory* directory() const = 0;
    virtual bool hasUnlockedCurrDir() const = 0;
    virtual void setHasUnlockedCurrDir(bool unlocked) = 0;
    virtual bool hasSurvived() const = 0;
    virtual bool hasLinks() const = 0;
    // The folder stays as the scan knew it: the user refused the
    // administrator rights it needed, or another took its place.
    virtual bool adminCanceled() const = 0;
    virtual long double relProgressFactor() const = 0;
    virtual void setRelProgressFactor(long double factor) = 0;
};

class FileScanDeletionConcurrentTask final : public FileScanDeletionConcurrentTaskProtocol,
                                             public std::enable_shared_from_this<FileScanDeletionConcurrentTask> {
public:
    // Every batch is read into a buffer of this size.
    static constexpr size_t kRecommendedAttributeBufferSize = 4096;
    // The attributes of the directory scan task.
    static uint32_t makeAttributeList(bool supportsPhysicalSize);

    // `folder`: the first folder's path, or a name and the parent's link
    // (FolderPath). The folder `currDir` names is opened inside
    // `parentDirectory` when the task runs.
    static std::shared_ptr<FileScanDeletionConcurrentTask> create(
        std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, FolderPathRef folder,
        std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
        DeletionDirectoryRef parentDirectory, int parentDirectoryError, bool isRestricted, FirmLinkNodeRef firmLinks);
    // A first task over a folder that is already open (the privileged
    // helper's own scan deletions): copies the path; survivors come back
    // marked restricted when `isRestricted`.
    static std::shared_ptr<FileScanDeletionConcurrentTask> createWithDirectory(
        std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, const char* path, size_t pathLength,
        Ref<DirectoryItem> currDir, DeletionDirectoryRef directory, DeletionDirectoryRef parentDirectory,
        bool isRestricted, FirmLinkNodeRef firmLinks);
    ~FileScanDeletionConcurrentTask() override;

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;
    void childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol* child) override;
    void completeCurrentTask();
    std::string parentPath() const;

    DirectoryItem* currDir() const override { return currDir_.get(); }
    std::string path() const override { return folder_->path(); }
    std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> takeParentTask() override;
    const DeletionDirectory* directory() const override { return directory_.get(); }
    bool hasUnlockedCurrDir() const override { return hasUnlockedCurrDir_.load(std::memory_order_acquire); }
    void setHasUnlockedCurrDir(bool unlocked) override;
    bool hasSurvived() const override { return hasSurvived_; }
    bool hasLinks() const override { return hasLinks_.load(std::memory_order_acquire); }
    void setHasLinks(bool hasLinks);
    // A folder left alone for another in its place keeps the scan's item.
    bool adminCanceled() const override { return unreachable_ && scannedModel_.get() != nullptr; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }
    // The folder as the scan knew it (the model deletion's survivor): a
    // subfolder found under a name the scan knew, but with another file ID,
    // was moved in after the scan and is left alone, reported. What the scan
    // did not know at all goes, as everything found inside a collected folder.
    // The folder as the scan read it; `holderScanStartTime` is its holder's
    // ScanStartTimeOfTree (ScanStartTimeOfHolder), handed down from task to task.
    void setScannedModel(Ref<DirectoryItem> model, int64_t holderScanStartTime);

    struct Private;

private:
    FileScanDeletionConcurrentTask() = default;
    // What this task's folder must still be to be read and removed.
    ScannedIdentity ownIdentity() const;

    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context_;
    std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask_;
    // The folder's name and its parent's link; its path is joined where
    // one is needed.
    FolderPathRef folder_;
    DeletionDirectoryRef parentDirectory_;
    int parentDirectoryError_ = 0;
    DeletionDirectoryRef directory_;
    uint64_t ownSize_ = 0; // what removing the folder frees, taken before anything inside it went
    std::atomic<bool> hasUnlockedCurrDir_{false};
    Ref<DirectoryItem> currDir_;
    std::mutex survivedMutex_;
    std::atomic<uint64_t> refCount_{0};
    bool isRestricted_ = false;
    FirmLinkNodeRef firmLinks_;
    bool hasSurvived_ = false;
    bool unreachable_ = false; // the folder is not the one collected: left alone
    bool readError_ = false;   // the folder could not be read: kept as the scan knew it
    Ref<DirectoryItem> scannedModel_;
    int64_t scannedStartTime_ = 0;       // ScanStartTimeOfTree of scannedModel_
    int64_t holderScannedStartTime_ = 0; // and of the folder holding it
    std::atomic<bool> hasLinks_{false};
    long double relProgressFactor_ = 0.0L;
};

class FileOriginScanDeletionConcurrentTask final
    : public FileScanDeletionConcurrentTaskProtocol,
      public std::enable_shared_from_this<FileOriginScanDeletionConcurrentTask> {
public:
    static std::shared_ptr<FileOriginScanDeletionConcurrentTask> create(
        std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, std::vector<Ref<Item>> inputItems,
        std::vector<std::shared_ptr<FirmLinkedVolumeProtocol>> firmLinkedVolumes);

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;
    void childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol* child) override;

    DirectoryItem* currDir() const override { return nullptr; }
    std::string path() const override { return {}; }
    bool isOrigin() const override { return true; }
    const DeletionDirectory* directory() const override { return nullptr; }
    bool hasUnlockedCurrDir() const override { return false; }
    void setHasUnlockedCurrDir(bool) override {}
    bool hasSurvived() const override { return false; }
    bool hasLinks() const override { return false; }
    bool adminCanceled() const override { return false; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }

    // One entry per input, in order, once the dispatcher has ended: a fresh
    // item, the unchanged input, or null for a folder removed entirely.
    std::vector<Ref<Item>> outputItems() const;

private:
    FileOriginScanDeletionConcurrentTask() = default;

    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context_;
    std::vector<Ref<Item>> inputItems_;
    std::vector<std::shared_ptr<FirmLinkedVolumeProtocol>> firmLinkedVolumes_;
    mutable std::mutex survivedMutex_;
    std::vector<Ref<Item>> outputItems_;
    long double relProgressFactor_ = 0.0L;
};

} // namespace qv
