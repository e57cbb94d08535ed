#include "engine/scan/FileScanConcurrentTask.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/scan/FileRestrictedScanConcurrentTask.h"
#include "engine/items/FixedDirectoryItem.h"
#include "engine/tasks/CompletionInTurn.h"
#include "engine/tasks/ConcurrentTaskDispatcher.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/items/XString.h"
#include "platform/core/Log.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace qv {

namespace {

constexpr uint32_t kObjectRegular = 1;
constexpr uint32_t kObjectDirectory = 2;
constexpr uint32_t kObjectSymlink = 5;

Ref<Item> makeFileItem(const DirectoryEntryAttributes& entry)
{
    // The file ID goes with it: a deletion removes only this very file.
    Ref<FileItem> item = FileItem::makeScanned(std::string_view(entry.name, entry.nameLength), entry.fileID);
    item->setSizeInBytes(entry.size);
    return item;
}

// Descriptors opened ahead for tasks that have not run yet, across all scans.
std::atomic<int> preopenedDescriptors{0};

int preopenBudget()
{
    static const int budget = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 256;
        return std::max(16, int(std::min<rlim_t>(limit.rlim_cur, 1 << 20) / 4));
    }();
    return budget;
}

using FolderReadHook = std::function<void(const char* path)>;

// The tests' hook: a scan outside them pays one load per folder.
std::atomic<bool> hasBeforeFolderReadHook{false};
std::mutex beforeFolderReadHookMutex;
std::shared_ptr<const FolderReadHook> beforeFolderReadHook;

void runBeforeFolderReadHook(const char* path)
{
    std::shared_ptr<const FolderReadHook> hook;
    {
        std::lock_guard lock(beforeFolderReadHookMutex);
        hook = beforeFolderReadHook;
    }
    if (hook)
        (*hook)(path);
}

} // namespace

void FileScanConcurrentTask::setBeforeFolderReadHookForTesting(std::function<void(const char* path)> hook)
{
    std::lock_guard lock(beforeFolderReadHookMutex);
    beforeFolderReadHook = hook ? std::make_shared<const FolderReadHook>(std::move(hook)) : nullptr;
    hasBeforeFolderReadHook.store(beforeFolderReadHook != nullptr, std::memory_order_release);
}

struct FileScanConcurrentTask::Private {
    static std::shared_ptr<FileScanConcurrentTask> make()
    {
        return std::shared_ptr<FileScanConcurrentTask>(new FileScanConcurrentTask());
    }
};

uint64_t FileScanConcurrentTask::ownSizeOf(const fs::FileStat& folder, uint32_t attributes)
{
    return (attributes & fs::kAttrAllocatedSize) ? folder.allocatedSize : folder.logicalSize;
}

uint32_t FileScanConcurrentTask::makeAttributeList(bool supportsPhysicalSize)
{
    return fs::kAttrName | fs::kAttrObjectType | fs::kAttrDeviceID | fs::kAttrFileID
        | fs::kAttrLinkCount | fs::kAttrMountStatus
        | (supportsPhysicalSize ? fs::kAttrAllocatedSize : fs::kAttrLogicalSize);
}

std::shared_ptr<FileScanConcurrentTask> FileScanConcurrentTask::create(
    std::weak_ptr<FileScanConcurrentTaskContext> context, FolderPathRef folder, Ref<DirectoryItem> currDir,
    std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask, FirmLinkNodeRef firmLinks)
{
    auto task = Private::make();
    task->context_ = std::move(context);
    task->folder_ = std::move(folder);
    task->currDir_ = std::move(currDir);
    task->parentTask_ = std::move(parentTask);
    task->firmLinks_ = std::move(firmLinks);
    return task;
}

std::shared_ptr<FileScanConcurrentTask> FileScanConcurrentTask::createWithFullPath(
    std::weak_ptr<FileScanConcurrentTaskContext> context, const char* fullPath,
    size_t fullPathLength, Ref<DirectoryItem> currDir, bool shouldRefreshCurrDirHardlinkedness,
    FirmLinkNodeRef firmLinks)
{
    auto task = create(std::move(context), FolderPath::makeRoot(std::string_view(fullPath, fullPathLength)),
                       std::move(currDir), nullptr, std::move(firmLinks));
    task->shouldRefreshCurrDirHardlinkedness_ = shouldRefreshCurrDirHardlinkedness;
    return task;
}

