#pragma once
// Lets go of item trees a bounded number of items at a time, without
// recursion: a folder held by nothing but the release gives up its children
// first, so that it dies empty, and a tree of millions of items, or one
// thousands of folders deep, is freed in slices of equal cost. Items that
// something else still holds are only let go of, with their children.
//
// A tree handed over must be reached by nothing else that runs meanwhile but
// through references of its own: the release may run on another thread.

#include <cstddef>
#include <vector>

#include "engine/items/ItemTypes.h"

namespace qv {

class ItemTreeRelease {
public:
    // Items let go of by one slice.
    static constexpr size_t kSliceItems = 4096;

    explicit ItemTreeRelease(ItemArray roots);

    // Lets go of up to `count` items; answers whether more are left.
    bool releaseSome(size_t count = kSliceItems);
    // Items this release was the last to hold, so far.
    size_t destroyedCount() const { return destroyed_; }

private:
    // Arrays of items still to let go of, each taken from its back.
    std::vector<ItemArray> stack_;
    size_t destroyed_ = 0;
};

// Lets go of the trees off the main thread (dispatch/ReleaseOffMainThread.h),
// then hands the memory freed back to the system, on a background queue.
void releaseItemTreesOffMainThread(ItemArray roots);

} // namespace qv
