#pragma once
// Sibling volumes joined into the tree of a scanned volume, as a volume group
// of the startup disk has them elsewhere: where each is mounted, its role,
// whether it is counted at a fixed size instead of being scanned, and, for a
// data volume, the tree of firm-linked folder names read from the volume's
// "usr/share/firmlinks" list. Linux has no firm links or volume groups: the
// catalog reports no such siblings and the lists stay empty, but the list
// file is read where it exists and the scan and deletion requests carry the
// arrays all the same. Paths and names compare exactly.

#include "engine/utilities/FileUtilities.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class FirmLinkedVolumeDescription {
public:
    FirmLinkedVolumeDescription(std::string path, uint64_t role, std::string groupID)
        : path_(std::move(path)), role_(role), groupID_(std::move(groupID))
    {
    }
    static std::shared_ptr<const FirmLinkedVolumeDescription>
    firmLinkedVolumeDesciptionWithPath(std::string path, uint64_t role, std::string groupID)
    {
        return std::make_shared<const FirmLinkedVolumeDescription>(std::move(path), role, std::move(groupID));
    }
    const std::string& path() const { return path_; }
    uint64_t role() const { return role_; }
    const std::string& groupID() const { return groupID_; }

private:
    std::string path_;
    uint64_t role_;
    std::string groupID_;
};

using FirmLinkedVolumeDescriptions = std::vector<std::shared_ptr<const FirmLinkedVolumeDescription>>;

class FirmLinkedVolume;
using FirmLinkedVolumes = std::vector<std::shared_ptr<const FirmLinkedVolume>>;

class FirmLinkedVolume {
public:
    FirmLinkedVolume(std::string volumePath, const std::string& mountPath, uint64_t role, FirmLinkNodeRef rootNode,
                     bool hasFixedSize);

    // One volume per description of the same group (groups differ only when
    // both IDs are known): the data role gets the firm-link tree of the
    // volume path; other roles a fixed size unless the role is 0. Empty when
    // there are no descriptions.
    static FirmLinkedVolumes firmLinkedVolumesForVolumeAtPath(const std::string& path, const std::string& groupID,
                                                              const FirmLinkedVolumeDescriptions& descriptions);
    static FirmLinkedVolumes firmLinkedDataVolumesAtPath(const std::string& path, const std::string& groupID,
                                                         const FirmLinkedVolumeDescriptions& descriptions);
    // The tree of the volume's firm-link list; nullptr when the file cannot be opened.
    static FirmLinkNodeRef rootNodeFromVolumePath(const std::string& volumePath);
    // The containers tree of a newer system's option-key scan: never on Linux.
    static FirmLinkNodeRef rootNodeFromSonomaLibraryContainers() { return nullptr; }
    // The paths whose local snapshots are counted for a scan of the volume.
    static std::vector<std::string> snapshotPathsFromVolumePath(const std::string& volumePath, uint64_t volumeRole,
                                                                const FirmLinkedVolumes& volumes);

    bool isPathInMountPath(const std::vector<std::string>& pathComponents) const;
    FirmLinkNodeRef childNodeWithPath(const std::string& path) const;
    // The scanned volume's path when `path` is the mount path; else empty.
    std::string firmLinkedPathForPath(const std::string& path) const;
    bool matchMountPointAtFolderPath(const std::string& folderPath, const std::string& mountName) const;
    // 0 without a fixed size; else the sibling's used bytes.
    uint64_t fixedSize() const;

    uint64_t role() const { return role_; }
    const std::string& mountPath() const { return mountPath_; }
    const std::string& mountFolder() const { return mountFolder_; }
    const std::string& mountName() const { return mountName_; }
    const std::string& volumePath() const { return volumePath_; }
    bool hasFixedSize() const { return hasFixedSize_; }
    const FirmLinkNodeRef& rootNode() const { return rootNode_; }

private:
    std::string volumePath_;
    std::string mountFolder_;
    std::string mountName_;
    std::string mountPath_;
    std::vector<std::string> mountPathComps_;
    uint64_t role_;
    bool hasFixedSize_;
    FirmLinkNodeRef rootNode_;
};

// "/a/b" -> {"/", "a", "b"}, as path components are counted here.
std::vector<std::string> PathComponents(const std::string& path);

} // namespace qv
