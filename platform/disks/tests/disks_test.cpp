/*
 * Exercises the disk layer from raw mount-table text up to whole volume descriptions and change
 * notices. Most tests feed it literal mountinfo lines or a FakeDiskSystem, a temporary folder tree
 * whose paths reach the code through an explicitly passed DiskEnvironment, so results don't depend
 * on the machine. The same standard mount table serves the lookup, visibility and description
 * tests, so an edit to it shifts expectations in several places. The tests towards the end read
 * the running system instead and first call DiskEnvironment::resetToSystem, because the
 * environment is process-wide state.
 */
#include "platform/disks/BlockDevice.h"
#include "platform/disks/DiskOperator.h"
#include "platform/disks/FileSystemKinds.h"
#include "platform/disks/MountChanges.h"
#include "platform/disks/MountInfo.h"
#include "platform/disks/MountMonitor.h"
#include "platform/disks/VolumeDescription.h"
#include "platform/disks/VolumeSpace.h"

#include "support/FakeDiskSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace qv {
namespace {

using test::FakeDiskSystem;

// Turns the flags from browsableMounts back into readable mount points, in table order; want
// chooses the shown or the hidden ones. pick is indexed unchecked, so it must hold a flag for each
// mount.
std::vector<std::string> mountPoints(const std::vector<MountEntry>& mounts, const std::vector<bool>& pick, bool want)
{
    std::vector<std::string> points;
    for (size_t i = 0; i < mounts.size(); ++i)
        if (pick[i] == want)
            points.push_back(mounts[i].mountPoint);
    return points;
}

TEST(MountInfoTest, ParsesFieldsEscapesAndOptionalFields)
{
    // The doubled backslash is C++ quoting: the parser receives \040, an octal escape. The lines
    // carry two, zero, zero and zero optional fields, so the parser has to find the lone "-"
    // rather than count columns.
    const auto mounts = parseMountInfo(
        "32 26 8:17 / /media/alice/STICK\\040ONE rw,nosuid shared:600 master:3 - vfat /dev/sdb1 rw,uid=1000\n"
        "garbage line that is not a mount\n"
        "40 22 0:51 /sub\\134dir /mnt/tab\\011here ro,relatime - nfs4 nas:/export ro,vers=4.2\n"
        "41 22 0:52 / /mnt/nooptional rw - tmpfs tmpfs rw\n"
        "42 22 0:53 / relative rw - tmpfs tmpfs rw\n");
    // Five lines go in. The garbage line and the mount at "relative", which is no absolute path,
    // are dropped without ending the parse, so index 1 is the nfs4 line and index 2 the tmpfs
    // line.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountID, 32u);
    EXPECT_EQ(mounts[0].parentID, 26u);
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[0].minor, 17u);
    EXPECT_EQ(mounts[0].mountPoint, "/media/alice/STICK ONE");
    EXPECT_EQ(mounts[0].optionalFields, (std::vector<std::string>{"shared:600", "master:3"}));
    EXPECT_EQ(mounts[0].fsType, "vfat");
    EXPECT_EQ(mounts[0].source, "/dev/sdb1");
    EXPECT_FALSE(mounts[0].isReadOnly());
    EXPECT_TRUE(mounts[0].hasMountOption("nosuid"));
    // Options are compared whole: "nosu" is only the beginning of "nosuid" and must not match.
    EXPECT_FALSE(mounts[0].hasMountOption("nosu"));

    EXPECT_EQ(mounts[1].root, "/sub\\dir");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/tab\there");
    EXPECT_TRUE(mounts[1].isReadOnly());
    // The root field is a subfolder of the file system instead of "/", which is what marks a bind
    // of a subfolder.
    EXPECT_TRUE(mounts[1].isBindOfSubfolder());
    EXPECT_TRUE(mounts[2].optionalFields.empty());
}

