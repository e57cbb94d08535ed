#include "engine/deletion/FileScanDeletionConcurrentTask.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/deletion/DeletionEntryMeter.h"
#include "engine/deletion/FileRestrictedDeletionConcurrentTask.h"
#include "engine/scan/FileScanConcurrentTask.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/items/FixedDirectoryItem.h"
#include "engine/tasks/CompletionInTurn.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/items/XString.h"
#include "platform/core/Log.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

namespace qv {

namespace {

constexpr uint32_t kObjectDirectory = 2;

void addAbsoluteProgress(ProgressCounterProtocol* progress, uint64_t count)
{
    if (progress)
        progress->atomicallyUpdateAbsoluteProgressWithIncrement(count);
}

} // namespace

// ----- Folder task -------------------------------------------------------------------------------

struct FileScanDeletionConcurrentTask::Private {
    static std::shared_ptr<FileScanDeletionConcurrentTask> make()
    {
        return std::shared_ptr<FileScanDeletionConcurrentTask>(new FileScanDeletionConcurrentTask());
    }
};

uint32_t FileScanDeletionConcurrentTask::makeAttributeList(bool supportsPhysicalSize)
{
    return FileScanConcurrentTask::makeAttributeList(supportsPhysicalSize);
}

std::shared_ptr<FileScanDeletionConcurrentTask> FileScanDeletionConcurrentTask::create(
    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, FolderPathRef folder,
    std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
    DeletionDirectoryRef parentDirectory, int parentDirectoryError, bool isRestricted, FirmLinkNodeRef firmLinks)
{
    auto task = Private::make();
    task->context_ = std::move(context);
    task->folder_ = std::move(folder);
    task->parentTask_ = std::move(parentTask);
    task->currDir_ = std::move(currDir);
    task->parentDirectory_ = std::move(parentDirectory);
    task->parentDirectoryError_ = task->parentDirectory_ ? 0 : (parentDirectoryError ? parentDirectoryError : ENOENT);
    task->isRestricted_ = isRestricted;
    task->firmLinks_ = std::move(firmLinks);
    return task;
}

std::shared_ptr<FileScanDeletionConcurrentTask> FileScanDeletionConcurrentTask::createWithDirectory(
    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, const char* path, size_t pathLength,
    Ref<DirectoryItem> currDir, DeletionDirectoryRef directory, DeletionDirectoryRef parentDirectory,
    bool isRestricted, FirmLinkNodeRef firmLinks)
{
    auto task = create(std::move(context), FolderPath::makeRoot(std::string_view(path, pathLength)), nullptr,
                       std::move(currDir),
                       std::move(parentDirectory), EPERM, isRestricted, std::move(firmLinks));
    task->directory_ = std::move(directory);
    return task;
}

FileScanDeletionConcurrentTask::~FileScanDeletionConcurrentTask()
{
    // A stopped deletion drops its waiting tasks, each the last to hold a
    // chain of folders above it.
    LetGoOfParentTasks(std::move(parentTask_));
}

std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> FileScanDeletionConcurrentTask::takeParentTask()
{
    return std::move(parentTask_);
}

void FileScanDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Scan-deleting at path: %s", path().c_str());
}

void FileScanDeletionConcurrentTask::setHasUnlockedCurrDir(bool unlocked)
{
    if (unlocked)
        hasUnlockedCurrDir_.store(true, std::memory_order_release);
}

void FileScanDeletionConcurrentTask::setHasLinks(bool hasLinks)
{
    if (hasLinks)
        hasLinks_.store(true, std::memory_order_release);
}

std::string FileScanDeletionConcurrentTask::parentPath() const
{
    if (const FolderPath* parent = folder_->parent())
        return parent->path();
    return DeletionParentPath(path());
}

