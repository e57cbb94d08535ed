#pragma once
// A value kept beside the tree for the few items whose node has no room for
// it (a file's size of 4 GiB and more that is not whole blocks, the start
// time of the folders a scan started from, a file ID that lost its place in
// the node). The item marks itself with a class bit, so that the common item
// never takes the lock, and forgets its entry when it goes. One lock serves
// all: the table holds a handful of entries on any real tree.

#include <mutex>
#include <unordered_map>

namespace qv {

template <typename Item, typename Value>
class ItemSideTable {
public:
    void set(const Item* item, Value value)
    {
        std::lock_guard lock(mutex_);
        values_[item] = value;
    }
    // Value{} when the item has no entry.
    Value get(const Item* item) const
    {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(item);
        return found == values_.end() ? Value{} : found->second;
    }
    void erase(const Item* item) noexcept
    {
        std::lock_guard lock(mutex_);
        values_.erase(item);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<const Item*, Value> values_;
};

} // namespace qv
