#pragma once
// One mounted volume as the rest of the program sees it: the mount, the
// device beneath it, whether it lives on the network, and whether the
// desktop's own volume lists would show it.

#include "platform/disks/BlockDevice.h"
#include "platform/disks/DiskEnvironment.h"
#include "platform/disks/MountInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct VolumeDescription {
    bool found = false;          // a mount with exactly this mount point exists
    MountEntry mount;
    std::string fsType;          // the mount's type; for "fuseblk" the type found on the device
    bool isNetwork = false;
    bool isVirtual = false;      // kernel or runtime state only (proc, tmpfs, overlay...)
    bool isReadOnly = false;
    bool isBrowsable = false;    // shown in volume lists
    bool isInternal = false;     // on a fixed disk inside the machine
    std::string networkAddress;  // network mounts: "nfs://server/export"
    BlockDeviceInfo device;      // found only for block-backed mounts

    const std::string& uuid() const { return device.fsUUID; }
    const std::string& label() const { return device.fsLabel; }
};

// Visibility of every mount of the table, in table order:
// - "/" is always shown;
// - otherwise a mount is shown when it has a block device or a network source,
//   is mounted under /media, /run/media, /mnt or the user's home, mounts the
//   root of its file system (no bind of a subfolder), and no earlier shown
//   mount already shows the same file system.
std::vector<bool> browsableMounts(const std::vector<MountEntry>& mounts, const std::string& homeDir);

VolumeDescription describeVolume(const std::vector<MountEntry>& mounts, std::string_view mountPoint,
                                 const DiskEnvironment& environment = DiskEnvironment::current());

// Reads the current mount table first.
VolumeDescription describeVolumeAtMountPoint(std::string_view mountPoint,
                                             const DiskEnvironment& environment = DiskEnvironment::current());

} // namespace qv