FileScanConcurrentTask::~FileScanConcurrentTask()
{
    if (directoryFD_ >= 0) { // never run (a stopped scan)
        ::close(directoryFD_);
        preopenedDescriptors.fetch_sub(1, std::memory_order_relaxed);
    }
    // A stopped scan drops its waiting tasks, each the last to hold a
    // chain of folders above it.
    LetGoOfParentTasks(std::move(parentTask_));
}

std::shared_ptr<FileScanConcurrentTaskProtocol> FileScanConcurrentTask::takeParentTask()
{
    return std::move(parentTask_);
}

std::string FileScanConcurrentTask::path() const
{
    return folder_ ? folder_->path() : std::string();
}

void FileScanConcurrentTask::adoptDirectoryDescriptor(int fd)
{
    if (fd < 0)
        return;
    if (directoryFD_ >= 0)
        ::close(directoryFD_);
    else
        preopenedDescriptors.fetch_add(1, std::memory_order_relaxed);
    directoryFD_ = fd;
    openError_ = 0;
}

void FileScanConcurrentTask::preopen(int parentFD, const char* name)
{
    if (preopenedDescriptors.fetch_add(1, std::memory_order_relaxed) >= preopenBudget()) {
        preopenedDescriptors.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const int fd = openat(parentFD, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        directoryFD_ = fd;
        return;
    }
    preopenedDescriptors.fetch_sub(1, std::memory_order_relaxed);
    if (errno != EMFILE && errno != ENFILE && errno != ENOMEM)
        openError_ = errno; // out of descriptors: the task tries again by path
}

void FileScanConcurrentTask::setHasLinks(bool hasLinks)
{
    if (hasLinks)
        hasLinks_.store(true, std::memory_order_release);
}

void FileScanConcurrentTask::outputLog() const
{
    QV_LOG("Scanning at path: %s", path().c_str());
}

std::vector<ConcurrentTaskRef> FileScanConcurrentTask::performWithBuffer(uint8_t* buffer)
{
    const std::shared_ptr<FileScanConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};

    // A first task would read its folder's own hard-link state again here;
    // folders are never hard links on Linux (their link count counts their
    // subfolders), so there is nothing to read (shouldRefreshCurrDirHardlinkedness_).

    std::vector<ConcurrentTaskRef> childTasks;
    int error = 0;
    bool readIt = true;
    if (currDir_->isHardlink() != LinkType::None) {
        bool existed = false;
        hardLinksTableRecord_
            = context->atomicGetOrCreateHardLinkRecordForKey(currDir_->hardlinkKey(), &existed);
        readIt = !existed; // its contents are read through another link
    }
    if (readIt && hasBeforeFolderReadHook.load(std::memory_order_acquire))
        runBeforeFolderReadHook(path().c_str());
    if (readIt)
        error = readDirectory(*context, buffer, childTasks);

    if (error == EACCES && hasStartedChildrenEarly_) {
        // Children already run: the folder cannot go to a restricted task
        // whole any more (a folder already open does not turn unreadable on
        // Linux, so this is not met in practice). Keep what was read.
        QV_LOG_ERROR("Cannot read folder (error %d: %s): %s", error, std::strerror(error), path().c_str());
        currDir_->setReadError(true);
    } else if (error == ENOENT) {
        notFound_ = true;
    } else if (error == EACCES) {
        handOverToRestrictedTask(childTasks);
    } else if (error != 0) {
        // Anything else (EIO, ENOMEM, EMFILE...) would leave the folder looking
        // smaller than it is: keep what was read, and say so.
#if defined(QV_HELPER_BUILD)
        QV_LOG("AdminScanError: %d %s", error, path().c_str()); // the privileged helper's own line
#else
        QV_LOG_ERROR("Cannot read folder (error %d: %s): %s", error, std::strerror(error), path().c_str());
#endif
        currDir_->setReadError(true);
    }

    if (hasStartedChildrenEarly_) {
        finishAfterEarlyStarts(context->progressCounter(), childTasks);
        context->atomicSaveActivityTime();
        return childTasks;
    }
    ShareRelativeProgress<FileScanConcurrentTaskProtocol>(context->progressCounter(), relProgressFactor_, childTasks);
    context->atomicSaveActivityTime();

    if (childTasks.empty() || taskWasReplacedWithRestrictedTask_)
        completeCurrentTask();
    else
        refCount_.store(childTasks.size(), std::memory_order_release);
    return childTasks;
}

