/*
 * Describes a block device from its major and minor numbers by joining sysfs, the udev database
 * and, if allowed, the superblock on the device. queryBlockDevice finds the sysfs folder, has
 * describeHardware walk stacked devices down to the disks beneath, then turns to the other
 * sources. A later source fills only fields still empty, so the order of the steps sets which
 * source wins. Apart from an unresolved sysfs folder, which leaves found false, unreadable data
 * just leaves fields at their defaults. Nothing is kept between calls.
 */
#include "platform/disks/BlockDevice.h"

#include "platform/disks/MountInfo.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv {
namespace {

constexpr int kMaxStackDepth = 8; // dm on md on dm...: far deeper than any real stack

// Resolves every link in the path; a path that cannot be resolved gives an empty string, which
// callers take as absent.
std::string realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Uses lstat, so a link counts as existing even when its target is gone.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string trimmed(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// sysfs ends values with a newline and may pad names with blanks, so the text is trimmed before it
// is compared. A missing attribute and an empty one look the same to the caller.
std::string readAttribute(const std::string& path)
{
    auto text = readWholeFile(path);
    return text ? trimmed(std::move(*text)) : std::string();
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// An unreadable or missing folder gives an empty list. Sorting matters because readdir promises no
// order, and the order here decides that of parentDisks and which member's model is taken.
std::vector<std::string> folderEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The order of the tests matters. A USB disk's path also holds "/host" and "/target", as in
// usb1/1-2/1-2:1.0/host6/target6:0:0, so the general scsi test must come after the specific ones.
// An empty answer lets the caller fall back to udev.
std::string busFromSysfsPath(const std::string& devicePath, const std::string& name)
{
    if (name.rfind("loop", 0) == 0)
        return "loop";
    if (contains(devicePath, "/usb"))
        return "usb";
    if (contains(devicePath, "/firewire") || contains(devicePath, "/fw-host"))
        return "ieee1394";
    if (contains(devicePath, "/nvme") || name.rfind("nvme", 0) == 0)
        return "nvme";
    if (contains(devicePath, "/mmc_host/") || name.rfind("mmcblk", 0) == 0)
        return "mmc";
    if (contains(devicePath, "/ata"))
        return "ata";
    if (contains(devicePath, "/virtio"))
        return "virtio";
    if (contains(devicePath, "/host") && contains(devicePath, "/target"))
        return "scsi";
    return {};
}

// Keeps the properties in file order; a lookup gives the first match, or an empty string when the
// key is absent.
struct UdevProperties {
    std::vector<std::pair<std::string, std::string>> values;
    std::string get(std::string_view key) const
    {
        for (const auto& [k, v] : values)
            if (k == key)
                return v;
        return {};
    }
};

// The file is named after the device number, such as b8:17. Of its lines only those starting with
// "E:" hold properties: "E:ID_FS_TYPE=vfat" becomes the key ID_FS_TYPE with the value vfat.
UdevProperties readUdevData(const DiskEnvironment& environment, uint32_t major, uint32_t minor)
{
    UdevProperties properties;
    auto text = readWholeFile(environment.udevDataRoot + "/b" + std::to_string(major) + ":" + std::to_string(minor));
    if (!text)
        return properties;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos)
            end = text->size();
        std::string_view line(text->data() + pos, end - pos);
        if (line.substr(0, 2) == "E:") {
            line.remove_prefix(2);
            // Splits at the first equals sign, so a value may itself contain one.
            if (const auto equal = line.find('='); equal != std::string_view::npos)
                properties.values.emplace_back(std::string(line.substr(0, equal)), std::string(line.substr(equal + 1)));
        }
        pos = end + 1;
    }
    return properties;
}

// Works without opening the device: each link is named by a UUID and points at a node, so for sdb1
// the entry whose target ends in "/sdb1" is the answer.
std::string uuidFromByUUIDLinks(const DiskEnvironment& environment, const std::string& name)
{
    const std::string folder = environment.devRoot + "/disk/by-uuid";
    for (const auto& entry : folderEntries(folder)) {
        char target[PATH_MAX];
        // readlink writes no terminator, so one byte is held back for the zero set below.
        const ssize_t n = ::readlink((folder + "/" + entry).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        if (baseName(target) == name)
            return entry;
    }
    return {};
}

void probeFileSystem(const std::string& devicePath, BlockDeviceInfo& info)
{
    // Reads the superblock; needs read access to the device (root, or the
    // disk group), and answers nothing otherwise.
    blkid_probe probe = blkid_new_probe_from_filename(devicePath.c_str());
    if (!probe)
        return;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    // Only 0 means that one clear result was found; nothing found, conflicting signatures and
    // errors are all left without values.
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        size_t length = 0;
        // The value points into memory owned by the probe, so it is copied into the string before
        // the probe is freed. Ids already known are not overwritten.
        if (info.fsUUID.empty() && blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0)
            info.fsUUID = value;
        if (info.fsLabel.empty() && blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0)
            info.fsLabel = value;
        if (info.fsType.empty() && blkid_probe_lookup_value(probe, "TYPE", &value, &length) == 0)
            info.fsType = value;
    }
    blkid_free_probe(probe);
}

HardDiskKind kindFromRotational(const std::string& value)
{
    if (value == "1")
        return HardDiskKind::Rotational;
    if (value == "0")
        return HardDiskKind::SolidState;
    return HardDiskKind::Unknown;
}

// Unknown is neutral, so a member without the attribute does not spoil the result, and Mixed stays
// Mixed. Folding Unknown, Rotational and SolidState in turn gives Rotational, then Mixed.
HardDiskKind combineKinds(HardDiskKind a, HardDiskKind b)
{
    if (a == HardDiskKind::Unknown)
        return b;
    if (b == HardDiskKind::Unknown || a == b)
        return a;
    return HardDiskKind::Mixed;
}

// Fills the physical side (disks, bus, kind) from the device's sysfs folder,
// following stacked devices down to their members.
void describeHardware(const std::string& deviceDir, BlockDeviceInfo& info, int depth)
{
    const std::string name = baseName(deviceDir);
    const bool isPartition = exists(deviceDir + "/partition");
    // A partition's folder lies inside its disk's folder (.../sdb/sdb1), and the attributes read
    // below belong to the disk.
    const std::string wholeDir = isPartition ? parentFolder(deviceDir) : deviceDir;
    const std::string wholeName = baseName(wholeDir);

    // A device with members only sets flags and passes the work down, so its own name does not
    // enter parentDisks. At the depth limit it is treated as a disk itself, which ends the
    // recursion.
    const auto members = folderEntries(wholeDir + "/slaves");
    if (!members.empty() && depth < kMaxStackDepth) {
        if (wholeName.rfind("dm-", 0) == 0) {
            info.isDeviceMapper = true;
            if (readAttribute(wholeDir + "/dm/uuid").rfind("CRYPT-", 0) == 0)
                info.isEncrypted = true;
        }
        if (wholeName.rfind("md", 0) == 0)
            info.isRaid = true;
        for (const auto& member : members) {
            // The entries are links. Resolving them gives a member partition its real place under
            // its disk, which the parent-folder step relies on.
            const std::string memberDir = realPath(wholeDir + "/slaves/" + member);
            if (!memberDir.empty())
                describeHardware(memberDir, info, depth + 1);
        }
        return;
    }

    // Two members may be partitions of one disk; it is listed once.
    if (std::find(info.parentDisks.begin(), info.parentDisks.end(), wholeName) == info.parentDisks.end())
        info.parentDisks.push_back(wholeName);
    // For several disks, bus, model and vendor come from the first that has them, while removable
    // and optical are set if any disk is.
    if (info.bus.empty())
        info.bus = busFromSysfsPath(wholeDir, wholeName);
    if (info.model.empty()) {
        info.model = readAttribute(wholeDir + "/device/model");
        if (info.model.empty())
            info.model = readAttribute(wholeDir + "/device/name"); // mmc cards
    }
    if (info.vendor.empty())
        info.vendor = readAttribute(wholeDir + "/device/vendor");
    if (readAttribute(wholeDir + "/removable") == "1")
        info.removable = true;
    if (wholeName.rfind("sr", 0) == 0)
        info.isOptical = true;
    if (info.loopBackingFile.empty())
        info.loopBackingFile = readAttribute(wholeDir + "/loop/backing_file");
    info.kind = combineKinds(info.kind, kindFromRotational(readAttribute(wholeDir + "/queue/rotational")));
}

} // namespace

