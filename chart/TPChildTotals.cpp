#include "chart/TPChildTotals.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/dispatch/Queue.h"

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
        Ref<DirectoryItem> directory = directory_;
        start(directory.get());
    }
    if (next_ == SIZE_MAX)
        return true;
    const auto children = directory_->childItems();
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

namespace {

// A range shared out in slices. Whoever takes a slice sums it and counts it
// done; the results are read once every slice is done.
struct SharedSum {
    std::span<const Ref<Item>> children;
    std::size_t from = 0;
    std::size_t end = 0;
    std::size_t sliceCount = 0;
    std::atomic<std::size_t> nextSlice{0};
    std::atomic<std::size_t> doneSlices{0};
    std::vector<TPChildTotals::Totals> results;

    // Takes and sums slices until none is left.
    void work()
    {
        for (;;) {
            const std::size_t slice = nextSlice.fetch_add(1, std::memory_order_relaxed);
            if (slice >= sliceCount)
                return;
            const std::size_t sliceFrom = from + slice * TPChildTotals::sharedSliceSize;
            const std::size_t sliceEnd = std::min(end, sliceFrom + TPChildTotals::sharedSliceSize);
            results[slice] = TPChildTotals::sum(children, sliceFrom, sliceEnd);
            if (doneSlices.fetch_add(1, std::memory_order_acq_rel) + 1 == sliceCount)
                doneSlices.notify_all();
        }
    }
};

} // namespace

TPChildTotals::Totals TPChildTotals::sumShared(std::span<const Ref<Item>> children, std::size_t from,
                                               std::size_t end)
{
    if (end <= from || end - from < sharedRangeSize)
        return sum(children, from, end);
    auto shared = std::make_shared<SharedSum>();
    shared->children = children;
    shared->from = from;
    shared->end = end;
    shared->sliceCount = (end - from + sharedSliceSize - 1) / sharedSliceSize;
    shared->results.resize(shared->sliceCount);
    // A worker that starts after the last slice was taken finds nothing to
    // do and never touches the children, which may be gone by then.
    const auto queue = dispatch::Queue::global(dispatch::Priority::High);
    const int helpers = int(std::min<std::size_t>(sharedHelperCount, shared->sliceCount - 1));
    for (int i = 0; i < helpers; ++i)
        queue.async([shared] { shared->work(); });
    shared->work();
    for (std::size_t done = shared->doneSlices.load(std::memory_order_acquire); done != shared->sliceCount;
         done = shared->doneSlices.load(std::memory_order_acquire))
        shared->doneSlices.wait(done, std::memory_order_acquire);
    Totals totals;
    for (const Totals& slice : shared->results) {
        totals.currentSizeInBytes = saturatingAdd(totals.currentSizeInBytes, slice.currentSizeInBytes);
        totals.originalSizeInBytes = saturatingAdd(totals.originalSizeInBytes, slice.originalSizeInBytes);
    }
    return totals;
}

const TPChildTotals::Totals* TPChildTotals::totalsFor(const DirectoryItem* directory) const
{
    if (!directory || directory != directory_.get() || next_ != SIZE_MAX || seenOf(directory) != seen_)
        return nullptr;
    return &totals_;
}

} // namespace qv