int FileScanConcurrentTask::readDirectory(FileScanConcurrentTaskContext& context, void* buffer,
                                          std::vector<ConcurrentTaskRef>& childTasks)
{
    fs::DirectoryReader reader;
    if (directoryFD_ >= 0) {
        reader.adopt(std::exchange(directoryFD_, -1));
        preopenedDescriptors.fetch_sub(1, std::memory_order_relaxed);
    } else if (openError_ != 0) {
        return openError_;
    } else if (int error = reader.open(path().c_str())) {
        return error;
    }
    if (context.enforceRestricted() && IsPathRestrictedForConsoleUser(path().c_str()))
        return EACCES;

    const uint32_t attributes = context.attributeList();
    // A folder's own size is read with its entry in its parent's listing;
    // the folder a scan starts from has no parent task to read it.
    if (!parentTask_) {
        fs::FileStat own;
        if (fs::statOpen(reader.fd(), &own) == 0)
            currDir_->setOwnSizeInBytes(ownSizeOf(own, attributes));
    }
    ProgressCounterProtocol* progress = context.progressCounter();
    const bool absolute = progress && progress->isAbsolute();
    std::shared_ptr<FileScanConcurrentTask> self;
    int error = 0;
    bool linked = false;
    int searchable = -1; // asked at the first entry that could not be examined
    // The folder's path, joined once for the entries that need it (links,
    // mount points) and dropped with the read.
    std::string folderPath;
    const auto joinedPath = [&]() -> const std::string& {
        if (folderPath.empty())
            folderPath = path();
        return folderPath;
    };

    while (!context.isStopped()) {
        const int count = reader.readBatch(attributes, buffer, kRecommendedAttributeBufferSize);
        context.atomicSaveActivityTime();
        if (count == 0)
            break;
        if (count < 0) {
            error = errno;
            break;
        }
        const size_t childrenBefore = currDir_->childCount();
        currDir_->addChildItemsCapacity(childrenBefore + size_t(count));

        const void* cursor = buffer;
        for (int i = 0; i < count; ++i) {
            DirectoryEntryAttributes entry;
            cursor = DecodeDirectoryEntry(cursor, &entry);
            if (!entry.name)
                continue;
            if (!entry.examined) {
                // Nobody may examine it (another user's FUSE mount): it alone
                // stays unread, unless the folder itself may not be searched.
                if (searchable < 0)
                    searchable = reader.maySearch() ? 1 : 0;
                if (searchable)
                    addUnexaminedEntry(context, entry);
                continue;
            }
            if (entry.objectType == 0)
                continue;

            FirmLinkNodeRef childFirmLinks;
            if (firmLinks_) {
                childFirmLinks = FirmLinkNodeGetChild(firmLinks_, entry.name);
                if (FirmLinkNodeIsLeaf(childFirmLinks))
                    continue; // counted elsewhere
            }
            uint32_t type = entry.objectType;
            // Only files are hard links: a directory's link count counts its
            // subdirectories.
            bool hardLinkCandidate = entry.fileID != 0 && entry.linkCount >= 2
                && type != kObjectDirectory;
            uint64_t mountFixedSize = 0;
            if (entry.mountStatus == 1) {
                FirmLinkedMount mount;
                if (context.atomicShouldEnterMountPointAtFolderPath(joinedPath().c_str(), entry.name, &mount)) {
                    childFirmLinks = mount.rootNode;
                    mountFixedSize = mount.fixedSize;
                } else {
                    // Another volume: an empty file, never entered.
                    type = kObjectRegular;
                    entry.size = 0;
                    hardLinkCandidate = false;
                }
            }

            if (type == kObjectRegular || type == kObjectSymlink) {
                Ref<Item> item = makeFileItem(entry);
                bool itemLinked = false;
                if (hardLinkCandidate) {
                    item->setHardlink(LinkType::Unsettled, entry.deviceID, entry.fileID);
                    context.atomicAddHardLinkItem(item.get(), joinedPath().data(), joinedPath().size(),
                                                  entry.name, entry.nameLength);
                    itemLinked = true;
                }
                if (entry.cloneID != 0 && entry.cloneRefCount >= 2) {
                    item->setClone(LinkType::Unsettled, entry.deviceID, entry.cloneID);
                    context.atomicAddCloneItem(item.get(), joinedPath().data(), joinedPath().size(),
                                               entry.name, entry.nameLength);
                    itemLinked = true;
                }
                currDir_->addObjectToChildItems(std::move(item));
                linked |= itemLinked;
            } else if (type == kObjectDirectory) {
                const std::string_view name(entry.name, entry.nameLength);
                Ref<DirectoryItem> directory = mountFixedSize != 0
                    ? Ref<DirectoryItem>(Item::makeWithName<FixedDirectoryItem>(name, mountFixedSize))
                    : Item::makeWithName<DirectoryItem>(name);
                if (mountFixedSize == 0)
                    directory->setOwnSizeInBytes(entry.size); // counted as du counts it
                directory->setFileID(entry.fileID); // a deletion checks it is still this folder
                currDir_->addObjectToChildItems(directory);
                if (!self)
                    self = shared_from_this();
                auto child = create(context_, FolderPath::makeChild(folder_, name), std::move(directory), self,
                                    std::move(childFirmLinks));
                child->preopen(reader.fd(), entry.name);
                child->setFolderLinkCount(entry.linkCount);
                childTasks.push_back(std::move(child));
            }
            // Devices, sockets and pipes give no item.
        }
        if (absolute)
            progress->atomicallyUpdateAbsoluteProgressWithIncrement(uint64_t(count));
        if (const size_t added = currDir_->childCount() - childrenBefore)
            context.atomicAddScannedItems(added);
        if (!childTasks.empty())
            startChildTasksEarly(progress, childTasks);
    }
    if (linked)
        setHasLinks(true);
    // A folder that may be listed but not searched goes to the restricted
    // task like one that cannot be listed; any other failure marks the
    // folder. In one that may be searched, each entry that could not be
    // examined was kept as such.
    if (error == 0 && reader.statFailures() > 0 && searchable == 0)
        error = reader.firstStatError();
    return error;
}

