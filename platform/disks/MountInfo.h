#pragma once
// The kernel's table of mounts as /proc/self/mountinfo lists it: one entry per
// mount, in mount order, with the escapes of the file decoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qv {

struct MountEntry {
    uint32_t mountID = 0;
    uint32_t parentID = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string root;           // the folder of the file system that is mounted (bind mounts)
    std::string mountPoint;
    std::string mountOptions;   // per mount: "rw,nosuid,relatime"
    std::vector<std::string> optionalFields; // "shared:1", "master:2"...
    std::string fsType;         // "ext4", "nfs4", "fuse.sshfs"
    std::string source;         // "/dev/sda1", "server:/export", "tmpfs"
    std::string superOptions;   // per file system

    dev_t device() const;
    // Read-only for this mount or for the whole file system.
    bool isReadOnly() const;
    bool hasMountOption(std::string_view option) const;
    bool isBindOfSubfolder() const { return root != "/"; }

    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// Lines that cannot be read are skipped: the kernel writes this file, and a
// line we do not understand must not hide the mounts after it.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The whole file, read in one go from the start. nullopt when it cannot be
// read (errno is left set).
std::optional<std::string> readWholeFile(const std::string& path);
std::optional<std::vector<MountEntry>> readMountInfo(const std::string& path);

// Octal escapes of the kernel (\040 space, \011 tab, \012 newline, \134 backslash).
std::string decodeMountField(std::string_view field);

// The mount that holds the path: the longest mount point that equals the path
// or is a prefix of it on a component boundary; of equal mount points the one
// mounted last (it covers the others). Exact comparison. nullptr when none.
const MountEntry* mountHoldingPath(const std::vector<MountEntry>& mounts, std::string_view path);

// The visible mount at exactly this mount point (the last one mounted there).
const MountEntry* mountAtMountPoint(const std::vector<MountEntry>& mounts, std::string_view mountPoint);

// True when `path` equals `folder` or lies below it (component boundary).
bool pathIsInFolder(std::string_view path, std::string_view folder);

} // namespace qv
