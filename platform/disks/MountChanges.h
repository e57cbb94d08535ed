#pragma once
// What changed between two readings of the mount table, by mount ID: a mount
// that appeared, one that went away, one moved to another mount point (the
// volume's "rename" on Linux), one whose options or source changed (a
// read-only remount).

#include "platform/disks/MountInfo.h"

#include <string>
#include <vector>

namespace qv {

struct MountChange {
    enum class Kind { Unmounted, Moved, Mounted, Changed };
    Kind kind;
    MountEntry entry;           // the mount as it is now (as it was, for Unmounted)
    std::string oldMountPoint;  // Moved only

    friend bool operator==(const MountChange&, const MountChange&) = default;
};

// Unmounts first (deepest first), then moves, then new mounts in mount order,
// then changes: a volume replaced at the same mount point goes before the new
// one comes. A mount ID that the kernel reused for another file system counts
// as one unmount and one mount.
std::vector<MountChange> diffMounts(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after);

} // namespace qv