TEST(MountInfoTest, DecodesOnlyWellFormedOctalEscapes)
{
    // Octal 040 is 4 x 8 = 32, the space character.
    EXPECT_EQ(decodeMountField("a\\040b"), "a b");
    EXPECT_EQ(decodeMountField("a\\04"), "a\\04");     // cut short at the end
    EXPECT_EQ(decodeMountField("a\\999b"), "a\\999b"); // not octal
    // Octal 134 is 64 + 24 + 4 = 92, a backslash, and 012 is 10, a newline. Two escapes side by
    // side each become one character.
    EXPECT_EQ(decodeMountField("\\134\\012"), "\\\n");
}

TEST(MountInfoTest, PathLookupTakesTheLongestMountOnAComponentBoundary)
{
    // The standard table already has mount 36 at /mnt/data. Mount 51 repeats that mount point, and
    // mount 50 lies deeper but earlier in the table than 51, so length has to count before table
    // order.
    const auto mounts = parseMountInfo(FakeDiskSystem::standardMountInfo()
                                       + "50 36 0:70 / /mnt/data/inner rw - tmpfs tmpfs rw\n"
                                         "51 36 8:4 / /mnt/data rw - ext4 /dev/sda4 rw\n");
    struct Case {
        const char* path;
        const char* mountPoint;
    } cases[] = {
        {"/", "/"},
        {"/etc/passwd", "/"},
        {"/mnt/data", "/mnt/data"},
        {"/mnt/data/x/y", "/mnt/data"},
        {"/mnt/database", "/"},          // prefix but not a component
        {"/mnt/data/inner/file", "/mnt/data/inner"},
        {"/media/alice/STICK ONE/photos", "/media/alice/STICK ONE"},
        {"/media/alice/stick one", "/"}, // exact comparison
    };
    // Only mount point strings are compared here, which can't tell mounts 36 and 51 apart; the ID
    // checks after the loop do that. ASSERT_NE leaves the test on null, before the pointer is
    // used.
    for (const auto& c : cases) {
        const MountEntry* mount = mountHoldingPath(mounts, c.path);
        ASSERT_NE(mount, nullptr) << c.path;
        EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.path;
    }
    // Mounted twice at /mnt/data: the later mount covers the earlier.
    EXPECT_EQ(mountHoldingPath(mounts, "/mnt/data/file")->mountID, 51u);
    // The exact lookup follows the same rule as the path lookup: among equal mount points the last
    // in the table wins.
    EXPECT_EQ(mountAtMountPoint(mounts, "/mnt/data")->mountID, 51u);
    // A relative path belongs to no mount, not even "/", so callers must be ready for null.
    EXPECT_EQ(mountHoldingPath(mounts, "relative"), nullptr);
}

TEST(VolumeVisibilityTest, ShowsRootAndUserVolumesOnly)
{
    // The table has sixteen mounts. Four are expected as shown and twelve as hidden, so the two
    // lists together account for each entry, and a mount added to the fixture has to be added to
    // one of them.
    const auto mounts = parseMountInfo(FakeDiskSystem::standardMountInfo());
    const auto shown = browsableMounts(mounts, "/home/alice");
    EXPECT_EQ(mountPoints(mounts, shown, true),
              (std::vector<std::string>{"/", "/mnt/nas", "/media/alice/STICK ONE", "/mnt/data"}));
    // Pseudo file systems, /home and /boot (not where volumes are mounted),
    // container layers, snaps, a bind of a subfolder and a second mount of the
    // stick are all invisible.
    EXPECT_EQ(mountPoints(mounts, shown, false),
              (std::vector<std::string>{"/proc", "/sys", "/dev", "/run", "/home", "/boot/efi", "/run/user/1000",
                                        "/var/lib/docker/overlay2/4f1c/merged", "/snap/core/123", "/mnt/bind",
                                        "/mnt/stick-again", "/sys/fs/cgroup"}));
}

