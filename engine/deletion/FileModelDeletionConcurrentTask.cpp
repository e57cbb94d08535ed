#include "engine/deletion/FileModelDeletionConcurrentTask.h"

#include "engine/tasks/CompletionInTurn.h"

#include "engine/items/DirectoryItem.h"
#include "engine/deletion/DeletionEntryMeter.h"
#include "engine/deletion/FileRestrictedDeletionConcurrentTask.h"
#include "engine/utilities/FileUtilities.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/scan/SnapshotProvider.h"
#include "platform/core/Log.h"

#include <cerrno>
#include <vector>
#include <utility>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

// The folder is not where the tree says: a symbolic link or another mount
// took its place. Nothing below it may be touched.
bool isUnreachable(int error)
{
    return error == ELOOP || error == EXDEV || error == ENOTDIR || error == ESTALE;
}

// The entries of one folder in the order of their file IDs: inodes are
// stored in that order, so each removal finds its inode next to the last
// one's (on ext4, in a folder of 200,000 files, the tree's order cost a
// quarter more time than this). Items without an ID keep their place last.
void sortByFileID(ItemArray& items)
{
    const auto identity = [](const Ref<Item>& item) -> uint64_t {
        if (!item)
            return UINT64_MAX;
        const uint64_t fileID = item->isDirectory() ? static_cast<const DirectoryItem*>(item.get())->fileID()
                                                    : ScannedFileIdentity(*item);
        return fileID != 0 ? fileID : UINT64_MAX;
    };
    std::vector<std::pair<uint64_t, Ref<Item>>> keyed;
    keyed.reserve(items.size());
    for (Ref<Item>& item : items)
        keyed.emplace_back(identity(item), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        items[i] = std::move(keyed[i].second);
}

void addAbsoluteProgress(FileModelDeletionConcurrentTaskContext& context, uint64_t count)
{
    if (ProgressCounterProtocol* progress = context.progressCounter())
        progress->atomicallyUpdateAbsoluteProgressWithIncrement(count);
}

} // namespace

struct FileModelDeletionConcurrentTask::Private {
    static std::shared_ptr<FileModelDeletionConcurrentTask> make()
    {
        return std::shared_ptr<FileModelDeletionConcurrentTask>(new FileModelDeletionConcurrentTask());
    }
};

std::shared_ptr<FileModelDeletionConcurrentTask> FileModelDeletionConcurrentTask::create(
    std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, const char* path, size_t pathLength,
    ItemArray currItems)
{
    auto task = Private::make();
    task->context_ = std::move(context);
    if (path) {
        task->folder_ = FolderPath::makeRoot(std::string_view(path, pathLength));
        task->directoryError_ = DeletionDirectory::openPath(task->folder_->name(), &task->directory_);
    }
    task->currItems_ = std::move(currItems);
    return task;
}

std::shared_ptr<FileModelDeletionConcurrentTask> FileModelDeletionConcurrentTask::createWithDirectory(
    std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, const char* path, size_t pathLength,
    Ref<DirectoryItem> currDir, DeletionDirectoryRef directory, DeletionDirectoryRef parentDirectory)
{
    auto task = Private::make();
    task->context_ = std::move(context);
    task->folder_ = FolderPath::makeRoot(std::string_view(path, pathLength));
    task->currItems_.assign(currDir->childItems().begin(), currDir->childItems().end());
    sortByFileID(task->currItems_);
    task->holderScanStartTime_ = ScanStartTimeOfHolder(*currDir);
    task->scanStartTime_ = ScanStartTimeBelow(*currDir, task->holderScanStartTime_);
    task->currDir_ = std::move(currDir);
    task->directory_ = std::move(directory);
    task->directoryError_ = task->directory_ ? 0 : ENOENT;
    task->parentDirectory_ = std::move(parentDirectory);
    task->parentDirectoryError_ = task->parentDirectory_ ? 0 : EPERM;
    return task;
}

