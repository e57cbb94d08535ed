#pragma once
// A folder the user cannot read, handed over by its directory scan task. With
// the privileged helper the folder is read as root and merged into the tree;
// without it the folder stays in the tree, empty and marked restricted, and is
// reported to the request as a restricted folder. Its progress share is
// counted either way.

#include <cstddef>
#include <memory>

#include "engine/FileScanConcurrentTaskContext.h"
#include "engine/FileUtilities.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;

class FileRestrictedScanConcurrentTask final : public FileScanConcurrentTaskProtocol {
public:
    // Takes ownership of the malloc'd `path`. `parentTask` is the task of the
    // folder's parent (not the task that handed the folder over).
    static std::shared_ptr<FileRestrictedScanConcurrentTask> create(
        std::weak_ptr<FileScanConcurrentTaskContext> context, char* path, size_t pathLength,
        Ref<DirectoryItem> currDir, std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask,
        FirmLinkNodeRef firmLinks);
    ~FileRestrictedScanConcurrentTask() override;

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;

    // Never has children in this process.
    void childTaskDidComplete(FileScanConcurrentTaskProtocol*) override {}
    void completeCurrentTask() override;
    bool notFound() const override { return false; }
    bool hasLinks() const override { return hasLinks_; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }

    DirectoryItem* currDir() const { return currDir_.get(); }
    const char* path() const { return path_; }

private:
    FileRestrictedScanConcurrentTask() = default;

    std::weak_ptr<FileScanConcurrentTaskContext> context_;
    char* path_ = nullptr;
    size_t pathLength_ = 0;
    Ref<DirectoryItem> currDir_;
    std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask_;
    bool hasLinks_ = false;
    FirmLinkNodeRef firmLinks_;
    long double relProgressFactor_ = 0.0L;
};

} // namespace qv
