#include "engine/items/AscendentDirectoryStack.h"

#include <algorithm>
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

} // namespace qv
