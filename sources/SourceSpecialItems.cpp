/*
 * Looks up a source's special items by type and fills gaps on demand, so an item made once is
 * handed out again.
 */
#include "sources/SourceSpecialItems.h"

namespace qv {

SpecialItem* sourceSpecialItem(const SpecialItemMap& items, SpecialType type)
{
    const auto found = items.find(type);
    return found == items.end() ? nullptr : static_cast<SpecialItem*>(found->second.get());
}

SpecialItem* sourceSpecialItemMadeIfMissing(SpecialItemMap& items, SpecialType type,
                                            const std::function<Ref<SpecialItem>(SpecialType)>& make)
{
    auto found = items.find(type);
    if (found == items.end())
        found = items.emplace(type, Ref<Item>(make(type))).first;
    // The cast is unchecked, so the map must hold nothing but SpecialItem objects.
    return static_cast<SpecialItem*>(found->second.get());
}

} // namespace qv