std::shared_ptr<FileModelDeletionConcurrentTask> FileModelDeletionConcurrentTask::createChild(
    std::weak_ptr<FileModelDeletionConcurrentTaskContext> context, FolderPathRef folder,
    std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
    DeletionDirectoryRef parentDirectory, int parentDirectoryError, int64_t holderScanStartTime)
{
    auto task = Private::make();
    task->context_ = std::move(context);
    task->folder_ = std::move(folder);
    task->parentTask_ = std::move(parentTask);
    task->currItems_.assign(currDir->childItems().begin(), currDir->childItems().end());
    sortByFileID(task->currItems_);
    task->holderScanStartTime_ = holderScanStartTime;
    task->scanStartTime_ = ScanStartTimeBelow(*currDir, holderScanStartTime);
    task->currDir_ = std::move(currDir);
    task->parentDirectory_ = std::move(parentDirectory);
    task->parentDirectoryError_ = task->parentDirectory_ ? 0 : (parentDirectoryError ? parentDirectoryError : ENOENT);
    return task;
}

FileModelDeletionConcurrentTask::~FileModelDeletionConcurrentTask()
{
    // A stopped deletion drops its waiting tasks, each the last to hold a
    // chain of folders above it.
    LetGoOfParentTasks(std::move(parentTask_));
}

std::shared_ptr<FileModelDeletionConcurrentTaskProtocol> FileModelDeletionConcurrentTask::takeParentTask()
{
    return std::move(parentTask_);
}

std::string FileModelDeletionConcurrentTask::path() const
{
    return folder_ ? folder_->path() : std::string();
}

void FileModelDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Model-deleting at path: %s", folder_ ? path().c_str() : "(null)");
}

void FileModelDeletionConcurrentTask::setHasSurvived(bool survived)
{
    if (survived)
        hasSurvived_.store(true, std::memory_order_release);
}

void FileModelDeletionConcurrentTask::setHasUnlockedCurrDir(bool unlocked)
{
    if (unlocked)
        hasUnlockedCurrDir_.store(true, std::memory_order_release);
}

std::string FileModelDeletionConcurrentTask::parentPath() const
{
    if (!folder_)
        return {};
    if (const FolderPath* parent = folder_->parent())
        return parent->path();
    return DeletionParentPath(folder_->path());
}

int FileModelDeletionConcurrentTask::openDirectory()
{
    if (directory_)
        return 0;
    if (!parentDirectory_)
        return parentDirectoryError_;
    const std::string name = currDir_->name();
    return parentDirectory_->openChild(name.c_str(), &directory_, ScannedIdentityOf(*currDir_, scanStartTime_));
}

int64_t FileModelDeletionConcurrentTask::holderScanStartTime(const Item& item) const
{
    if (currDir_ && item.parentDirectory() == currDir_.get())
        return scanStartTime_;
    return ScanStartTimeOfHolder(item);
}