// stat follows links, so a link to a device node works too. On false both output numbers are left
// untouched.
bool blockDeviceNumbers(const std::string& devicePath, uint32_t& major, uint32_t& minor)
{
    struct stat st;
    if (::stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    // st_rdev is the device the node stands for; st_dev would be the file system that holds the
    // node.
    major = ::major(st.st_rdev);
    minor = ::minor(st.st_rdev);
    return true;
}

BlockDeviceInfo queryBlockDevice(uint32_t major, uint32_t minor, const DiskEnvironment& environment)
{
    BlockDeviceInfo info;
    const std::string deviceDir =
        realPath(environment.sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (deviceDir.empty())
        return info;
    info.found = true;
    info.name = baseName(deviceDir);
    // Built from the kernel's name, so a mapped device appears as /dev/dm-0 and not under its
    // mapper name.
    info.devicePath = environment.devRoot + "/" + info.name;
    info.isPartition = exists(deviceDir + "/partition");
    info.wholeDiskName = info.isPartition ? baseName(parentFolder(deviceDir)) : info.name;
    info.readOnly = readAttribute(deviceDir + "/ro") == "1";
    describeHardware(deviceDir, info, 0);

    const UdevProperties udev = readUdevData(environment, major, minor);
    info.fsUUID = udev.get("ID_FS_UUID");
    info.fsLabel = udev.get("ID_FS_LABEL");
    info.fsType = udev.get("ID_FS_TYPE");
    if (info.bus.empty())
        info.bus = udev.get("ID_BUS");
    if (info.model.empty())
        info.model = udev.get("ID_MODEL");
    if (info.vendor.empty())
        info.vendor = udev.get("ID_VENDOR");
    if (info.fsUUID.empty())
        info.fsUUID = uuidFromByUUIDLinks(environment, info.name);
    // The probe comes last since it opens the device itself. A missing label alone does not start
    // it, as many volumes have none.
    if ((info.fsUUID.empty() || info.fsType.empty()) && environment.probeDevices)
        probeFileSystem(info.devicePath, info);
    return info;
}

} // namespace qv
