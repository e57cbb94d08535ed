#pragma once
// The mounted volumes: found at start-up, then followed through the mount
// table as volumes mount, unmount, move to another mount point (a rename) and
// remount. Browsable volumes are kept in display order (the startup volume
// first, then by score, the volumes of one disk together); the others (pseudo
// file systems, /boot, snaps, container layers, second mounts) in a second,
// unordered list. A volume that went away while locked stays in the list,
// marked unmounted, and is reinstated with its tree when a volume with the
// same name and UUID mounts again. Main thread only.

#include "platform/disks/MountMonitor.h"
#include "sources/VolumeSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class VolumeSourceList;

class VolumeSourceListDelegate {
public:
    virtual ~VolumeSourceListDelegate() = default;
    virtual void volumeSourceListDidInsertSource(VolumeSourceList* list, VolumeSource* source, size_t index) = 0;
    virtual void volumeSourceListDidRemoveSource(VolumeSourceList* list, VolumeSource* source) = 0;
    virtual void volumeSourceListDidUnmountSource(VolumeSourceList* list, VolumeSource* source) = 0;
    virtual void volumeSourceListDidRenameSource(VolumeSourceList* list, VolumeSource* source,
                                                 const std::string& oldPath) = 0;
    virtual void volumeSourceListDidAddInvisibleSource(VolumeSourceList* list, VolumeSource* source) = 0;
    virtual void volumeSourceListDidRemoveInvisibleSource(VolumeSourceList* list, VolumeSource* source) = 0;
};

class VolumeSourceList {
public:
    static constexpr size_t NotFound = size_t(-1);
    using Sources = std::vector<std::shared_ptr<VolumeSource>>;

    VolumeSourceList();
    ~VolumeSourceList();
    VolumeSourceList(const VolumeSourceList&) = delete;
    VolumeSourceList& operator=(const VolumeSourceList&) = delete;

    // Initial discovery: "/" first, then every mount of the table in mount
    // order; from then on the mount table is followed.
    void discoverSources();
    void addStartupVolume();
    // The new source, or nullptr when a mounted source has the path already or
    // an unmounted one was reinstated.
    std::shared_ptr<VolumeSource> addOrReinstateSourceAtPath(const std::string& path);
    void insertSource(std::shared_ptr<VolumeSource> source, size_t index);
    void addInvisibleSource(std::shared_ptr<VolumeSource> source);
    void removeSourceAtIndex(size_t index);
    void removeSource(VolumeSource* source);
    void removeInvisibleSource(VolumeSource* source);
    void tryRemoveSource(VolumeSource* source);
    void tryRemoveSourceAtPath(const std::string& path);
    void renameSourceAtPath(const std::string& oldPath, const std::string& newPath);
    void lockSource(VolumeSource* source);
    void unlockSource(VolumeSource* source);

    // The volume that holds the path: the longest matching visible volume
    // (exact comparison, component boundary), else "/", else nullptr.
    VolumeSource* parentVolumeFromPath(const std::string& path) const;
    VolumeSource* sourceFromPath(const std::string& path) const;
    VolumeSource* startupSource() const;
    VolumeSource* roleVolumeForVolume(VolumeSource* volume, uint64_t role) const;
    Sources volumeHasSiblingsInCollection(VolumeSource* volume, const Sources& collection) const;
    Sources visibleAPFSSiblingsForInvisibleVolume(VolumeSource* volume) const;
    Sources invisibleAPFSSiblingsForVisibleVolume(VolumeSource* volume) const;
    bool volumeHasVisibleSiblingAPFSVolumes(VolumeSource* volume) const;
    void updateSlices();
    void updateDecoratedNamePaths() {}
    std::string logDescriptionsOfAllSources() const;
    static std::string logDescriptionsOfSources(const Sources& sources);

    // Score of the display order: 8 startup volume, 4 on the startup disk,
    // 2 internal, 1 not on the network.
    int scoreOfVolume(const VolumeSource& volume) const;

    const Sources& sources() const { return sources_; }
    const Sources& invisibleSources() const { return invisibleSources_; }
    VolumeSource* startupVolume() const { return startupVolume_.get(); }
    VolumeSourceListDelegate* delegate() const { return delegate_; }
    // Weak: the owner clears it before it goes.
    void setDelegate(VolumeSourceListDelegate* delegate) { delegate_ = delegate; }
    // The mount table as last read (for tests and diagnostics).
    const MountMonitor& mountMonitor() const { return *monitor_; }
    // Reads the mount table now and applies what changed (tests; the monitor
    // does it by itself when the kernel signals a change).
    void checkMountsNow();

private:
    void sourceDidMount(const std::string& path);
    void sourceDidUnmount(const std::string& path);
    void sourceDidChange(const std::string& path);
    void mountsDidChange(const std::vector<MountChange>& changes);
    bool ordersAfter(const VolumeSource& existing, const VolumeSource& added) const;
    static bool isOnSameParentDisk(const VolumeSource& a, const VolumeSource& b);
    void notifyDidInsertSource(VolumeSource* source, size_t index);
    void notifyDidRemoveSource(VolumeSource* source);
    void notifyDidUnmountSource(VolumeSource* source);
    void notifyDidRenameSource(VolumeSource* source, const std::string& oldPath);
    void notifyDidAddInvisibleSource(VolumeSource* source);
    void notifyDidRemoveInvisibleSource(VolumeSource* source);

    Sources sources_;
    Sources invisibleSources_;
    std::shared_ptr<VolumeSource> startupVolume_;
    VolumeSourceListDelegate* delegate_ = nullptr;
    std::unique_ptr<MountMonitor> monitor_;
};

// After a volume moved from `oldVolumePath` to `newVolumePath`: the new path
// of `path` when it lies on that volume (equal, or below it on a component
// boundary; exact comparison), else nullopt. Folders on a renamed volume are
// moved with this, and only those.
std::optional<std::string> RewriteLeadingPath(const std::string& path, const std::string& oldVolumePath,
                                              const std::string& newVolumePath);

} // namespace qv
