#pragma once
// What sysfs and udev know about the block device under a mount: the device
// and the whole disks that hold it (through partitions, device mapper and md
// members), how they are attached, what kind of medium they are, and the file
// system's UUID and label.

#include "platform/disks/DiskEnvironment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Values match the disk properties' hard-disk kinds.
enum class HardDiskKind : uint8_t { Unknown = 0, Rotational = 1, SolidState = 2, Mixed = 3 };

struct BlockDeviceInfo {
    bool found = false;
    std::string name;             // "sdb1", "dm-0", "nvme0n1p2", "loop0"
    std::string devicePath;       // "/dev/sdb1"
    bool isPartition = false;
    std::string wholeDiskName;    // "sdb"; a whole disk names itself; "dm-0" for a mapped device
    // Whole disks that hold the data, in member order: "sdb" for sdb1, both
    // disks of a mirror, the disk under a dm-crypt partition.
    std::vector<std::string> parentDisks;
    std::string bus;              // "usb", "ata", "nvme", "mmc", "virtio", "scsi", "ieee1394", "loop", "" unknown
    std::string model;
    std::string vendor;
    bool removable = false;       // the whole disk's medium is removable
    bool readOnly = false;        // the device itself is read-only
    bool isEncrypted = false;     // dm-crypt somewhere between the mount and the disks
    bool isOptical = false;       // sr*
    bool isDeviceMapper = false;
    bool isRaid = false;          // md
    HardDiskKind kind = HardDiskKind::Unknown;
    std::string loopBackingFile;  // loop devices: the image file
    std::string fsUUID;
    std::string fsLabel;
    std::string fsType;           // as udev or the probe saw it ("vfat", "ntfs")
};

BlockDeviceInfo queryBlockDevice(uint32_t major, uint32_t minor,
                                 const DiskEnvironment& environment = DiskEnvironment::current());

// "/dev/sdb1" -> major and minor from the device node; false when it is not one.
bool blockDeviceNumbers(const std::string& devicePath, uint32_t& major, uint32_t& minor);

} // namespace qv
