/*
 * Lets a test play the parts around a source controller by hand. The controller asks its factory
 * methods for a request and gets either a fake, which stays reachable as lastFakeScan or
 * lastFakeDeletion, or the real one from the base class. A fake reports when the test tells it to,
 * straight into the delegate on the caller's stack. Across a rescan the history keeps its current
 * folder as a path that it resolves in the new tree.
 */
#include "ControllerFixtures.h"

#include "engine/scan/FileScanRequest.h"
#include "sources/DiskProperties.h"

namespace qv::test {

std::shared_ptr<DirectorySource> TestFolderSource::create(const std::string& path, std::shared_ptr<VolumeSource> volume)
{
    auto source = DirectorySource::create(path);
    source->setParentVolumeSource(std::move(volume));
    return source;
}

std::shared_ptr<VolumeSource> makeVolume(const std::string& path, uint64_t hardDiskType, uint64_t diskType,
                                         const std::string& parentDisk)
{
    auto volume = VolumeSource::create(path);
    auto properties = std::make_shared<DiskProperties>();
    properties->setFileSystemName("EXT4");
    properties->setHardDiskType(HardDiskType(hardDiskType));
    properties->setDiskType(DiskType(diskType));
    // An empty name leaves the property untouched instead of storing a list with one empty disk
    // name.
    if (!parentDisk.empty())
        properties->setParentDisksBsdNames({parentDisk});
    volume->setDiskProperties(properties);
    return volume;
}

void FakeScanRequest::finishWith(std::vector<Ref<Item>> outputs)
{
    // Set before the delegate is called, so a delegate that asks isFinished() during the report
    // hears true.
    finished = true;
    if (delegate_)
        delegate_->scanRequestDidFinish(this, outputs, {}, nullptr, nullptr, nullptr, Ref<Item>(), 0.5);
}

void FakeScanRequest::fail(uint64_t result)
{
    finished = true;
    // Overwrites a result left by stopWithResult, which itself keeps the first nonzero value.
    result_ = result;
    if (delegate_)
        delegate_->scanRequestDidFail(this, result, nullptr);
}

namespace {
void markDeleted(Item* item)
{
    item->setDeleted(true);
    for (const auto& child : item->childItems())
        markDeleted(child.get());
}
} // namespace

void FakeDeletionRequest::finishDeletingAll()
{
    DeletionOutcome outcome;
    for (const auto& item : inputs_) {
        // The size is read before the item is marked, so the total does not depend on what a
        // deleted item answers.
        outcome.deletedBytes += item->sizeInBytes();
        markDeleted(item.get());
    }
    report(outcome);
}

void TestNavigationHistory::savePathStacksToAscendentItem(const Item* ascendant)
{
    // Set even with no current folder: the later resolve then falls back to the ascendant rather
    // than doing nothing.
    hasSaved_ = true;
    saved_ = current_ ? ItemPathStack::pathStackForItem(current_.get(), ascendant) : std::nullopt;
}

void TestNavigationHistory::resolveSavedPathStacksFromAscendentItem(Item* ascendant, const SpecialItemMap& specialItems)
{
    if (!hasSaved_)
        return;
    // One save serves one resolve; a second call returns early and leaves the current folder
    // alone.
    hasSaved_ = false;
    Item* found = saved_ ? saved_->resolveFromAscendentItem(ascendant, true, specialItems) : nullptr;
    // Takes the resolved item if it is a directory, otherwise the ascendant if that is one,
    // otherwise no folder. The isDirectory() checks are what make the static casts valid.
    current_ = Ref<DirectoryItem>(found && found->isDirectory() ? static_cast<DirectoryItem*>(found)
                                                                : ascendant && ascendant->isDirectory()
                                                                    ? static_cast<DirectoryItem*>(ascendant)
                                                                    : nullptr);
    saved_.reset();
}

void TestNavigationHistory::pruneDeletedDirectories()
{
    if (current_ && current_->isDeleted())
        current_ = Ref<DirectoryItem>(current_->topmostDirectory());
}

// The clock is missing from the initializer list but is declared before the controller, so it
// exists when the controller receives it.
FolderControllerRig::FolderControllerRig(const std::string& path, std::shared_ptr<VolumeSource> volume)
    : source(TestFolderSource::create(path, std::move(volume))),
      controller(std::make_shared<TestFolderController>(clock))
{
    controller->bindToModel(source, &view);
    controller->useFakeScans = true;
}

void installTestNavigationHistory()
{
    NavigationHistory::setFactory([] { return std::make_unique<TestNavigationHistory>(); });
}

std::shared_ptr<ScanRequestProtocol> TestFolderController::factoryScanRequest(
    const std::string& path, bool isTopmost, std::vector<Ref<Item>> inputs, bool isAdmin, bool adminQuick,
    bool enforceRestricted, bool useAbsoluteProgress)
{
    lastPath = path;
    // Copied here because the fake or the base class is given the vector by move further down.
    lastInputs = inputs;
    lastIsTopmost = isTopmost;
    if (useFakeScans) {
        lastFakeScan = std::make_shared<FakeScanRequest>(isTopmost, std::move(inputs));
        return lastFakeScan;
    }
    auto request = FileSourceController::factoryScanRequest(path, isTopmost, std::move(inputs), isAdmin, adminQuick,
                                                            enforceRestricted, useAbsoluteProgress);
    // Another kind of request leaves lastTaskCount at the value of an earlier call.
    if (auto file = std::dynamic_pointer_cast<FileScanRequest>(request))
        lastTaskCount = file->maxConcurrentTaskCount();
    return request;
}

std::shared_ptr<DeletionRequestProtocol> TestFolderController::factoryDeletionRequest(
    std::vector<Ref<Item>> inputs, const std::shared_ptr<FileCountRequest>& countRequest)
{
    if (useFakeDeletions) {
        lastFakeDeletion = std::make_shared<FakeDeletionRequest>(std::move(inputs));
        return lastFakeDeletion;
    }
    return FileSourceController::factoryDeletionRequest(std::move(inputs), countRequest);
}

} // namespace qv::test
