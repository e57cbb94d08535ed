#pragma once
// The directories of a source's current tree that a scan could not read.
// The source controller adds what each scan reports, removes what an
// administrator rescan has read, and rescans only these for the quick
// administrator rescan. Because a rescan replaces parts of the tree, the
// entries are kept across it as path stacks and found again in the new tree.
// Main thread only.

#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemPathStack.h"

#include <optional>
#include <span>
#include <vector>

namespace qv {

class RestrictedDirectoriesCache {
public:
    RestrictedDirectoriesCache() = default;

    // Each directory at most once (identity), in the order of insertion.
    const std::vector<Ref<DirectoryItem>>& directories() const { return directories_; }

    // Removes every directory; saved path stacks stay.
    void reset();
    // Appends, in order, each directory not cached yet.
    void addUniqueObjectsToDirectories(std::span<const Ref<DirectoryItem>> directories);
    void removeObjectsFromDirectories(std::span<const Ref<DirectoryItem>> directories);
    // Drops the directories a deletion marked deleted; the others keep their order.
    void pruneDeletedDirectories();
    bool containsTopmostDirectory() const;

    // Around a rescan: the entries as paths below `ascendant`, then found
    // again below the new tree's ascendant (entries that no longer resolve to
    // a directory are dropped). Resolving without a save is a programming error.
    void savePathStacksToAscendentItem(const Item* ascendant);
    void resolveSavedPathStacksFromAscendentItem(Item* ascendant);
    bool hasSavedPathStacks() const { return directoriesPathStacks_.has_value(); }

private:
    bool contains(const DirectoryItem* directory) const;

    std::vector<Ref<DirectoryItem>> directories_;
    std::optional<std::vector<ItemPathStack>> directoriesPathStacks_;
};

} // namespace qv
