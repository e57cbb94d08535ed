#pragma once
// The items a user gathered for deletion in one source, kept in
// CompareItemsBySizeThenName order. It never holds an item together with one
// of its descendants, and every item in it is marked collected (the callers
// set the flags). Main thread only.

#include <optional>
#include <span>
#include <vector>

#include "engine/items/ItemPathStack.h"

namespace qv {

class Collector {
public:
    Collector() = default;
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    const ItemArray& collectedItems() const { return collectedItems_; }
    void setCollectedItems(ItemArray items) { collectedItems_ = std::move(items); }
    bool isEmpty() const { return collectedItems_.empty(); }
    // Removes every item; their flags are left alone.
    void reset() { collectedItems_.clear(); }
    // Replaces the contents with these items, in this order.
    void setItems(std::span<const Ref<Item>> items) { collectedItems_.assign(items.begin(), items.end()); }

    void insertCollectedItem(Ref<Item> item, size_t index);
    void removeCollectedItemAtIndex(size_t index);

    // Adds new items (none of them inside another). An item already here or
    // inside a collected folder is skipped; a new folder replaces the
    // collected items below it, which are reported in `outRemovedItems`.
    // `outInsertedItems` gets the items really added, sorted.
    void addCollectedItems(std::span<const Ref<Item>> items, ItemArray* outInsertedItems = nullptr,
                           ItemArray* outRemovedItems = nullptr);
    // Every item must be in the collector.
    void removeCollectedItems(std::span<const Ref<Item>> items);
    // Removes the items the deletion deleted, keeping the order of the rest.
    void pruneDeletedItems();

    // Around a rescan of `ascendant`: remember where the collected items are,
    // then find them again in the rebuilt tree. Items that no longer exist
    // silently leave the collector.
    void savePathStacksToAscendentItem(const Item* ascendant);
    void resolveSavedPathStacksFromAscendentItem(Item* ascendant, const SpecialItemMap& specialItems);
    bool hasSavedPathStacks() const { return savedPathStacks_.has_value(); }

private:
    ItemArray collectedItems_;
    std::optional<std::vector<ItemPathStack>> savedPathStacks_;
};

} // namespace qv