TEST(VolumeVisibilityTest, HomeMountsNeedARealSource)
{
    // Each line isolates one rule: the root, a block device in the home folder, a fuse mount whose
    // source names neither device nor host, a network source in the home folder, a folder that
    // merely begins like the home path, and /mnt itself.
    const auto mounts = parseMountInfo("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                       "23 22 8:5 / /home/alice/Games rw - ext4 /dev/sda5 rw\n"
                                       "24 22 0:40 / /home/alice/.cache/fuse rw - fuse.portal portal rw\n"
                                       "25 22 0:41 / /home/alice/remote rw - fuse.sshfs bob@host:/srv rw\n"
                                       "26 22 0:42 / /home/alicesmith/x rw - ext4 /dev/sdc1 rw\n"
                                       "27 22 8:6 / /mnt rw - ext4 /dev/sda6 rw\n");
    // /home/alicesmith/x fails because "/home/alice" must match on a component boundary. /mnt
    // fails because a volume has to be mounted below that folder, not on it.
    EXPECT_EQ(browsableMounts(mounts, "/home/alice"), (std::vector<bool>{true, true, false, true, false, false}));
}

TEST(FileSystemKindsTest, NetworkAddresses)
{
    // host is what hostOfNetworkAddress reads from the finished URL, not from the mount source. A
    // user name and IPv6 brackets therefore stay in url but are gone from host.
    struct Case {
        const char* type;
        const char* source;
        const char* url;
        const char* host;
    } cases[] = {
        {"nfs4", "nas.local:/export/media", "nfs://nas.local/export/media", "nas.local"},
        {"nfs", "[fe80::1]:/srv", "nfs://[fe80::1]/srv", "fe80::1"},
        {"cifs", "//fileserver/share", "smb://fileserver/share", "fileserver"},
        {"smb3", "//10.0.0.2/public/sub", "smb://10.0.0.2/public/sub", "10.0.0.2"},
        {"fuse.sshfs", "bob@build.example:/home/bob", "sftp://bob@build.example/home/bob", "build.example"},
        {"fuse.sshfs", "host:", "sftp://host/", "host"},
        {"davfs", "https://dav.example/remote.php/webdav", "https://dav.example/remote.php/webdav", "dav.example"},
        {"9p", "hostshare", "", ""},
        {"nfs", "no-colon", "", ""},
    };
    // The last two rows count as network types although their sources give no address. A network
    // mount can thus have an empty address, and the host of an empty address is empty too.
    for (const auto& c : cases) {
        EXPECT_TRUE(isNetworkFileSystem(c.type)) << c.type;
        const std::string url = networkAddressForMount(c.type, c.source);
        EXPECT_EQ(url, c.url) << c.source;
        EXPECT_EQ(hostOfNetworkAddress(url), c.host) << c.source;
    }
    EXPECT_FALSE(isNetworkFileSystem("ext4"));
    // A bare "fuse" has no subtype to judge by, unlike "fuse.sshfs", so it isn't taken for a
    // network mount.
    EXPECT_FALSE(isNetworkFileSystem("fuse"));
    EXPECT_TRUE(isVirtualFileSystem("overlay"));
    EXPECT_FALSE(isVirtualFileSystem("vfat"));
}