std::vector<ConcurrentTaskRef> FileScanDeletionConcurrentTask::performWithBuffer(uint8_t* buffer)
{
    const std::shared_ptr<FileScanDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};
    ProgressCounterProtocol* progress = context->progressCounter();

    // Folders are never hard links here (a folder's link count counts its
    // subfolders), so there is no link state of the folder itself to refresh.
    std::vector<ConcurrentTaskRef> childTasks;
    // The files read, each with what its entry must still be when it is
    // removed and the scan's item of that name (null for one the scan did
    // not know), so that only what was read goes.
    struct ReadFile {
        Ref<Item> item;
        ScannedIdentity expected;
        Item* scanned = nullptr;
    };
    std::vector<ReadFile> files;
    std::vector<Ref<Item>> keptAsFound;
    std::shared_ptr<FileScanDeletionConcurrentTask> self;
    // Joined for this read (reports, the entries' own paths) and dropped with it.
    const std::string folderPath = path();
    const char* const pathText = folderPath.c_str();
    const size_t pathLength = folderPath.size();

    int openError = 0;
    if (!directory_) {
        const std::string name = currDir_->name();
        openError = parentDirectory_ ? parentDirectory_->openChild(name.c_str(), &directory_, ownIdentity())
                                     : parentDirectoryError_;
    }
    if (openError == ELOOP || openError == EXDEV || openError == ENOTDIR || openError == ESTALE) {
        // Not the folder that was collected: nothing in it, nor it, is touched.
        unreachable_ = true;
        context->atomicAddFailure(DeletionFailureKindOfError(openError, true), pathText ? pathText : "",
                                  DeletionErrorReason(openError));
    }
    // The scan's count of the folder's own size, else the one its parent's
    // listing just read.
    const uint64_t countedOwnSize = scannedModel_ && scannedModel_->ownSizeInBytes() != 0
                                        ? scannedModel_->ownSizeInBytes()
                                        : currDir_->ownSizeInBytes();
    ownSize_ = DeletionFolderOwnSize(countedOwnSize, directory_.get(), context->supportsPhysicalSize());
    fs::DirectoryReader reader;
    if (directory_ && !context->isStopped())
        openError = reader.openAt(directory_->fd(), ".");
    if (openError != 0 && openError != ENOENT) {
        context->appendDebugLog(std::string("cannot read folder (") + std::strerror(openError)
                                + "): " + (pathText ? pathText : ""));
        // Nothing in it was seen, so nothing in it is known to be gone: it
        // stays as the scan knew it, and the user is told.
        if (!unreachable_) {
            readError_ = true;
            context->atomicAddFailure(DeletionFailureKindOfError(openError, true), pathText ? pathText : "",
                                      DeletionErrorReason(openError));
        }
    }

    // The entries the scan knew here and has not seen removed, by name. A
    // name the scan knew keeps its kind and identity, or it stays; what the
    // scan did not know at all goes, as everything found inside a collected
    // folder.
    std::unordered_map<std::string_view, Item*> scanned;
    if (scannedModel_) {
        for (const Ref<Item>& child : scannedModel_->childItems())
            if (child && !child->isDeleted())
                scanned[child->nameView()] = child.get();
    }
    // Another entry under a name the scan knew stays, reported, and counts
    // what the scan counted for it, so the tree loses only what left the
    // disk. A scanned folder's place keeps the folder as the scan knew it;
    // any other entry's, an item of the scanned size. Never entered.
    const auto keepSubstitute = [&](std::string_view name, Item& scannedItem, bool report) {
        if (report)
            context->atomicAddFailure(DeletionFailureKind::ChangedSinceScan,
                                      std::string(pathText ? pathText : "") + "/" + std::string(name),
                                      DeletionErrorReason(ESTALE));
        if (scannedItem.isDirectory()) {
            const auto& model = static_cast<DirectoryItem&>(scannedItem);
            Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
            folder->setXName(XStringCreate(name));
            folder->setFileID(model.fileID());
            folder->setOwnSizeInBytes(model.ownSizeInBytes());
            folder->addChildItemsCapacity(model.childCount());
            for (const Ref<Item>& child : model.childItems())
                if (child && !child->isDeleted())
                    folder->addObjectToChildItems(child);
            if (model.isRestricted())
                folder->setRestricted(true);
            folder->calculateSizeInBytes();
            keptAsFound.push_back(std::move(folder));
            return;
        }
        Ref<FileItem> item = makeRef<FileItem>();
        item->setXName(XStringCreate(name));
        item->setSizeInBytes(scannedItem.sizeInBytes());
        keptAsFound.push_back(std::move(item));
    };

    const uint32_t attributes = context->attributeList();
    while (reader.isOpen() && !context->isStopped()) {
        const int count = reader.readBatch(attributes, buffer, kRecommendedAttributeBufferSize);
        context->atomicSaveActivityTime();
        if (count <= 0)
            break;
        const void* cursor = buffer;
        for (int i = 0; i < count; ++i) {
            DirectoryEntryAttributes entry;
            cursor = DecodeDirectoryEntry(cursor, &entry);
            if (!entry.name || entry.objectType == 0)
                continue;
            FirmLinkNodeRef childFirmLinks;
            if (firmLinks_) {
                childFirmLinks = FirmLinkNodeGetChild(firmLinks_, entry.name);
                if (FirmLinkNodeIsLeaf(childFirmLinks))
                    continue;
            }
            if (entry.linkCount >= 2 && entry.fileID == 0)
                context->appendDebugLog("Zero hard link (" + std::to_string(entry.objectType) + ") ID: "
                                        + (pathText ? pathText : "") + "/" + entry.name);
            uint32_t type = entry.objectType;
            bool hardLinkCandidate = entry.fileID != 0 && entry.linkCount >= 2 && type != kObjectDirectory;
            uint64_t fixedSize = 0;
            bool mountKept = false;
            if (entry.mountStatus == 1) {
                FirmLinkedMount mount;
                if (context->atomicShouldEnterMountPointAtFolderPath(pathText, entry.name, &mount)) {
                    childFirmLinks = mount.rootNode;
                    fixedSize = mount.fixedSize;
                } else {
                    mountKept = true;
                    hardLinkCandidate = false;
                }
            }
            const std::string_view entryName(entry.name, entry.nameLength);
            const auto known = scanned.find(entryName);
            Item* const scannedItem = known != scanned.end() ? known->second : nullptr;
            ScannedIdentity scannedIdentity;
            if (scannedItem)
                scannedIdentity = ScannedIdentityOf(*scannedItem, ScanStartTimeBelow(*scannedItem, scannedStartTime_));

            if (mountKept) {
                // Another volume: never entered, never deleted, and reported.
                // What the scan counted under the name stays counted: a
                // volume mounted over a scanned folder after the scan hides
                // that folder's entries, which are still on the disk.
                context->atomicAddFailure(DeletionFailureKind::MountPoint,
                                          std::string(pathText ? pathText : "") + "/" + std::string(entryName),
                                          "a mount point stays");
                if (scannedItem) {
                    keepSubstitute(entryName, *scannedItem, false);
                } else {
                    // A mount point the scan found is an empty file.
                    Ref<FileItem> item = makeRef<FileItem>();
                    item->setXName(XStringCreate(entryName));
                    keptAsFound.push_back(std::move(item));
                }
            } else if (type != kObjectDirectory) {
                // A link in a folder's place stays as well: the name no
                // longer holds what the user collected.
                if (scannedItem
                    && (scannedItem->isDirectory()
                        || (scannedIdentity.fileID != 0 && scannedIdentity.fileID != entry.fileID))) {
                    keepSubstitute(entryName, *scannedItem, true);
                    continue;
                }
                // Files, links, and the special nodes (pipes, sockets, devices)
                // that a collected folder may hold: removing the node never
                // touches what it stands for.
                Ref<FileItem> item = makeRef<FileItem>();
                item->setSizeInBytes(entry.size);
                item->setXName(XStringCreate(entryName));
                if (hardLinkCandidate)
                    item->setHardlink(LinkType::Unsettled, entry.deviceID, entry.fileID);
                if (entry.cloneID != 0 && entry.cloneRefCount >= 2)
                    item->setClone(LinkType::Unsettled, entry.deviceID, entry.cloneID);
                ReadFile file;
                file.item = std::move(item);
                file.scanned = scannedItem;
                if (scannedItem && scannedIdentity.fileID != 0) {
                    file.expected = scannedIdentity;
                } else {
                    file.expected.fileID = entry.fileID; // as read: what was read goes
                    file.expected.isHardLink = hardLinkCandidate;
                }
                files.push_back(std::move(file));
            } else {
                // A folder in a scanned file's (or link's) place is not what
                // the user saw: never entered, never deleted.
                if (scannedItem && !scannedItem->isDirectory()) {
                    keepSubstitute(entryName, *scannedItem, true);
                    continue;
                }
                if (scannedItem && scannedIdentity.fileID != 0 && scannedIdentity.fileID != entry.fileID) {
                    keepSubstitute(entryName, *scannedItem, true);
                    continue;
                }
                Ref<DirectoryItem> folder = fixedSize != 0 ? Ref<DirectoryItem>(makeRef<FixedDirectoryItem>(fixedSize))
                                                           : makeRef<DirectoryItem>();
                folder->setXName(XStringCreate(entryName));
                folder->setFileID(entry.fileID);
                if (fixedSize == 0)
                    folder->setOwnSizeInBytes(entry.size); // what stays counts as the scan counted it
                if (!self)
                    self = shared_from_this();
                if (IsAccessDeniedAt(directory_->fd(), entry.name)) {
                    // The helper is sent the folder's path: joined for it.
                    size_t childLength = 0;
                    char* childPath = PathBufferJoin(pathText, pathLength, entry.name, entry.nameLength, &childLength);
                    if (!childPath)
                        continue;
                    auto child = FileRestrictedScanDeletionConcurrentTask::create(
                        context_, childPath, childLength, self, std::move(folder), directory_,
                        std::move(childFirmLinks));
                    if (scannedItem)
                        child->setScannedModel(Ref<DirectoryItem>(static_cast<DirectoryItem*>(scannedItem)));
                    childTasks.push_back(std::move(child));
                } else {
                    auto child = create(context_, FolderPath::makeChild(folder_, entryName), self, std::move(folder),
                                        directory_, 0, false, std::move(childFirmLinks));
                    if (scannedItem)
                        child->setScannedModel(Ref<DirectoryItem>(static_cast<DirectoryItem*>(scannedItem)),
                                               scannedStartTime_);
                    childTasks.push_back(std::move(child));
                }
            }
        }
    }
    reader.close();

    for (Ref<Item>& kept : keptAsFound)
        currDir_->addObjectToChildItems(std::move(kept));
    for (ReadFile& file : files) {
        const std::string name = file.item->name();
        // A stop, or the helper's end, means no removal starts after it:
        // what is left stays.
        int error = ECANCELED;
        if (!context->removalsEnded()) {
            size_t filePathLength = 0;
            char* filePath = PathBufferJoin(pathText, pathLength, name.data(), name.size(), &filePathLength);
            DeletionTarget target;
            target.parent = directory_.get();
            target.parentError = directory_ ? 0 : (openError ? openError : ENOENT);
            target.name = name.c_str();
            target.path = filePath;
            target.parentPath = pathText;
            target.expected = file.expected;
            bool unlocked = hasUnlockedCurrDir();
            error = context->deleteFileAt(target, &unlocked, true);
            setHasUnlockedCurrDir(unlocked);
            std::free(filePath);
            if (error == 0 && file.scanned)
                file.scanned->setDeleted(true);
        }
        if (error == ESTALE && file.scanned) {
            // Another file took the scanned one's place since it was read:
            // it counts what the scan counted (already reported).
            keepSubstitute(name, *file.scanned, false);
            currDir_->addChildItemsCapacity(currDir_->childCount() + 1);
            currDir_->addObjectToChildItems(std::move(keptAsFound.back()));
            keptAsFound.pop_back();
        } else if (error != 0) {
            Ref<Item>& item = file.item;
            currDir_->addChildItemsCapacity(currDir_->childCount() + 1);
            currDir_->addObjectToChildItems(item);
            if (item->isHardlink() != LinkType::None) {
                setHasLinks(true);
                context->atomicAddHardLinkItem(item.get(), pathText, pathLength, name.data(), name.size());
            }
            if (item->isClone() != LinkType::None) {
                setHasLinks(true);
                context->atomicAddCloneItem(item.get(), pathText, pathLength, name.data(), name.size());
            }
        }
        addAbsoluteProgress(progress, 1);
        context->atomicSaveActivityTime();
    }
    ShareRelativeProgress<FileScanDeletionConcurrentTaskProtocol>(progress, relProgressFactor_, childTasks);

    if (childTasks.empty()) {
        completeCurrentTask();
        return {};
    }
    refCount_.store(childTasks.size(), std::memory_order_release);
    return childTasks;
}