void FileScanConcurrentTask::addUnexaminedEntry(FileScanConcurrentTaskContext& context,
                                                const DirectoryEntryAttributes& entry)
{
    // Its kind and size are not known: a restricted folder with nothing in
    // it and no size, marked as not examined, and reported as a folder not
    // read, so that an administrator's scan may try it.
    Ref<DirectoryItem> unexamined = Item::makeWithName<DirectoryItem>(std::string_view(entry.name, entry.nameLength));
    unexamined->setRestricted(true);
    unexamined->setUnread(UnreadReason::NotExaminable);
    unexamined->calculateSizeInBytes(); // complete as it is: no task reads it
    currDir_->addObjectToChildItems(unexamined);
    context.atomicAddRestrictedDirectory(unexamined.get());
}

void FileScanConcurrentTask::setFolderLinkCount(uint64_t linkCount)
{
    expectedSubfolders_ = linkCount > 2 && linkCount - 2 <= UINT32_MAX ? uint32_t(linkCount - 2) : 0;
}

void FileScanConcurrentTask::startChildTasksEarly(ProgressCounterProtocol* progress,
                                                  std::vector<ConcurrentTaskRef>& childTasks)
{
    // Without a known number of subfolders an early child's even share of a
    // relative counter cannot be known either: keep them for the end.
    const bool relative = progress && !progress->isAbsolute();
    size_t offered = childTasks.size();
    if (relative) {
        if (earlyStartedChildren_ >= expectedSubfolders_)
            return;
        offered = std::min<size_t>(offered, expectedSubfolders_ - earlyStartedChildren_);
    }
    if (!ConcurrentTaskDispatcher::hasIdleBranch())
        return;

    if (!hasStartedChildrenEarly_) {
        // This task's own hold on its completion, let go at the end of the read.
        refCount_.store(1, std::memory_order_relaxed);
        hasStartedChildrenEarly_ = true;
    }
    if (relative) {
        const long double share = relProgressFactor_ / static_cast<long double>(expectedSubfolders_);
        for (size_t i = 0; i < offered; ++i)
            static_cast<FileScanConcurrentTask*>(childTasks[i].get())->setRelProgressFactor(share);
    }
    // Counted before any of them can run (and complete).
    refCount_.fetch_add(offered, std::memory_order_acq_rel);
    std::vector<ConcurrentTaskRef> candidates(std::make_move_iterator(childTasks.begin()),
                                              std::make_move_iterator(childTasks.begin() + ptrdiff_t(offered)));
    const size_t started = ConcurrentTaskDispatcher::startOnIdleBranches(candidates);
    refCount_.fetch_sub(offered - started, std::memory_order_acq_rel); // never the last: this task holds one
    for (size_t i = started; i < offered; ++i)
        childTasks[i] = std::move(candidates[i]);
    childTasks.erase(childTasks.begin(), childTasks.begin() + ptrdiff_t(started));
    earlyStartedChildren_ += uint32_t(started);
}