std::vector<ConcurrentTaskRef> FileModelDeletionConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileModelDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};

    // Joined for this pass over the folder (reports, the entries' own
    // paths) and dropped with it.
    const std::string folderPath = path();
    const char* const pathText = folder_ ? folderPath.c_str() : nullptr;
    const bool plainFolder = currDir_ && currDir_->specialType() == SpecialType::None;
    if (plainFolder && !directory_) {
        directoryError_ = openDirectory();
        if (directoryError_ != 0 && directoryError_ != ENOENT) {
            context->appendDebugLog(std::string("cannot open folder (") + std::strerror(directoryError_)
                                    + "): " + folderPath);
            // Nothing in it is touched: it stays whole, and so does every
            // folder above it.
            const auto leaveWhole = [&] {
                setHasSurvived(true);
                processedItemsCount_ = currItems_.size();
                addAbsoluteProgress(*context, currItems_.size());
                if (ProgressCounterProtocol* progress = context->progressCounter(); progress && !progress->isAbsolute())
                    progress->atomicallyUpdateRelativeProgressWithIncrement(relProgressFactor_);
                completeCurrentTask();
            };
            if (isUnreachable(directoryError_)) {
                // Whatever is there now is not the folder the user collected:
                // leave all of it alone. Inside a collected folder, a link or
                // a file in a subfolder's place is for the rescan to judge (a
                // link goes as a link), so only it reports.
                const bool insideCollection = parentTask_ && parentTask_->folder();
                const bool rescanJudges
                    = insideCollection && (directoryError_ == ELOOP || directoryError_ == ENOTDIR);
                if (!rescanJudges) {
                    QV_LOG("Deletion leaves a folder that is no longer the scanned one (%s): %s",
                           std::strerror(directoryError_), folderPath.c_str());
                    context->atomicAddFailure(DeletionFailureKindOfError(directoryError_, true),
                                              folderPath, DeletionErrorReason(directoryError_));
                }
                leaveWhole();
                return {};
            }
            if (!DeletionErrorNeedsAdmin(directoryError_)) {
                // Opened by nobody (out of descriptors, an I/O error), root
                // included: no entry below it can be removed. Said once, here,
                // rather than for every entry and folder below it, which down a
                // chain deeper than the descriptors was a line per folder, each
                // with its whole path.
                context->atomicAddFailure(DeletionFailureKindOfError(directoryError_, true), folderPath,
                                          DeletionErrorReason(directoryError_));
                leaveWhole();
                return {};
            }
        }
    }

    if (plainFolder)
        ownSize_ = DeletionFolderOwnSize(currDir_->ownSizeInBytes(), directory_.get(), context->supportsPhysicalSize());

    std::shared_ptr<FileModelDeletionConcurrentTask> self;
    std::vector<ConcurrentTaskRef> childTasks;
    DeletionDirectoryResolver resolver; // the top task: folders holding the collected items
    size_t index = 0;
    for (; index < currItems_.size(); ++index) {
        if (context->removalsEnded())
            break;
        Item* item = currItems_[index].get();
        // Gone already: a deletion that runs again over what an earlier pass
        // of it left (the part only the administrator could delete).
        if (!item || item->isDeleted())
            continue;

        if (item->isSnapshot()) {
            SnapshotProvider::current()->deleteLocalSnapshotNamed(context->volumePath(), item->name());
            item->setDeleted(true);
            context->atomicAddDeletedBytes(item->sizeInBytes());
            addAbsoluteProgress(*context, 1);
            context->atomicSaveActivityTime();
            continue;
        }
        if (item->specialType() == SpecialType::Snapshots) {
            if (!self)
                self = shared_from_this();
            childTasks.push_back(createChild(context_, nullptr, self,
                                             Ref<DirectoryItem>(static_cast<DirectoryItem*>(item)), nullptr,
                                             0, holderScanStartTime(*item)));
            continue;
        }
        if (item->specialType() != SpecialType::None)
            continue; // free, hidden, purgeable... space: nothing on disk to delete here

        const std::string name = item->name();
        if (name.empty())
            continue;
        char* ownedPath = nullptr;
        size_t pathLength = 0;
        std::string fullPath;
        if (pathText) {
            ownedPath = PathBufferJoin(pathText, folderPath.size(), name.data(), name.size(), &pathLength);
            if (!ownedPath)
                continue;
        } else {
            fullPath = resolver.linkFreePath(*item);
            if (fullPath.empty())
                continue;
            pathLength = fullPath.size();
        }
        const char* itemPath = ownedPath ? ownedPath : fullPath.c_str();

        // The open folder that holds the item.
        DeletionDirectoryRef holder = directory_;
        int holderError = directoryError_;
        if (!currDir_ && !folder_) {
            holderError = resolver.openParentOfItem(*item, &holder);
            if (holderError != 0)
                context->appendDebugLog(std::string("cannot open the folder of a collected item (")
                                        + std::strerror(holderError) + "): " + itemPath);
        }

        if (item->isDirectory()) {
            if (!ownedPath)
                ownedPath = PathBufferCopy(fullPath.data(), fullPath.size());
            if (!ownedPath)
                continue;
            if (!self)
                self = shared_from_this();
            Ref<DirectoryItem> folder(static_cast<DirectoryItem*>(item));
            if (holder && IsClosedFolderAtPath(ownedPath)) {
                // The helper is sent the folder's path: it keeps it.
                childTasks.push_back(FileRestrictedModelDeletionConcurrentTask::create(
                    context_, ownedPath, pathLength, self, std::move(folder)));
            } else {
                FolderPathRef place = folder_ ? FolderPath::makeChild(folder_, name)
                                              : FolderPath::makeRoot(std::string_view(ownedPath, pathLength));
                std::free(ownedPath);
                const int64_t holderTime = holderScanStartTime(*folder);
                childTasks.push_back(createChild(context_, std::move(place), self, std::move(folder), holder,
                                                 holderError, holderTime));
            }
            continue;
        }

        DeletionTarget target;
        target.parent = holder.get();
        target.parentError = holder ? 0 : holderError;
        target.name = name.c_str();
        target.path = itemPath;
        // Only a folder inside the collection may have its flags cleared: a
        // collected item's own folder is the user's and stays as it is.
        target.parentPath = pathText;
        // Another entry moved or made in its place is left alone.
        const int64_t holderTime = holderScanStartTime(*item);
        target.expected = ScannedIdentityOf(*item, ScanStartTimeBelow(*item, holderTime));
        target.expectedParent = ScannedParentIdentityOf(*item, holderTime);
        target.scannedSize = item->sizeInBytes();
        bool unlocked = hasUnlockedCurrDir();
        const int error = context->deleteFileAt(target, &unlocked, true);
        setHasUnlockedCurrDir(unlocked);
        if (error != 0)
            setHasSurvived(true);
        else
            item->setDeleted(true);
        addAbsoluteProgress(*context, 1);
        context->atomicSaveActivityTime();
        std::free(ownedPath);
    }
    processedItemsCount_ = index;

    ShareRelativeProgress<FileModelDeletionConcurrentTaskProtocol>(context->progressCounter(), relProgressFactor_,
                                                                   childTasks);

    if (childTasks.empty()) {
        completeCurrentTask();
        return {};
    }
    refCount_.store(childTasks.size(), std::memory_order_release);
    return childTasks;
}