TEST(BlockDeviceTest, PartitionsOfAnSSDAndAUSBStick)
{
    FakeDiskSystem system;
    system.buildStandardDesktop();
    // The environment only holds paths into the temporary tree. The FakeDiskSystem deletes that
    // tree when destroyed, so it must outlive the queries.
    const DiskEnvironment environment = system.environment();

    const BlockDeviceInfo root = queryBlockDevice(8, 2, environment);
    ASSERT_TRUE(root.found);
    EXPECT_EQ(root.name, "sda2");
    // The path is devRoot plus the kernel name. The fixture creates no node there, so the query
    // must give the path without needing the device to exist.
    EXPECT_EQ(root.devicePath, system.root() + "/dev/sda2");
    EXPECT_TRUE(root.isPartition);
    EXPECT_EQ(root.wholeDiskName, "sda");
    // For a partition, the parent disk is the disk that contains it, not the partition itself.
    EXPECT_EQ(root.parentDisks, std::vector<std::string>{"sda"});
    EXPECT_EQ(root.bus, "ata");
    // Model and vendor files exist only in the folder of the whole disk and end in padding spaces,
    // so the query has to climb from sda2 to sda and trim what it reads.
    EXPECT_EQ(root.model, "Samsung SSD 860");
    EXPECT_EQ(root.vendor, "ATA");
    EXPECT_FALSE(root.removable);
    EXPECT_EQ(root.kind, HardDiskKind::SolidState);
    EXPECT_EQ(root.fsUUID, "0b5e7c1e-1111-4a4a-9b9b-000000000002");

    const BlockDeviceInfo stick = queryBlockDevice(8, 17, environment);
    EXPECT_EQ(stick.wholeDiskName, "sdb");
    EXPECT_EQ(stick.bus, "usb");
    EXPECT_TRUE(stick.removable);
    // The stick's rotational file says 1 and is taken at its word, so Rotational alone doesn't
    // prove a spinning disk.
    EXPECT_EQ(stick.kind, HardDiskKind::Rotational);
    EXPECT_EQ(stick.model, "Cruzer Blade");
    EXPECT_EQ(stick.fsLabel, "STICK ONE");
    EXPECT_EQ(stick.fsType, "vfat");

    // loop0 has no udev record in the fixture, so its bus has to be derived from something other
    // than ID_BUS.
    const BlockDeviceInfo loop = queryBlockDevice(7, 0, environment);
    EXPECT_EQ(loop.bus, "loop");
    EXPECT_FALSE(loop.isPartition);

    // No sys/dev/block entry exists for 9:99. The query reports this through found, not by
    // throwing.
    EXPECT_FALSE(queryBlockDevice(9, 99, environment).found);
}

TEST(BlockDeviceTest, StackedDevicesReachTheirDisks)
{
    FakeDiskSystem system;
    test::FakeDisk nvme;
    nvme.sysfsParent = "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
    nvme.name = "nvme0n1";
    nvme.major = 259;
    nvme.minor = 0;
    nvme.model = "WD Blue SN570";
    system.addDisk(nvme);
    system.addPartition("nvme0n1", "nvme0n1p2", 259, 2);
    // The encrypted device sits on a partition, not on a disk, so finding its disk takes two
    // steps: dm-0 to nvme0n1p2 through slaves, then to nvme0n1.
    system.addStackedDevice("dm-0", 253, 0, {"nvme0n1p2"}, "CRYPT-LUKS2-abcdef-luks");

    test::FakeDisk spinning;
    spinning.sysfsParent = "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block";
    spinning.name = "sdc";
    spinning.major = 8;
    spinning.minor = 32;
    spinning.rotational = "1";
    system.addDisk(spinning);
    system.addPartition("sdc", "sdc1", 8, 33);
    // Copies the spinning disk, then changes what must differ: folder, name, minor number and
    // rotational flag. Major 8 is kept, so a forgotten minor would clash with sdc's link in
    // sys/dev/block.
    test::FakeDisk flash = spinning;
    flash.sysfsParent = "devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block";
    flash.name = "sdd";
    flash.minor = 48;
    flash.rotational = "0";
    system.addDisk(flash);
    system.addPartition("sdd", "sdd1", 8, 49);
    system.addStackedDevice("md0", 9, 0, {"sdc1", "sdd1"});
    // No udev database: the UUID comes from /dev/disk/by-uuid.
    system.addByUUIDLink("77777777-8888-9999-aaaa-bbbbbbbbbbbb", "md0");

    const DiskEnvironment environment = system.environment();
    const BlockDeviceInfo crypt = queryBlockDevice(253, 0, environment);
    EXPECT_TRUE(crypt.isDeviceMapper);
    // Encryption shows in the device-mapper UUID, which begins with "CRYPT-" here; md0 below is
    // given no such UUID.
    EXPECT_TRUE(crypt.isEncrypted);
    EXPECT_EQ(crypt.parentDisks, std::vector<std::string>{"nvme0n1"});
    // addStackedDevice sets no bus, model or vendor on dm-0, so these values have to come from the
    // disk beneath it.
    EXPECT_EQ(crypt.bus, "nvme");
    EXPECT_EQ(crypt.model, "WD Blue SN570");
    EXPECT_EQ(crypt.kind, HardDiskKind::SolidState);

    const BlockDeviceInfo raid = queryBlockDevice(9, 0, environment);
    EXPECT_TRUE(raid.isRaid);
    EXPECT_FALSE(raid.isEncrypted);
    EXPECT_EQ(raid.parentDisks, (std::vector<std::string>{"sdc", "sdd"}));
    // The fixture gives md0 itself rotational 0, so Mixed can only result from comparing the
    // member disks: sdc says 1 and sdd says 0.
    EXPECT_EQ(raid.kind, HardDiskKind::Mixed);
    EXPECT_EQ(raid.fsUUID, "77777777-8888-9999-aaaa-bbbbbbbbbbbb");
}

