#pragma once
// A row's item in the item list, and whether the row holds a reference to it
// of its own. A row without one shows a child of a folder that the list has
// pinned (ChildItemsPin): a folder's million rows cost no count on their
// items, which lie scattered in memory. The flag sits in the pointer's lowest
// bit (items are aligned to their pointer size).

#include <cstdint>
#include <utility>

#include "engine/items/Item.h"

namespace qv {

class ITRowItem {
public:
    ITRowItem() = default;
    static ITRowItem held(Item* item)
    {
        if (item)
            item->retain();
        return ITRowItem(reinterpret_cast<uintptr_t>(item) | (item ? heldBit : 0));
    }
    static ITRowItem pinned(Item* item) { return ITRowItem(reinterpret_cast<uintptr_t>(item)); }
    ~ITRowItem() { release(); }
    ITRowItem(ITRowItem&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    ITRowItem& operator=(ITRowItem&& other) noexcept
    {
        if (this != &other) {
            release();
            bits_ = std::exchange(other.bits_, 0);
        }
        return *this;
    }
    ITRowItem(const ITRowItem&) = delete;
    ITRowItem& operator=(const ITRowItem&) = delete;

    Item* get() const { return reinterpret_cast<Item*>(bits_ & ~heldBit); }

private:
    static constexpr uintptr_t heldBit = 1;
    static_assert(alignof(Item) > 1);
    explicit ITRowItem(uintptr_t bits) : bits_(bits) {}
    void release()
    {
        if (bits_ & heldBit)
            get()->release();
    }

    uintptr_t bits_ = 0;
};

} // namespace qv
