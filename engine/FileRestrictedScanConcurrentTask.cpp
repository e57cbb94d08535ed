#include "engine/FileRestrictedScanConcurrentTask.h"

#include "engine/DirectoryItem.h"
#include "engine/ProgressCounterProtocol.h"
#include "platform/core/Log.h"

#include <cstdlib>

namespace qv {

std::shared_ptr<FileRestrictedScanConcurrentTask> FileRestrictedScanConcurrentTask::create(
    std::weak_ptr<FileScanConcurrentTaskContext> context, char* path, size_t pathLength,
    Ref<DirectoryItem> currDir, std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask,
    FirmLinkNodeRef firmLinks)
{
    std::shared_ptr<FileRestrictedScanConcurrentTask> task(new FileRestrictedScanConcurrentTask());
    task->context_ = std::move(context);
    task->path_ = path;
    task->pathLength_ = pathLength;
    task->currDir_ = std::move(currDir);
    task->parentTask_ = std::move(parentTask);
    task->firmLinks_ = std::move(firmLinks);
    return task;
}

FileRestrictedScanConcurrentTask::~FileRestrictedScanConcurrentTask()
{
    std::free(path_);
}

void FileRestrictedScanConcurrentTask::outputLog() const
{
    QV_LOG("Restricted scanning at path: %s", path_ ? path_ : "");
}

std::vector<ConcurrentTaskRef> FileRestrictedScanConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileScanConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};
    // The helper is not available (not an administrator scan, or no helper
    // link): the folder keeps its place, restricted, and its share of the
    // progress is counted so the scan still reaches its end.
    if (ProgressCounterProtocol* progress = context->progressCounter()) {
        if (progress->isAbsolute())
            progress->atomicallyUpdateAbsoluteProgressWithIncrement(DirectoryEntryCount(path_));
        else
            progress->atomicallyUpdateRelativeProgressWithIncrement(relProgressFactor_);
    }
    context->atomicAddRestrictedDirectory(currDir_.get());
    completeCurrentTask();
    return {};
}

void FileRestrictedScanConcurrentTask::completeCurrentTask()
{
    const std::shared_ptr<FileScanConcurrentTaskContext> context = context_.lock();
    if (!context)
        return;
    currDir_->setRestricted(true, true);
    if (currDir_->isHardlink() != LinkType::None) {
        context->atomicAddHardLinkItem(currDir_.get(), path_, pathLength_, nullptr);
        hasLinks_ = true;
    } else if (!hasLinks_) {
        currDir_->calculateSizeInBytes();
        currDir_->sortChildItemsBySizeNonRecursively();
    }
    if (parentTask_) {
        const auto parent = std::move(parentTask_);
        parent->childTaskDidComplete(this);
    }
}

} // namespace qv
