/*
 * Closes off a restricted folder within a running deletion, once for the model-based kind and once
 * for the rescanning kind. Each task asks its context for the helper, records whether the user
 * refused, counts its share of the progress and then reports to its parent task. Neither removes
 * anything from disk or returns follow-up tasks. The outcome is read back through the task's
 * getters, so every field has to be set before the parent is called.
 */
#include "engine/FileRestrictedDeletionConcurrentTask.h"

#include "engine/AdminHelperProtocol.h"
#include "engine/DirectoryItem.h"
#include "engine/ProgressCounterProtocol.h"
#include "engine/ScanRequestProtocol.h"
#include "platform/core/Log.h"

#include <cstdlib>

namespace qv {

std::shared_ptr<FileRestrictedModelDeletionConcurrentTask> FileRestrictedModelDeletionConcurrentTask::create(
    std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
    std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
    DeletionDirectoryRef parentDirectory)
{
    auto task = std::shared_ptr<FileRestrictedModelDeletionConcurrentTask>(new FileRestrictedModelDeletionConcurrentTask());
    task->context_ = std::move(context);
    // From here the task owns the buffer, and its destructor frees it; the caller must not free it
    // or keep using it beyond the task's life.
    task->path_ = path;
    task->pathLength_ = pathLength;
    task->parentTask_ = std::move(parentTask);
    task->currDir_ = std::move(currDir);
    task->parentDirectory_ = std::move(parentDirectory);
    return task;
}

FileRestrictedModelDeletionConcurrentTask::~FileRestrictedModelDeletionConcurrentTask()
{
    std::free(path_);
}

void FileRestrictedModelDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Restricted model-deleting at path: %s", path_ ? path_ : "(null)");
}

std::vector<ConcurrentTaskRef> FileRestrictedModelDeletionConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileModelDeletionConcurrentTaskContext> context = context_.lock();
    // The task holds its context weakly; once the request is gone there is nobody to report to,
    // and the parent is not told either.
    if (!context)
        return {};
    // Tells apart the two reasons for a null helper: true means the user refused, and the deletion
    // goes on with other entries; false means no helper could be had.
    bool canceled = false;
    const std::shared_ptr<AdminHelperProtocol> helper = context->acquireAdmin(&canceled);
    adminCanceled_ = canceled;
    // The whole folder stays until the helper deletes restricted folders for
    // a deletion; a helper that could not be had at all stops the deletion.
    hasSurvived_ = true;
    if (!helper && !canceled)
        context->atomicSetResultAndStop(kFileRequestResultHelperUnavailable, false);
    context->appendDebugLog(std::string("restricted folder kept: ") + (path_ ? path_ : ""));
    // The share is counted although the folder stays, since this task is finished with it; the
    // counter itself is optional.
    if (ProgressCounterProtocol* progress = context->progressCounter())
        progress->atomicallyCountFinishedTask(relProgressFactor_);
    context->atomicSaveActivityTime();
    if (parentTask_) {
        // Moving the pointer out drops the task's hold on its parent, while the local copy keeps
        // the parent alive during the call. It also leaves the member empty, so the parent cannot
        // be told twice.
        const auto parent = std::move(parentTask_);
        parent->childTaskDidComplete(this);
    }
    return {};
}

std::shared_ptr<FileRestrictedScanDeletionConcurrentTask> FileRestrictedScanDeletionConcurrentTask::create(
    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
    std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
    DeletionDirectoryRef parentDirectory)
{
    auto task = std::shared_ptr<FileRestrictedScanDeletionConcurrentTask>(new FileRestrictedScanDeletionConcurrentTask());
    task->context_ = std::move(context);
    task->path_ = path;
    task->pathLength_ = pathLength;
    task->parentTask_ = std::move(parentTask);
    task->currDir_ = std::move(currDir);
    task->parentDirectory_ = std::move(parentDirectory);
    return task;
}

FileRestrictedScanDeletionConcurrentTask::~FileRestrictedScanDeletionConcurrentTask()
{
    std::free(path_);
}

void FileRestrictedScanDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Restricted scan-deleting at path: %s", path_ ? path_ : "(null)");
}

std::vector<ConcurrentTaskRef> FileRestrictedScanDeletionConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileScanDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};
    bool canceled = false;
    const std::shared_ptr<AdminHelperProtocol> helper = context->acquireAdmin(&canceled);
    // Stored before the parent is called, as it is what separates a refused folder from one whose
    // helper was unavailable.
    adminCanceled_ = canceled;
    // A refusal does not stop the request; only a missing helper without a refusal does.
    if (!helper && !canceled)
        context->atomicSetResultAndStop(kFileRequestResultHelperUnavailable, false);
    // Done in all three cases, helper present, refused or unavailable: the folder is marked and
    // listed with the context as restricted, matching hasSurvived(), which is always true for this
    // class.
    currDir_->setRestricted(true, true);
    context->atomicAddRestrictedDirectory(currDir_.get());
    context->appendDebugLog(std::string("restricted folder kept: ") + (path_ ? path_ : ""));
    if (ProgressCounterProtocol* progress = context->progressCounter())
        progress->atomicallyCountFinishedTask(relProgressFactor_);
    context->atomicSaveActivityTime();
    if (parentTask_) {
        // Last step, after the marking and the progress, because the parent may look at this task
        // and its folder during the call.
        const auto parent = std::move(parentTask_);
        parent->childTaskDidComplete(this);
    }
    return {};
}

} // namespace qv
