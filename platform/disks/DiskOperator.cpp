/*
 * Unmounts volumes and ejects disks through udisks2, and turns to direct system calls only when
 * the service is unavailable and the process runs as root. A refusal from the service is final and
 * is passed on with its reason. unmountWholeDisk picks the matching entries of the mount table and
 * sends each through unmountVolume, so both follow the same rules. The operator in use is a shared
 * pointer behind a mutex, created on first request.
 */
#include "platform/disks/DiskOperator.h"

#include "platform/core/Log.h"
#include "platform/disks/UDisks2.h"
#include "platform/disks/VolumeDescription.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/loop.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qv {
namespace {

// Guards the pointer only; calls on the operator run outside the lock, so a slow unmount does not
// hold up current().
std::mutex currentMutex;
std::shared_ptr<DiskOperator> currentOperator;

bool runningAsRoot() { return ::geteuid() == 0; }

// Turns the service's error name into an errno code by substring: one containing DeviceBusy gives
// EBUSY, NotMounted gives EINVAL, anything else EPERM. When the service sent no message, the error
// name serves as the reason.
DiskOperationResult fromUDisks(const udisks2::Outcome& outcome)
{
    switch (outcome.reply) {
    case udisks2::Reply::Done: return DiskOperationResult::done();
    case udisks2::Reply::Unavailable: return DiskOperationResult::unavailable(outcome.message);
    case udisks2::Reply::Refused: {
        int code = EPERM;
        if (outcome.errorName.find("DeviceBusy") != std::string::npos)
            code = EBUSY;
        else if (outcome.errorName.find("NotMounted") != std::string::npos)
            code = EINVAL;
        return DiskOperationResult::refused(code, outcome.message.empty() ? outcome.errorName : outcome.message);
    }
    }
    return DiskOperationResult::unavailable({});
}

DiskOperationResult refusedWithErrno(int code, const std::string& what)
{
    return DiskOperationResult::refused(code, what + ": " + std::strerror(code));
}

// UMOUNT_NOFOLLOW keeps the call from following a mount point that is a symbolic link to some
// other mount.
DiskOperationResult unmountWithSystemCall(const std::string& mountPoint)
{
    // No MNT_DETACH: a lazy unmount would report success while the volume is
    // still in use and its disk must not be removed.
    if (::umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0)
        return DiskOperationResult::done();
    return refusedWithErrno(errno, "Cannot unmount " + mountPoint);
}

DiskOperationResult ejectWithSystemCall(const BlockDeviceInfo& disk)
{
    // The name is tested as well because a disk that sysfs could not describe arrives with an
    // empty bus. Ejecting a loop device means detaching its image file.
    if (disk.bus == "loop" || disk.name.rfind("loop", 0) == 0) {
        const int fd = ::open(disk.devicePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return refusedWithErrno(errno, "Cannot open " + disk.devicePath);
        const int result = ::ioctl(fd, LOOP_CLR_FD, 0);
        // Kept before close, which may overwrite errno.
        const int saved = errno;
        ::close(fd);
        // ENXIO: already detached (a loop set to clear itself goes with its last unmount).
        if (result == 0 || saved == ENXIO)
            return DiskOperationResult::done();
        return refusedWithErrno(saved, "Cannot detach " + disk.devicePath);
    }
    if (disk.isOptical) {
        // O_NONBLOCK lets the drive be opened even with no readable disc in it.
        const int fd = ::open(disk.devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return refusedWithErrno(errno, "Cannot open " + disk.devicePath);
        const int result = ::ioctl(fd, CDROMEJECT, 0);
        const int saved = errno;
        ::close(fd);
        return result == 0 ? DiskOperationResult::done() : refusedWithErrno(saved, "Cannot eject " + disk.devicePath);
    }
    // Other disks have no fallback here, so even root gets Unavailable.
    return DiskOperationResult::unavailable("Ejecting " + disk.devicePath + " needs the disk service (udisks2)");
}

// Reads the numbers from the disk's sysfs "dev" file, such as "8:16", and queries by them. If that
// fails, found stays false but name and path are filled in, so the service can still be asked.
BlockDeviceInfo wholeDiskInfo(const std::string& wholeDisk)
{
    const DiskEnvironment& environment = DiskEnvironment::current();
    auto text = readWholeFile(environment.sysRoot + "/class/block/" + wholeDisk + "/dev");
    BlockDeviceInfo info;
    unsigned major = 0, minor = 0;
    if (text && std::sscanf(text->c_str(), "%u:%u", &major, &minor) == 2)
        info = queryBlockDevice(major, minor, environment);
    if (!info.found) {
        info.name = wholeDisk;
        info.devicePath = environment.devRoot + "/" + wholeDisk;
    }
    return info;
}

} // namespace

// Hands out shared ownership: a caller in the middle of an operation keeps its operator alive even
// if setCurrent replaces it.
std::shared_ptr<DiskOperator> DiskOperator::current()
{
    std::lock_guard lock(currentMutex);
    if (!currentOperator)
        currentOperator = std::make_shared<SystemDiskOperator>();
    return currentOperator;
}

// Passing null makes the next current() create a new system operator.
void DiskOperator::setCurrent(std::shared_ptr<DiskOperator> diskOperator)
{
    std::lock_guard lock(currentMutex);
    currentOperator = std::move(diskOperator);
}

// Exactly one parent disk is required: a volume on a mirror of two disks gives an empty name,
// while an encrypted one on a single disk gives that disk.
std::string SystemDiskOperator::wholeDiskOfVolume(const std::string& mountPoint)
{
    const VolumeDescription volume = describeVolumeAtMountPoint(mountPoint);
    if (!volume.found || !volume.device.found || volume.device.parentDisks.size() != 1)
        return {};
    return volume.device.parentDisks.front();
}

DiskOperationResult SystemDiskOperator::unmountVolume(const std::string& mountPoint)
{
    const VolumeDescription volume = describeVolumeAtMountPoint(mountPoint);
    if (!volume.found)
        return DiskOperationResult::refused(EINVAL, mountPoint + " is not a mounted volume");

    // Starts as Unavailable so that a volume without a block device, such as a network mount,
    // skips the service and goes on to the root check.
    DiskOperationResult result = DiskOperationResult::unavailable("no block device");
    if (volume.device.found) {
        result = fromUDisks(udisks2::unmountFilesystem(volume.device.devicePath));
        // Done and Refused both end here; a busy volume, for instance, is not tried again with
        // umount2.
        if (result.status != DiskOperationResult::Status::Unavailable)
            return result;
    }
    if (runningAsRoot())
        return unmountWithSystemCall(mountPoint);
    // The service was not asked or cannot help with these mounts, so the answer is a refusal for
    // lack of rights rather than a missing service.
    if (volume.isNetwork || !volume.device.found)
        return DiskOperationResult::refused(EPERM, "Only the administrator can unmount " + mountPoint);
    return DiskOperationResult::unavailable("Unmounting " + mountPoint
                                            + " needs the disk service (udisks2), which is not available: "
                                            + result.message);
}

DiskOperationResult SystemDiskOperator::unmountWholeDisk(const std::string& wholeDisk)
{
    const DiskEnvironment& environment = DiskEnvironment::current();
    const auto mounts = readMountInfo(environment.mountInfoPath);
    if (!mounts)
        return refusedWithErrno(errno, "Cannot read the mount table");
    DiskOperationResult outcome = DiskOperationResult::done();
    // Deepest mounts first: a volume mounted inside another must go before it.
    for (auto it = mounts->rbegin(); it != mounts->rend(); ++it) {
        // Major 0 marks file systems without a block device of their own, such as tmpfs or proc.
        if (it->major == 0)
            continue;
        // Matching by parent disks also catches volumes on mapped or RAID devices. A mirror over
        // sdb and sdc is unmounted for either disk.
        const BlockDeviceInfo device = queryBlockDevice(it->major, it->minor, environment);
        if (!device.found
            || std::find(device.parentDisks.begin(), device.parentDisks.end(), wholeDisk) == device.parentDisks.end())
            continue;
        DiskOperationResult result = unmountVolume(it->mountPoint);
        // One failure does not stop the loop; the remaining volumes are still tried, and the first
        // failure is the one reported. With no matching volume the result is Done.
        if (!result.ok() && outcome.ok())
            outcome = std::move(result);
    }
    return outcome;
}

DiskOperationResult SystemDiskOperator::ejectDisk(const std::string& wholeDisk)
{
    const BlockDeviceInfo disk = wholeDiskInfo(wholeDisk);
    DiskOperationResult result = fromUDisks(udisks2::ejectDrive(disk.devicePath));
    // Without root the service's answer is returned as it is, including Unavailable with its
    // message.
    if (result.status != DiskOperationResult::Status::Unavailable || !runningAsRoot())
        return result;
    return ejectWithSystemCall(disk);
}

} // namespace qv
