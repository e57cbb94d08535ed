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
    // The same for threads that share one tree: each directory is marked by
    // exactly one of them, into that thread's own list; adopt() then takes
    // the lists into the stack. A thread that meets a directory marked by
    // another stops there, as that one goes on to the ancestors.
    static void markUniqueAscend(DirectoryItem* directory, std::vector<Ref<DirectoryItem>>& marked);
    void adopt(std::vector<Ref<DirectoryItem>>&& marked);
    // Deepest first (equal depths keep their order), then reset().
    void sortAndReset();
    // Clears needsRecalculation on every directory; keeps the contents.
    void reset();
    // Clears the marks, then sums every directory after its modified
    // descendants and sorts its children by size, on up to `threads` threads.
    // Only for a tree no other thread touches meanwhile.
    void recalculateSizesAndSort(unsigned threads);
    const std::vector<Ref<DirectoryItem>>& directories() const { return directories_; }

private:
    std::vector<Ref<DirectoryItem>> directories_;
};

} // namespace qv
