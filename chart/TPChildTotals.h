#pragma once
// The sizes of a folder's children that the chart can show (neither
// collected nor hidden), summed a slice at a time ahead of the layout that
// needs them. A layout stops offering segments at the size bound; when the
// folder's rest must still make a group, the rest's sizes are these totals
// minus what the layout walked, instead of a walk over every child left.
// For a folder of a million files that walk is the whole cost of its
// layout, and a navigation has a fade's frames to spread it over.
//
// The totals are for the folder as it was summed: they answer only while the
// folder's child array, child count and sizes are those seen at the start,
// and the owner drops them on every change of the tree it hears of.
//
// Main thread only; `sumShared` lends slices of its walk to worker threads
// while the main thread waits in it, so the tree does not change meanwhile.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/items/DirectoryItem.h"

namespace qv {

class TPChildTotals {
public:
    struct Totals {
        uint64_t currentSizeInBytes = 0;
        uint64_t originalSizeInBytes = 0;
    };

    // Starts summing the children of `directory` (null: clears).
    void start(DirectoryItem* directory);
    // Sums up to `budget` more children; answers whether the totals are
    // complete. A folder that changed since the start is summed again.
    bool step(std::size_t budget);
    void clear();
    bool isComplete() const { return directory_ && next_ == SIZE_MAX; }

    // The complete totals of `directory` as it is now, else null.
    const Totals* totalsFor(const DirectoryItem* directory) const;

    // The sizes of children [from, end) neither collected nor hidden,
    // saturating; what a step adds, and what a layout without totals sums.
    static Totals sum(std::span<const Ref<Item>> children, std::size_t from, std::size_t end);
    // The same sums, for a layout that needs them in this frame: a range of
    // at least `sharedRangeSize` children is cut into slices that the calling
    // thread and up to `sharedHelperCount` workers take one at a time. The
    // caller then waits only for slices a worker has already started, never
    // for a worker to come. A saturating sum of sizes is the exact sum capped
    // at the maximum in any grouping, so the answer is `sum`'s to the bit.
    static Totals sumShared(std::span<const Ref<Item>> children, std::size_t from, std::size_t end);
    static constexpr std::size_t sharedRangeSize = std::size_t(1) << 16;
    static constexpr std::size_t sharedSliceSize = std::size_t(1) << 15;
    static constexpr int sharedHelperCount = 3;

private:
    struct Seen {
        const void* children = nullptr;
        std::size_t count = 0;
        uint64_t currentSizeInBytes = 0;
        uint64_t originalSizeInBytes = 0;
        bool operator==(const Seen&) const = default;
    };
    static Seen seenOf(const DirectoryItem* directory);

    Ref<DirectoryItem> directory_;
    Seen seen_;
    std::size_t next_ = 0; // SIZE_MAX once complete
    Totals totals_;
};

} // namespace qv
