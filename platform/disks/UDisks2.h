#pragma once
// The disk service of the desktop (udisks2) on the system bus: the one place
// in the disk layer that speaks D-Bus. Calls block; run them off the main
// thread. Every answer says whether the service did it, refused it (with its
// reason), or could not be reached at all (no bus, no service, a device it
// does not manage), so callers know when a fallback of their own applies.

#include <string>

namespace qv::udisks2 {

enum class Reply { Done, Refused, Unavailable };

struct Outcome {
    Reply reply = Reply::Unavailable;
    std::string errorName;  // D-Bus error name, "org.freedesktop.UDisks2.Error.DeviceBusy"
    std::string message;    // the service's own text
};

// Filesystem.Unmount on the block device (e.g. "/dev/sdb1").
Outcome unmountFilesystem(const std::string& devicePath);

// Drive.Eject when the drive's medium can be ejected, else Drive.PowerOff
// when the drive can be powered off; Loop.Delete for a loop device. The
// device is any block device of the drive ("/dev/sdb" or "/dev/sdb1").
Outcome ejectDrive(const std::string& devicePath);

} // namespace qv::udisks2
