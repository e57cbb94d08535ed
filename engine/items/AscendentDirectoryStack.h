#pragma once
// The directories whose sizes must be recomputed after items below them
// changed. Adding a directory adds it and its ancestors once each (a
// directory in the stack carries needsRecalculation); sortAndReset orders
// them deepest first, so that each is summed after its modified descendants,
// and clears the marks. On the main thread, or on the thread that owns a tree
// no one else can reach yet (a scan settling its own links).

#include <vector>

#include "engine/items/DirectoryItem.h"

namespace qv {

class AscendentDirectoryStack {
public:
    AscendentDirectoryStack() = default;
    AscendentDirectoryStack(const AscendentDirectoryStack&) = delete;
    AscendentDirectoryStack& operator=(const AscendentDirectoryStack&) = delete;

    // Marks and appends `directory` and each ancestor up to the first one
    // already marked.
    void addUniqueAscend(DirectoryItem* directory);
    // Deepest first (equal depths keep their order), then reset().
    void sortAndReset();
    // Clears needsRecalculation on every directory; keeps the contents.
    void reset();
    // sortAndReset, then sums every directory (deepest first) and sorts its
    // children by size; the sorts run on up to `threads` threads, largest
    // directories first. Only for a tree no other thread touches meanwhile.
    void recalculateSizesAndSort(unsigned threads);
    const std::vector<Ref<DirectoryItem>>& directories() const { return directories_; }

private:
    std::vector<Ref<DirectoryItem>> directories_;
};

} // namespace qv
