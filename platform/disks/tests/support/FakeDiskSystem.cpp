/*
 * Builds a temporary folder tree that imitates the parts of /sys, /run/udev, /dev and /proc the
 * disk layer reads, and returns a DiskEnvironment pointing into it. Disks, partitions and stacked
 * devices become folders with small attribute files, joined by relative symlinks as in sysfs. Each
 * added device's folder is remembered by name, so disks must be added before their partitions, and
 * members before the devices stacked on them. The tree lives exactly as long as the object.
 */
#include "FakeDiskSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace qv::test {

namespace fs = std::filesystem;

FakeDiskSystem::FakeDiskSystem()
{
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "qv-fakedisks-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

FakeDiskSystem::~FakeDiskSystem()
{
    // The overload with an error code doesn't throw on a file system error, which matters in a
    // destructor. Symlinks are removed, not followed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void FakeDiskSystem::writeFile(const std::string& relative, const std::string& content)
{
    // relative must not start with "/": joining an absolute path would discard root_ and write
    // outside the tree.
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    // Opening truncates an existing file, so writing the same path again replaces its content.
    std::ofstream(path) << content;
}

void FakeDiskSystem::symlink(const std::string& target, const std::string& relativeLink)
{
    const fs::path link = fs::path(root_) / relativeLink;
    fs::create_directories(link.parent_path());
    // target is stored as given and is resolved from the link's own folder. An existing link makes
    // this throw, so two devices can't share a name or number.
    fs::create_directory_symlink(target, link);
}

std::string FakeDiskSystem::sysPathOf(const std::string& name) const
{
    auto it = devicePaths_.find(name);
    // Throws on an unknown name, so a device added in the wrong order stops the test instead of
    // yielding a wrong tree.
    if (it == devicePaths_.end())
        throw std::runtime_error("unknown fake device " + name);
    return it->second;
}

void FakeDiskSystem::addDisk(const FakeDisk& disk)
{
    // Stored relative to root_, starting with "sys/", the form writeFile expects.
    const std::string dir = "sys/" + disk.sysfsParent + "/" + disk.name;
    devicePaths_[disk.name] = dir;
    writeFile(dir + "/dev", std::to_string(disk.major) + ":" + std::to_string(disk.minor) + "\n");
    writeFile(dir + "/removable", disk.removable + "\n");
    writeFile(dir + "/ro", "0\n");
    // An empty value leaves the attribute file out altogether, so tests can imitate devices that
    // lack it.
    if (!disk.rotational.empty())
        writeFile(dir + "/queue/rotational", disk.rotational + "\n");
    if (!disk.model.empty())
        writeFile(dir + "/device/model", disk.model + "   \n"); // the kernel pads SCSI models
    if (!disk.vendor.empty())
        writeFile(dir + "/device/vendor", disk.vendor + "  \n");
    // Relative links keep the lookup inside the fake tree. For loop0, sys/dev/block/7:0 points to
    // ../../devices/virtual/block/loop0.
    symlink(fs::relative(fs::path(root_) / dir, fs::path(root_) / "sys/dev/block").string(),
            "sys/dev/block/" + std::to_string(disk.major) + ":" + std::to_string(disk.minor));
    symlink(fs::relative(fs::path(root_) / dir, fs::path(root_) / "sys/class/block").string(),
            "sys/class/block/" + disk.name);
}

void FakeDiskSystem::addPartition(const std::string& diskName, const std::string& name, unsigned major,
                                  unsigned minor)
{
    // The partition's folder lies inside its disk's folder, as in sysfs, so the disk can be found
    // by going one level up.
    const std::string dir = sysPathOf(diskName) + "/" + name;
    devicePaths_[name] = dir;
    writeFile(dir + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
    // Each partition gets the number 1, sda4 included, so tests can't rely on the number.
    writeFile(dir + "/partition", "1\n");
    writeFile(dir + "/ro", "0\n");
    symlink(fs::relative(fs::path(root_) / dir, fs::path(root_) / "sys/dev/block").string(),
            "sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    symlink(fs::relative(fs::path(root_) / dir, fs::path(root_) / "sys/class/block").string(),
            "sys/class/block/" + name);
}

void FakeDiskSystem::addStackedDevice(const std::string& name, unsigned major, unsigned minor,
                                      const std::vector<std::string>& members, const std::string& dmUUID)
{
    FakeDisk disk;
    disk.sysfsParent = "devices/virtual/block";
    disk.name = name;
    disk.major = major;
    disk.minor = minor;
    // The stacked device claims not to rotate whatever its members say, so a test can tell whether
    // the members were really consulted.
    disk.rotational = "0";
    addDisk(disk);
    const std::string dir = sysPathOf(name);
    if (!dmUUID.empty())
        writeFile(dir + "/dm/uuid", dmUUID + "\n");
    for (const auto& member : members) {
        const std::string memberDir = sysPathOf(member);
        // The link in slaves leads to the member's folder, which may be a partition:
        // dm-0/slaves/nvme0n1p2 ends inside the folder of nvme0n1.
        symlink(fs::relative(fs::path(root_) / memberDir, fs::path(root_) / dir / "slaves").string(),
                dir + "/slaves/" + member);
    }
}

void FakeDiskSystem::addUdevData(unsigned major, unsigned minor, const std::map<std::string, std::string>& values)
{
    std::string text = "S:disk/by-id/fake\nI:123456\n";
    for (const auto& [key, value] : values)
        text += "E:" + key + "=" + value + "\n";
    text += "G:systemd\n";
    // Records are named after the device number, so 8:17 is stored in run/udev/data/b8:17.
    writeFile("run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor), text);
}

void FakeDiskSystem::addByUUIDLink(const std::string& uuid, const std::string& deviceName)
{
    fs::create_directories(fs::path(root_) / "dev/disk/by-uuid");
    // From dev/disk/by-uuid, "../../md0" means dev/md0. The fixture makes no such node, so the
    // link dangles and only its target name is of use.
    fs::create_symlink("../../" + deviceName, fs::path(root_) / "dev/disk/by-uuid" / uuid);
}

// A second call replaces the table, which lets a test change the mounts under a running monitor.
void FakeDiskSystem::setMountInfo(const std::string& text) { writeFile("proc/self/mountinfo", text); }

DiskEnvironment FakeDiskSystem::environment(const std::string& homeDir) const
{
    DiskEnvironment environment;
    environment.mountInfoPath = root_ + "/proc/self/mountinfo";
    environment.sysRoot = root_ + "/sys";
    environment.udevDataRoot = root_ + "/run/udev/data";
    environment.devRoot = root_ + "/dev";
    environment.homeDir = homeDir;
    // The tree contains no device nodes to read from, so probing is switched off and
    // identification rests on the udev data and links.
    environment.probeDevices = false;
    return environment;
}

std::string FakeDiskSystem::standardMountInfo()
{
    // Device numbers must agree with buildStandardDesktop: 8:1 to 8:4 are sda's partitions, 8:17
    // is sdb1 and 7:0 is loop0. Mount 34 is a bind because its root is /alice/shared, and mount 35
    // repeats 8:17 to provide a second mount of the stick.
    return "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
           "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
           "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
           "25 22 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8000000k,mode=755\n"
           "26 22 0:25 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1600000k,mode=755\n"
           "27 22 8:3 / /home rw,relatime shared:30 - ext4 /dev/sda3 rw\n"
           "28 22 8:1 / /boot/efi rw,relatime shared:31 - vfat /dev/sda1 rw,fmask=0077,dmask=0077\n"
           "29 26 0:40 / /run/user/1000 rw,nosuid,nodev,relatime shared:400 - tmpfs tmpfs rw,size=1600000k,mode=700\n"
           "30 22 0:50 / /var/lib/docker/overlay2/4f1c/merged rw,relatime - overlay overlay "
           "rw,lowerdir=/var/lib/docker/overlay2/l/A:/var/lib/docker/overlay2/l/B,upperdir=/u,workdir=/w\n"
           "31 22 0:51 / /mnt/nas rw,relatime shared:500 - nfs4 nas.local:/export/media "
           "rw,vers=4.2,rsize=1048576,addr=192.168.1.5\n"
           "32 26 8:17 / /media/alice/STICK\\040ONE rw,nosuid,nodev,relatime shared:600 - vfat /dev/sdb1 "
           "rw,uid=1000,gid=1000\n"
           "33 22 7:0 / /snap/core/123 ro,nodev,relatime shared:60 - squashfs /dev/loop0 ro\n"
           "34 27 8:3 /alice/shared /mnt/bind rw,relatime shared:30 - ext4 /dev/sda3 rw\n"
           "35 22 8:17 / /mnt/stick-again rw,relatime - vfat /dev/sdb1 rw\n"
           "36 22 8:4 / /mnt/data rw,relatime shared:70 - ext4 /dev/sda4 rw\n"
           "37 22 0:60 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n";
}

void FakeDiskSystem::buildStandardDesktop()
{
    FakeDisk ssd;
    ssd.sysfsParent = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block";
    ssd.name = "sda";
    ssd.major = 8;
    ssd.minor = 0;
    ssd.rotational = "0";
    ssd.model = "Samsung SSD 860";
    ssd.vendor = "ATA";
    addDisk(ssd);
    // The loop counter serves as both partition number and minor number, so sda2 becomes 8:2, the
    // device of "/" in the table.
    for (unsigned i = 1; i <= 4; ++i)
        addPartition("sda", "sda" + std::to_string(i), 8, i);
    // Only sda2, sda4 and sdb1 get udev records; the remaining devices show what is reported
    // without one.
    addUdevData(8, 2, {{"ID_FS_UUID", "0b5e7c1e-1111-4a4a-9b9b-000000000002"}, {"ID_FS_TYPE", "ext4"},
                       {"ID_BUS", "ata"}});
    addUdevData(8, 4, {{"ID_FS_UUID", "0b5e7c1e-1111-4a4a-9b9b-000000000004"}, {"ID_FS_LABEL", "data"},
                       {"ID_FS_TYPE", "ext4"}});

    FakeDisk stick;
    stick.sysfsParent = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block";
    stick.name = "sdb";
    stick.major = 8;
    stick.minor = 16;
    stick.removable = "1";
    stick.rotational = "1"; // USB sticks often claim to spin
    stick.model = "Cruzer Blade";
    stick.vendor = "SanDisk";
    addDisk(stick);
    addPartition("sdb", "sdb1", 8, 17);
    addUdevData(8, 17, {{"ID_FS_UUID", "1234-ABCD"}, {"ID_FS_LABEL", "STICK ONE"}, {"ID_FS_TYPE", "vfat"},
                        {"ID_BUS", "usb"}});

    FakeDisk loop;
    loop.sysfsParent = "devices/virtual/block";
    loop.name = "loop0";
    loop.major = 7;
    loop.minor = 0;
    loop.rotational = "1";
    addDisk(loop);

    // Writes the same table that tests parse directly, so code reading through mountInfoPath sees
    // the same mounts.
    setMountInfo(standardMountInfo());
}

} // namespace qv::test
