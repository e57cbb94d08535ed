#pragma once
// The space figures of a cloud account, immutable and replaced as a whole:
// capacity, used and other users' bytes. A shared (team) account reports
// what all its users take; the part beyond the user's own is other users'
// space.

#include <cstdint>
#include <memory>

namespace qv {

class CloudSpaceSummary {
public:
    // Team-used above used: used = team-used, other users' = team-used - used.
    CloudSpaceSummary(uint64_t capacityBytes, uint64_t usedBytes, uint64_t teamUsedBytes)
        : capacityBytes_(capacityBytes),
          usedBytes_(teamUsedBytes > usedBytes ? teamUsedBytes : usedBytes),
          otherUsersBytes_(teamUsedBytes > usedBytes ? teamUsedBytes - usedBytes : 0)
    {
    }

    uint64_t capacityBytes() const { return capacityBytes_; }
    uint64_t usedBytes() const { return usedBytes_; }
    uint64_t otherUsersBytes() const { return otherUsersBytes_; }
    // 0 when more is used than the capacity (unlimited plans report 0).
    uint64_t freeBytes() const { return usedBytes_ > capacityBytes_ ? 0 : capacityBytes_ - usedBytes_; }
    bool overflow() const { return usedBytes_ > capacityBytes_; }

    bool isEqualToSummary(const CloudSpaceSummary& other) const
    {
        return capacityBytes_ == other.capacityBytes_ && usedBytes_ == other.usedBytes_
               && otherUsersBytes_ == other.otherUsersBytes_;
    }

private:
    uint64_t capacityBytes_;
    uint64_t usedBytes_;
    uint64_t otherUsersBytes_;
};

using CloudSpaceSummaryRef = std::shared_ptr<const CloudSpaceSummary>;

} // namespace qv
