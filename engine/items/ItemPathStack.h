#pragma once
// The path of an item below an ancestor, kept as names and special-item
// markers, so that the item can be found again after a rescan rebuilt the
// tree. Names match exactly (byte for byte): on a case-sensitive file system
// "Photos" and "photos" are different folders, and resolving one to the other
// could later delete the wrong one. A marker stands for a special item by its
// type and never equals a name: a real file called "FreeSpace" stays a name.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/items/DirectoryItem.h"

namespace qv {

// The special items of a volume by type, for resolving markers.
using SpecialItemMap = std::map<SpecialType, Ref<Item>>;

class ItemPathStack {
public:
    // A name, or a marker when `special` is one of the seven marked types.
    struct Component {
        std::string name;
        SpecialType special = SpecialType::None;

        bool isMarker() const { return special != SpecialType::None; }
        static Component named(std::string name) { return {std::move(name), SpecialType::None}; }
        static Component marker(SpecialType type) { return {{}, type}; }
        friend bool operator==(const Component&, const Component&) = default;
    };

    ItemPathStack() = default;
    explicit ItemPathStack(std::vector<Component> pathComponents) : pathComponents_(std::move(pathComponents)) {}

    // First the component just below the ancestor, last the item itself.
    const std::vector<Component>& pathComponents() const { return pathComponents_; }

    // The stack from `ascendant` down to `item`; nothing when `item` does not
    // lie below it. An item equal to the ascendant gives an empty stack.
    static std::optional<ItemPathStack> pathStackForItem(const Item* item, const Item* ascendant);
    // The stacks of the items that have one, in order.
    static std::vector<ItemPathStack> pathStacksForItems(std::span<const Ref<Item>> items, const Item* ascendant);

    // The item the stack leads to below `ascendant`, or nullptr.
    Item* resolveFromAscendentItem(Item* ascendant, bool mustBeDirectory, const SpecialItemMap& specialItems) const;

    // "FreeSpace", "AvailableSpace", "HiddenSpace", "PurgeableSpace",
    // "ReservedSpace", "UnknownSpace", "Snapshots"; nullptr for other types.
    static const char* markerName(SpecialType type);

    friend bool operator==(const ItemPathStack&, const ItemPathStack&) = default;

private:
    std::vector<Component> pathComponents_;
};

} // namespace qv
