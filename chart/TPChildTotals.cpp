/*
 * Adds up the sizes of a folder's children in budgeted slices, so that the cost can be spread over
 * several calls. start() records the folder with a snapshot of its child array, count and sizes;
 * step() compares that snapshot, starts over if it differs, and adds the next slice; totalsFor()
 * hands out the result once the last slice is in and the snapshot still matches. sumShared()
 * stands apart from that state and sums a range in one call.
 */
#include "chart/TPChildTotals.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/Apply.h"

namespace qv {

namespace {

// Children sorted by size lie scattered in memory: ask for the next ones
// early. This loop does little per child, so it asks further ahead than the
// layout's own walk (8 took 19 ms over a million files, 16 and 32 13 ms).
constexpr std::size_t prefetchDistance = 16;

} // namespace

TPChildTotals::Seen TPChildTotals::seenOf(const DirectoryItem* directory)
{
    const auto children = directory->childItems();
    return {children.data(), children.size(), directory->sizeInBytes(), directory->originalSizeInBytes()};
}

void TPChildTotals::start(DirectoryItem* directory)
{
    clear();
    if (!directory)
        return;
    directory_ = directory;
    seen_ = seenOf(directory);
}

void TPChildTotals::clear()
{
    directory_ = nullptr;
    seen_ = {};
    next_ = 0;
    totals_ = {};
}

bool TPChildTotals::step(std::size_t budget)
{
    if (!directory_)
        return false;
    if (seenOf(directory_.get()) != seen_) {
        // Holds a reference of its own, since start() clears directory_ before storing the pointer
        // again and could otherwise drop the last one to the folder.
        Ref<DirectoryItem> directory = directory_;
        start(directory.get());
    }
    if (next_ == SIZE_MAX)
        return true;
    const auto children = directory_->childItems();
    // A budget of 0 counts as 1, so the walk still moves on. Ten children with a budget of 4 end
    // at 4, 8 and 10, the last turning next_ into SIZE_MAX; an empty folder completes on its first
    // step.
    const std::size_t end = std::min(children.size(), next_ + std::max<std::size_t>(budget, 1));
    const Totals slice = sum(children, next_, end);
    totals_.currentSizeInBytes = saturatingAdd(totals_.currentSizeInBytes, slice.currentSizeInBytes);
    totals_.originalSizeInBytes = saturatingAdd(totals_.originalSizeInBytes, slice.originalSizeInBytes);
    next_ = end == children.size() ? SIZE_MAX : end;
    return next_ == SIZE_MAX;
}

TPChildTotals::Totals TPChildTotals::sum(std::span<const Ref<Item>> children, std::size_t from, std::size_t end)
{
    Totals totals;
    for (std::size_t i = from; i < end; ++i) {
        if (i + prefetchDistance < end)
            __builtin_prefetch(children[i + prefetchDistance].get());
        const Item* child = children[i].get();
        if (child->isCollected() || child->hidden())
            continue;
        totals.currentSizeInBytes = saturatingAdd(totals.currentSizeInBytes, child->fixedSizeInBytes());
        totals.originalSizeInBytes = saturatingAdd(totals.originalSizeInBytes, child->fixedOriginalSizeInBytes());
    }
    return totals;
}

TPChildTotals::Totals TPChildTotals::sumShared(std::span<const Ref<Item>> children, std::size_t from,
                                               std::size_t end)
{
    // The order is tested first because the unsigned difference would wrap for a reversed range.
    if (end <= from || end - from < sharedRangeSize)
        return sum(children, from, end);
    // Each slice writes its own element, so the threads need no lock.
    std::vector<Totals> results(dispatch::sliceCount(from, end, sharedSliceSize));
    dispatch::applySharedSlices(from, end, sharedSliceSize, sharedHelperCount,
                                [&](std::size_t slice, std::size_t sliceFrom, std::size_t sliceEnd) {
                                    results[slice] = sum(children, sliceFrom, sliceEnd);
                                });
    Totals totals;
    for (const Totals& slice : results) {
        totals.currentSizeInBytes = saturatingAdd(totals.currentSizeInBytes, slice.currentSizeInBytes);
        totals.originalSizeInBytes = saturatingAdd(totals.originalSizeInBytes, slice.originalSizeInBytes);
    }
    return totals;
}

const TPChildTotals::Totals* TPChildTotals::totalsFor(const DirectoryItem* directory) const
{
    // The snapshot is compared again because the folder may have changed after the last step.
    if (!directory || directory != directory_.get() || next_ != SIZE_MAX || seenOf(directory) != seen_)
        return nullptr;
    return &totals_;
}

} // namespace qv
