#pragma once
// Deletes a part of the item tree that the scan already knows, without
// reading any folder: the files of a folder are removed in the order of its
// children, each subfolder becomes a child task, and a folder is removed once
// the last of its child tasks has ended (post-order). The request starts one
// top task over all collected items.
//
// Every removal is relative to an open folder (DeletionDirectory): a task
// opens its folder from its parent's descriptor without following links and
// on the same mount only. A folder that cannot be opened so deletes nothing
// below it and survives, and so does every folder above it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/deletion/DeletionDirectory.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "engine/items/ItemTypes.h"
#include "engine/utilities/FolderPath.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;

class FileModelDeletionConcurrentTaskProtocol : public ConcurrentTaskProtocol {
public:
    virtual void childTaskDidComplete(FileModelDeletionConcurrentTaskProtocol* child) = 0;
    virtual bool hasSurvived() const = 0;
    virtual DirectoryItem* currDir() const = 0;
    // This task's folder: the folder its child tasks open themselves in.
    virtual const DeletionDirectory* directory() const = 0;
    virtual int directoryError() const = 0;
    // The folder's place (FolderPath), for a task of a folder inside the
    // collection; null for the top task and those of no folder.
    virtual const FolderPath* folder() const { return nullptr; }
    // Hands over the link to the task that made this one (LetGoOfParentTasks).
    virtual std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> takeParentTask() { return nullptr; }
    virtual bool hasUnlockedCurrDir() const = 0;
    virtual void setHasUnlockedCurrDir(bool unlocked) = 0;
    virtual long double relProgressFactor() const = 0;
    virtual void setRelProgressFactor(long double factor) = 0;
};

class FileModelDeletionConcurrentTask final : public FileModelDeletionConcurrentTaskProtocol,
                                              public std::enable_shared_from_this<FileModelDeletionConcurrentTask> {
public:
    // The top task over the collected items (`path` null), or over given
    // items of the folder at `path` (copied).
    static std::shared_ptr<FileModelDeletionConcurrentTask> create(
        std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, const char* path, size_t pathLength,
        ItemArray currItems);
    // A first task over an open folder: the privileged helper deletes a
    // folder it opened with its own safe walk. `parentDirectory` holds it (for
    // its final removal; null keeps the folder itself).
    static std::shared_ptr<FileModelDeletionConcurrentTask> createWithDirectory(
        std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, const char* path, size_t pathLength,
        Ref<DirectoryItem> currDir, DeletionDirectoryRef directory, DeletionDirectoryRef parentDirectory);
    // A child task: `folder` is the folder's place (null for one of no
    // folder). The folder is opened when the task runs, inside the parent
    // task's folder (or inside `parentDirectory` for a collected folder).
    static std::shared_ptr<FileModelDeletionConcurrentTask> createChild(
        std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, FolderPathRef folder,
        std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
        DeletionDirectoryRef parentDirectory, int parentDirectoryError, int64_t holderScanStartTime);

    ~FileModelDeletionConcurrentTask() override;

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;

    void childTaskDidComplete(FileModelDeletionConcurrentTaskProtocol* child) override;
    void completeCurrentTask();
    // The folder that holds this task's folder, as a path.
    std::string parentPath() const;

    bool hasSurvived() const override { return hasSurvived_.load(std::memory_order_acquire); }
    void setHasSurvived(bool survived);
    DirectoryItem* currDir() const override { return currDir_.get(); }
    const DeletionDirectory* directory() const override { return directory_.get(); }
    int directoryError() const override { return directoryError_; }
    const FolderPath* folder() const override { return folder_.get(); }
    // The folder's whole path, joined now; empty for the top task.
    std::string path() const;
    std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> takeParentTask() override;
    const ItemArray& currItems() const { return currItems_; }
    uint64_t processedItemsCount() const { return processedItemsCount_; }
    bool hasUnlockedCurrDir() const override { return hasUnlockedCurrDir_.load(std::memory_order_acquire); }
    void setHasUnlockedCurrDir(bool unlocked) override;
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }

    struct Private;

private:
    FileModelDeletionConcurrentTask() = default;
    // Opens this task's own folder inside its parent's; 0 or the errno.
    int openDirectory();
    // ScanStartTimeOfTree of the folder holding `item`: this task's folder's,
    // or, for an item collected from anywhere, climbed to once.
    int64_t holderScanStartTime(const Item& item) const;

    std::weak_ptr<FileModelDeletionConcurrentTaskContext> context_;
    // The folder's name and its parent's link (null for the top task); its
    // path is joined where one is needed.
    FolderPathRef folder_;
    Ref<DirectoryItem> currDir_;
    ItemArray currItems_;
    std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask_;
    // The folder holding currDir_ and this task's own folder, once opened.
    DeletionDirectoryRef parentDirectory_;
    int parentDirectoryError_ = 0;
    DeletionDirectoryRef directory_;
    int directoryError_ = 0;
    // When the scans that read currDir_ and the folder holding it started
    // (ScanStartTimeOfTree), handed down from task to task.
    int64_t scanStartTime_ = 0;
    int64_t holderScanStartTime_ = 0;
    uint64_t ownSize_ = 0; // what removing the folder frees, taken before anything inside it went
    std::atomic<uint64_t> refCount_{0};
    std::atomic<bool> hasSurvived_{false};
    std::atomic<bool> hasUnlockedCurrDir_{false};
    uint64_t processedItemsCount_ = 0;
    long double relProgressFactor_ = 0.0L;
};

} // namespace qv
