#include "engine/deletion/FileRestrictedDeletionConcurrentTask.h"

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/items/DirectoryItem.h"
#include "engine/deletion/ScannedNamesStream.h"
#include "engine/links/FileLinkTable.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/admin/RestrictedTreeReply.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Why the helper left entries, filed as the deletion files its own.
void ReportHelperFailures(FileModelDeletionConcurrentTaskContext& context, const char* basePath,
                          const std::vector<AdminDeletionFailure>& failures)
{
    for (const AdminDeletionFailure& failure : failures) {
        DeletionFailureKind kind = DeletionFailureKind::Other;
        for (const DeletionFailureKind known : kDeletionFailureKinds)
            if (uint32_t(known) == failure.kind)
                kind = known;
        std::string path(basePath ? basePath : "");
        if (!failure.path.empty())
            path += "/" + failure.path;
        context.atomicAddFailure(kind, path, failure.reason);
    }
}

// A request whose answer never came (the helper went, or it was still at
// work when a stopped deletion stopped waiting): what the helper last
// reported it had removed is counted, and the folder, which stays, is told
// as not known, since more of it may have gone.
void ReportUnansweredRequest(FileModelDeletionConcurrentTaskContext& context, const char* path,
                             const AdminRemovedSoFar& heard)
{
    context.atomicAddDeletedBytes(heard.bytes);
    context.atomicAddFailure(DeletionFailureKind::HelperAnswerLost, path ? path : "",
                             "the privileged helper's answer never came; by its last report it had removed "
                                 + std::to_string(heard.entries) + " entries here, freeing "
                                 + std::to_string(heard.bytes) + " bytes");
}

// Why a restricted folder stays without the helper: the administrator's
// prompt cancelled, or no helper. One kept for a later question (`leftOut`)
// has nothing to report yet.
void ReportKeptRestrictedFolder(FileModelDeletionConcurrentTaskContext& context, const char* path, bool leftOut,
                                bool canceled)
{
    if (!leftOut)
        context.atomicAddFailure(canceled ? DeletionFailureKind::PermissionDenied
                                          : DeletionFailureKind::HelperUnavailable,
                                 path ? path : "",
                                 canceled ? "restricted folder kept, the administrator prompt was cancelled"
                                          : "restricted folder kept, no privileged helper");
}

} // namespace

// ----- Model deletion -----------------------------------------------------------------------------

std::shared_ptr<FileRestrictedModelDeletionConcurrentTask> FileRestrictedModelDeletionConcurrentTask::create(
    std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
    std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir)
{
    return std::shared_ptr<FileRestrictedModelDeletionConcurrentTask>(new FileRestrictedModelDeletionConcurrentTask(
        std::move(context), path, pathLength, std::move(currDir), std::move(parentTask)));
}

void FileRestrictedModelDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Restricted model-deleting at path: %s", path_ ? path_ : "");
}

void FileRestrictedModelDeletionConcurrentTask::childTaskDidComplete(FileModelDeletionConcurrentTaskProtocol*)
{
    QV_ASSERT(false, "Restricted model deletion task cannot have child tasks in current process");
}

void FileRestrictedModelDeletionConcurrentTask::sendStop(AdminHelperProtocol& helper, uint64_t requestID)
{
    helper.stopModelDeletionRequest(requestID);
}

