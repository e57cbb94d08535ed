#include "engine/items/AscendentDirectoryStack.h"

#include "engine/utilities/RunOnThreads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <utility>

namespace qv {

void AscendentDirectoryStack::addUniqueAscend(DirectoryItem* directory)
{
    for (DirectoryItem* current = directory; current && !current->needsRecalculation();
         current = current->parentDirectory()) {
        current->setNeedsRecalculation(true);
        directories_.emplace_back(current);
    }
}

void AscendentDirectoryStack::markUniqueAscend(DirectoryItem* directory, std::vector<Ref<DirectoryItem>>& marked)
{
    for (DirectoryItem* current = directory; current && current->markNeedsRecalculation();
         current = current->parentDirectory())
        marked.emplace_back(current);
}

void AscendentDirectoryStack::adopt(std::vector<Ref<DirectoryItem>>&& marked)
{
    if (directories_.empty()) {
        directories_ = std::move(marked);
        return;
    }
    directories_.insert(directories_.end(), std::make_move_iterator(marked.begin()),
                        std::make_move_iterator(marked.end()));
}

void AscendentDirectoryStack::sortAndReset()
{
    std::vector<std::pair<uint64_t, Ref<DirectoryItem>>> byLevel;
    byLevel.reserve(directories_.size());
    for (Ref<DirectoryItem>& directory : directories_) {
        const uint64_t level = directory->nestingLevelUpToDirectory(nullptr);
        byLevel.emplace_back(level, std::move(directory));
    }
    std::stable_sort(byLevel.begin(), byLevel.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < byLevel.size(); ++i)
        directories_[i] = std::move(byLevel[i].second);
    reset();
}

void AscendentDirectoryStack::reset()
{
    for (const Ref<DirectoryItem>& directory : directories_)
        directory->setNeedsRecalculation(false);
}

void AscendentDirectoryStack::recalculateSizesAndSort(unsigned threads)
{
    const size_t count = directories_.size();
    if (count == 0)
        return;
    reset();

    // A directory is summed and sorted once every modified directory below it
    // is: each counts its modified children, and the thread that finishes the
    // last of them goes on with the parent itself. The leaves are shared out
    // through one counter, so no queue and no depth order is needed and all
    // threads work until the root is done. Each directory's figures depend
    // only on its children's, so the result does not depend on the threads.
    std::unordered_map<const DirectoryItem*, uint32_t> indexOf;
    indexOf.reserve(count);
    for (size_t i = 0; i < count; ++i)
        indexOf.emplace(directories_[i].get(), uint32_t(i));
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> parentOf(count, kNone);
    std::unique_ptr<std::atomic<uint32_t>[]> pending(new std::atomic<uint32_t>[count]);
    for (size_t i = 0; i < count; ++i)
        pending[i].store(0, std::memory_order_relaxed);
    size_t children = 0;
    for (size_t i = 0; i < count; ++i) {
        children += directories_[i]->childCount();
        if (const DirectoryItem* parent = directories_[i]->parentDirectory()) {
            if (const auto found = indexOf.find(parent); found != indexOf.end()) {
                parentOf[i] = found->second;
                pending[found->second].fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    std::vector<uint32_t> leaves;
    for (size_t i = 0; i < count; ++i)
        if (pending[i].load(std::memory_order_relaxed) == 0)
            leaves.push_back(uint32_t(i));

    std::atomic<size_t> nextLeaf{0};
    auto work = [&](size_t) {
        for (size_t leaf; (leaf = nextLeaf.fetch_add(1, std::memory_order_relaxed)) < leaves.size();) {
            for (uint32_t at = leaves[leaf]; at != kNone;) {
                DirectoryItem& directory = *directories_[at];
                directory.calculateSizeInBytesAndSortChildItems();
                const uint32_t parent = parentOf[at];
                // The last child to finish carries on upwards; acq_rel hands it
                // what its siblings' threads wrote.
                if (parent == kNone || pending[parent].fetch_sub(1, std::memory_order_acq_rel) != 1)
                    break;
                at = parent;
            }
        }
    };

    // Small stacks are not worth a thread.
    constexpr size_t kChildrenPerThread = 20000;
    runOnThreads(helperThreadsFor(threads, children, kChildrenPerThread), work);
}

} // namespace qv
