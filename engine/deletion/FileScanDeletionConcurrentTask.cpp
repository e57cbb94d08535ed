#include "engine/deletion/FileScanDeletionConcurrentTask.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/deletion/FileRestrictedDeletionConcurrentTask.h"
#include "engine/scan/FileScanConcurrentTask.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/items/FixedDirectoryItem.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/items/XString.h"
#include "platform/core/Log.h"
#include "platform/fs/DirectoryReader.h"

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
    std::weak_ptr<FileScanDeletionConcurrentTaskContext> context, char* path, size_t pathLength,
    std::shared_ptr<FileScanDeletionConcurrentTaskProtocol> parentTask, Ref<DirectoryItem> currDir,
    DeletionDirectoryRef parentDirectory, int parentDirectoryError, bool isRestricted, FirmLinkNodeRef firmLinks)
{
    auto task = Private::make();
    task->context_ = std::move(context);
    task->path_ = path;
    task->pathLength_ = pathLength;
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
    auto task = create(std::move(context), PathBufferCopy(path, pathLength), pathLength, nullptr, std::move(currDir),
                       std::move(parentDirectory), EPERM, isRestricted, std::move(firmLinks));
    task->directory_ = std::move(directory);
    return task;
}

FileScanDeletionConcurrentTask::~FileScanDeletionConcurrentTask()
{
    std::free(path_);
}