std::vector<ConcurrentTaskRef> FileRestrictedModelDeletionConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileModelDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};
    uint64_t result = kFileRequestResultNone;
    bool canceled = false;
    const bool leftOut = context->atomicKeepForAdminQuestion(path_ ? path_ : "");
    if (const std::shared_ptr<AdminHelperProtocol> helper = leftOut ? nullptr : registerWithProxy(&canceled)) {
        result = deleteWithHelper(*context, *helper);
    } else {
        // Nothing is deleted; a folder kept for a later question and a
        // refused prompt end nothing, a missing helper ends the deletion.
        adminCanceled_ = canceled || leftOut;
        if (!adminCanceled_)
            result = kFileRequestResultHelperUnavailable;
        ReportKeptRestrictedFolder(*context, path_, leftOut, canceled);
        // One kept for a later question counts when that question's pass
        // deletes it.
        ProgressCounterProtocol* progress = leftOut ? nullptr : context->progressCounter();
        if (progress)
            progress->atomicallyCountFinishedTask(relProgressFactor_);
    }
    hasSurvived_ = !currDir_->isDeleted();
    if (result != kFileRequestResultNone)
        context->atomicSetResultAndStop(result, true);
    context->atomicSaveActivityTime();
    tellParent(this);
    return {};
}

uint64_t FileRestrictedModelDeletionConcurrentTask::deleteWithHelper(FileModelDeletionConcurrentTaskContext& context,
                                                                     AdminHelperProtocol&)
{
    auto reply = std::make_shared<RestrictedTreeReply>();
    const bool absolute = usesAbsoluteProgress(context);
    // What the scan knew of each name goes with it: the helper leaves an
    // entry that is not the one the scan read.
    const AdminData names = ScannedNamesForHelper(*currDir_);
    const auto leaveToTheRescan = [&] {
        // More than the helper takes in one request: the rescan deletes the
        // folder as it finds it instead (the folder survives this phase
        // untouched, and no failure is filed for it).
        context.appendDebugLog(std::string("too many names for the helper, left to the rescan: ") + path_);
        unregisterWithProxy();
        return kFileRequestResultNone;
    };
    if (!names)
        return leaveToTheRescan();
    // Nothing goes to the helper once the deletion stopped, however late.
    const bool started = startUnlessStopped([&](AdminHelperProtocol& proxy, uint64_t id) {
        proxy.startModelDeletionRequest(
            id, std::string(path_, pathLength_), names, context.supportsPhysicalSize(), absolute,
            double(relProgressFactor_), context.maxConcurrentTaskCount(),
            [reply](AdminData data, uint64_t absProgressCount, uint64_t deletedBytes, uint64_t result,
                    std::vector<AdminDeletionFailure> failures) {
                const bool hasData = data.has_value();
                reply->answer(absProgressCount, deletedBytes, result, hasData, std::move(data), nullptr, nullptr,
                              nullptr, std::move(failures));
            });
    });

    bool answered = false;
    const uint64_t result = started ? reply->finish(context.waitForAdminHelperCompletion(reply->done), &answered)
                                    : kFileRequestResultNone;
    unregisterWithProxy();
    if (!answered) {
        if (started)
            ReportUnansweredRequest(context, path_, removedSoFar());
        return result;
    }
    if (result == kAdminResultTooLarge)
        return leaveToTheRescan();
    ReportHelperFailures(context, path_, reply->failures);
    if (result == kAdminResultRefused) {
        // Nothing was touched: the folder stays as the scan knew it.
        context.atomicAddFailure(DeletionFailureKind::RefusedByHelper, path_, "the privileged helper refused to delete it");
        return kFileRequestResultNone;
    }

    // The flags were written for the very tree sent, so they land on the
    // items they name; a reply that does not fit changes nothing.
    if (reply->data) {
        std::string error;
        if (!readItemStreamOnlyIsDeletedFlags(*currDir_, reply->data->data(), reply->data->size(), &error))
            QV_LOG_ERROR("Unreadable deletion flags from the helper for %s: %s", path_, error.c_str());
    }
    atomicallyUpdateAbsoluteProgressCount(reply->absProgressCount, relProgressFactor_);
    context.atomicAddDeletedBytes(reply->deletedBytes);
    return result;
}

// ----- Scan deletion ------------------------------------------------------------------------------

