#pragma once
// The space figures of a mounted volume, immutable and replaced as a whole:
// capacity, free (every free block), purgeable (none on Linux) and reserved
// (the free blocks the file system keeps back for root). What a user can
// still write, the available space, is free less reserved plus purgeable.

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class VolumeSpaceSummary {
public:
    VolumeSpaceSummary(uint64_t capacityBytes, uint64_t freeBytes, uint64_t purgeableBytes, uint64_t reservedBytes)
        : capacityBytes_(capacityBytes), freeBytes_(freeBytes), purgeableBytes_(purgeableBytes),
          reservedBytes_(reservedBytes)
    {
    }

    // statvfs of the volume: capacity = blocks, free = free blocks,
    // reserved = free blocks kept for root, purgeable = 0 (Linux file systems
    // have none). Without reserved support the reserve is not told apart:
    // free is then what users can write and reserved 0. nullptr when the
    // volume cannot be read.
    static std::shared_ptr<const VolumeSpaceSummary> fetchForVolumePath(const std::string& path, bool supportsPurgeable,
                                                                      bool supportsReserved);

    bool isEqualToSummary(const VolumeSpaceSummary& other) const
    {
        return capacityBytes_ == other.capacityBytes_ && freeBytes_ == other.freeBytes_
               && purgeableBytes_ == other.purgeableBytes_ && reservedBytes_ == other.reservedBytes_;
    }
    // This summary with a sibling volume's purgeable bytes added and the
    // sibling's used space that is not reserved taken from the reserve.
    std::shared_ptr<const VolumeSpaceSummary> combineSummary(const VolumeSpaceSummary& sibling) const;

    uint64_t capacityBytes() const { return capacityBytes_; }
    uint64_t freeBytes() const { return freeBytes_; }
    uint64_t purgeableBytes() const { return purgeableBytes_; }
    uint64_t reservedBytes() const { return reservedBytes_; }
    // What a user other than root can still write: free less the reserve,
    // plus what the system could purge.
    uint64_t availableBytes() const
    {
        return (freeBytes_ > reservedBytes_ ? freeBytes_ - reservedBytes_ : 0) + purgeableBytes_;
    }

private:
    uint64_t capacityBytes_;
    uint64_t freeBytes_;
    uint64_t purgeableBytes_;
    uint64_t reservedBytes_;
};

using VolumeSpaceSummaryRef = std::shared_ptr<const VolumeSpaceSummary>;

} // namespace qv
