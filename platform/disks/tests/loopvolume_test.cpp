// A real ext4 volume on a loop device (root only; skipped elsewhere with the
// reason): the disk layer must see it as the kernel and statvfs do, and must
// unmount and detach it itself.

#include "platform/disks/DiskOperator.h"
#include "platform/disks/MountMonitor.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/disks/VolumeDescription.h"
#include "platform/disks/VolumeSpace.h"

#include "support/LoopImage.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace qv {
namespace {

TEST(LoopVolumeTest, DescribesMeasuresUnmountsAndDetaches)
{
    DiskEnvironment::resetToSystem();
    test::LoopImage image;
    // create() returns an empty string on success and otherwise the reason. GTEST_SKIP leaves the
    // test at once, so nothing below runs without a mounted volume.
    if (const std::string why = image.create(); !why.empty())
        GTEST_SKIP() << "Loop-mounted ext4 volume not possible here: " << why;

    const VolumeDescription volume = describeVolumeAtMountPoint(image.mountPoint());
    ASSERT_TRUE(volume.found);
    EXPECT_EQ(volume.fsType, "ext4");
    EXPECT_FALSE(volume.isNetwork);
    EXPECT_FALSE(volume.isInternal); // a disk image, like a stick
    ASSERT_TRUE(volume.device.found);
    EXPECT_EQ("/dev/" + volume.device.name, image.loopDevice());
    EXPECT_EQ(volume.device.bus, "loop");
    // A loop device has no disk beneath it, so it counts as its own parent disk.
    EXPECT_EQ(volume.device.parentDisks, std::vector<std::string>{volume.device.name});
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(volume.uuid().size(), 36u) << "the UUID is read from the superblock when udev has none";
    EXPECT_EQ(volume.label(), "QVTEST");

    struct statvfs figures;
    // Takes the kernel's figures directly for comparison. The exact matches below need the volume
    // to stay unwritten between this call and the next.
    ASSERT_EQ(::statvfs(image.mountPoint().c_str(), &figures), 0);
    const auto space = volumeSpaceAtPath(image.mountPoint());
    ASSERT_TRUE(space);
    EXPECT_EQ(space->capacityBytes, uint64_t(figures.f_blocks) * figures.f_frsize);
    EXPECT_EQ(space->freeBytes, uint64_t(figures.f_bfree) * figures.f_frsize);
    EXPECT_EQ(space->availableBytes(), uint64_t(figures.f_bavail) * figures.f_frsize);
    EXPECT_EQ(space->reservedBytes, uint64_t(figures.f_bfree - figures.f_bavail) * figures.f_frsize);
    EXPECT_GT(space->reservedBytes, 0u) << "ext4 keeps 5% for root";
    EXPECT_LT(space->freeBytes, space->capacityBytes);

    SystemDiskOperator diskOperator;
    EXPECT_EQ(diskOperator.wholeDiskOfVolume(image.mountPoint()), volume.device.name);
    // The order matters: the file system must be unmounted before its device can be detached.
    // volume was filled earlier and is a plain copy, so its device name still serves for ejectDisk
    // once the mount is gone.
    const auto unmounted = diskOperator.unmountVolume(image.mountPoint());
    EXPECT_TRUE(unmounted.ok()) << unmounted.message;
    EXPECT_FALSE(image.isMounted());
    const auto ejected = diskOperator.ejectDisk(volume.device.name);
    EXPECT_TRUE(ejected.ok()) << ejected.message;

    // Unmounting what is no longer mounted is a refusal, not a success.
    const auto again = diskOperator.unmountVolume(image.mountPoint());
    EXPECT_FALSE(again.ok());
}

TEST(LoopVolumeTest, TheMountMonitorSeesTheVolumeComeAndGo)
{
    DiskEnvironment::resetToSystem();
    // Declared before the monitor because the handler refers to it and so needs it to live longer.
    std::vector<MountChange> seen;
    MountMonitor monitor([&](const std::vector<MountChange>& changes) {
        // Appends, since the mount and the unmount arrive in separate batches and other mounts on
        // the machine may be reported in between.
        seen.insert(seen.end(), changes.begin(), changes.end());
    });
    // Watching starts before the image is created; otherwise the volume would belong to the
    // baseline and no Mounted change would come.
    ASSERT_TRUE(monitor.start());
    test::LoopImage image;
    if (const std::string why = image.create(); !why.empty())
        GTEST_SKIP() << "Loop-mounted ext4 volume not possible here: " << why;

    // Matches the mount point as well as the kind, so unrelated mounts on the machine can't
    // satisfy the wait.
    const auto sawChange = [&](MountChange::Kind kind) {
        for (const auto& change : seen)
            if (change.kind == kind && change.entry.mountPoint == image.mountPoint())
                return true;
        return false;
    };
    // The kernel's signal arrives through the dispatch layer; no polling.
    EXPECT_TRUE(dispatch::MainLoop::runUntil([&] { return sawChange(MountChange::Kind::Mounted); },
                                             std::chrono::seconds(30)));
    // An ASSERT, because without a successful unmount the next wait could only run into its 30
    // seconds.
    ASSERT_TRUE(SystemDiskOperator().unmountVolume(image.mountPoint()).ok());
    EXPECT_TRUE(dispatch::MainLoop::runUntil([&] { return sawChange(MountChange::Kind::Unmounted); },
                                             std::chrono::seconds(30)));
}

} // namespace
} // namespace qv
