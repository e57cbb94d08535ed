/*
 * Compares two mount tables by mount ID and sorts the differences into four lists, joined at the
 * end in a fixed order. A backward pass over the old table finds what went away; a forward pass
 * over the new one finds what moved, appeared or changed. The entries in the result are copies, so
 * it may outlive both tables.
 */
#include "platform/disks/MountChanges.h"

#include <unordered_map>

namespace qv {
namespace {

// Source and options are left out on purpose of the comparison: a difference in those alone is
// reported as Changed, not as an unmount and a mount.
bool sameFileSystem(const MountEntry& a, const MountEntry& b)
{
    return a.major == b.major && a.minor == b.minor && a.root == b.root && a.fsType == b.fsType;
}

} // namespace

std::vector<MountChange> diffMounts(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after)
{
    // The maps point into the caller's vectors, which stay untouched during the call.
    std::unordered_map<uint32_t, const MountEntry*> old, now;
    for (const auto& entry : before)
        old[entry.mountID] = &entry;
    for (const auto& entry : after)
        now[entry.mountID] = &entry;

    std::vector<MountChange> unmounted, moved, mounted, changed;
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        auto found = now.find(it->mountID);
        if (found == now.end() || !sameFileSystem(*it, *found->second))
            unmounted.push_back({MountChange::Kind::Unmounted, *it, {}});
    }
    for (const auto& entry : after) {
        auto found = old.find(entry.mountID);
        if (found == old.end() || !sameFileSystem(*found->second, entry)) {
            mounted.push_back({MountChange::Kind::Mounted, entry, {}});
            continue;
        }
        const MountEntry& previous = *found->second;
        // A mount that both moved and changed its options gives a single Moved; its entry carries
        // the new options.
        if (previous.mountPoint != entry.mountPoint)
            moved.push_back({MountChange::Kind::Moved, entry, previous.mountPoint});
        else if (!(previous == entry))
            changed.push_back({MountChange::Kind::Changed, entry, {}});
    }

    std::vector<MountChange> changes;
    changes.reserve(unmounted.size() + moved.size() + mounted.size() + changed.size());
    for (auto* list : {&unmounted, &moved, &mounted, &changed})
        for (auto& change : *list)
            changes.push_back(std::move(change));
    return changes;
}

} // namespace qv