TEST(VolumeDescriptionTest, DescribesTheFixtureVolumes)
{
    FakeDiskSystem system;
    system.buildStandardDesktop();
    const DiskEnvironment environment = system.environment();
    // describeVolume takes its mounts from the caller. The environment supplies the rest, such as
    // the device data and the home folder.
    const auto mounts = parseMountInfo(FakeDiskSystem::standardMountInfo());

    const auto root = describeVolume(mounts, "/", environment);
    EXPECT_TRUE(root.found);
    EXPECT_TRUE(root.isBrowsable);
    EXPECT_TRUE(root.isInternal);
    EXPECT_FALSE(root.isNetwork);
    EXPECT_EQ(root.fsType, "ext4");

    const auto stick = describeVolume(mounts, "/media/alice/STICK ONE", environment);
    EXPECT_TRUE(stick.isBrowsable);
    // The stick is marked removable and hangs on USB, so it isn't internal although it is an
    // ordinary partition.
    EXPECT_FALSE(stick.isInternal);
    EXPECT_EQ(stick.uuid(), "1234-ABCD");
    EXPECT_EQ(stick.label(), "STICK ONE");

    const auto nas = describeVolume(mounts, "/mnt/nas", environment);
    EXPECT_TRUE(nas.isNetwork);
    EXPECT_TRUE(nas.isBrowsable);
    EXPECT_FALSE(nas.isInternal);
    // The NFS mount has device number 0:51, behind which there is no block device, so device keeps
    // its empty defaults and only networkAddress identifies the volume.
    EXPECT_FALSE(nas.device.found);
    EXPECT_EQ(nas.networkAddress, "nfs://nas.local/export/media");

    const auto proc = describeVolume(mounts, "/proc", environment);
    EXPECT_TRUE(proc.isVirtual);
    EXPECT_FALSE(proc.isBrowsable);

    const auto snap = describeVolume(mounts, "/snap/core/123", environment);
    // The snap has a block device, loop0, but is mounted outside the folders where volumes are
    // shown, so it stays hidden.
    EXPECT_TRUE(snap.isReadOnly);
    EXPECT_FALSE(snap.isBrowsable);

    // The path lies below "/", yet found stays false: describeVolume wants an exact mount point
    // and doesn't fall back to the mount holding the path.
    EXPECT_FALSE(describeVolume(mounts, "/not/mounted", environment).found);
}

