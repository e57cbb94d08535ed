#pragma once
// Where the disk layer reads the system's state. The defaults are the real
// files; tests point them at fixture trees (a fake sysfs, a mountinfo copy).
// Set it once before use (tests: at the start of a test); it is read from any
// thread but not guarded.

#include <string>

namespace qv {

struct DiskEnvironment {
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
    std::string udevDataRoot = "/run/udev/data";
    std::string devRoot = "/dev";
    std::string homeDir;          // empty: $HOME, else the passwd entry
    bool probeDevices = true;     // read file-system ids from the device itself (libblkid) when udev has none

    static const DiskEnvironment& current();
    static void setCurrent(DiskEnvironment environment);
    static void resetToSystem();

    std::string resolvedHomeDir() const;
};

} // namespace qv
