#pragma once
// A throw-away copy of the parts of a Linux system that the disk layer reads:
// a sysfs tree with block devices (symlinks as the kernel lays them out), udev
// data, /dev/disk/by-uuid and a mountinfo file. standardDesktop() is a laptop
// with an SSD (/, /home, /mnt/data, EFI), a USB stick, an NFS share and the
// usual pseudo file systems.

#include "platform/disks/DiskEnvironment.h"

#include <map>
#include <string>
#include <vector>

namespace qv::test {

struct FakeDisk {
    std::string sysfsParent;   // "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block"
    std::string name;          // "sda"
    unsigned major = 8;
    unsigned minor = 0;
    std::string removable = "0";
    std::string rotational = "0";  // "" leaves the file out
    std::string model;
    std::string vendor;
};

class FakeDiskSystem {
public:
    FakeDiskSystem();
    ~FakeDiskSystem();
    FakeDiskSystem(const FakeDiskSystem&) = delete;
    FakeDiskSystem& operator=(const FakeDiskSystem&) = delete;

    const std::string& root() const { return root_; }

    void addDisk(const FakeDisk& disk);
    void addPartition(const std::string& diskName, const std::string& name, unsigned major, unsigned minor);
    // A mapped or RAID device stacked on members ("sda2", "sdb1"...).
    void addStackedDevice(const std::string& name, unsigned major, unsigned minor,
                          const std::vector<std::string>& members, const std::string& dmUUID = {});
    void addUdevData(unsigned major, unsigned minor, const std::map<std::string, std::string>& values);
    void addByUUIDLink(const std::string& uuid, const std::string& deviceName);
    void setMountInfo(const std::string& text);

    DiskEnvironment environment(const std::string& homeDir = "/home/alice") const;

    // Writes the standard desktop into this (empty) system.
    void buildStandardDesktop();
    static std::string standardMountInfo();

private:
    std::string sysPathOf(const std::string& name) const;
    void writeFile(const std::string& relative, const std::string& content);
    void symlink(const std::string& target, const std::string& relativeLink);

    std::string root_;
    std::map<std::string, std::string> devicePaths_; // name -> sysfs path below root
};

} // namespace qv::test