std::shared_ptr<FileRestrictedScanDeletionConcurrentTask> FileRestrictedScanDeletionConcurrentTask::create(
    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
    std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
    DeletionDirectoryRef parentDirectory, FirmLinkNodeRef firmLinks)
{
    std::shared_ptr<FileRestrictedScanDeletionConcurrentTask> task(new FileRestrictedScanDeletionConcurrentTask(
        std::move(context), path, pathLength, std::move(currDir), std::move(parentTask)));
    task->parentDirectory_ = std::move(parentDirectory);
    task->firmLinks_ = std::move(firmLinks);
    return task;
}

void FileRestrictedScanDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Restricted scan-deleting at path: %s", path_ ? path_ : "");
}

void FileRestrictedScanDeletionConcurrentTask::childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol*)
{
    QV_ASSERT(false, "Restricted scan deletion task cannot have child tasks in current process");
}

void FileRestrictedScanDeletionConcurrentTask::sendStop(AdminHelperProtocol& helper, uint64_t requestID)
{
    helper.stopScanDeletionRequest(requestID);
}

bool FileRestrictedScanDeletionConcurrentTask::folderStillExists() const
{
    struct stat status;
    const std::string name = currDir_->name();
    const int found = parentDirectory_ ? ::fstatat(parentDirectory_->fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW)
                                       : ::lstat(path_, &status);
    // Only a folder known to be gone is reported gone.
    return found == 0 || errno != ENOENT;
}

std::vector<ConcurrentTaskRef> FileRestrictedScanDeletionConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileScanDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};
    uint64_t result = kFileRequestResultNone;
    bool handledByAnotherLink = false;
    if (currDir_->isHardlink() != LinkType::None) {
        bool existed = false;
        hardLinksTableRecord_ = context->atomicGetOrCreateHardLinkRecordForKey(currDir_->hardlinkKey(), &existed);
        if (existed) {
            // Another link of this folder is handled in this deletion: nothing
            // is sent for this one, and it stays in the tree as long as the
            // folder is still there.
            handledByAnotherLink = true;
            hasSurvived_ = folderStillExists();
        }
    }
    if (!handledByAnotherLink) {
        bool canceled = false;
        const bool leftOut = context->atomicKeepForAdminQuestion(path_ ? path_ : "");
        if (const std::shared_ptr<AdminHelperProtocol> helper = leftOut ? nullptr : registerWithProxy(&canceled)) {
            result = deleteWithHelper(*context, *helper);
        } else {
            keepsScannedModel_ = canceled || leftOut;
            if (!keepsScannedModel_)
                result = kFileRequestResultHelperUnavailable;
            CountRestrictedFolderProgress(context->progressCounter(), path_, relProgressFactor_);
            keepAsTheUserReadsIt();
            if (!keptReadable_)
                context->atomicAddRestrictedDirectory(currDir_.get());
            ReportKeptRestrictedFolder(*context, path_, leftOut, canceled);
            hasSurvived_ = true;
        }
    }
    if (result != kFileRequestResultNone)
        context->atomicSetResultAndStop(result, false);
    completeCurrentTask();
    return {};
}

uint64_t FileRestrictedScanDeletionConcurrentTask::sendScanDeletion(FileScanDeletionConcurrentTaskContext& context,
                                                                    const std::shared_ptr<RestrictedTreeReply>& reply,
                                                                    const AdminData& names, bool* outAnswered)
{
    const bool absolute = usesAbsoluteProgress(context);
    std::weak_ptr<FileScanDeletionConcurrentTaskContext> weakContext = context_;
    std::string basePath(path_, pathLength_);
    const bool started = startUnlessStopped([&](AdminHelperProtocol& proxy, uint64_t id) {
        proxy.startScanDeletionRequest(
            id, basePath, firmLinks_, names, context.supportsPhysicalSize(), absolute, double(relProgressFactor_),
            context.maxConcurrentTaskCount(),
            [reply, weakContext, basePath](AdminData data, uint64_t absProgressCount, uint64_t deletedBytes,
                                           uint64_t result, std::vector<AdminDeletionFailure> failures) {
                AnswerWithRestrictedTree(*reply, weakContext, basePath, data, absProgressCount, deletedBytes,
                                         result, std::move(failures));
            });
    });
    *outAnswered = false;
    sent_ = sent_ || started;
    return started ? reply->finish(context.waitForAdminHelperCompletion(reply->done), outAnswered)
                   : kFileRequestResultNone;
}

