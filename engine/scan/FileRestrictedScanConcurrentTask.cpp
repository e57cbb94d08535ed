#include "engine/scan/FileRestrictedScanConcurrentTask.h"

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/items/DirectoryItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/admin/RestrictedTreeReply.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "engine/streams/ItemSerialization.h"
#include "platform/core/Log.h"
#include "platform/fs/FileAttributes.h"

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
    // The folder's change time as it is before anyone reads it: an unread
    // folder keeps it, so that the next scan can tell whether it changed.
    fs::FileStat status;
    if (fs::statPath(path_, &status) != 0)
        status = {};
    const UnreadReason known = status.fileID != 0 ? context->knownUnreadReason(status.fileID, status.changeTime)
                                                  : UnreadReason::None;
    if (PassedAnAdminScanBound(known)) {
        // Answered too large or too deep before and unchanged since: the
        // helper would read as many entries again for the same answer.
        QV_LOG("Not asking the privileged helper again for %s: past a bound of one scan, unchanged since", path_);
        leaveUnread(*context, known, status.changeTime);
    } else if (const std::shared_ptr<AdminHelperProtocol> helper = registerWithProxy(nullptr)) {
        result = scanWithHelper(*context, *helper, status.changeTime);
    } else {
        // The helper is not available (not an administrator scan, or no
        // helper link): the folder keeps its place, restricted, and its share
        // of the progress is counted so the scan still reaches its end. What
        // an earlier scan knew of why it was not read still holds.
        leaveUnread(*context, known != UnreadReason::None ? known : UnreadReason::NotPermitted, status.changeTime);
    }
    if (result != kFileRequestResultNone)
        context->atomicSetResultAndStop(result);
    completeCurrentTask();
    return {};
}

void FileRestrictedScanConcurrentTask::leaveUnread(FileScanConcurrentTaskContext& context, UnreadReason reason,
                                                   int64_t changeTime, std::optional<uint64_t> helperCount)
{
    currDir_->setUnread(reason, changeTime);
    if (helperCount)
        atomicallyUpdateAbsoluteProgressCount(*helperCount, relProgressFactor_);
    else
        CountRestrictedFolderProgress(context.progressCounter(), path_, relProgressFactor_);
    context.atomicAddRestrictedDirectory(currDir_.get());
}

uint64_t FileRestrictedScanConcurrentTask::scanWithHelper(FileScanConcurrentTaskContext& context,
                                                          AdminHelperProtocol&, int64_t changeTime)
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
        // The helper did not read it (it could not open it either, or the
        // path was not one it reads): the folder stays restricted, as
        // without a helper, rather than an empty folder read as root, and
        // says that the administrator's scan could not read it.
        QV_LOG("The privileged helper refused to scan %s", path_);
        leaveUnread(context, UnreadReason::UnreadableByAdminScan, changeTime);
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
        leaveUnread(context,
                    result == kAdminResultTooLarge ? UnreadReason::TooLargeForAdminScan
                                                   : UnreadReason::TooDeepForAdminScan,
                    changeTime, reply->absProgressCount);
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
