#pragma once
// Space figures of a mounted file system from statvfs. Reserved space is what
// the file system keeps back for root (ext4 keeps 5% by default); Linux has no
// purgeable space.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/statvfs.h>

namespace qv {

struct VolumeSpace {
    uint64_t capacityBytes = 0;  // f_blocks x f_frsize
    uint64_t freeBytes = 0;      // f_bfree x f_frsize: every free block, root's reserve included
    uint64_t reservedBytes = 0;  // (f_bfree - f_bavail) x f_frsize: the free blocks only root may use
    uint64_t purgeableBytes = 0;

    // f_bavail x f_frsize: what a user other than root can still write.
    uint64_t availableBytes() const { return freeBytes - reservedBytes; }

    friend bool operator==(const VolumeSpace&, const VolumeSpace&) = default;
};

VolumeSpace volumeSpaceFromStatvfs(const struct statvfs& figures);

// nullopt when statvfs fails (errno is left set).
std::optional<VolumeSpace> volumeSpaceAtPath(const std::string& path);

} // namespace qv