void FileScanDeletionConcurrentTask::setScannedModel(Ref<DirectoryItem> model, int64_t holderScanStartTime)
{
    holderScannedStartTime_ = holderScanStartTime;
    scannedStartTime_ = model ? ScanStartTimeBelow(*model, holderScanStartTime) : 0;
    scannedModel_ = std::move(model);
}

ScannedIdentity FileScanDeletionConcurrentTask::ownIdentity() const
{
    // The scan's own folder, or one the rescan found and read just now.
    if (scannedModel_)
        return ScannedIdentityOf(*scannedModel_, scannedStartTime_);
    ScannedIdentity identity;
    identity.fileID = currDir_->fileID();
    identity.isDirectory = true;
    return identity;
}

void FileScanDeletionConcurrentTask::childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol* child)
{
    if (child->hasLinks())
        setHasLinks(true);
    if (child->hasSurvived() && child->currDir()) {
        std::lock_guard lock(survivedMutex_);
        currDir_->addChildItemsCapacity(currDir_->childCount() + 1);
        currDir_->addObjectToChildItems(Ref<Item>(child->currDir()));
    }
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        completeCurrentTask();
}

void FileScanDeletionConcurrentTask::completeCurrentTask()
{
    const std::shared_ptr<FileScanDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return;
    directory_.reset();
    const std::string folderPath = path();
    const char* const pathText = folderPath.c_str();
    const bool insideCollection = parentTask_ && !parentTask_->isOrigin();
    if (unreachable_) {
        // Left alone: what the scan knew of it stays, with its size and its
        // restricted mark (a collected folder's own item replaces this one).
        hasSurvived_ = true;
        if (scannedModel_ && insideCollection) {
            currDir_->addChildItemsCapacity(currDir_->childCount() + scannedModel_->childCount());
            for (const Ref<Item>& child : scannedModel_->childItems())
                if (child)
                    currDir_->addObjectToChildItems(child);
            if (scannedModel_->isRestricted())
                currDir_->setRestricted(true);
        }
    } else if (readError_) {
        // Never an empty folder in place of one that could not be read: the
        // scan's own subtree of it stays, with its size, marked.
        hasSurvived_ = true;
        if (scannedModel_) {
            currDir_->addChildItemsCapacity(currDir_->childCount() + scannedModel_->childCount());
            for (const Ref<Item>& child : scannedModel_->childItems())
                if (child)
                    currDir_->addObjectToChildItems(child);
        }
        currDir_->setReadError(true);
    } else if (currDir_->childCount() == 0 && !context->removalsEnded()) {
        const std::string name = currDir_->name();
        const std::string parent = parentPath();
        // Only a folder inside the collection may have its flags cleared.
        DeletionTarget target;
        target.parent = parentDirectory_.get();
        target.parentError = parentDirectory_ ? 0 : parentDirectoryError_;
        target.name = name.c_str();
        target.path = pathText;
        target.parentPath = insideCollection ? parent.c_str() : nullptr;
        target.expected = ownIdentity();
        if (scannedModel_)
            target.expectedParent = ScannedParentIdentityOf(*scannedModel_, holderScannedStartTime_);
        target.ownSize = ownSize_;
        bool unlocked = parentTask_ ? parentTask_->hasUnlockedCurrDir() : false;
        const int error = context->deleteDirectoryAt(target, &unlocked, true);
        if (unlocked && parentTask_)
            parentTask_->setHasUnlockedCurrDir(true);
        hasSurvived_ = error != 0;
        // Everything read here went, yet the folder is not empty: entries
        // came in after it was read. They and the folder stay, and say so.
        if (error == ENOTEMPTY)
            context->atomicAddFailure(DeletionFailureKind::ChangedSinceScan, pathText ? pathText : "",
                                      "entries were added to it during the deletion, left alone");
        // The scan's folder is gone from the disk: a stop that keeps the
        // collected folders as the scan knew them leaves it out.
        if (!hasSurvived_ && scannedModel_ && insideCollection)
            scannedModel_->setDeleted(true);
    } else {
        hasSurvived_ = true;
    }
    if (hasSurvived_) {
        if (!hasLinks()) {
            currDir_->calculateSizeInBytes();
            currDir_->sortChildItemsBySizeNonRecursively();
        }
        currDir_->shrinkChildItems();
        if (isRestricted_)
            currDir_->setRestricted(true, true);
    }
    parentDirectory_.reset();
    addAbsoluteProgress(context->progressCounter(), 1);
    context->atomicSaveActivityTime();
    if (parentTask_) {
        // In turn: a chain of folders completes in a loop.
        TellInTurn([parent = std::move(parentTask_), self = shared_from_this()] {
            parent->childTaskDidComplete(self.get());
        });
    }
}

