#include "engine/scan/FileRestrictedScanConcurrentTask.h"

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/items/DirectoryItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/admin/RestrictedTreeReply.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "engine/streams/ItemSerialization.h"
#include "platform/core/Log.h"

namespace qv {

std::shared_ptr<FileRestrictedScanConcurrentTask> FileRestrictedScanConcurrentTask::create(
    std::weak_ptr<FileScanConcurrentTaskContext> context, char* path, size_t pathLength,
    Ref<DirectoryItem> currDir, std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask,
    FirmLinkNodeRef firmLinks)
{
    std::shared_ptr<FileRestrictedScanConcurrentTask> task(new FileRestrictedScanConcurrentTask(
        std::move(context), path, pathLength, std::move(currDir), std::move(parentTask)));
    task->firmLinks_ = std::move(firmLinks);
    return task;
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
    if (result != kFileRequestResultNone)
        context->atomicSetResultAndStop(result);
    completeCurrentTask();
    return {};
}

uint64_t FileRestrictedScanConcurrentTask::scanWithHelper(FileScanConcurrentTaskContext& context,
                                                          AdminHelperProtocol&)
{
    auto reply = std::make_shared<RestrictedTreeReply>();
    const bool absolute = usesAbsoluteProgress(context);
    std::weak_ptr<FileScanConcurrentTaskContext> weakContext = context_;
    std::string basePath(path_, pathLength_);

    const bool started = startUnlessStopped([&](AdminHelperProtocol& proxy, uint64_t id) {
        proxy.startScanRequest(
            id, basePath, firmLinks_, context.maxConcurrentTaskCount(), context.supportsPhysicalSize(), absolute,
            double(relProgressFactor_),
            [reply, weakContext, basePath](AdminData data, uint64_t absProgressCount, uint64_t result) {
                AnswerWithRestrictedTree(*reply, weakContext, basePath, data, absProgressCount, 0, result);
            });
    });

    bool answered = false;
    const uint64_t result = started ? reply->finish(context.waitForAdminHelperCompletion(reply->done), &answered)
                                    : kFileRequestResultNone;
    unregisterWithProxy();

    if (answered && result == kAdminResultRefused) {
        // The helper did not read it: the folder stays restricted, as
        // without a helper, rather than an empty folder read as root.
        QV_LOG("The privileged helper refused to scan %s", path_);
        CountRestrictedFolderProgress(context.progressCounter(), path_, relProgressFactor_);
        context.atomicAddRestrictedDirectory(currDir_.get());
        return kFileRequestResultNone;
    }
    if (answered && (result == kAdminResultTooLarge || result == kAdminResultTooDeep)) {
        // More than one helper scan builds, or nested deeper than its stream
        // carries: the folder stays restricted and says why; what the helper
        // counted on its way is its progress, and the rest of the scan goes on.
        if (result == kAdminResultTooLarge)
            QV_LOG("The privileged helper did not read %s: it holds more than %llu entries, more than one scan reads",
                   path_, static_cast<unsigned long long>(kAdminMaxScannedItems));
        else
            QV_LOG("The privileged helper did not read %s: its folders nest more than %zu levels deep, deeper than "
                   "one scan sends",
                   path_, kMaxNestingDepth);
        currDir_->setTooLargeForAdminScan(result == kAdminResultTooLarge ? AdminScanBound::Entries
                                                                         : AdminScanBound::Depth);
        atomicallyUpdateAbsoluteProgressCount(reply->absProgressCount, relProgressFactor_);
        context.atomicAddRestrictedDirectory(currDir_.get());
        return kFileRequestResultNone;
    }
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
    settleRestrictedFolder(*context, nullptr, hasLinks_);
    tellParent(this);
}

} // namespace qv
