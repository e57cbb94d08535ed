#include "engine/items/ChildItemsPin.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace qv {

namespace {

struct Pinned {
    std::size_t pins = 0;
    ItemArray kept;
};

// Few directories are pinned at a time (the lists on screen), so one table
// under one lock serves them all.
std::mutex& pinsLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<const DirectoryItem*, Pinned>& pinnedDirectories()
{
    static auto* table = new std::unordered_map<const DirectoryItem*, Pinned>();
    return *table;
}

} // namespace

ChildItemsPin::ChildItemsPin(DirectoryItem* directory) : directory_(directory)
{
    if (!directory)
        return;
    std::lock_guard lock(pinsLock());
    if (pinnedDirectories()[directory].pins++ == 0)
        directory->setChildrenPinned(true);
}

ChildItemsPin::~ChildItemsPin()
{
    unpin();
}

ChildItemsPin& ChildItemsPin::operator=(ChildItemsPin&& other) noexcept
{
    if (this != &other) {
        unpin();
        directory_ = std::move(other.directory_);
    }
    return *this;
}

void ChildItemsPin::unpin()
{
    if (!directory_)
        return;
    ItemArray released;
    {
        std::lock_guard lock(pinsLock());
        auto& table = pinnedDirectories();
        const auto it = table.find(directory_.get());
        if (it != table.end() && --it->second.pins == 0) {
            directory_->setChildrenPinned(false);
            released = std::move(it->second.kept);
            table.erase(it);
        }
    }
    // Released outside the lock: a kept folder that goes takes its own
    // children with it, and one of them may be pinned too.
    released.clear();
    directory_ = nullptr;
}

void ChildItemsPin::keep(const DirectoryItem* directory, std::span<const Ref<Item>> children)
{
    std::lock_guard lock(pinsLock());
    auto& table = pinnedDirectories();
    const auto it = table.find(directory);
    if (it == table.end())
        return;
    it->second.kept.insert(it->second.kept.end(), children.begin(), children.end());
}

std::size_t ChildItemsPin::keptCount(const DirectoryItem* directory)
{
    std::lock_guard lock(pinsLock());
    const auto& table = pinnedDirectories();
    const auto it = table.find(directory);
    return it == table.end() ? 0 : it->second.kept.size();
}

} // namespace qv