TEST(VolumeSpaceTest, FiguresFromStatvfs)
{
    // One struct is altered step by step, so later checks rely on values set earlier. f_bsize
    // differs from f_frsize on purpose: using the wrong unit would double the results.
    struct statvfs figures {};
    figures.f_frsize = 4096;
    figures.f_bsize = 8192;
    figures.f_blocks = 1000;
    figures.f_bfree = 300;
    figures.f_bavail = 250;
    // Free and available are each their own: all free blocks, and those a
    // user other than root may write; the reserve lies between them.
    EXPECT_EQ(volumeSpaceFromStatvfs(figures), (VolumeSpace{4096000, 1228800, 204800, 0}));
    // 1228800 free less 204800 reserved is 1024000, which equals f_bavail x f_frsize = 250 x 4096.
    EXPECT_EQ(volumeSpaceFromStatvfs(figures).availableBytes(), 1024000u);

    figures.f_frsize = 0; // some file systems leave it out
    // With f_frsize 0 the unit falls back to f_bsize: 1000 x 8192 = 8192000.
    EXPECT_EQ(volumeSpaceFromStatvfs(figures).capacityBytes, 8192000u);

    figures.f_frsize = 512;
    figures.f_bavail = 400; // more available than free: no reserve, no wrap
    // f_bfree is still 300, so the larger 400 is taken as free and the reserve is 400 - 400 = 0. A
    // plain 300 - 400 would wrap to a huge unsigned number.
    EXPECT_EQ(volumeSpaceFromStatvfs(figures).reservedBytes, 0u);
    EXPECT_EQ(volumeSpaceFromStatvfs(figures).freeBytes, 400u * 512);
    EXPECT_EQ(volumeSpaceFromStatvfs(figures).availableBytes(), 400u * 512);

    figures.f_blocks = UINT64_MAX / 2;
    // About 2^63 blocks of 512 bytes don't fit in 64 bits, so the product stops at the maximum
    // instead of wrapping to a small capacity.
    EXPECT_EQ(volumeSpaceFromStatvfs(figures).capacityBytes, UINT64_MAX);

    EXPECT_TRUE(volumeSpaceAtPath("/").has_value());
    EXPECT_FALSE(volumeSpaceAtPath("/no/such/folder/at/all").has_value());
}

TEST(MountChangesTest, MountsUnmountsMovesAndRemounts)
{
    // Mount 30 keeps its ID and device but changes place, 31 disappears, 32 turns read-only, 33
    // keeps ID and place but gets another device, and 34 is new.
    const auto before = parseMountInfo("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                       "30 22 8:17 / /media/a/STICK rw - vfat /dev/sdb1 rw\n"
                                       "31 22 8:33 / /media/a/OLD rw - vfat /dev/sdc1 rw\n"
                                       "32 22 8:4 / /mnt/data rw - ext4 /dev/sda4 rw\n"
                                       "33 22 8:49 / /mnt/reused rw - ext4 /dev/sdd1 rw\n");
    const auto after = parseMountInfo("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                      "30 22 8:17 / /media/a/RENAMED rw - vfat /dev/sdb1 rw\n"
                                      "32 22 8:4 / /mnt/data ro - ext4 /dev/sda4 ro\n"
                                      "33 22 8:65 / /mnt/reused rw - ext4 /dev/sde1 rw\n"
                                      "34 22 8:81 / /media/a/NEW rw - vfat /dev/sdf1 rw\n");
    const auto changes = diffMounts(before, after);
    // Mount 33 counts twice. The same ID with device 8:65 instead of 8:49 is a different volume,
    // so it yields an unmount and a mount: two unmounts, one move, two mounts and one change make
    // six.
    ASSERT_EQ(changes.size(), 6u);
    using Kind = MountChange::Kind;
    // Changes come grouped: unmounts, moves, mounts, then option changes. Handling unmounts first
    // frees /mnt/reused before the new volume appears at the same place.
    EXPECT_EQ(changes[0].kind, Kind::Unmounted);
    EXPECT_EQ(changes[0].entry.mountPoint, "/mnt/reused"); // deepest (latest) first
    EXPECT_EQ(changes[1].kind, Kind::Unmounted);
    EXPECT_EQ(changes[1].entry.mountPoint, "/media/a/OLD");
    EXPECT_EQ(changes[2].kind, Kind::Moved);
    EXPECT_EQ(changes[2].oldMountPoint, "/media/a/STICK");
    EXPECT_EQ(changes[2].entry.mountPoint, "/media/a/RENAMED");
    // Mounts are reported in table order, the reverse of the unmounts, so a parent comes before
    // what is mounted inside it.
    EXPECT_EQ(changes[3].kind, Kind::Mounted);
    EXPECT_EQ(changes[3].entry.source, "/dev/sde1");
    EXPECT_EQ(changes[4].kind, Kind::Mounted);
    EXPECT_EQ(changes[4].entry.mountPoint, "/media/a/NEW");
    EXPECT_EQ(changes[5].kind, Kind::Changed);
    EXPECT_TRUE(changes[5].entry.isReadOnly());

    EXPECT_TRUE(diffMounts(after, after).empty());
}

