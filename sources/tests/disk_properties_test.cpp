/*
 * Describes a Linux desktop to the code through fake disks, udev data and a mount table, and
 * checks what DiskProperties derives for a mount point: disk kind, file system name, identity and
 * scan abilities. The fixture installs this environment before each of its tests and takes it away
 * afterwards, and lookups by path in between are answered from it. The backup test also installs a
 * preferences provider and a clock, and removes both before it ends. The rules tests set values
 * directly on a DiskProperties object or call the text and role functions, and need no
 * environment.
 */
#include "sources/DiskProperties.h"
#include "sources/TimeMachineProperties.h"

#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/disks/VolumeDescription.h"
#include "platform/disks/tests/support/FakeDiskSystem.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeDiskSystem;

class DiskPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, because the partition and the encrypted volume added below build on its
        // disk sda.
        system.buildStandardDesktop();
        // A card reader on USB, an SD card in the machine's own slot, an NTFS
        // partition of the system disk, a disk image and an encrypted volume.
        test::FakeDisk reader;
        // The path runs through a USB port, which places the reader outside the machine; the
        // volume on it is expected as not internal.
        reader.sysfsParent = "devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/block";
        reader.name = "sdc";
        reader.major = 8;
        reader.minor = 32;
        reader.removable = "1";
        reader.model = "SD/MMC Card Reader";
        reader.vendor = "Generic";
        system.addDisk(reader);
        // Major and minor number tie the pieces together: 8:33 here is the 8:33 in the mount line
        // for /media/alice/CARD. A number changed in one place only would leave that mount without
        // its disk.
        system.addPartition("sdc", "sdc1", 8, 33);
        test::FakeDisk card;
        // This path has an mmc_host and no USB part, yet the card in the slot still counts as not
        // internal in the table below.
        card.sysfsParent = "devices/pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa/block";
        card.name = "mmcblk0";
        card.major = 179;
        card.minor = 0;
        card.rotational = "0";
        system.addDisk(card);
        system.addPartition("mmcblk0", "mmcblk0p1", 179, 1);
        system.addPartition("sda", "sda5", 8, 5);
        // Keyed by 8:5, the numbers of sda5. This udev data is what sets the partition apart from
        // the other volumes of the system disk, and it is expected as DiskTypeBootCamp.
        system.addUdevData(8, 5, {{"ID_FS_LABEL", "BOOTCAMP"}, {"ID_FS_TYPE", "ntfs"}});
        // A mapped device on top of sda4. The last argument is its device-mapper identifier, whose
        // CRYPT prefix marks an encrypted mapping.
        system.addStackedDevice("dm-0", 253, 0, {"sda4"}, "CRYPT-LUKS2-0000-data");
        system.addUdevData(253, 0, {{"ID_FS_UUID", "c0ffee00-0000-4000-8000-000000000001"}});
        // Added to the standard mounts. The third field is the device number. The cifs and sshfs
        // lines use major 0, which belongs to no block device, so nothing can be looked up on a
        // disk for them.
        system.setMountInfo(FakeDiskSystem::standardMountInfo()
                            + "40 26 8:33 / /media/alice/CARD rw - exfat /dev/sdc1 rw\n"
                              "41 26 179:1 / /media/alice/SD rw - vfat /dev/mmcblk0p1 rw\n"
                              "42 22 8:5 / /mnt/windows ro - ntfs3 /dev/sda5 ro\n"
                              "43 22 7:0 / /mnt/image ro - ext4 /dev/loop0 ro\n"
                              "44 22 253:0 / /mnt/secret rw - ext4 /dev/mapper/secret rw\n"
                              "45 22 0:70 / /mnt/share rw - cifs //files/public rw\n"
                              "46 22 0:71 / /home/alice/remote rw - fuse.sshfs bob@host:/srv rw\n");
        // Done last, when the fake system is complete.
        DiskEnvironment::setCurrent(system.environment());
    }
    // The current environment isn't part of the fixture and outlasts the test. Without the reset,
    // later lookups would still go to this test's fake.
    void TearDown() override { DiskEnvironment::resetToSystem(); }

    FakeDiskSystem system;
};

