#include "engine/tasks/RestrictedDirectoriesCache.h"

#include "platform/core/Assert.h"

#include <algorithm>

namespace qv {

bool RestrictedDirectoriesCache::contains(const DirectoryItem* directory) const
{
    return std::any_of(directories_.begin(), directories_.end(),
                       [&](const Ref<DirectoryItem>& cached) { return cached.get() == directory; });
}

void RestrictedDirectoriesCache::reset() { directories_.clear(); }

void RestrictedDirectoriesCache::addUniqueObjectsToDirectories(std::span<const Ref<DirectoryItem>> directories)
{
    for (const Ref<DirectoryItem>& directory : directories)
        if (directory && !contains(directory.get()))
            directories_.push_back(directory);
}

void RestrictedDirectoriesCache::removeObjectsFromDirectories(std::span<const Ref<DirectoryItem>> directories)
{
    std::erase_if(directories_, [&](const Ref<DirectoryItem>& cached) {
        return std::any_of(directories.begin(), directories.end(),
                           [&](const Ref<DirectoryItem>& gone) { return gone.get() == cached.get(); });
    });
}

void RestrictedDirectoriesCache::pruneDeletedDirectories()
{
    std::erase_if(directories_, [](const Ref<DirectoryItem>& cached) { return cached->isDeleted(); });
}

bool RestrictedDirectoriesCache::containsTopmostDirectory() const
{
    return std::any_of(directories_.begin(), directories_.end(),
                       [](const Ref<DirectoryItem>& cached) { return cached->isTopmostDirectory(); });
}

void RestrictedDirectoriesCache::savePathStacksToAscendentItem(const Item* ascendant)
{
    const ItemArray items(directories_.begin(), directories_.end());
    directoriesPathStacks_ = ItemPathStack::pathStacksForItems(items, ascendant);
}

void RestrictedDirectoriesCache::resolveSavedPathStacksFromAscendentItem(Item* ascendant)
{
    QV_ASSERT(directoriesPathStacks_.has_value(),
              "Cannot resolve path stacks, because they have not been saved previously.");
    if (!directoriesPathStacks_)
        return;
    directories_.clear();
    static const SpecialItemMap noSpecialItems;
    for (const ItemPathStack& stack : *directoriesPathStacks_) {
        Item* found = ascendant ? stack.resolveFromAscendentItem(ascendant, true, noSpecialItems) : nullptr;
        // Kept unique: two stacks could only meet in a tree with duplicate names.
        if (auto* directory = dynamic_cast<DirectoryItem*>(found); directory && !contains(directory))
            directories_.push_back(Ref<DirectoryItem>(directory));
    }
    directoriesPathStacks_.reset();
}

} // namespace qv
