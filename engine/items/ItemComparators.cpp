/*
 * Three-way comparisons that settle sortability first and read sizes or names only when both items
 * are sortable. The size-then-name order runs the size order and breaks its ties.
 */
#include "engine/items/ItemComparators.h"

#include "engine/items/XString.h"

namespace qv {

namespace {

int compareDescending(uint64_t a, uint64_t b)
{
    // Compared, not subtracted, since a 64-bit difference would not fit the int: 5 against 3 gives
    // -1, so the larger comes first.
    return a > b ? -1 : a < b ? 1 : 0;
}

} // namespace

int CompareItemsBySize(const Item* a, const Item* b, void*)
{
    const bool sortableA = a->isSortable();
    const bool sortableB = b->isSortable();
    if (!sortableA || !sortableB)
        return sortableA == sortableB ? 0 : sortableA ? 1 : -1;
    const uint64_t sizeA = a->fixedOriginalSizeInBytes();
    const uint64_t sizeB = b->fixedOriginalSizeInBytes();
    if (sizeA == 0 && sizeB == 0)
        return compareDescending(a->originalSizeInLinks(), b->originalSizeInLinks());
    return compareDescending(sizeA, sizeB);
}

int CompareItemsBySizeThenName(const Item* a, const Item* b, void* context)
{
    const int bySize = CompareItemsBySize(a, b, context);
    // Two unsortable items also come back as 0 from the size order; they stay equal here instead
    // of being ordered by name.
    if (bySize != 0 || !a->isSortable() || !b->isSortable())
        return bySize;
    return StringsCompareCaseInsensitive(a->nameView(), b->nameView());
}

int CompareItemsBySortableName(const Item* a, const Item* b, void*)
{
    const bool sortableA = a->isSortable();
    const bool sortableB = b->isSortable();
    if (!sortableA || !sortableB)
        return sortableA == sortableB ? 0 : sortableA ? 1 : -1;
    return StringsCompareCaseInsensitive(a->nameView(), b->nameView());
}

} // namespace qv