TEST_F(DiskPropertiesTest, DiskTypesAndCapabilitiesOfTheFixtureVolumes)
{
    // Expected values per mount point. The file system name is mostly the mount type in capitals,
    // but vfat becomes FAT, exfat becomes exFAT and ntfs3 becomes NTFS. Purgeable goes with
    // internal in all rows. Parallel scans are expected for solid state disks, for network mounts
    // and for flash media of unknown kind, but neither for the rotational image nor for /proc.
    struct Case {
        const char* path;
        uint64_t diskType;
        uint64_t hardDiskType;
        const char* fileSystem;
        bool network, internal, parallel, purgeable, noBrowse;
    } cases[] = {
        {"/", DiskTypeStartup, HardDiskSolidState, "EXT4", false, true, true, true, false},
        {"/mnt/data", DiskTypeLocal, HardDiskSolidState, "EXT4", false, true, true, true, false},
        // The stick claims to spin; removable USB media are flash in practice.
        {"/media/alice/STICK ONE", DiskTypeUSBFlash, HardDiskUnknown, "FAT", false, false, true, false, false},
        {"/media/alice/CARD", DiskTypeSDCard, HardDiskUnknown, "exFAT", false, false, true, false, false},
        {"/media/alice/SD", DiskTypeSDCard, HardDiskSolidState, "FAT", false, false, true, false, false},
        {"/mnt/windows", DiskTypeBootCamp, HardDiskSolidState, "NTFS", false, true, true, true, false},
        {"/mnt/image", DiskTypeDiskImage, HardDiskRotational, "EXT4", false, false, false, false, false},
        {"/mnt/secret", DiskTypeLocal, HardDiskSolidState, "EXT4", false, true, true, true, false},
        {"/mnt/nas", DiskTypeNFS, HardDiskUnknown, "NFS4", true, false, true, false, false},
        {"/mnt/share", DiskTypeWindowsShare, HardDiskUnknown, "CIFS", true, false, true, false, false},
        {"/home/alice/remote", DiskTypeFuse, HardDiskUnknown, "FUSE.SSHFS", true, false, true, false, false},
        {"/proc", DiskTypeLocal, HardDiskUnknown, "PROC", false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto p = DiskProperties::diskPropertiesWithPath(c.path);
        // Stops the test here, since the checks below would dereference a null pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->diskType(), c.diskType);
        EXPECT_EQ(p->hardDiskType(), c.hardDiskType);
        EXPECT_EQ(p->fileSystemName(), c.fileSystem);
        EXPECT_EQ(p->isNetwork(), c.network);
        EXPECT_EQ(p->isInternal(), c.internal);
        EXPECT_EQ(p->supportsParallelScan(), c.parallel);
        EXPECT_EQ(p->supportsPurgeable(), c.purgeable);
        EXPECT_EQ(p->isNoBrowse(), c.noBrowse);
        EXPECT_EQ(p->role(), VolumeRoleNone);
        EXPECT_TRUE(p->groupID().empty());
    }
}

TEST_F(DiskPropertiesTest, IdentityOfVolumesAndDisks)
{
    const auto root = DiskProperties::diskPropertiesWithPath("/");
    EXPECT_TRUE(root->isScannableAsAdmin());
    EXPECT_FALSE(root->isNetwork());
    EXPECT_EQ(root->partitionBsdName(), "sda2");
    // The whole disk is named, not the partition: sda2 leads to sda.
    EXPECT_EQ(root->parentDisksBsdNames(), std::vector<std::string>{"sda"});
    EXPECT_EQ(root->uniqueID(), "0b5e7c1e-1111-4a4a-9b9b-000000000002");
    EXPECT_EQ(root->mountPath(), "/");

    const auto secret = DiskProperties::diskPropertiesWithPath("/mnt/secret");
    EXPECT_TRUE(secret->isEncrypted());
    // Two steps down: the mapped device sits on sda4, and sda4 belongs to sda.
    EXPECT_EQ(secret->parentDisksBsdNames(), std::vector<std::string>{"sda"});
    // The ID_FS_UUID that SetUp gave to device 253:0, so the identity is that of the decrypted
    // file system.
    EXPECT_EQ(secret->uniqueID(), "c0ffee00-0000-4000-8000-000000000001");

    const auto nas = DiskProperties::diskPropertiesWithPath("/mnt/nas");
    EXPECT_EQ(nas->networkAddress(), "nfs://nas.local/export/media");
    // A network mount has an address in place of a partition, so code that needs a partition name
    // must cope with an empty one.
    EXPECT_TRUE(nas->partitionBsdName().empty());
    EXPECT_FALSE(nas->supportsPhysicalSize());

    const auto windows = DiskProperties::diskPropertiesWithPath("/mnt/windows");
    // The mount line of this volume says ro twice: before the dash for this mount, after it for
    // the file system itself.
    EXPECT_TRUE(windows->isReadOnly());
    EXPECT_TRUE(windows->isUnderlyingReadOnly());
    EXPECT_FALSE(windows->isScannableAsAdmin());

    const auto stick = DiskProperties::diskPropertiesWithPath("/media/alice/STICK ONE");
    EXPECT_FALSE(stick->supportsPhysicalSize());
    EXPECT_FALSE(stick->supportsOnlySerialScan());

    // Not a mount point: nothing is known, the object is still made.
    const auto none = DiskProperties::diskPropertiesWithPath("/media/alice");
    // Local is also the answer when nothing is known, so the disk type alone can't tell an unknown
    // path from a local disk. The empty mount path can.
    EXPECT_EQ(none->diskType(), DiskTypeLocal);
    EXPECT_TRUE(none->mountPath().empty());
}

// Names two backup destinations and counts how often it is read, which makes the caching in
// TimeMachineProperties visible.
class FakeBackups final : public TimeMachinePreferencesProvider {
public:
    std::optional<TimeMachinePreferences> readPreferences() override
    {
        ++reads;
        TimeMachinePreferences preferences;
        preferences.autoBackup = true;
        // The first entry matches no volume of the fixture, so /mnt/data has to be found through
        // the second: the search may not stop at the first destination.
        preferences.destinationUUIDs = {{"elsewhere"}, {"0B5E7C1E-1111-4A4A-9B9B-000000000004"}};
        return preferences;
    }
    bool hasLocalSnapshotsOnVolume(const std::string&) override { return false; }
    int reads = 0;
};

TEST_F(DiskPropertiesTest, ABackupDestinationIsABackupDisk)
{
    auto backups = std::make_shared<FakeBackups>();
    double now = 100.0;
    // The clock reads the local variable by reference, so the test moves time by assigning to it.
    TimeMachineProperties::setClock([&] { return now; });
    TimeMachineProperties::setProvider(backups);
    EXPECT_EQ(DiskProperties::diskPropertiesWithPath("/mnt/data")->diskType(), DiskTypeTimeMachine);
    // The startup volume is never one.
    EXPECT_EQ(DiskProperties::diskPropertiesWithPath("/")->diskType(), DiskTypeStartup);

    const auto first = TimeMachineProperties::currentProperties();
    // 0.9 after the first read the same object comes back, and the provider has still been read
    // only once, the two disk lookups above included.
    now = 100.9;
    EXPECT_EQ(TimeMachineProperties::currentProperties(), first);
    EXPECT_EQ(backups->reads, 1);
    // At a difference of exactly 1.0 the kept properties are out of date: a new object is made and
    // the provider is read a second time.
    now = 101.0;
    EXPECT_NE(TimeMachineProperties::currentProperties(), first);
    EXPECT_EQ(backups->reads, 2);
    // An empty ID never counts as a destination, so a volume without an identity isn't taken for a
    // backup disk.
    EXPECT_FALSE(first->isTimeMachineVolumeWithID(""));
    EXPECT_FALSE(first->mobileBackups());

    // Provider and clock stay installed beyond the test unless they are removed, and the clock
    // refers to the local variable. With no provider there are no properties, and /mnt/data is a
    // plain local disk again.
    TimeMachineProperties::setProvider(nullptr);
    TimeMachineProperties::setClock(nullptr);
    EXPECT_EQ(TimeMachineProperties::currentProperties(), nullptr);
    EXPECT_EQ(DiskProperties::diskPropertiesWithPath("/mnt/data")->diskType(), DiskTypeLocal);
}

TEST(DiskPropertiesRulesTest, ParallelScansFollowTheDiskKind)
{
    // One object serves all rows, so each row sets all three values; one left out would carry over
    // from the row before.
    DiskProperties p;
    // A known kind of hard disk decides first: rotational forbids parallel scans even for a USB
    // flash type. Only when it is unknown do the others count, and then a network volume or a
    // flash card type allows them.
    struct Case {
        uint64_t hardDiskType, diskType;
        bool network, parallel;
    } cases[] = {
        {HardDiskRotational, DiskTypeUSBFlash, false, false}, {HardDiskMixed, DiskTypeLocal, false, false},
        {HardDiskSolidState, DiskTypeLocal, false, true},     {HardDiskUnknown, DiskTypeLocal, false, false},
        {HardDiskUnknown, DiskTypeLocal, true, true},         {HardDiskUnknown, DiskTypeCFCard, false, true},
    };
    for (const auto& c : cases) {
        p.setHardDiskType(c.hardDiskType);
        p.setDiskType(c.diskType);
        p.setNetwork(c.network);
        EXPECT_EQ(p.supportsParallelScan(), c.parallel) << c.hardDiskType << " " << c.diskType;
    }
    p.setDiskType(DiskTypeDVD);
    EXPECT_TRUE(p.supportsOnlySerialScan());
    // Two different answers for texts that name no single usable role: all 32 bits set here, but 0
    // for "Reserved" below. A check for 0 alone misses the first.
    EXPECT_EQ(VolumeRoleFromString("boot snapshot"), 0xFFFFFFFFu);
    EXPECT_EQ(VolumeRoleFromString("Data"), VolumeRoleData);
    EXPECT_EQ(VolumeRoleFromString("Reserved"), 0u);
}

TEST(DiskPropertiesRulesTest, TextDescriptions)
{
    // Keeps the texts in English while it exists, as the comparisons below are with English words.
    test::ScopedEnglishTexts texts;
    // The first slice is named after the disk, a later one after its file system: "USB Flash
    // Drive" against "FAT Volume". System disks and disk images keep their own name on a later
    // slice too. "Encrypted" comes before "Read-only" when both apply, and a network volume of
    // local type drops the file system name.
    struct Case {
        uint64_t type;
        bool firstSlice, encrypted, readOnly, network;
        const char* fileSystem;
        const char* text;
    } cases[] = {
        {DiskTypeUSBFlash, true, false, false, false, "FAT", "USB Flash Drive"},
        {DiskTypeUSBFlash, false, false, false, false, "FAT", "FAT Volume"},
        {DiskTypeLocal, true, true, true, false, "EXT4", "Encrypted Read-only Local Disk"},
        {DiskTypeLocal, false, false, true, false, "EXT4", "Read-only EXT4 Volume"},
        {DiskTypeLocal, false, false, false, true, "NFS4", "Network Volume"},
        {DiskTypeStartup, false, false, false, false, "EXT4", "System Disk"},
        {DiskTypeDiskImage, false, true, false, false, "EXT4", "Encrypted Disk Image"},
        {DiskTypeNFS, false, false, false, true, "NFS4", "NFS4 Volume"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDescriptionForDiskType(c.type, c.firstSlice, c.encrypted, c.readOnly, c.network, c.fileSystem),
                  c.text);
    DiskProperties p;
    p.setDiskType(DiskTypeCD);
    EXPECT_EQ(p.formatTextDescriptionWithFirstSlice(true), "CD");
    EXPECT_EQ(p.textDescription(), "CD");
    // Searches for one line only, so the rest of the log may change freely. The type is printed as
    // a number, not as a name.
    EXPECT_NE(p.printLog().find("disk type: 10\n"), std::string::npos);
}

} // namespace
} // namespace qv
