#pragma once
// A folder the user cannot read, handed over by its directory scan task. With
// the privileged helper the folder is read as root and merged into the tree;
// without it the folder stays in the tree, empty and marked restricted, and is
// reported to the request as a restricted folder. Its progress share is
// counted either way, and the folder keeps its restricted mark either way.
//
// While the helper works the task blocks its branch, filed with the request
// (a proxy request) so the request can poll the helper's progress for it and
// stop it.

#include <cstddef>
#include <memory>
#include <optional>

#include "engine/admin/FileRestrictedConcurrentTask.h"
#include "engine/scan/FileScanConcurrentTaskContext.h"
#include "engine/utilities/FileUtilities.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;

class FileRestrictedScanConcurrentTask final
    : public FileScanConcurrentTaskProtocol,
      public FileRestrictedConcurrentTask<FileScanConcurrentTaskContext, FileScanConcurrentTaskProtocol> {
public:
    // Takes ownership of the malloc'd `path`. `parentTask` is the task of the
    // folder's parent (not the task that handed the folder over).
    static std::shared_ptr<FileRestrictedScanConcurrentTask> create(
        std::weak_ptr<FileScanConcurrentTaskContext> context, char* path, size_t pathLength,
        Ref<DirectoryItem> currDir, std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask,
        FirmLinkNodeRef firmLinks);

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

protected:
    void sendStop(AdminHelperProtocol& helper, uint64_t requestID) override;

private:
    using FileRestrictedConcurrentTask::FileRestrictedConcurrentTask;
    // Asks the helper to read the folder and merges what it sent; the result
    // code. `changeTime`: the folder's, read before asking.
    uint64_t scanWithHelper(FileScanConcurrentTaskContext& context, AdminHelperProtocol& helper,
                            int64_t changeTime);
    // The folder stays restricted and empty, marked with why and its change
    // time, counted done (with the helper's count when it gave one) and
    // reported as a folder not read.
    void leaveUnread(FileScanConcurrentTaskContext& context, UnreadReason reason, int64_t changeTime,
                     std::optional<uint64_t> helperCount = std::nullopt);

    bool hasLinks_ = false;
    FirmLinkNodeRef firmLinks_;
};

} // namespace qv
