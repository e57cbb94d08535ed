/*
 * Answers questions about a source's files by passing paths to the file utilities and asking the
 * parent volume, which subclasses supply, for the rest. The parent volume may be null, and the
 * methods that use it then fall back to an empty string, false or null. A path change runs through
 * pathDidSet, which updates the display name at once but reads the icon on a background queue and
 * stores it back on the main queue.
 */
#include "sources/FileSource.h"

#include "engine/utilities/FileUtilities.h"
#include "platform/disks/DiskEnvironment.h"
#include "platform/disks/FileSystemKinds.h"
#include "platform/dispatch/Queue.h"
#include "sources/FileIcon.h"
#include "sources/SystemItemType.h"
#include "sources/VolumeSource.h"

#include <strings.h>
#include <sys/stat.h>

namespace qv {

std::unique_ptr<LinkTableProtocol> FileSource::factoryHardLinks() { return std::make_unique<FileHardLinkTable>(); }

std::unique_ptr<FileLinkTable> FileSource::factoryClones() { return std::make_unique<FileCloneTable>(); }

int FileSource::itemExistsAtPath(const std::string& path, const Item*) const { return ItemExistsAtPath(path); }

bool FileSource::updateDisplayName()
{
    const std::string name = FileDisplayNameAtPath(path());
    if (name == displayName())
        return false;
    setDisplayName(name);
    return true;
}

void FileSource::updateDecoratedNameHost()
{
    const VolumeSource* volume = parentVolumeSource();
    const auto properties = volume ? volume->diskProperties() : nullptr;
    // The host is cleared in the other branch too, so one set earlier does not outlive a change to
    // a local volume or to none.
    if (properties && properties->isNetwork())
        setDecoratedNameHost(hostOfNetworkAddress(properties->networkAddress()));
    else
        setDecoratedNameHost({});
}

// The caller's display-name flag is ignored: updateDisplayName compares the old and new names
// itself, and its answer is what the base class receives.
void FileSource::pathDidSet(bool iconDidChange, bool /*displayNameDidChange*/)
{
    observerManager_.beginTransaction();

    // The icon arrives after this returns, outside the transaction; the block
    // keeps the source alive until then.
    std::weak_ptr<Source> weakSelf = weak_from_this();
    // The lock fails while no shared_ptr owns the source, as during construction; the icon read is
    // then skipped and the rest still runs.
    if (auto self = std::static_pointer_cast<FileSource>(weakSelf.lock())) {
        // Copied here so that the background block does not read the source's path while the main
        // thread may be changing it.
        const std::string currentPath = path();
        dispatch::Queue::global().async([self, currentPath] {
            std::string icon = FileIconAtPath(currentPath);
            dispatch::Queue::main().async([self, icon = std::move(icon)] {
                self->setIcon(icon);
                self->observerManager_.notifyObserversWithBlock(
                    [&](SourceObserver& observer) { observer.sourceIconDidChange(self.get()); });
            });
        });
    }

    const bool displayNameChanged = updateDisplayName();
    observerManager_.endTransaction();
    Source::pathDidSet(iconDidChange, displayNameChanged);
}

bool FileSource::isOnSameParentDiskWithSource(const Source* other) const
{
    const auto* otherFile = dynamic_cast<const FileSource*>(other);
    if (!otherFile)
        return false;
    const VolumeSource* mine = parentVolumeSource();
    const VolumeSource* theirs = otherFile->parentVolumeSource();
    if (!mine || !theirs)
        return false;
    if (mine == theirs)
        return true;
    // Two different volumes match when their disk names agree, ignoring case. Partitions that both
    // report "sda" share a disk, while two volumes with empty names do not, since an unknown disk
    // proves nothing.
    const std::string a = mine->bestAvailableParentDiskName(), b = theirs->bestAvailableParentDiskName();
    return !a.empty() && !b.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool FileSource::isPartiallyRestrictedItemAtPath(const std::string& path) const
{
    return IsPartiallyRestrictedItemAtPath(path);
}

bool FileSource::isFullyRestrictedItemAtPath(const std::string& path) const
{
    return IsFullyRestrictedItemAtPath(path);
}

std::string FileSource::displayNameAtPath(const std::string& path) const { return FileDisplayNameAtPath(path); }

int FileSource::isSystemItemAtPath(const std::string& path) const
{
    const VolumeSource* volume = parentVolumeSource();
    // Without a parent volume the path counts as not on the startup volume, and the volume path
    // passed on is empty.
    return SystemItemTypeAtPath(path, isOnStartupVolume(), volume ? volume->path() : std::string(),
                                DiskEnvironment::current().resolvedHomeDir());
}

Source* FileSource::parentSource() const { return parentVolumeSource(); }

bool FileSource::isOnStartupVolume() const
{
    const VolumeSource* volume = parentVolumeSource();
    return volume && volume->isStartupVolume();
}

bool FileSource::isScannableAsAdmin() const
{
    const VolumeSource* volume = parentVolumeSource();
    return volume && volume->diskProperties() && volume->diskProperties()->isScannableAsAdmin();
}

bool FileSource::testIfMounted() const
{
    if (path().empty())
        return false;
    struct stat st;
    return ::stat(path().c_str(), &st) == 0;
}

} // namespace qv
