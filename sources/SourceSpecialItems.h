#pragma once
// A source's special items by type (free space, hidden space and what it
// holds): made once, kept across rescans and put back in each new tree.

#include <functional>

#include "engine/items/ItemPathStack.h"
#include "engine/items/SpecialItem.h"

namespace qv {

// The source's item of `type`, or null.
SpecialItem* sourceSpecialItem(const SpecialItemMap& items, SpecialType type);

// The source's item of `type`, made with `make` when it has none yet (the
// kinds differ by source: a cloud tree's type 16 is other users' space).
SpecialItem* sourceSpecialItemMadeIfMissing(SpecialItemMap& items, SpecialType type,
                                            const std::function<Ref<SpecialItem>(SpecialType)>& make);

} // namespace qv
