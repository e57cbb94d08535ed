#pragma once
// Finds a folder's child by its name, as tests name the items of their
// fixtures; null when there is none.

#include <string_view>

#include "engine/items/DirectoryItem.h"

namespace qv::test {

inline Item* childNamed(const DirectoryItem* directory, std::string_view name)
{
    if (!directory)
        return nullptr;
    for (const auto& child : directory->childItems())
        if (child->name() == name)
            return child.get();
    return nullptr;
}

} // namespace qv::test
