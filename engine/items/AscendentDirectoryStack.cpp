#include "engine/items/AscendentDirectoryStack.h"

#include <algorithm>
#include <atomic>
#include <thread>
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
    if (directories_.empty())
        return;
    sortAndReset();
    for (const Ref<DirectoryItem>& directory : directories_)
        directory->calculateSizeInBytes();

    // The sorts are independent of each other once every size is known; the
    // largest directories go first so that no thread is left with one at the
    // end. Small stacks are not worth a thread.
    std::vector<DirectoryItem*> bySize;
    size_t children = 0;
    bySize.reserve(directories_.size());
    for (const Ref<DirectoryItem>& directory : directories_) {
        bySize.push_back(directory.get());
        children += directory->childCount();
    }
    constexpr size_t kChildrenPerThread = 20000;
    const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, children / kChildrenPerThread);
    if (helpers == 0) {
        for (DirectoryItem* directory : bySize)
            directory->sortChildItemsBySizeNonRecursively();
        return;
    }
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const DirectoryItem* a, const DirectoryItem* b) { return a->childCount() > b->childCount(); });
    std::atomic<size_t> next{0};
    auto sortSome = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < bySize.size();)
            bySize[i]->sortChildItemsBySizeNonRecursively();
    };
    std::vector<std::thread> workers;
    workers.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i)
        workers.emplace_back(sortSome);
    sortSome();
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace qv
