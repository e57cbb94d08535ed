#pragma once
// The source an item belongs to: its topmost directory's source.

#include "engine/items/DirectoryItem.h"
#include "engine/items/ParentSource.h"

namespace qv {

// nullptr for an item outside a source's tree (detached, or under a
// directory that is not marked topmost).
inline ParentSource* ItemSource(const Item& item)
{
    const DirectoryItem* topmost = item.topmostDirectory();
    return topmost ? topmost->parentSource() : nullptr;
}

} // namespace qv
