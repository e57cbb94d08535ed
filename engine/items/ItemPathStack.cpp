/*
 * Turns an item into a path by climbing its parents, and a path back into an item by searching
 * child lists downwards from an ancestor. Special items with a marker name are recorded by type
 * and looked up in the caller's map instead of among the children.
 */
#include "engine/items/ItemPathStack.h"

#include <algorithm>
#include <typeinfo>

#include "platform/core/Assert.h"

namespace qv {

// The nullptr is also the test that sends an item down the named route in pathStackForItem.
// OtherUsersSpace has the same value as ReservedSpace, so it shares that case; a label of its own
// would not compile.
const char* ItemPathStack::markerName(SpecialType type)
{
    switch (type) {
    case SpecialType::FreeSpace: return "FreeSpace";
    case SpecialType::AvailableSpace: return "AvailableSpace";
    case SpecialType::HiddenSpace: return "HiddenSpace";
    case SpecialType::PurgeableSpace: return "PurgeableSpace";
    case SpecialType::ReservedSpace: return "ReservedSpace";
    case SpecialType::UnknownSpace: return "UnknownSpace";
    case SpecialType::Snapshots: return "Snapshots";
    default: return nullptr;
    }
}

std::optional<ItemPathStack> ItemPathStack::pathStackForItem(const Item* item, const Item* ascendant)
{
    std::vector<Component> components;
    // The ascendant is tested before null, so a null ascendant matches the end of the climb and
    // gives the path from the root.
    for (const Item* current = item; current != ascendant; current = current->parentDirectory()) {
        if (!current)
            return std::nullopt;
        const SpecialType type = current->specialType();
        if (markerName(type)) {
            components.push_back(Component::marker(type));
        } else {
            if (!current->xName()) {
                QV_ASSERT(false, "Path stack: item name cannot be nil, type %s parent path %s",
                          typeid(*current).name(),
                          current->parentDirectory() ? current->parentDirectory()->fullPath().c_str() : "");
                return std::nullopt;
            }
            components.push_back(Component::named(current->name()));
        }
    }
    // The climb met the item first: c, b, a becomes a, b, c.
    std::reverse(components.begin(), components.end());
    return ItemPathStack(std::move(components));
}

std::vector<ItemPathStack> ItemPathStack::pathStacksForItems(std::span<const Ref<Item>> items, const Item* ascendant)
{
    std::vector<ItemPathStack> stacks;
    stacks.reserve(items.size());
    // Items without a stack are skipped, so the result can be shorter than the input and indexes
    // need not correspond.
    for (const Ref<Item>& item : items)
        if (auto stack = pathStackForItem(item.get(), ascendant))
            stacks.push_back(std::move(*stack));
    return stacks;
}

Item* ItemPathStack::resolveFromAscendentItem(Item* ascendant, bool mustBeDirectory,
                                              const SpecialItemMap& specialItems) const
{
    Item* current = ascendant;
    for (size_t i = 0; i < pathComponents_.size() && current; ++i) {
        const Component& component = pathComponents_[i];
        // A marker jumps to the map's item for its type, whatever `current` was.
        if (component.isMarker()) {
            const auto it = specialItems.find(component.special);
            current = it == specialItems.end() ? nullptr : it->second.get();
            continue;
        }
        // Only the last component may match a non-directory, because the search must go on inside
        // the earlier ones.
        const bool last = i + 1 == pathComponents_.size();
        Item* match = nullptr;
        for (const Ref<Item>& child : current->childItems())
            if ((last || child->isDirectory()) && child->xName() && child->nameView() == component.name) {
                match = child.get();
                break;
            }
        current = match;
    }
    // An empty stack arrives here with the ascendant itself, which must pass the same directory
    // check.
    if (current && mustBeDirectory && !current->isDirectory())
        return nullptr;
    return current;
}

} // namespace qv
