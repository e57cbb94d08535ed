/*
 * Scans a folder the user may not read by asking the privileged helper for its contents and
 * merging the answer into the folder's item. The task registers for the helper, starts the
 * request, waits on its own thread for the reply and unregisters. Without a helper it only records
 * the folder as restricted. Both paths end in completeCurrentTask, which settles the folder's size
 * and order before the parent task hears of it.
 */
#include "engine/FileRestrictedScanConcurrentTask.h"

#include "engine/AdminHelperProtocol.h"
#include "engine/DirectoryItem.h"
#include "engine/FileLinkTable.h"
#include "engine/ProgressCounterProtocol.h"
#include "engine/RestrictedTreeReply.h"
#include "engine/ScanRequestProtocol.h"
#include "platform/core/Log.h"

#include <cstdlib>

namespace qv {

std::shared_ptr<FileRestrictedScanConcurrentTask> FileRestrictedScanConcurrentTask::create(
    std::weak_ptr<FileScanConcurrentTaskContext> context, char* path, size_t pathLength,
    Ref<DirectoryItem> currDir, std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask,
    FirmLinkNodeRef firmLinks)
{
    // The constructor gets a copy of the context because the next line moves the original away;
    // the other order would give the base class an empty one.
    std::shared_ptr<FileRestrictedScanConcurrentTask> task(new FileRestrictedScanConcurrentTask(context));
    task->context_ = std::move(context);
    task->path_ = path;
    task->pathLength_ = pathLength;
    task->currDir_ = std::move(currDir);
    task->parentTask_ = std::move(parentTask);
    task->firmLinks_ = std::move(firmLinks);
    return task;
}

FileRestrictedScanConcurrentTask::FileRestrictedScanConcurrentTask(
    std::weak_ptr<FileScanConcurrentTaskContext> context)
    : FileProxyRequest(std::weak_ptr<FileProxyRequestContext>(context.lock()))
{
}

FileRestrictedScanConcurrentTask::~FileRestrictedScanConcurrentTask()
{
    std::free(path_);
}

void FileRestrictedScanConcurrentTask::outputLog() const
{
    QV_LOG("Restricted scanning at path: %s", path_ ? path_ : "");
}

void FileRestrictedScanConcurrentTask::sendStop(AdminHelperProtocol& helper, uint64_t requestID)
{
    helper.stopScanRequest(requestID);
}

std::vector<ConcurrentTaskRef> FileRestrictedScanConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileScanConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};
    uint64_t result = kFileRequestResultNone;
    if (const std::shared_ptr<AdminHelperProtocol> helper = registerWithProxy(nullptr)) {
        result = scanWithHelper(*context, *helper);
    } else {
        // The helper is not available (not an administrator scan, or no
        // helper link): the folder keeps its place, restricted, and its share
        // of the progress is counted so the scan still reaches its end.
        CountRestrictedFolderProgress(context->progressCounter(), path_, relProgressFactor_);
        context->atomicAddRestrictedDirectory(currDir_.get());
    }
    // A failed helper scan stops the whole request, yet the task still completes below so that its
    // parent is not left waiting for it.
    if (result != kFileRequestResultNone)
        context->atomicSetResultAndStop(result);
    completeCurrentTask();
    return {};
}

uint64_t FileRestrictedScanConcurrentTask::scanWithHelper(FileScanConcurrentTaskContext& context,
                                                          AdminHelperProtocol& helper)
{
    // Shared with the callback, which holds the reply, a weak context and its own copy of the path
    // but nothing of the task, so a late answer cannot touch a destroyed task.
    auto reply = std::make_shared<RestrictedTreeReply>();
    ProgressCounterProtocol* progress = context.progressCounter();
    // Without a counter, progress is treated as relative.
    const bool absolute = progress && progress->isAbsolute();
    std::weak_ptr<FileScanConcurrentTaskContext> weakContext = context_;
    std::string basePath(path_, pathLength_);

    helper.startScanRequest(
        requestID(), basePath, firmLinks_, context.maxConcurrentTaskCount(), context.supportsPhysicalSize(),
        absolute, double(relProgressFactor_),
        [reply, weakContext, basePath](AdminData data, uint64_t absProgressCount, uint64_t result) {
            AnswerWithRestrictedTree(*reply, weakContext, basePath, data, absProgressCount, 0, result);
        });

    bool answered = false;
    // Blocks this task thread for the helper; answered tells whether the reply holds a tree that
    // may be used, and the result is returned in either case.
    const uint64_t result = reply->finish(context.waitForAdminHelperCompletion(reply->done), &answered);
    // Comes after the wait, so the request stays registered for as long as the helper may be
    // working on it.
    unregisterWithProxy();

    // The flag is only ever raised here, never cleared; completeCurrentTask relies on it.
    if (answered && MergeRestrictedTree(context, *reply, *currDir_))
        hasLinks_ = true;
    if (answered)
        atomicallyUpdateAbsoluteProgressCount(reply->absProgressCount, relProgressFactor_);
    return result;
}

void FileRestrictedScanConcurrentTask::completeCurrentTask()
{
    const std::shared_ptr<FileScanConcurrentTaskContext> context = context_.lock();
    if (!context)
        return;
    // What the helper read stays marked: the user cannot open or delete it alone.
    currDir_->setRestricted(true, true);
    if (currDir_->isHardlink() != LinkType::None) {
        // A hard-linked folder is handed to the context with its path, and the flag lets the
        // parent see through hasLinks() that links lie below it.
        context->atomicAddHardLinkItem(currDir_.get(), path_, pathLength_, nullptr);
        hasLinks_ = true;
    } else if (!hasLinks_) {
        // Sizes are settled here only for a folder without links; otherwise calculation and
        // sorting are skipped. The size comes first, and the sort covers just this folder's direct
        // children.
        currDir_->calculateSizeInBytes();
        currDir_->sortChildItemsBySizeNonRecursively();
    }
    if (parentTask_) {
        // The parent is told last, when size, order and hasLinks_ are final. Emptying the member
        // first means a second call would not report again.
        const auto parent = std::move(parentTask_);
        parent->childTaskDidComplete(this);
    }
}

} // namespace qv
