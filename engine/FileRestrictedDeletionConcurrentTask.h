#pragma once
// A folder of a deletion that the user may not read or write: it is handed
// whole to the privileged helper, which deletes it as root. These tasks are
// the deletion's side of that hand-over: they acquire the helper through the
// request and, until the helper link runs restricted deletions, answer as a
// deletion without a helper does: the folder survives, and a helper that is
// unavailable (rather than refused by the user) ends the deletion with
// result 4.

#include <cstddef>
#include <memory>

#include "engine/DeletionDirectory.h"
#include "engine/FileModelDeletionConcurrentTask.h"
#include "engine/FileScanDeletionConcurrentTask.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;

class FileRestrictedModelDeletionConcurrentTask final : public FileModelDeletionConcurrentTaskProtocol {
public:
    // Takes ownership of the malloc'd `path`.
    static std::shared_ptr<FileRestrictedModelDeletionConcurrentTask> create(
        std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
        std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
        DeletionDirectoryRef parentDirectory);
    ~FileRestrictedModelDeletionConcurrentTask() override;

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;
    void childTaskDidComplete(FileModelDeletionConcurrentTaskProtocol*) override {}
    bool hasSurvived() const override { return hasSurvived_; }
    DirectoryItem* currDir() const override { return currDir_.get(); }
    const DeletionDirectory* directory() const override { return nullptr; }
    int directoryError() const override { return EACCES; }
    const char* path() const override { return path_; }
    bool hasUnlockedCurrDir() const override { return false; }
    void setHasUnlockedCurrDir(bool) override {}
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }
    // The user refused the administrator rights for this folder.
    bool adminCanceled() const { return adminCanceled_; }

private:
    FileRestrictedModelDeletionConcurrentTask() = default;

    std::weak_ptr<FileModelDeletionConcurrentTaskContext> context_;
    char* path_ = nullptr;
    size_t pathLength_ = 0;
    std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask_;
    Ref<DirectoryItem> currDir_;
    DeletionDirectoryRef parentDirectory_;
    bool hasSurvived_ = false;
    bool adminCanceled_ = false;
    long double relProgressFactor_ = 0.0L;
};

// The same hand-over for a folder met by the rescan-deletion. A folder whose
// administrator rights the user refused reappears in the output as the
// unchanged input item.
class FileRestrictedScanDeletionConcurrentTask final : public FileScanDeletionConcurrentTaskProtocol {
public:
    // Takes ownership of the malloc'd `path`.
    static std::shared_ptr<FileRestrictedScanDeletionConcurrentTask> create(
        std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
        std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
        DeletionDirectoryRef parentDirectory);
    ~FileRestrictedScanDeletionConcurrentTask() override;

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;
    void childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol*) override {}
    DirectoryItem* currDir() const override { return currDir_.get(); }
    const char* path() const override { return path_; }
    size_t pathLength() const override { return pathLength_; }
    const DeletionDirectory* directory() const override { return nullptr; }
    bool hasUnlockedCurrDir() const override { return false; }
    void setHasUnlockedCurrDir(bool) override {}
    bool hasSurvived() const override { return true; }
    bool hasLinks() const override { return false; }
    bool adminCanceled() const override { return adminCanceled_; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }

private:
    FileRestrictedScanDeletionConcurrentTask() = default;

    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context_;
    char* path_ = nullptr;
    size_t pathLength_ = 0;
    std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask_;
    Ref<DirectoryItem> currDir_;
    DeletionDirectoryRef parentDirectory_;
    bool adminCanceled_ = false;
    long double relProgressFactor_ = 0.0L;
};

} // namespace qv