void FileScanDeletionConcurrentTask::outputLog() const
{
    QV_LOG("Scan-deleting at path: %s", path_ ? path_ : "(null)");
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
    if (parentTask_ && parentTask_->path())
        return parentTask_->path();
    return path_ ? DeletionParentPath(path_) : std::string();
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
    std::vector<Ref<Item>> files;
    std::vector<uint64_t> fileIDs; // as read, so that only what was read goes
    std::vector<Ref<Item>> keptAsFound;
    std::shared_ptr<FileScanDeletionConcurrentTask> self;

    int openError = 0;
    if (!directory_) {
        const std::string name = currDir_->name();
        openError = parentDirectory_ ? parentDirectory_->openChild(name.c_str(), &directory_, currDir_->fileID())
                                     : parentDirectoryError_;
    }
    if (openError == ELOOP || openError == EXDEV || openError == ENOTDIR || openError == ESTALE) {
        // Not the folder that was collected: nothing in it, nor it, is touched.
        unreachable_ = true;
        context->atomicAddFailure(DeletionFailureKindOfError(openError, true), path_ ? path_ : "",
                                  DeletionErrorReason(openError));
    }
    fs::DirectoryReader reader;
    if (directory_ && !context->isStopped())
        openError = reader.openAt(directory_->fd(), ".");
    if (openError != 0 && openError != ENOENT) {
        context->appendDebugLog(std::string("cannot read folder (") + std::strerror(openError)
                                + "): " + (path_ ? path_ : ""));
        // Nothing in it was seen, so nothing in it is known to be gone: it
        // stays as the scan knew it, and the user is told.
        if (!unreachable_) {
            readError_ = true;
            context->atomicAddFailure(DeletionFailureKindOfError(openError, true), path_ ? path_ : "",
                                      DeletionErrorReason(openError));
        }
    }

    // The subfolders the scan knew here, by name, with their file IDs, and
    // its files with theirs and the sizes the tree counted for them.
    std::unordered_map<std::string_view, uint64_t> scannedFolders;
    std::unordered_map<std::string_view, Ref<DirectoryItem>> scannedModels;
    std::unordered_map<std::string_view, std::pair<uint64_t, uint64_t>> scannedFiles;
    if (scannedModel_) {
        for (const Ref<Item>& child : scannedModel_->childItems()) {
            if (!child)
                continue;
            if (!child->isDirectory()) {
                if (const uint64_t fileID = ScannedFileIdentity(*child))
                    scannedFiles[child->nameView()] = {fileID, child->sizeInBytes()};
                continue;
            }
            auto* folder = static_cast<DirectoryItem*>(child.get());
            scannedFolders[folder->nameView()] = folder->fileID();
            scannedModels[folder->nameView()] = Ref<DirectoryItem>(folder);
        }
    }
    // Another entry under a name the scan knew stays, reported, and counts
    // what the scan counted for it, so the tree loses only what left the disk.
    const auto keepSubstitute = [&](std::string_view name, uint64_t scannedSize) {
        context->atomicAddFailure(DeletionFailureKind::ChangedSinceScan,
                                  std::string(path_ ? path_ : "") + "/" + std::string(name),
                                  DeletionErrorReason(ESTALE));
        Ref<FileItem> item = makeRef<FileItem>();
        item->setXName(XStringCreate(name));
        item->setSizeInBytes(scannedSize);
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
                                        + (path_ ? path_ : "") + "/" + entry.name);
            uint32_t type = entry.objectType;
            bool hardLinkCandidate = entry.fileID != 0 && entry.linkCount >= 2 && type != kObjectDirectory;
            uint64_t fixedSize = 0;
            bool mountKept = false;
            if (entry.mountStatus == 1) {
                FirmLinkedMount mount;
                if (context->atomicShouldEnterMountPointAtFolderPath(path_, entry.name, &mount)) {
                    childFirmLinks = mount.rootNode;
                    fixedSize = mount.fixedSize;
                } else {
                    mountKept = true;
                    hardLinkCandidate = false;
                }
            }

            if (mountKept) {
                // Another volume: shown as an empty file, never entered, never deleted.
                Ref<FileItem> item = makeRef<FileItem>();
                item->setXName(XStringCreate(std::string_view(entry.name, entry.nameLength)));
                keptAsFound.push_back(std::move(item));
            } else if (type != kObjectDirectory) {
                const std::string_view entryName(entry.name, entry.nameLength);
                if (const auto known = scannedFiles.find(entryName);
                    known != scannedFiles.end() && known->second.first != entry.fileID) {
                    keepSubstitute(entryName, known->second.second);
                    continue;
                }
                // A link in a scanned folder's place goes as a link (never its
                // target); any other entry there is not what the user saw.
                if (const auto known = scannedModels.find(entryName);
                    known != scannedModels.end() && type != fs::kObjectSymlink) {
                    keepSubstitute(entryName, known->second->sizeInBytes());
                    continue;
                }
                // Files, links, and the special nodes (pipes, sockets, devices)
                // that a collected folder may hold: removing the node never
                // touches what it stands for.
                Ref<FileItem> item = makeRef<FileItem>();
                item->setSizeInBytes(entry.size);
                item->setXName(XStringCreate(std::string_view(entry.name, entry.nameLength)));
                if (hardLinkCandidate)
                    item->setHardlink(LinkType::Unsettled, entry.deviceID, entry.fileID);
                if (entry.cloneID != 0 && entry.cloneRefCount >= 2)
                    item->setClone(LinkType::Unsettled, entry.deviceID, entry.cloneID);
                files.push_back(std::move(item));
                fileIDs.push_back(entry.fileID);
            } else {
                Ref<DirectoryItem> folder = fixedSize != 0 ? Ref<DirectoryItem>(makeRef<FixedDirectoryItem>(fixedSize))
                                                           : makeRef<DirectoryItem>();
                folder->setXName(XStringCreate(std::string_view(entry.name, entry.nameLength)));
                folder->setFileID(entry.fileID);
                const auto known = scannedFolders.find(std::string_view(entry.name, entry.nameLength));
                if (known != scannedFolders.end() && known->second != 0 && known->second != entry.fileID) {
                    context->atomicAddFailure(DeletionFailureKind::ChangedSinceScan,
                                              std::string(path_ ? path_ : "") + "/" + entry.name,
                                              DeletionErrorReason(ESTALE));
                    // Never entered: it stands in the tree as the scan knew
                    // the one it replaced, so the tree loses only what left
                    // the disk.
                    const Ref<DirectoryItem>& scanned = scannedModels[known->first];
                    folder->addChildItemsCapacity(scanned->childCount());
                    for (const Ref<Item>& child : scanned->childItems())
                        if (child)
                            folder->addObjectToChildItems(child);
                    if (scanned->isRestricted())
                        folder->setRestricted(true);
                    folder->calculateSizeInBytes();
                    keptAsFound.push_back(std::move(folder));
                    continue;
                }
                size_t childLength = 0;
                char* childPath = PathBufferJoin(path_, pathLength_, entry.name, entry.nameLength, &childLength);
                if (!childPath)
                    continue;
                if (!self)
                    self = shared_from_this();
                if (IsAccessDeniedAtPath(childPath)) {
                    childTasks.push_back(FileRestrictedScanDeletionConcurrentTask::create(
                        context_, childPath, childLength, self, std::move(folder), directory_,
                        std::move(childFirmLinks)));
                } else {
                    auto child = create(context_, childPath, childLength, self, std::move(folder), directory_, 0,
                                        false, std::move(childFirmLinks));
                    if (known != scannedFolders.end())
                        child->setScannedModel(scannedModels[known->first]);
                    childTasks.push_back(std::move(child));
                }
            }
        }
    }
    reader.close();

    for (Ref<Item>& kept : keptAsFound)
        currDir_->addObjectToChildItems(std::move(kept));
    uint64_t deletedBytes = 0;
    for (size_t index = 0; index < files.size(); ++index) {
        Ref<Item>& file = files[index];
        const std::string name = file->name();
        size_t filePathLength = 0;
        char* filePath = PathBufferJoin(path_, pathLength_, name.data(), name.size(), &filePathLength);
        DeletionTarget target;
        target.parent = directory_.get();
        target.parentError = directory_ ? 0 : (openError ? openError : ENOENT);
        target.name = name.c_str();
        target.path = filePath;
        target.parentPath = path_;
        target.expectedFileID = fileIDs[index];
        uint64_t freed = 0;
        target.freedBytes = &freed;
        bool unlocked = hasUnlockedCurrDir();
        const int error = context->deleteFileAt(target, &unlocked, true);
        setHasUnlockedCurrDir(unlocked);
        if (error == 0) {
            deletedBytes += freed;
        } else {
            currDir_->addChildItemsCapacity(currDir_->childCount() + 1);
            currDir_->addObjectToChildItems(file);
            if (file->isHardlink() != LinkType::None) {
                setHasLinks(true);
                context->atomicAddHardLinkItem(file.get(), path_, pathLength_, name.data(), name.size());
            }
            if (file->isClone() != LinkType::None) {
                setHasLinks(true);
                context->atomicAddCloneItem(file.get(), path_, pathLength_, name.data(), name.size());
            }
        }
        std::free(filePath);
        addAbsoluteProgress(progress, 1);
        context->atomicSaveActivityTime();
    }
    context->atomicAddDeletedBytes(deletedBytes);
    ShareRelativeProgress<FileScanDeletionConcurrentTaskProtocol>(progress, relProgressFactor_, childTasks);

    if (childTasks.empty()) {
        completeCurrentTask();
        return {};
    }
    refCount_.store(childTasks.size(), std::memory_order_release);
    return childTasks;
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
    if (unreachable_) {
        // Left alone: what the scan knew of it stays, with its size and its
        // restricted mark (a collected folder's own item replaces this one).
        hasSurvived_ = true;
        if (scannedModel_ && parentTask_ && parentTask_->path()) {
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
    } else if (currDir_->childCount() == 0) {
        const std::string name = currDir_->name();
        const std::string parent = parentPath();
        // Only a folder inside the collection may have its flags cleared.
        const bool insideCollection = parentTask_ && parentTask_->path();
        DeletionTarget target;
        target.parent = parentDirectory_.get();
        target.parentError = parentDirectory_ ? 0 : parentDirectoryError_;
        target.name = name.c_str();
        target.path = path_;
        target.parentPath = insideCollection ? parent.c_str() : nullptr;
        target.expectedFileID = currDir_->fileID();
        bool unlocked = parentTask_ ? parentTask_->hasUnlockedCurrDir() : false;
        const int error = context->deleteDirectoryAt(target, &unlocked, true);
        if (unlocked && parentTask_)
            parentTask_->setHasUnlockedCurrDir(true);
        hasSurvived_ = error != 0;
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
        const auto parent = std::move(parentTask_);
        parent->childTaskDidComplete(this);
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
            // links, or, where another file took its place, what the scan
            // counted for it.
            Ref<FileItem> file = makeRef<FileItem>();
            file->copyXNameFromXString(input->xName());
            struct stat status;
            const uint64_t expected = ScannedFileIdentity(*input);
            if (expected != 0 && !fullPath.empty() && ::lstat(fullPath.c_str(), &status) == 0
                && uint64_t(status.st_ino) != expected) {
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
        outputs.push_back(folder);
        char* path = PathBufferCopy(fullPath.data(), fullPath.size());
        if (!path)
            continue;
        FirmLinkNodeRef node;
        for (const auto& volume : firmLinkedVolumes_)
            if ((node = volume->childNodeWithPath(fullPath)))
                break;
        DeletionDirectoryRef parent;
        const int parentError = resolver.openParentOfItem(*input, &parent);
        if (parent && IsAccessDeniedAtPath(path)) {
            childTasks.push_back(FileRestrictedScanDeletionConcurrentTask::create(context_, path, fullPath.size(), self,
                                                                              folder, parent, node));
        } else {
            auto child = FileScanDeletionConcurrentTask::create(context_, path, fullPath.size(), self, folder, parent,
                                                                parentError, false, node);
            child->setScannedModel(Ref<DirectoryItem>(static_cast<DirectoryItem*>(input.get())));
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
        context->appendDebugLog(std::string("Survived child task: ") + (child->path() ? child->path() : "")
                                + ", has hard links: " + std::to_string(int(child->hasLinks())));
}

} // namespace qv
