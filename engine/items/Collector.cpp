/*
 * Maintains the list of collected items so that no item stands in it beside one of its
 * descendants. Adding works from a snapshot of the list: it relates new and collected items
 * through their parent chains, appends what is accepted, then drops the covered descendants in one
 * pass and sorts. Around a rescan the list is saved as path stacks and rebuilt from them, so a
 * save has to come before each resolve.
 */
#include "engine/items/Collector.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/items/ItemComparators.h"
#include "platform/core/Assert.h"

namespace qv {

void Collector::insertCollectedItem(Ref<Item> item, size_t index)
{
    QV_ASSERT(index <= collectedItems_.size(), "Cannot insert collected item at index %zu", index);
    // Where the assertion lets execution go on, an index past the end appends: 9 with 4 items
    // becomes 4.
    index = std::min(index, collectedItems_.size());
    collectedItems_.insert(collectedItems_.begin() + ptrdiff_t(index), std::move(item));
}

void Collector::removeCollectedItemAtIndex(size_t index)
{
    QV_ASSERT(index < collectedItems_.size(), "Cannot remove collected item at index %zu", index);
    if (index < collectedItems_.size())
        collectedItems_.erase(collectedItems_.begin() + ptrdiff_t(index));
}

void Collector::addCollectedItems(std::span<const Ref<Item>> items, ItemArray* outInsertedItems,
                                  ItemArray* outRemovedItems)
{
    // Against the collector as it was before this call: new items of one call
    // are not checked against each other. Ancestor walks and hash sets keep
    // this linear in (collected + new items) x depth.
    const std::unordered_set<const Item*> before = [&] {
        std::unordered_set<const Item*> set;
        set.reserve(collectedItems_.size());
        for (const Ref<Item>& item : collectedItems_)
            set.insert(item.get());
        return set;
    }();
    std::unordered_set<const Item*> newItems;
    newItems.reserve(items.size());
    for (const Ref<Item>& item : items)
        newItems.insert(item.get());
    // Collected items below each new item, in collector order.
    std::unordered_map<const Item*, std::vector<const Item*>> collectedBelow;
    // Each walk stops at the nearest new ancestor, which is enough because new items do not
    // contain one another. With x collected in a/b and a being added, the walk from x passes b,
    // finds a and files x under a.
    for (const Ref<Item>& collected : collectedItems_)
        for (const Item* ancestor = collected->parentDirectory(); ancestor; ancestor = ancestor->parentDirectory())
            if (newItems.count(ancestor)) {
                collectedBelow[ancestor].push_back(collected.get());
                break;
            }

    ItemArray inserted, removed;
    if (outInsertedItems)
        inserted.reserve(items.size());
    std::unordered_set<const Item*> toRemove;
    for (const Ref<Item>& item : items) {
        const auto below = collectedBelow.find(item.get());
        const bool hasCollectedBelow = below != collectedBelow.end() && !below->second.empty();
        // Already collected, so it is neither added again nor reported as inserted.
        if (before.count(item.get())) {
            QV_ASSERT(!hasCollectedBelow, "Invalid state of the collector, can't contain both parent and child items");
            continue;
        }
        Item* collectedAncestor = nullptr;
        // Looks only in the snapshot, so a folder added earlier in this same call does not count
        // as a collected ancestor.
        for (DirectoryItem* ancestor = item->parentDirectory(); ancestor; ancestor = ancestor->parentDirectory())
            if (before.count(ancestor)) {
                collectedAncestor = ancestor;
                break;
            }
        if (collectedAncestor) {
            QV_ASSERT(!hasCollectedBelow, "Invalid state of the collector, can't contain both parent and child items");
            // The item stays out; undo its own collection so that the sizes
            // of the directories above stay right.
            const bool wasCollected = collectedAncestor->isCollected();
            // The ancestor's flag is down only while the item's own flag is cleared, and then gets
            // back the value it had before. Keep the three calls in this order.
            collectedAncestor->setCollected(false);
            item->setCollected(false);
            collectedAncestor->setCollected(wasCollected);
            continue;
        }
        // Only marked here and taken out after the loop, so the list is not searched and shifted
        // once for each descendant.
        if (hasCollectedBelow)
            for (const Item* descendant : below->second)
                toRemove.insert(descendant);
        collectedItems_.push_back(item);
        inserted.push_back(item);
    }

    if (!toRemove.empty()) {
        ItemArray kept;
        kept.reserve(collectedItems_.size());
        // One pass splits the list and keeps both halves in collector order. With x and y
        // collected and x inside a new folder a, the list x, y, a becomes y, a, and x goes to the
        // removed items. Their collected flags are not touched here.
        for (Ref<Item>& collected : collectedItems_) {
            if (toRemove.count(collected.get()))
                removed.push_back(std::move(collected));
            else
                kept.push_back(std::move(collected));
        }
        collectedItems_ = std::move(kept);
    }
    // Needed only after an insertion, since taking items out leaves the rest in order. The sort is
    // stable, so among equals the items collected earlier stay ahead of the new ones.
    if (!inserted.empty()) {
        std::stable_sort(collectedItems_.begin(), collectedItems_.end(), ItemsBySizeThenName());
        std::stable_sort(inserted.begin(), inserted.end(), ItemsBySizeThenName());
    }
    // The caller's arrays are overwritten, not appended to, and come back empty when nothing was
    // inserted or removed.
    if (outInsertedItems)
        *outInsertedItems = std::move(inserted);
    if (outRemovedItems)
        *outRemovedItems = std::move(removed);
}

void Collector::removeCollectedItems(std::span<const Ref<Item>> items)
{
    // The set folds duplicates in the argument, so the check below compares distinct items: 5
    // collected with 2 distinct ones to remove must leave 3.
    std::unordered_set<const Item*> toRemove;
    for (const Ref<Item>& item : items)
        toRemove.insert(item.get());
    const size_t before = collectedItems_.size();
    std::erase_if(collectedItems_, [&](const Ref<Item>& item) { return toRemove.count(item.get()) > 0; });
    QV_ASSERT(before - collectedItems_.size() == toRemove.size(),
              "Cannot remove item because it is not in the array");
    (void)before;
}

void Collector::pruneDeletedItems()
{
    std::erase_if(collectedItems_, [](const Ref<Item>& item) { return item->isDeleted(); });
}

void Collector::savePathStacksToAscendentItem(const Item* ascendant)
{
    // A second save replaces the stacks of the first.
    savedPathStacks_ = ItemPathStack::pathStacksForItems(collectedItems_, ascendant);
}

void Collector::resolveSavedPathStacksFromAscendentItem(Item* ascendant, const SpecialItemMap& specialItems)
{
    QV_ASSERT(savedPathStacks_.has_value(), "Cannot resolve path stacks, because they have not been saved previously.");
    // Leaves before the list is cleared, so without saved stacks the collector keeps its contents.
    if (!savedPathStacks_)
        return;
    collectedItems_.clear();
    for (const ItemPathStack& stack : *savedPathStacks_)
        if (Item* item = stack.resolveFromAscendentItem(ascendant, false, specialItems))
            collectedItems_.push_back(Ref<Item>(item));
    // The stacks serve one resolve; hasSavedPathStacks is false again from here on.
    savedPathStacks_.reset();
}

} // namespace qv