uint64_t FileRestrictedScanDeletionConcurrentTask::deleteWithHelper(FileScanDeletionConcurrentTaskContext& context,
                                                                    AdminHelperProtocol&)
{
    auto reply = std::make_shared<RestrictedTreeReply>();
    AdminData names;
    if (scannedModel_) {
        names = ScannedNamesForHelper(*RemainingScannedNames(*scannedModel_));
        if (!names) {
            // More than the helper takes in one request: it reads the folder
            // as it finds it.
            context.appendDebugLog(std::string("too many names for the helper's rescan: ") + path_);
        }
    }
    bool answered = false;
    uint64_t result = sendScanDeletion(context, reply, names, &answered);
    if (answered && result == kAdminResultTooLarge && names) {
        // The helper holds names to the same bounds, so this takes a helper
        // that counts otherwise: it is asked again, without them.
        context.appendDebugLog(std::string("names too many for the helper, sent again without them: ") + path_);
        names.reset();
        reply = std::make_shared<RestrictedTreeReply>();
        result = sendScanDeletion(context, reply, names, &answered);
    }
    unregisterWithProxy();
    if (answered)
        ReportHelperFailures(context, path_, reply->failures);
    else if (sent_)
        ReportUnansweredRequest(context, path_, removedSoFar());
    if (answered && result == kAdminResultRefused) {
        // Nothing was touched: the folder stays, and where the scan's model
        // of it is at hand (a collected folder), with that model and its size.
        context.atomicAddFailure(DeletionFailureKind::RefusedByHelper, path_, "the privileged helper refused to delete it");
        context.atomicAddRestrictedDirectory(currDir_.get());
        keepsScannedModel_ = true;
        hasSurvived_ = true;
        return kFileRequestResultNone;
    }
    // A folder is gone only when the helper said so; without an answer, or
    // with survivors it sent that could not be read, it stays as it was.
    hasSurvived_ = !answered || reply->hadData;
    if (answered && MergeRestrictedTree(context, *reply, *currDir_))
        hasLinks_ = true;
    if (answered) {
        atomicallyUpdateAbsoluteProgressCount(reply->absProgressCount, relProgressFactor_);
        context.atomicAddDeletedBytes(reply->deletedBytes);
    }
    return result;
}

void FileRestrictedScanDeletionConcurrentTask::keepAsTheUserReadsIt()
{
    // Only a folder the user may list and enter, whose scan read it as the
    // user (not marked restricted): anything else stays restricted. A
    // collected folder comes back as the scan's own item instead.
    const bool insideCollection = parentTask_ && !parentTask_->isOrigin();
    if (!insideCollection || !scannedModel_ || scannedModel_->isRestricted() || !path_
        || ::access(path_, R_OK | X_OK) != 0)
        return;
    keptReadable_ = true;
    currDir_->addChildItemsCapacity(currDir_->childCount() + scannedModel_->childCount());
    for (const Ref<Item>& child : scannedModel_->childItems())
        if (child && !child->isDeleted())
            currDir_->addObjectToChildItems(child);
}

void FileRestrictedScanDeletionConcurrentTask::completeCurrentTask()
{
    const std::shared_ptr<FileScanDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return;
    if (hasSurvived_ && keptReadable_) {
        currDir_->calculateSizeInBytes();
        currDir_->sortChildItemsBySizeNonRecursively();
        currDir_->shrinkChildItems();
    } else if (hasSurvived_) {
        settleRestrictedFolder(*context, hardLinksTableRecord_, hasLinks_);
    }
    tellParent(this);
}

} // namespace qv