TEST(MountMonitorTest, AFixtureFileIsReadButOnlyCheckedOnRequest)
{
    FakeDiskSystem system;
    system.setMountInfo("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
    std::vector<MountChange> delivered;
    // The handler assigns rather than appends, so delivered holds just the latest batch.
    MountMonitor monitor([&](const std::vector<MountChange>& changes) { delivered = changes; },
                         dispatch::Queue::main(), system.environment().mountInfoPath);
    ASSERT_TRUE(monitor.start());
    EXPECT_FALSE(monitor.isWatching()); // regular files never signal
    EXPECT_EQ(monitor.mounts().size(), 1u);
    // start() took the first reading as its baseline, so the root mount already there isn't
    // reported as new.
    EXPECT_TRUE(monitor.checkNow().empty());

    system.setMountInfo("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n30 22 8:17 / /media/a/S rw - vfat /dev/sdb1 rw\n");
    const auto changes = monitor.checkNow();
    ASSERT_EQ(changes.size(), 1u);
    // No event loop runs in this test, so checkNow must have called the handler before returning,
    // with the same changes it returns.
    EXPECT_EQ(delivered, changes);
    EXPECT_EQ(changes[0].kind, MountChange::Kind::Mounted);
    EXPECT_EQ(monitor.mounts().size(), 2u);

    MountMonitor missing([](const std::vector<MountChange>&) {}, dispatch::Queue::main(), system.root() + "/none");
    // An unreadable table makes start() return false and leaves the mount list empty.
    EXPECT_FALSE(missing.start());
    EXPECT_TRUE(missing.mounts().empty());
}

TEST(MountMonitorTest, WatchesTheRealMountTable)
{
    DiskEnvironment::resetToSystem();
    MountMonitor monitor([](const std::vector<MountChange>&) {});
    ASSERT_TRUE(monitor.start());
    // Unlike the regular file above, the kernel's mount table can signal changes, so the monitor
    // really watches it.
    EXPECT_TRUE(monitor.isWatching());
    EXPECT_NE(mountAtMountPoint(monitor.mounts(), "/"), nullptr);
    monitor.stop();
    EXPECT_FALSE(monitor.isWatching());
}

TEST(SystemDiskOperatorTest, RefusesWhatIsNotAMountedVolume)
{
    DiskEnvironment::resetToSystem();
    SystemDiskOperator diskOperator;
    const auto result = diskOperator.unmountVolume("/no/such/mount/point");
    EXPECT_EQ(result.status, DiskOperationResult::Status::Refused);
    // The refusal carries an errno value, EINVAL, as the reason.
    EXPECT_EQ(result.code, EINVAL);
    // An empty name stands for "no disk", so callers must test for it before passing the name on.
    EXPECT_EQ(diskOperator.wholeDiskOfVolume("/no/such/mount/point"), "");
}

TEST(SystemVolumesTest, TheRootFileSystemIsAVisibleVolume)
{
    DiskEnvironment::resetToSystem();
    const auto root = describeVolumeAtMountPoint("/");
    ASSERT_TRUE(root.found);
    // This holds whatever file system lies at "/", even an overlay in a container, because the
    // root is shown without further conditions.
    EXPECT_TRUE(root.isBrowsable);
    const auto proc = describeVolumeAtMountPoint("/proc");
    // A sandbox may have no /proc mount, so visibility is checked only when one was found.
    if (proc.found) {
        EXPECT_FALSE(proc.isBrowsable);
    }
}

} // namespace
} // namespace qv
