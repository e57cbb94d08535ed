#pragma once
// Orders of items for the chart, the list and the collector. Each returns -1
// when `a` comes first, 1 when `b` does, 0 when they are equal; the context is
// not used. Unsortable items (the special items) come first everywhere.
// Names are compared without case here only: this is display order, never
// identity.

#include "engine/items/Item.h"

namespace qv {

// By fixed original size, largest first; between two items of zero bytes by
// original size in links, largest first.
int CompareItemsBySize(const Item* a, const Item* b, void* context = nullptr);
// As CompareItemsBySize, then by name without case, ascending.
int CompareItemsBySizeThenName(const Item* a, const Item* b, void* context = nullptr);
// By name without case, ascending.
int CompareItemsBySortableName(const Item* a, const Item* b, void* context = nullptr);

// Strict weak orders for the standard algorithms.
struct ItemsBySize {
    bool operator()(const Ref<Item>& a, const Ref<Item>& b) const { return CompareItemsBySize(a.get(), b.get()) < 0; }
};
struct ItemsBySizeThenName {
    bool operator()(const Ref<Item>& a, const Ref<Item>& b) const { return CompareItemsBySizeThenName(a.get(), b.get()) < 0; }
};
struct ItemsBySortableName {
    bool operator()(const Ref<Item>& a, const Ref<Item>& b) const { return CompareItemsBySortableName(a.get(), b.get()) < 0; }
};

} // namespace qv
