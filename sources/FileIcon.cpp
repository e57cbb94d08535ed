/*
 * Picks an icon name by first match: a mounted volume, then the root, then the home directory,
 * then whatever stat reports.
 */
#include "sources/FileIcon.h"

#include "platform/disks/VolumeDescription.h"

#include <sys/stat.h>

namespace qv {

std::string FileIconAtPath(const std::string& path)
{
    const DiskEnvironment& environment = DiskEnvironment::current();
    const VolumeDescription volume = describeVolumeAtMountPoint(path, environment);
    // A home directory that is itself a mount point gets a volume icon, because this test comes
    // before the home test.
    if (volume.found && path != "/") {
        if (volume.isNetwork)
            return "folder-remote";
        const BlockDeviceInfo& device = volume.device;
        if (device.isOptical)
            return "drive-optical";
        if (device.bus == "usb")
            return device.removable ? "drive-removable-media-usb" : "drive-harddisk-usb";
        // Tested before removable, so a removable card on this bus still shows as flash media.
        if (device.bus == "mmc")
            return "media-flash";
        if (device.removable || device.bus == "ieee1394" || device.bus == "loop")
            return "drive-removable-media";
        return "drive-harddisk";
    }
    if (path == "/")
        return "drive-harddisk";
    if (path == environment.resolvedHomeDir())
        return "user-home";
    struct stat st;
    // stat follows links, so a link to a folder reads as a folder; a failing stat gives an empty
    // name.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return S_ISDIR(st.st_mode) ? "folder" : "text-x-generic";
}

} // namespace qv
