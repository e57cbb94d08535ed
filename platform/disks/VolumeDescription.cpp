/*
 * Decides which mounts to show to the user and gathers what is known about a single one.
 * describeVolume finds the mount in the table, classifies it as network, block or virtual, and for
 * block mounts adds what queryBlockDevice reports. browsableMounts always judges the whole table,
 * because whether a mount is shown depends on the mounts before it.
 */
#include "platform/disks/VolumeDescription.h"

#include "platform/disks/FileSystemKinds.h"

#include <array>
#include <unordered_set>

namespace qv {
namespace {

bool hasBlockSource(const MountEntry& mount)
{
    // Virtual types go first because some have a real device number: a squashfs image on a loop
    // device has major 7 and would pass the test below.
    if (isVirtualFileSystem(mount.fsType))
        return false;
    return mount.major != 0 || mount.source.rfind("/dev/", 0) == 0;
}

bool isInUserVolumeFolder(const std::string& mountPoint, const std::string& homeDir)
{
    static constexpr std::array<std::string_view, 3> folders = {"/media", "/run/media", "/mnt"};
    // Only mounts below these folders count: "/mnt/usb" does, a mount on "/mnt" itself does not.
    for (auto folder : folders)
        if (mountPoint != folder && pathIsInFolder(mountPoint, folder))
            return true;
    // The size test excludes an empty home and "/", which would put every absolute path in the
    // user's folder. Unlike above, a mount exactly at the home folder counts.
    return homeDir.size() > 1 && pathIsInFolder(mountPoint, homeDir);
}

} // namespace

std::vector<bool> browsableMounts(const std::vector<MountEntry>& mounts, const std::string& homeDir)
{
    std::vector<bool> shown(mounts.size(), false);
    std::unordered_set<dev_t> shownDevices;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& mount = mounts[i];
        // The root is shown whatever its type, and its device is recorded so that another mount of
        // it is not listed again.
        if (mount.mountPoint == "/") {
            shown[i] = true;
            shownDevices.insert(mount.device());
            continue;
        }
        if (!hasBlockSource(mount) && !isNetworkFileSystem(mount.fsType))
            continue;
        if (!isInUserVolumeFolder(mount.mountPoint, homeDir) || mount.isBindOfSubfolder())
            continue;
        // A second mount of a file system already shown adds nothing.
        shown[i] = shownDevices.insert(mount.device()).second;
    }
    return shown;
}

VolumeDescription describeVolume(const std::vector<MountEntry>& mounts, std::string_view mountPoint,
                                 const DiskEnvironment& environment)
{
    VolumeDescription description;
    const MountEntry* mount = mountAtMountPoint(mounts, mountPoint);
    if (!mount)
        return description;
    description.found = true;
    description.mount = *mount;
    description.fsType = mount->fsType;
    description.isNetwork = isNetworkFileSystem(mount->fsType);
    description.isReadOnly = mount->isReadOnly();
    const auto shown = browsableMounts(mounts, environment.resolvedHomeDir());
    // mount points into mounts, so the subtraction gives its index, which is also its index in
    // shown.
    description.isBrowsable = shown[size_t(mount - mounts.data())];

    if (description.isNetwork) {
        description.networkAddress = networkAddressForMount(mount->fsType, mount->source);
    } else if (hasBlockSource(*mount)) {
        uint32_t major = mount->major, minor = mount->minor;
        // btrfs and a few others mount with an anonymous device number: the
        // source names the real device.
        if (major == 0 && mount->source.rfind("/dev/", 0) == 0)
            blockDeviceNumbers(environment.devRoot + mount->source.substr(4), major, minor);
        // If the major number is still 0, no device was identified and description.device keeps
        // its defaults.
        if (major != 0)
            description.device = queryBlockDevice(major, minor, environment);
    } else {
        description.isVirtual = true;
    }

    // A FUSE driver hides the format on the disk behind a type such as "fuseblk", so the type
    // found on the device takes its place. description.mount.fsType keeps the mounted type.
    if ((description.fsType == "fuseblk" || description.fsType.rfind("fuse.", 0) == 0)
        && !description.device.fsType.empty())
        description.fsType = description.device.fsType;
    // A read-only device overrides a mount that says "rw"; the flag is only ever set here, not
    // cleared.
    if (description.device.readOnly)
        description.isReadOnly = true;

    const BlockDeviceInfo& device = description.device;
    // Internal is what remains after ruling out removable and optical media and the listed buses;
    // it requires a device that was found.
    description.isInternal = device.found && !device.removable && !device.isOptical && device.bus != "usb"
                             && device.bus != "ieee1394" && device.bus != "mmc" && device.bus != "loop";
    return description;
}

VolumeDescription describeVolumeAtMountPoint(std::string_view mountPoint, const DiskEnvironment& environment)
{
    const auto mounts = readMountInfo(environment.mountInfoPath);
    // An unreadable table gives the same default description as a mount point that is not in the
    // table.
    if (!mounts)
        return {};
    return describeVolume(*mounts, mountPoint, environment);
}

} // namespace qv
