#include "helper/AdminRequests.h"

#include "engine/AbsoluteProgressCounter.h"
#include "engine/ConcurrentTaskDispatcher.h"
#include "engine/DirectoryItem.h"
#include "engine/FileLinkTable.h"
#include "engine/FileScanConcurrentTask.h"
#include "engine/ItemSerialization.h"
#include "engine/RelativeProgressCounter.h"
#include "helper/SafePath.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

// The application's activity times come from the same monotonic clock.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The folder a client named, opened as root without following a symbolic
// link on the way or at its end; -1 with errno set otherwise.
int openFolderNoFollow(const std::string& path)
{
    if (path == "/")
        return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    UniqueFd parent;
    std::string name;
    if (const int error = openParentNoFollow(path, parent, name)) {
        errno = error;
        return -1;
    }
    return ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

AdminRequestBase::AdminRequestBase(std::string path, bool supportsPhysicalSize, bool useAbsoluteProgress,
                                   double relProgressFactor, uint64_t maxConcurrentTaskCount)
    : path_(std::move(path)),
      supportsPhysicalSize_(supportsPhysicalSize),
      useAbsoluteProgress_(useAbsoluteProgress),
      relProgressFactor_(relProgressFactor),
      // A client cannot make root start more branches than the helper allows.
      maxConcurrentTaskCount_(std::clamp<uint64_t>(maxConcurrentTaskCount, 1, kAdminMaxConcurrentTaskCount))
{
}

AdminScanRequest::AdminScanRequest(std::string path, FirmLinkNodeRef firmLinks, bool supportsPhysicalSize,
                                   bool useAbsoluteProgress, double relProgressFactor, uint64_t maxConcurrentTaskCount)
    : AdminRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                       maxConcurrentTaskCount),
      firmLinks_(std::move(firmLinks)),
      attributeList_(FileScanConcurrentTask::makeAttributeList(supportsPhysicalSize)),
      dispatcher_(std::make_unique<ConcurrentTaskDispatcher>(maxConcurrentTaskCount_,
                                                             FileScanConcurrentTask::kRecommendedAttributeBufferSize)),
      hardLinks_(std::make_unique<FileHardLinkTable>())
{
    if (useAbsoluteProgress_)
        progressCounter_ = std::make_shared<AbsoluteProgressCounter>(0);
    else
        progressCounter_ = std::make_shared<RelativeProgressCounter>();
    lastActivityTime_ = now();
}

AdminScanRequest::~AdminScanRequest()
{
    stop();
}

AdminData AdminScanRequest::startOutResult(uint64_t& result)
{
    result = 0;
    if (!isCleanAbsolutePath(path_)) {
        QV_LOG("AdminScanError: %d %s", EINVAL, path_.c_str());
        return std::nullopt;
    }
    const int fd = openFolderNoFollow(path_);
    if (fd < 0) {
        // Gone, not a folder, or reached through a symbolic link: no tree.
        QV_LOG("AdminScanError: %d %s", errno, path_.c_str());
        return std::nullopt;
    }
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    auto task = FileScanConcurrentTask::createWithFullPath(weak_from_this(), path_.data(), path_.size(), root, true,
                                                           firmLinks_);
    if (!task) {
        ::close(fd);
        return std::nullopt;
    }
    task->adoptDirectoryDescriptor(fd);
    task->setRelProgressFactor(relProgressFactor_);
    dispatcher_->startTasks({task});
    {
        std::lock_guard lock(resultMutex_);
        result = result_;
    }
    if (task->notFound())
        return std::nullopt;
    // A stopped scan still answers with what it read.
    return writeItemStreamFull(*root);
}

void AdminScanRequest::stop()
{
    AdminRequestBase::stop();
    dispatcher_->stop();
}

uint64_t AdminScanRequest::absProgressCount() const
{
    return progressCounter_->absoluteProgressCount();
}

double AdminScanRequest::relProgress() const
{
    return double(progressCounter_->relativeProgress());
}

void AdminScanRequest::atomicSaveActivityTime()
{
    lastActivityTime_.store(now(), std::memory_order_relaxed);
}

std::shared_ptr<FileLinkTableRecord> AdminScanRequest::atomicGetOrCreateHardLinkRecordForKey(const LinkKey& key,
                                                                                             bool* outDidExist)
{
    std::lock_guard lock(hardLinksMutex_);
    return hardLinks_->getOrCreateEmptyRecordForKey(key, outDidExist);
}

void AdminScanRequest::atomicAddHardLinkItem(Item* item, const char* pathPart1, size_t pathPart1Length,
                                             const char* pathPart2, size_t pathPart2Length)
{
    // Only folders, so that a hard-linked folder is walked once.
    if (!item->isDirectory())
        return;
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->addItemWithPathParts(Ref<Item>(item), item->hardlinkKey(),
                                     std::string_view(pathPart1, pathPart1Length),
                                     std::string_view(pathPart2, pathPart2Length), nullptr);
}

void AdminScanRequest::atomicAddHardLinkItem(Item* item, const char* path, size_t pathLength,
                                             const std::shared_ptr<FileLinkTableRecord>&)
{
    if (!item->isDirectory())
        return;
    std::lock_guard lock(hardLinksMutex_);
    hardLinks_->addItem(Ref<Item>(item), item->hardlinkKey(), std::string_view(path, pathLength), nullptr);
}

void AdminScanRequest::atomicSetResultAndStop(uint64_t result)
{
    {
        std::lock_guard lock(resultMutex_);
        if (result_ == 0)
            result_ = result;
    }
    dispatcher_->stop();
}

uint64_t AdminScanRequest::waitForAdminHelperCompletion(dispatch::Semaphore&)
{
    return kAdminResultNothingDone; // never asked: the helper has no helper
}

std::shared_ptr<AdminHelperProtocol> AdminScanRequest::acquireAdmin(bool* outWasCanceled)
{
    if (outWasCanceled)
        *outWasCanceled = false;
    return nullptr;
}

AdminScanDeletionRequest::AdminScanDeletionRequest(std::string path, FirmLinkNodeRef firmLinks,
                                                   bool supportsPhysicalSize, bool useAbsoluteProgress,
                                                   double relProgressFactor, uint64_t maxConcurrentTaskCount)
    : AdminRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                       maxConcurrentTaskCount),
      firmLinks_(std::move(firmLinks))
{
}

AdminData AdminScanDeletionRequest::startOutResult(uint64_t& result)
{
    result = kAdminResultNothingDone;
    return std::nullopt;
}

AdminModelDeletionRequest::AdminModelDeletionRequest(std::string path, AdminData namesData, bool supportsPhysicalSize,
                                                     bool useAbsoluteProgress, double relProgressFactor,
                                                     uint64_t maxConcurrentTaskCount)
    : AdminRequestBase(std::move(path), supportsPhysicalSize, useAbsoluteProgress, relProgressFactor,
                       maxConcurrentTaskCount),
      namesData_(std::move(namesData))
{
}

AdminData AdminModelDeletionRequest::startOutResult(uint64_t& result)
{
    result = kAdminResultNothingDone;
    return std::nullopt;
}

} // namespace qv