void FileScanConcurrentTask::finishAfterEarlyStarts(ProgressCounterProtocol* progress,
                                                    std::vector<ConcurrentTaskRef>& childTasks)
{
    if (progress && !progress->isAbsolute()) {
        // The early children took an even share each of the subfolders the
        // link count promised; the rest goes to the others, or is counted
        // here when there are none.
        const long double given = relProgressFactor_ * static_cast<long double>(earlyStartedChildren_)
            / static_cast<long double>(expectedSubfolders_);
        const long double rest = relProgressFactor_ - given;
        if (childTasks.empty()) {
            if (rest > 0)
                progress->atomicallyUpdateRelativeProgressWithIncrement(rest);
        } else {
            const long double part = rest / static_cast<long double>(childTasks.size());
            for (const auto& child : childTasks)
                static_cast<FileScanConcurrentTaskProtocol*>(child.get())->setRelProgressFactor(part);
        }
    }
    if (!childTasks.empty())
        refCount_.fetch_add(childTasks.size(), std::memory_order_acq_rel);
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        completeCurrentTask();
}

void FileScanConcurrentTask::handOverToRestrictedTask(std::vector<ConcurrentTaskRef>& childTasks)
{
    // Links of the entries read so far were entered as they were met; the
    // restricted task reads the folder again, so they go with the items.
    if (hasLinks()) {
        if (const auto context = context_.lock())
            context->atomicRemoveLinksInItems(currDir_->releaseChildItems());
    }
    currDir_->resetChildItems();
    childTasks.clear();
    // The restricted task sends the folder's path to the helper: it is
    // joined for it, once.
    const std::string joined = path();
    auto restricted = FileRestrictedScanConcurrentTask::create(
        context_, PathBufferCopy(joined.data(), joined.size()), joined.size(), currDir_, parentTask_, firmLinks_);
    taskWasReplacedWithRestrictedTask_ = true;
    childTasks.push_back(std::move(restricted));
}

void FileScanConcurrentTask::childTaskDidComplete(FileScanConcurrentTaskProtocol* child)
{
    if (child && child->hasLinks())
        setHasLinks(true);
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        completeCurrentTask();
}

void FileScanConcurrentTask::completeCurrentTask()
{
    const std::shared_ptr<FileScanConcurrentTaskContext> context = context_.lock();
    if (!context || taskWasReplacedWithRestrictedTask_)
        return;
    if (currDir_->isHardlink() != LinkType::None) {
        const std::string joined = path();
        context->atomicAddHardLinkItem(currDir_.get(), joined.data(), joined.size(), hardLinksTableRecord_);
        setHasLinks(true);
    } else if (!hasLinks()) {
        // A folder with a link below waits for the link tables to decide
        // which link of each set counts.
        currDir_->calculateSizeInBytesAndSortChildItems();
    }
    currDir_->shrinkChildItems();
    if (parentTask_) {
        // Let go of the parent as soon as it has been told, so completed
        // branches do not keep a chain of finished tasks alive; told in turn,
        // so that a chain completes in a loop.
        TellInTurn([parent = std::move(parentTask_), self = shared_from_this()] {
            parent->childTaskDidComplete(self.get());
        });
    }
}

} // namespace qv
