/*
 * Weighs one child's original size against the folder's current size, and answers no wherever that
 * ratio would not bound the siblings after it.
 */
#include "engine/items/SiblingSizeBound.h"

#include "engine/items/DirectoryItem.h"

namespace qv {

bool LaterSiblingsBelowShare(const Item& child, const DirectoryItem* base, double minShare)
{
    if (!child.isSortable() || child.specialType() != SpecialType::None)
        return false;
    if (child.isInsideFixedSize() || child.hasFixedSizeInBytes())
        return false;
    // The zero test also guards the division below.
    if (!base || base->sizeInBytes() == 0 || base->hasFixedSizeInBytes() || base->isInsideFixedSize())
        return false;
    return double(child.fixedOriginalSizeInBytes()) / double(base->sizeInBytes()) < minShare;
}

} // namespace qv
