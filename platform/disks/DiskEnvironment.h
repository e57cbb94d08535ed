#pragma once
// Where the disk layer reads the system's state. The defaults are the real
// files; tests point them at fixture trees (a fake sysfs, a mountinfo copy).
// It may be read from any thread; current() hands out a copy, so a test that
// sets it while a background read runs changes only later reads.

#include <functional>
#include <string>
#include <sys/statvfs.h>

namespace qv {

struct DiskEnvironment {
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
    std::string udevDataRoot = "/run/udev/data";
    std::string devRoot = "/dev";
    std::string homeDir;          // empty: $HOME, else the passwd entry
    bool probeDevices = true;     // read file-system ids from the device itself (libblkid) when udev has none
    // Stands in for statvfs(2) where a test gives a volume figures of its
    // own (0, or -1 with errno set); empty: the system's.
    std::function<int(const std::string& path, struct statvfs& figures)> statvfs;

    static DiskEnvironment current();
    static void setCurrent(DiskEnvironment environment);
    static void resetToSystem();

    std::string resolvedHomeDir() const;
};

} // namespace qv