// ----- Origin task -------------------------------------------------------------------------------

std::shared_ptr<FileOriginScanDeletionConcurrentTask> FileOriginScanDeletionConcurrentTask::create(
    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, std::vector<Ref<Item>> inputItems,
    std::vector<std::shared_ptr<FirmLinkedVolumeProtocol>> firmLinkedVolumes)
{
    auto task = std::shared_ptr<FileOriginScanDeletionConcurrentTask>(new FileOriginScanDeletionConcurrentTask());
    task->context_ = std::move(context);
    task->inputItems_ = std::move(inputItems);
    task->firmLinkedVolumes_ = std::move(firmLinkedVolumes);
    task->outputItems_.reserve(task->inputItems_.size());
    return task;
}

void FileOriginScanDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Origin scan-deleting");
}

std::vector<Ref<Item>> FileOriginScanDeletionConcurrentTask::outputItems() const
{
    std::lock_guard lock(survivedMutex_);
    return outputItems_;
}

std::vector<ConcurrentTaskRef> FileOriginScanDeletionConcurrentTask::performWithBuffer(uint8_t*)
{
    const std::shared_ptr<FileScanDeletionConcurrentTaskContext> context = context_.lock();
    if (!context)
        return {};
    std::vector<ConcurrentTaskRef> childTasks;
    std::shared_ptr<FileOriginScanDeletionConcurrentTask> self = shared_from_this();
    DeletionDirectoryResolver resolver;
    // No child runs before this returns: the list is filled first, then published.
    std::vector<Ref<Item>> outputs;
    outputs.reserve(inputItems_.size());
    for (const Ref<Item>& input : inputItems_) {
        if (!input) {
            outputs.push_back(nullptr);
            continue;
        }
        const std::string fullPath = resolver.linkFreePath(*input);
        if (!input->isDirectory()) {
            // Not deleted again here: the output carries its present size and
            // links or, where the entry is not the one the scan read (another
            // in its place, a folder on the way swapped or gone), what the scan
            // counted for it: a file left alone keeps its bytes in the tree.
            Ref<FileItem> file = makeRef<FileItem>();
            file->copyXNameFromXString(input->xName());
            fs::FileStat status;
            if (fullPath.empty() || fs::statPath(fullPath.c_str(), &status) != 0
                || status.objectType == fs::kObjectDirectory || !MatchesScannedIdentity(status, ScannedIdentityOf(*input))) {
                file->setSizeInBytes(input->sizeInBytes());
                outputs.push_back(file);
                continue;
            }
            if (!fullPath.empty()) {
                file->setSizeInBytes(FileSizeAtPath(fullPath.c_str(), context->supportsPhysicalSize()));
                uint64_t fileID = 0;
                uint32_t deviceID = 0;
                if (HardLinkCountAtPath(fullPath.c_str(), &fileID, &deviceID) >= 2 && fileID != 0) {
                    file->setHardlink(LinkType::Unsettled, deviceID, fileID);
                    context->atomicAddHardLinkItem(file.get(), fullPath.data(), fullPath.size(), nullptr);
                }
                uint64_t cloneID = 0;
                if (CloneCountAtPath(fullPath.c_str(), &cloneID, &deviceID) >= 2 && cloneID != 0) {
                    file->setClone(LinkType::Unsettled, deviceID, cloneID);
                    context->atomicAddCloneItem(file.get(), fullPath.data(), fullPath.size(), nullptr);
                }
            }
            outputs.push_back(file);
            continue;
        }
        Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
        folder->copyXNameFromXString(input->xName());
        // Read again only if it is still the folder the scan read.
        folder->setFileID(static_cast<const DirectoryItem*>(input.get())->fileID());
        folder->setOwnSizeInBytes(static_cast<const DirectoryItem*>(input.get())->ownSizeInBytes());
        outputs.push_back(folder);
        FirmLinkNodeRef node;
        for (const auto& volume : firmLinkedVolumes_)
            if ((node = volume->childNodeWithPath(fullPath)))
                break;
        DeletionDirectoryRef parent;
        const int parentError = resolver.openParentOfItem(*input, &parent);
        if (parent && IsClosedFolderAtPath(fullPath.c_str())) {
            char* path = PathBufferCopy(fullPath.data(), fullPath.size());
            if (!path)
                continue;
            auto child = FileRestrictedScanDeletionConcurrentTask::create(context_, path, fullPath.size(), self, folder,
                                                                          parent, node);
            child->setScannedModel(Ref<DirectoryItem>(static_cast<DirectoryItem*>(input.get())));
            childTasks.push_back(std::move(child));
        } else {
            auto child = FileScanDeletionConcurrentTask::create(context_, FolderPath::makeRoot(fullPath), self, folder,
                                                                parent, parentError, false, node);
            child->setScannedModel(Ref<DirectoryItem>(static_cast<DirectoryItem*>(input.get())),
                                   ScanStartTimeOfHolder(*input));
            childTasks.push_back(std::move(child));
        }
    }
    {
        std::lock_guard lock(survivedMutex_);
        outputItems_ = std::move(outputs);
    }
    ShareRelativeProgress<FileScanDeletionConcurrentTaskProtocol>(context->progressCounter(), relProgressFactor_, childTasks);
    return childTasks;
}

void FileOriginScanDeletionConcurrentTask::childTaskDidComplete(FileScanDeletionConcurrentTaskProtocol* child)
{
    const std::shared_ptr<FileScanDeletionConcurrentTaskContext> context = context_.lock();
    std::lock_guard lock(survivedMutex_);
    size_t index = outputItems_.size();
    for (size_t i = 0; i < outputItems_.size(); ++i)
        if (outputItems_[i].get() == static_cast<Item*>(child->currDir()))
            index = i;
    if (!child->hasSurvived()) {
        if (index < outputItems_.size())
            outputItems_[index] = nullptr;
        else if (context)
            context->appendDebugLog("Warning: output item not found in items");
        return;
    }
    if (child->adminCanceled() && index < outputItems_.size() && index < inputItems_.size())
        outputItems_[index] = inputItems_[index];
    if (context)
        context->appendDebugLog(std::string("Survived child task: ") + child->path()
                                + ", has hard links: " + std::to_string(int(child->hasLinks())));
}

} // namespace qv
