#include "engine/FileRestrictedScanConcurrentTask.h"

#include "engine/AdminHelperProtocol.h"
#include "engine/DirectoryItem.h"
#include "engine/FileLinkTable.h"
#include "engine/ItemSerialization.h"
#include "engine/MemoryByteReader.h"
#include "engine/ProgressCounterProtocol.h"
#include "engine/ScanRequestProtocol.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Semaphore.h"

#include <cstdlib>
#include <mutex>

namespace qv {

namespace {

// What the helper's reply hands over to the waiting task. The reply runs on
// the connection's thread and may come after the task stopped waiting: it
// fills this only while the task still wants it.
struct RestrictedScanReply {
    std::mutex mutex;
    dispatch::Semaphore done{0};
    bool abandoned = false;
    bool answered = false;
    uint64_t absProgressCount = 0;
    uint64_t result = 0;
    Ref<Item> tree;
    std::unique_ptr<FileHardLinkTable> hardLinks;
    std::unique_ptr<FileCloneTable> clones;
};

} // namespace

std::shared_ptr<FileRestrictedScanConcurrentTask> FileRestrictedScanConcurrentTask::create(
    std::weak_ptr<FileScanConcurrentTaskContext> context, char* path, size_t pathLength,
    Ref<DirectoryItem> currDir, std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask,
    FirmLinkNodeRef firmLinks)
{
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
        if (ProgressCounterProtocol* progress = context->progressCounter()) {
            if (progress->isAbsolute())
                progress->atomicallyUpdateAbsoluteProgressWithIncrement(DirectoryEntryCount(path_));
            else
                progress->atomicallyUpdateRelativeProgressWithIncrement(relProgressFactor_);
        }
        context->atomicAddRestrictedDirectory(currDir_.get());
    }
    if (result != kFileRequestResultNone)
        context->atomicSetResultAndStop(result);
    completeCurrentTask();
    return {};
}

uint64_t FileRestrictedScanConcurrentTask::scanWithHelper(FileScanConcurrentTaskContext& context,
                                                          AdminHelperProtocol& helper)
{
    auto reply = std::make_shared<RestrictedScanReply>();
    ProgressCounterProtocol* progress = context.progressCounter();
    const bool absolute = progress && progress->isAbsolute();
    std::weak_ptr<FileScanConcurrentTaskContext> weakContext = context_;
    std::string basePath(path_, pathLength_);

    helper.startScanRequest(
        requestID(), basePath, firmLinks_, context.maxConcurrentTaskCount(), context.supportsPhysicalSize(),
        absolute, double(relProgressFactor_),
        [reply, weakContext, basePath](AdminData data, uint64_t absProgressCount, uint64_t result) {
            {
                std::lock_guard lock(reply->mutex);
                if (reply->abandoned)
                    return;
            }
            Ref<Item> tree;
            auto hardLinks = std::make_unique<FileHardLinkTable>();
            auto clones = std::make_unique<FileCloneTable>();
            const auto context = weakContext.lock();
            if (data && context) {
                context->atomicSaveActivityTime();
                context->atomicLockBusyProcessing();
                std::vector<Ref<DirectoryItem>> restricted;
                ItemStreamFullOptions options;
                options.basePath = basePath;
                options.hardLinks = hardLinks.get();
                options.clones = clones.get();
                options.calculateIfNoLinks = true;
                options.outRestricted = &restricted;
                MemoryByteReader reader(data->data(), data->size());
                std::string error;
                tree = deserializeFull(reader, options, &error);
                if (tree && (!reader.isAtEnd() || !tree->isDirectory())) {
                    error = "the stream does not end with its tree";
                    tree = nullptr;
                }
                if (tree) {
                    for (const Ref<DirectoryItem>& directory : restricted)
                        context->atomicAddRestrictedDirectory(directory.get());
                } else {
                    QV_LOG_ERROR("Unreadable tree from the helper for %s: %s", basePath.c_str(), error.c_str());
                }
                context->atomicUnlockBusyProcessing();
                context->atomicSaveActivityTime();
            }
            {
                std::lock_guard lock(reply->mutex);
                if (reply->abandoned)
                    return;
                reply->answered = true;
                reply->absProgressCount = absProgressCount;
                reply->result = result;
                if (tree) {
                    reply->tree = std::move(tree);
                    reply->hardLinks = std::move(hardLinks);
                    reply->clones = std::move(clones);
                }
            }
            reply->done.signal();
        });

    const uint64_t waited = context.waitForAdminHelperCompletion(reply->done);
    uint64_t result = waited;
    Ref<Item> tree;
    std::unique_ptr<FileHardLinkTable> hardLinks;
    std::unique_ptr<FileCloneTable> clones;
    uint64_t absProgressCount = 0;
    bool answered = false;
    {
        std::lock_guard lock(reply->mutex);
        reply->abandoned = true;
        answered = reply->answered;
        if (answered) {
            if (reply->result != kFileRequestResultNone)
                result = reply->result;
            absProgressCount = reply->absProgressCount;
            tree = std::move(reply->tree);
            hardLinks = std::move(reply->hardLinks);
            clones = std::move(reply->clones);
        }
    }
    unregisterWithProxy();

    if (tree) {
        ItemArray children = tree->releaseChildItems();
        currDir_->replaceChildItems(std::move(children));
        if (tree->isHardlink() != LinkType::None)
            currDir_->setHardlink(tree->isHardlink(), tree->devID(), tree->linkID());
        else if (currDir_->isHardlink() != LinkType::None)
            currDir_->setHardlink(LinkType::None, 0, 0);
        const bool linked = !hardLinks->isEmpty() || !clones->isEmpty();
        context.atomicMergeHardLinks(*hardLinks);
        context.atomicMergeClones(*clones);
        if (linked)
            hasLinks_ = true;
    }
    if (answered)
        atomicallyUpdateAbsoluteProgressCount(absProgressCount, relProgressFactor_);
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
