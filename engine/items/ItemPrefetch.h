#pragma once
// Children lie scattered in memory once sorted by size, so a walk over a
// large folder waits on memory for every child; asking for the item a few
// places ahead (its first two lines) overlaps those waits.

#include <cstddef>

#include "engine/items/Item.h"

namespace qv {

inline constexpr std::size_t ItemPrefetchDistance = 8;

inline void prefetchItem(const Item* item)
{
    __builtin_prefetch(item);
    __builtin_prefetch(reinterpret_cast<const char*>(item) + sizeof(Item));
}

} // namespace qv
