/*
 * Imposes or lifts a directory's fixed size, then walks the subtree so the descendants' marks
 * agree; lifting skips the walk while an outer fixed size still covers them.
 */
#include "engine/items/FixedDirectoryItem.h"

namespace qv {

void FixedDirectoryItem::setFixedSizeInBytes(uint64_t size)
{
    fixedSizeInBytes_ = size;
    hasFixedSizeInBytes_ = true;
    setChildrenInsideFixedSizeRecursively(true);
}

void FixedDirectoryItem::resetFixedSizeInBytes()
{
    fixedSizeInBytes_ = 0;
    hasFixedSizeInBytes_ = false;
    if (!isInsideFixedSize())
        setChildrenInsideFixedSizeRecursively(false);
}

void FixedDirectoryItem::resetAllSizes()
{
    resetRawSizes();
    resetFixedSizeInBytes();
}

} // namespace qv
