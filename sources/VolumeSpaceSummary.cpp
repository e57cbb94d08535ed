/*
 * Reads one volume's space figures and folds a sibling's into them; each step returns a new
 * summary, so holders of an earlier one see no change.
 */
#include "sources/VolumeSpaceSummary.h"

#include "platform/disks/VolumeSpace.h"

namespace qv {

VolumeSpaceSummaryRef VolumeSpaceSummary::fetchForVolumePath(const std::string& path, bool /*supportsPurgeable*/,
                                                             bool supportsReserved)
{
    const auto space = volumeSpaceAtPath(path);
    if (!space)
        return nullptr;
    if (!supportsReserved)
        return std::make_shared<const VolumeSpaceSummary>(space->capacityBytes, space->availableBytes(), 0, 0);
    return std::make_shared<const VolumeSpaceSummary>(space->capacityBytes, space->freeBytes, 0,
                                                      space->reservedBytes);
}

VolumeSpaceSummaryRef VolumeSpaceSummary::combineSummary(const VolumeSpaceSummary& sibling) const
{
    uint64_t usedNotReserved = 0;
    // The figures are unsigned, so each subtraction is guarded to end at 0 rather than wrap.
    // Example: with a reserve of 50 here and a sibling of capacity 100, free 40 and reserved 20,
    // 60 is used, 40 of it not reserved, and 10 stays in reserve.
    if (sibling.capacityBytes_ > sibling.freeBytes_) {
        const uint64_t used = sibling.capacityBytes_ - sibling.freeBytes_;
        usedNotReserved = sibling.reservedBytes_ < used ? used - sibling.reservedBytes_ : 0;
    }
    const uint64_t reserved = reservedBytes_ > usedNotReserved ? reservedBytes_ - usedNotReserved : 0;
    return std::make_shared<const VolumeSpaceSummary>(capacityBytes_, freeBytes_,
                                                      purgeableBytes_ + sibling.purgeableBytes_, reserved);
}

} // namespace qv