void FileModelDeletionConcurrentTask::completeCurrentTask()
{
    const std::shared_ptr<FileModelDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return;
    if (currDir_) {
        if (!hasSurvived() && currDir_->specialType() != SpecialType::None) {
            currDir_->setDeleted(true);
            if (currDir_->specialType() == SpecialType::Snapshots)
                SnapshotProvider::current()->thinLocalSnapshots(context->volumePath());
        } else if (!hasSurvived() && context->removalsEnded()) {
            setHasSurvived(true); // no removal starts after a stop, nor once the helper is gone
        } else if (!hasSurvived()) {
            directory_.reset(); // nothing more is removed inside it
            const std::string name = currDir_->name();
            // Its own path, then its parent's: one folder up from the last
            // path this thread joined (FolderPath), as the chain completes.
            const std::string folderPath = path();
            const std::string parent = parentPath();
            // A collected folder's own parent is not part of the collection:
            // its flags are never cleared.
            const bool insideCollection = parentTask_ && parentTask_->folder();
            DeletionTarget target;
            target.parent = parentDirectory_.get();
            target.parentError = parentDirectory_ ? 0 : parentDirectoryError_;
            target.name = name.c_str();
            target.path = folderPath.c_str();
            target.parentPath = insideCollection ? parent.c_str() : nullptr;
            target.expected = ScannedIdentityOf(*currDir_, scanStartTime_);
            target.expectedParent = ScannedParentIdentityOf(*currDir_, holderScanStartTime_);
            target.ownSize = ownSize_;
            bool unlocked = parentTask_ ? parentTask_->hasUnlockedCurrDir() : false;
            const int error = context->deleteDirectoryAt(target, &unlocked, true);
            if (unlocked && parentTask_)
                parentTask_->setHasUnlockedCurrDir(true);
            if (error == 0)
                currDir_->setDeleted(true);
            else
                setHasSurvived(true);
        }
        addAbsoluteProgress(*context, 1);
    }
    directory_.reset();
    parentDirectory_.reset();
    context->atomicSaveActivityTime();
    if (parentTask_) {
        // In turn: a chain of folders completes in a loop.
        TellInTurn([parent = std::move(parentTask_), self = shared_from_this()] {
            parent->childTaskDidComplete(self.get());
        });
    }
}

void FileModelDeletionConcurrentTask::childTaskDidComplete(FileModelDeletionConcurrentTaskProtocol* child)
{
    if (child && child->hasSurvived())
        setHasSurvived(true);
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        completeCurrentTask();
}

} // namespace qv
