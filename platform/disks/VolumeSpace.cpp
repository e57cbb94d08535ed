#include "platform/disks/VolumeSpace.h"

#include "platform/disks/DiskEnvironment.h"

#include <algorithm>
#include <cerrno>

namespace qv {
namespace {

uint64_t multiplySaturated(uint64_t a, uint64_t b)
{
    uint64_t result;
    return __builtin_mul_overflow(a, b, &result) ? UINT64_MAX : result;
}

} // namespace

VolumeSpace volumeSpaceFromStatvfs(const struct statvfs& figures)
{
    // Some file systems report f_frsize 0; f_bsize is the unit then.
    const uint64_t unit = figures.f_frsize ? figures.f_frsize : figures.f_bsize;
    VolumeSpace space;
    space.capacityBytes = multiplySaturated(figures.f_blocks, unit);
    // A file system that says more is available than free (none should)
    // keeps no reserve: free is then what is available.
    const uint64_t freeBlocks = std::max<uint64_t>(figures.f_bfree, figures.f_bavail);
    space.freeBytes = multiplySaturated(freeBlocks, unit);
    space.reservedBytes = std::min(space.freeBytes, multiplySaturated(freeBlocks - figures.f_bavail, unit));
    return space;
}

std::optional<VolumeSpace> volumeSpaceAtPath(const std::string& path)
{
    const auto standIn = DiskEnvironment::current().statvfs;
    struct statvfs figures {};
    int result;
    do
        result = standIn ? standIn(path, figures) : ::statvfs(path.c_str(), &figures);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    return volumeSpaceFromStatvfs(figures);
}

} // namespace qv
