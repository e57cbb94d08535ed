/*
 * Keeps the mounted volumes in two lists, the ordered browsable ones and the no-browse ones, in
 * step with the mount table. The initial discovery and the later mount changes both end in the
 * same add step, which skips paths already listed, revives a kept unmounted entry or sorts in a
 * new one. An unmounted volume that is locked stays in the visible list until it is unlocked or
 * its disk returns. Changes to the order or the disks are followed by a recalculation of the slice
 * flags, and the delegate hears about an insertion or removal after the list has been updated.
 */
#include "sources/VolumeSourceList.h"

#include "platform/core/Assert.h"
#include "platform/core/Log.h"
#include "platform/disks/DiskEnvironment.h"
#include "platform/disks/VolumeDescription.h"

#include <algorithm>
#include <strings.h>
#include <sys/vfs.h>

namespace qv {
namespace {

// Case-insensitive, an absent (empty) name before any other.
int compareNames(const std::string& a, const std::string& b)
{
    // Two empty names compare equal, which lets the caller fall through to its next criterion.
    // With "" against "sda" the result is -1, so the unnamed one sorts first.
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    return strcasecmp(a.c_str(), b.c_str());
}

// Two empty strings count as equal here, so callers that treat an empty string as unknown must
// test for that first, as the disk and group comparisons below do.
bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Same name and, when known, the same UUID; or the same UUID and no names.
bool matchesForReinstating(const VolumeSource& kept, const VolumeSource& mounted)
{
    // A UUID known on one side only is no match even when the names agree, and neither is an equal
    // UUID under two different names. Two volumes called "USB" without any UUID do match.
    const std::string idA = kept.bestAvailablePersistentUniqueID(), idB = mounted.bestAvailablePersistentUniqueID();
    const std::string nameA = kept.displayName(), nameB = mounted.displayName();
    const bool namesEqual = !nameA.empty() && !nameB.empty() && nameA == nameB;
    const bool idsBothAbsent = idA.empty() && idB.empty();
    const bool idsEqual = !idA.empty() && !idB.empty() && idA == idB;
    return (namesEqual && (idsBothAbsent || idsEqual)) || (idsEqual && nameA.empty() && nameB.empty());
}

// Expects a folder without a trailing slash, except for "/" itself. The folder counts as being
// inside itself.
bool pathIsInFolder(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    // The character after the prefix must be a slash or the end: "/mnt/usb2/x" begins with
    // "/mnt/usb" but is not in that folder.
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0
           && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

// The callback captures this object, so the list must stay at its address while the monitor lives.
// Following begins with the start call in discoverSources.
VolumeSourceList::VolumeSourceList()
    : monitor_(std::make_unique<MountMonitor>(
          [this](const std::vector<MountChange>& changes) { mountsDidChange(changes); }))
{
}

// Stopped before the members are destroyed, because the monitor's callback works on the two lists
// and the delegate.
VolumeSourceList::~VolumeSourceList() { monitor_->stop(); }

void VolumeSourceList::discoverSources()
{
    QV_ASSERT(sources_.empty() && invisibleSources_.empty(),
              "No volumes should be in the lists before initial discovery of volumes");
    // Reading the table and starting to follow it are one step: nothing
    // mounted in between is missed.
    monitor_->start();
    // The startup volume goes first so that the volumes added afterwards can score for sharing its
    // disk. When the loop then reaches "/", the path is already listed and is skipped; mounts
    // stacked on one mount point are likewise added once.
    addStartupVolume();
    for (const MountEntry& mount : monitor_->mounts())
        addOrReinstateSourceAtPath(mount.mountPoint);
}

void VolumeSourceList::checkMountsNow() { monitor_->checkNow(); }

// Can be called repeatedly: it does nothing while a startup volume is held, and otherwise tries
// again to add "/".
void VolumeSourceList::addStartupVolume()
{
    if (startupVolume_)
        return;
    auto startup = addOrReinstateSourceAtPath("/");
    if (!startup)
        return;
    startupVolume_ = startup;
    // The startup volume is presented as writable whatever its mount says. Other code that changes
    // read-only flags has to preserve this exception.
    startupVolume_->diskProperties()->setReadOnly(false);
}

// Returns the new source, visible or not, or null when nothing was added: the path is already
// shown, or a kept entry was revived. Null is therefore not a sign of failure.
std::shared_ptr<VolumeSource> VolumeSourceList::addOrReinstateSourceAtPath(const std::string& path)
{
    for (const auto* list : {&sources_, &invisibleSources_})
        for (const auto& source : *list)
            if (!source->isUnmounted() && source->path() == path)
                return nullptr;

    // The properties must be read before anything else, since browsability, matching, disk
    // grouping and roles below all depend on them.
    auto source = VolumeSource::create(path);
    source->queryDiskProperties();
    std::shared_ptr<VolumeSource> added = source;

    if (!source->isBrowsable()) {
        addInvisibleSource(source);
    } else {
        // A revived entry keeps its object and its place in the list, so pointers to it stay
        // valid. It gets the new path, as the disk may be mounted elsewhere this time, and no
        // insertion is reported.
        for (const auto& kept : sources_) {
            if (kept->isUnmounted() && matchesForReinstating(*kept, *source)) {
                kept->setPath(path);
                // The disk may come back under another device name.
                kept->queryDiskProperties();
                kept->setUnmounted(false);
                updateSlices();
                added = nullptr;
                break;
            }
        }
        if (added) {
            // Volumes of one disk must be neighbours, since the slices are runs of adjacent
            // entries. The search therefore looks first for a place among the volumes of the same
            // disk, and compares with the whole list when there are none.
            size_t index = NotFound;
            bool sameDiskSeen = false;
            size_t lastOfDisk = 0;
            for (size_t i = 0; i < sources_.size(); ++i) {
                if (!isOnSameParentDisk(*sources_[i], *source))
                    continue;
                sameDiskSeen = true;
                lastOfDisk = i;
                if (index == NotFound && ordersAfter(*sources_[i], *source))
                    index = i;
            }
            if (sameDiskSeen) {
                // The new volume sorts behind its whole disk, so it goes right after the last one.
                // With disks A, A, B and a new A, lastOfDisk is 1 and the index 2; if the disk
                // ends the list, NotFound makes insertSource append.
                if (index == NotFound)
                    index = lastOfDisk + 1 < sources_.size() ? lastOfDisk + 1 : NotFound;
            } else {
                // No volume of this disk is listed yet: the place is before the first entry that
                // should come later, or at the end if there is none.
                for (size_t i = 0; i < sources_.size() && index == NotFound; ++i)
                    if (ordersAfter(*sources_[i], *source))
                        index = i;
            }
            insertSource(source, index);
        }
    }

    if (added) {
        // Volume roles: a system volume takes its encryption and write state
        // from the data volume of its group (no such groups on Linux).
        const uint64_t role = source->diskProperties()->role();
        // The two halves of a group can arrive in either order. Here the system volume comes
        // second and copies from its data volume; the branch below handles the data volume coming
        // second and updates the system volume already listed.
        if (role == DiskProperties::systemRole() || role == 1) {
            if (VolumeSource* data = roleVolumeForVolume(source.get(), VolumeRoleData)) {
                source->diskProperties()->setEncrypted(data->diskProperties()->isEncrypted());
                // Takes the underlying state rather than the read-only flag, because the flag can
                // have been overridden by this list.
                source->diskProperties()->setReadOnly(data->diskProperties()->isUnderlyingReadOnly());
            }
        } else if (role == VolumeRoleData) {
            VolumeSource* system = roleVolumeForVolume(source.get(), DiskProperties::systemRole());
            if (!system)
                system = roleVolumeForVolume(source.get(), 1);
            if (system) {
                system->diskProperties()->setEncrypted(source->diskProperties()->isEncrypted());
                system->diskProperties()->setReadOnly(source->diskProperties()->isUnderlyingReadOnly());
            }
        }
    }
    // The role step above may just have copied a read-only state onto the startup volume, so its
    // writable state is set again.
    if (startupVolume_)
        startupVolume_->diskProperties()->setReadOnly(false);
    return added;
}

// Each weight exceeds the sum of the lower ones, so a stronger criterion cannot be outvoted. A
// local internal partition beside the startup volume gets 4 + 2 + 1 = 7, still below the 8 for
// being the startup volume; a local external disk gets 1.
int VolumeSourceList::scoreOfVolume(const VolumeSource& volume) const
{
    const auto& properties = volume.diskProperties();
    int score = 0;
    if (volume.isStartupVolume())
        score += 8;
    if (startupVolume_ && isOnSameParentDisk(volume, *startupVolume_))
        score += 4;
    if (properties && properties->isInternal())
        score += 2;
    if (!volume.isNetwork())
        score += 1;
    return score;
}

// True when the existing entry belongs behind the added one. The higher score comes first, then
// the disk name, then the display name; a full tie gives false, so the newcomer goes after its
// equals.
bool VolumeSourceList::ordersAfter(const VolumeSource& existing, const VolumeSource& added) const
{
    const int a = scoreOfVolume(existing), b = scoreOfVolume(added);
    if (a != b)
        return a < b;
    if (int c = compareNames(existing.bestAvailableParentDiskName(), added.bestAvailableParentDiskName()))
        return c > 0;
    return compareNames(existing.displayName(), added.displayName()) > 0;
}

bool VolumeSourceList::isOnSameParentDisk(const VolumeSource& a, const VolumeSource& b)
{
    if (&a == &b)
        return true;
    const std::string nameA = a.bestAvailableParentDiskName(), nameB = b.bestAvailableParentDiskName();
    // An unknown disk name matches nothing, so two volumes without one are not thrown together as
    // slices of a single disk.
    return !nameA.empty() && !nameB.empty() && equalIgnoringCase(nameA, nameB);
}

void VolumeSourceList::insertSource(std::shared_ptr<VolumeSource> source, size_t index)
{
    // NotFound and indexes past the end both mean append.
    if (index == NotFound || index > sources_.size())
        index = sources_.size();
    VolumeSource* raw = source.get();
    sources_.insert(sources_.begin() + std::ptrdiff_t(index), std::move(source));
    // Names and slice flags are brought up to date before the delegate is called, so it sees the
    // list in its final state.
    updateDecoratedNamePaths();
    updateSlices();
    notifyDidInsertSource(raw, index);
}

void VolumeSourceList::addInvisibleSource(std::shared_ptr<VolumeSource> source)
{
    VolumeSource* raw = source.get();
    invisibleSources_.push_back(std::move(source));
    notifyDidAddInvisibleSource(raw);
}

void VolumeSourceList::removeSourceAtIndex(size_t index)
{
    if (index >= sources_.size())
        return;
    // This copy keeps the source alive after the erase, through its reset and the delegate call.
    std::shared_ptr<VolumeSource> source = sources_[index];
    sources_.erase(sources_.begin() + std::ptrdiff_t(index));
    if (source == startupVolume_)
        startupVolume_.reset();
    // With the startup reference dropped above, the next mount makes addStartupVolume look for "/"
    // again.
    updateDecoratedNamePaths();
    updateSlices();
    source->reset();
    notifyDidRemoveSource(source.get());
}

void VolumeSourceList::removeSource(VolumeSource* source)
{
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].get() == source) {
            removeSourceAtIndex(i);
            return;
        }
}

void VolumeSourceList::removeInvisibleSource(VolumeSource* source)
{
    for (size_t i = 0; i < invisibleSources_.size(); ++i)
        if (invisibleSources_[i].get() == source) {
            // Holds the source until the delegate has been told, as the erase may release the last
            // other reference.
            std::shared_ptr<VolumeSource> keep = invisibleSources_[i];
            invisibleSources_.erase(invisibleSources_.begin() + std::ptrdiff_t(i));
            notifyDidRemoveInvisibleSource(keep.get());
            return;
        }
}

// An unlocked source leaves the list at once, and the delegate hears the removal and then the
// unmount. A locked one stays, marked as unmounted, and only the unmount is reported; its removal
// waits for unlockSource. A pointer not in the visible list is ignored.
void VolumeSourceList::tryRemoveSource(VolumeSource* source)
{
    // Held for the call: removing may drop the list's reference.
    std::shared_ptr<VolumeSource> keep;
    for (const auto& candidate : sources_)
        if (candidate.get() == source)
            keep = candidate;
    if (!keep)
        return;
    if (!source->isLockedFromRemoving())
        removeSource(source);
    source->setUnmounted(true);
    notifyDidUnmountSource(source);
}

void VolumeSourceList::tryRemoveSourceAtPath(const std::string& path)
{
    for (const auto& source : sources_)
        if (source->path() == path) {
            // This may erase the element that the loop variable refers to, so the loop has to end
            // right after it.
            tryRemoveSource(source.get());
            break;
        }
    for (const auto& source : invisibleSources_)
        if (source->path() == path) {
            removeInvisibleSource(source.get());
            break;
        }
}

// Changes the first match and prefers the visible list. The delegate gets the old path separately
// because the source already carries the new one; a renamed no-browse volume is not reported.
void VolumeSourceList::renameSourceAtPath(const std::string& oldPath, const std::string& newPath)
{
    for (const auto& source : sources_) {
        if (source->path() != oldPath)
            continue;
        source->setPath(newPath);
        source->updateDisplayName();
        updateDecoratedNamePaths();
        notifyDidRenameSource(source.get(), oldPath);
        return;
    }
    for (const auto& source : invisibleSources_)
        if (source->path() == oldPath) {
            source->setPath(newPath);
            source->updateDisplayName();
            return;
        }
}

void VolumeSourceList::lockSource(VolumeSource* source) { source->setLockedFromRemoving(true); }

// Carries out the removal that tryRemoveSource put off. If the volume was mounted again in the
// meantime, reviving cleared the unmounted mark and the entry stays.
void VolumeSourceList::unlockSource(VolumeSource* source)
{
    source->setLockedFromRemoving(false);
    if (source->isUnmounted())
        removeSource(source);
}

// The deepest mount point wins: with volumes at "/media/a" and "/media/a/b", the path
// "/media/a/b/file" belongs to the second. "/" contains every absolute path, so it is set aside as
// the fallback; without it the result can be null.
VolumeSource* VolumeSourceList::parentVolumeFromPath(const std::string& path) const
{
    VolumeSource* startup = nullptr;
    VolumeSource* best = nullptr;
    for (const auto& source : sources_) {
        if (source->path() == "/") {
            if (!startup)
                startup = source.get();
            continue;
        }
        if (pathIsInFolder(path, source->path()) && (!best || source->path().size() > best->path().size()))
            best = source.get();
    }
    return best ? best : startup;
}

// Searches the visible list alone and can return an entry kept after unmounting, so callers that
// need a live mount must check for that.
VolumeSource* VolumeSourceList::sourceFromPath(const std::string& path) const
{
    for (const auto& source : sources_)
        if (source->path() == path)
            return source.get();
    return nullptr;
}

VolumeSource* VolumeSourceList::startupSource() const
{
    for (const auto& source : sources_)
        if (source->isStartupVolume())
            return source.get();
    return nullptr;
}

// Finds the volume with the given role in the same group, in both lists, since either partner may
// be hidden. A volume that has the role itself is its own answer. Anything but APFS gives null, as
// does a missing group ID.
VolumeSource* VolumeSourceList::roleVolumeForVolume(VolumeSource* volume, uint64_t role) const
{
    if (!volume || !volume->isAPFS())
        return nullptr;
    if (volume->diskProperties()->role() == role)
        return volume;
    const std::string& group = volume->diskProperties()->groupID();
    for (const auto* list : {&sources_, &invisibleSources_})
        for (const auto& source : *list) {
            if (source.get() == volume || source->diskProperties()->role() != role)
                continue;
            const std::string& other = source->diskProperties()->groupID();
            if (!group.empty() && !other.empty() && equalIgnoringCase(group, other))
                return source.get();
        }
    return nullptr;
}

// Returns the siblings themselves, not a yes or no: the other APFS volumes of the collection on
// the same disk. A null or non-APFS volume has none.
VolumeSourceList::Sources VolumeSourceList::volumeHasSiblingsInCollection(VolumeSource* volume,
                                                                          const Sources& collection) const
{
    Sources siblings;
    if (!volume || !volume->isAPFS())
        return siblings;
    for (const auto& source : collection)
        if (source.get() != volume && source->isAPFS() && isOnSameParentDisk(*source, *volume))
            siblings.push_back(source);
    return siblings;
}

VolumeSourceList::Sources VolumeSourceList::visibleAPFSSiblingsForInvisibleVolume(VolumeSource* volume) const
{
    return volumeHasSiblingsInCollection(volume, sources_);
}

VolumeSourceList::Sources VolumeSourceList::invisibleAPFSSiblingsForVisibleVolume(VolumeSource* volume) const
{
    return volumeHasSiblingsInCollection(volume, invisibleSources_);
}

bool VolumeSourceList::volumeHasVisibleSiblingAPFSVolumes(VolumeSource* volume) const
{
    return !visibleAPFSSiblingsForInvisibleVolume(volume).empty();
}

// Marks the first and last entry of each run of neighbours on one disk. Disks A, A, B give first =
// 1, 0, 1 and last = 0, 1, 1; a volume alone on its disk is both.
void VolumeSourceList::updateSlices()
{
    const size_t count = sources_.size();
    std::vector<char> first(count, 0), last(count, 0);
    for (size_t i = 0; i < count; ++i) {
        if (i == 0 || !sources_[i]->isOnSameParentDiskWithSource(sources_[i - 1].get())) {
            first[i] = 1;
            // The end of a run shows only when the next one begins, so the flags are collected
            // first and handed over in a second pass. The final entry has no successor and is
            // closed after the loop.
            if (i > 0)
                last[i - 1] = 1;
        }
    }
    if (count > 0)
        last[count - 1] = 1;
    for (size_t i = 0; i < count; ++i)
        sources_[i]->setFirstSlice(first[i], last[i]);
}

std::string VolumeSourceList::logDescriptionsOfSources(const Sources& sources)
{
    std::string text;
    for (const auto& source : sources) {
        text += "\n------------------------------- " + source->displayName() + " ------------------------\n";
        // Looked up afresh by path, so an entry kept after unmounting may have no mount data while
        // its stored properties are still printed below.
        const VolumeDescription volume = describeVolumeAtMountPoint(source->path());
        if (volume.found) {
            const MountEntry& m = volume.mount;
            text += "mountID:\t" + std::to_string(m.mountID) + "\n";
            text += "device:\t" + std::to_string(m.major) + ":" + std::to_string(m.minor) + "\n";
            text += "source:\t" + m.source + "\n";
            text += "root:\t" + m.root + "\n";
            text += "options:\t" + m.mountOptions + " @ " + m.superOptions + "\n";
            text += "fsType:\t" + volume.fsType + "\n";
            text += "model:\t" + volume.device.model + "\n";
            text += "bus:\t" + volume.device.bus + "\n";
        } else {
            text += "(no mount table entry)\n";
        }
        struct statfs figures;
        // This text remains if statfs fails. For an unmounted volume whose folder still exists,
        // the call succeeds but reports the file system that holds the folder.
        char type[32] = "(null)";
        if (::statfs(source->path().c_str(), &figures) == 0)
            std::snprintf(type, sizeof type, "0x%lx", (unsigned long)figures.f_type);
        text += std::string("statfs:\t") + type + "\n";
        text += "fullID:\t" + source->bsdName() + "\n";
        if (source->diskProperties())
            text += source->diskProperties()->printLog() + "\n";
    }
    return text;
}

std::string VolumeSourceList::logDescriptionsOfAllSources() const
{
    const std::string text = "Visible sources:" + logDescriptionsOfSources(sources_)
                             + "No-browse sources:" + logDescriptionsOfSources(invisibleSources_);
    QV_LOG("%s", text.c_str());
    return text;
}

// ----- Following the mount table

void VolumeSourceList::mountsDidChange(const std::vector<MountChange>& changes)
{
    const auto& now = monitor_->mounts();
    for (const MountChange& change : changes) {
        const std::string& path = change.entry.mountPoint;
        switch (change.kind) {
        case MountChange::Kind::Unmounted:
            // A mount that covered another went: the one below shows again.
            if (mountAtMountPoint(now, path))
                sourceDidChange(path);
            else
                sourceDidUnmount(path);
            break;
        case MountChange::Kind::Moved: renameSourceAtPath(change.oldMountPoint, path); break;
        // A kept unmounted entry at this path must take the mount route, because that is where it
        // can be revived; the change route skips unmounted entries. A no-browse volume already
        // listed here also goes there and is turned away as a duplicate.
        case MountChange::Kind::Mounted:
            if (VolumeSource* shown = sourceFromPath(path); shown && !shown->isUnmounted())
                sourceDidChange(path); // mounted over a visible volume
            else
                sourceDidMount(path);
            break;
        case MountChange::Kind::Changed: sourceDidChange(path); break;
        }
    }
}

// The startup volume is tried first, in case it was not found earlier or has been removed. If the
// path is "/" itself, the second call then finds it listed and adds nothing.
void VolumeSourceList::sourceDidMount(const std::string& path)
{
    addStartupVolume();
    addOrReinstateSourceAtPath(path);
}

void VolumeSourceList::sourceDidUnmount(const std::string& path) { tryRemoveSourceAtPath(path); }

void VolumeSourceList::sourceDidChange(const std::string& path)
{
    for (const auto* list : {&sources_, &invisibleSources_})
        for (const auto& source : *list)
            if (source->path() == path && !source->isUnmounted()) {
                source->queryDiskProperties();
                // A remount switches writing on or off.
                const auto& properties = source->diskProperties();
                // Reading the properties keeps the flag set earlier, so it is derived again here
                // from the underlying state, with the startup volume still exempt.
                properties->setReadOnly(!source->isStartupVolume() && properties->isUnderlyingReadOnly());
                // The new properties may name another parent disk, which can split or join runs.
                updateSlices();
                return;
            }
}

// Moves a path along with its volume: "/mnt/a/docs/x" with "/mnt/a" becoming "/mnt/b" gives
// "/mnt/b/docs/x", and the mount point itself gives the new one. No value means the path lies
// outside the old volume, as "/mnt/ab/x" does, and needs no rewriting.
std::optional<std::string> RewriteLeadingPath(const std::string& path, const std::string& oldVolumePath,
                                              const std::string& newVolumePath)
{
    if (oldVolumePath.empty() || !pathIsInFolder(path, oldVolumePath))
        return std::nullopt;
    if (oldVolumePath == "/")
        return std::nullopt; // the startup volume does not move
    return newVolumePath + path.substr(oldVolumePath.size());
}

// ----- Delegate calls

void VolumeSourceList::notifyDidInsertSource(VolumeSource* source, size_t index)
{
    if (delegate_)
        delegate_->volumeSourceListDidInsertSource(this, source, index);
}

// The source has already left the list and been reset. The caller's reference keeps the pointer
// valid during the call, so a delegate must not count on it afterwards without a reference of its
// own.
void VolumeSourceList::notifyDidRemoveSource(VolumeSource* source)
{
    if (delegate_)
        delegate_->volumeSourceListDidRemoveSource(this, source);
}

void VolumeSourceList::notifyDidUnmountSource(VolumeSource* source)
{
    if (delegate_)
        delegate_->volumeSourceListDidUnmountSource(this, source);
}

void VolumeSourceList::notifyDidRenameSource(VolumeSource* source, const std::string& oldPath)
{
    if (delegate_)
        delegate_->volumeSourceListDidRenameSource(this, source, oldPath);
}

void VolumeSourceList::notifyDidAddInvisibleSource(VolumeSource* source)
{
    if (delegate_)
        delegate_->volumeSourceListDidAddInvisibleSource(this, source);
}

void VolumeSourceList::notifyDidRemoveInvisibleSource(VolumeSource* source)
{
    if (delegate_)
        delegate_->volumeSourceListDidRemoveInvisibleSource(this, source);
}

} // namespace qv
