/*
 * Finds a short location text for items whose display name is shared with others. A bubble holds a
 * stack from the item up through its parents; bubbles with equal names climb together until their
 * names differ, and those that still collide afterwards step back down towards the item. Both
 * passes regroup the same shared bubbles in temporary groups, so the first group keeps them all in
 * input order for the result.
 */
#include "sources/DuplicateNameBubble.h"

#include <algorithm>

namespace qv {

DuplicateNameBubble::DuplicateNameBubble(std::shared_ptr<const NamedHierarchyItem> item, bool isFrozen)
    : isFrozen_(isFrozen)
{
    itemStack_.push_back(std::move(item));
}

std::optional<std::string> DuplicateNameBubble::currentItemDisplayName() const
{
    const size_t n = itemStack_.size();
    // The second test also keeps the unsigned index below from wrapping.
    if (hasBubbledToTop_ || n <= drillDownCount_)
        return std::nullopt;
    return itemStack_[n - 1 - drillDownCount_]->displayName();
}

void DuplicateNameBubble::bubbleUp()
{
    if (isFrozen_)
        return;
    auto parent = itemStack_.back()->parentNamedItem();
    if (parent)
        itemStack_.push_back(std::move(parent));
    else
        hasBubbledToTop_ = true;
}

void DuplicateNameBubble::drillDown()
{
    if (!isFrozen_ && canDrillDown())
        ++drillDownCount_;
}

std::optional<std::string> DuplicateNameBubble::decoratedName() const
{
    const size_t n = itemStack_.size();
    if (n == 1 || isFrozen_ || hasBubbledToTop_)
        return std::nullopt;
    // The highest folder comes first, then the steps down: a stack of f, x, p with one drill-down
    // gives " – p ► x".
    std::string result = " \u2013 " + itemStack_[n - 1]->displayName().value_or(std::string());
    for (uint64_t k = 0; k < drillDownCount_; ++k)
        result += " \u25ba " + itemStack_[n - 2 - k]->displayName().value_or(std::string());
    return result;
}

void DuplicateNameBubbleGroup::removeObjectFromBubbles(const DuplicateNameBubble* bubble)
{
    bubbles_.erase(std::remove_if(bubbles_.begin(), bubbles_.end(),
                                  [bubble](const auto& each) { return each.get() == bubble; }),
                   bubbles_.end());
}

DuplicateNameBubbleGroup& DuplicateNameBubbleGroup::findOrAddGroupForBubble(const DuplicateNameBubble& bubble,
                                                                            std::vector<DuplicateNameBubbleGroup>& groups)
{
    const auto name = bubble.currentItemDisplayName();
    // Members share one name while groups are being built, so the last one stands for all. The
    // returned reference holds only until the next group is added.
    for (DuplicateNameBubbleGroup& group : groups)
        if (!group.bubbles_.empty() && group.bubbles_.back()->currentItemDisplayName() == name)
            return group;
    groups.emplace_back();
    return groups.back();
}

void DuplicateNameBubbleGroup::recursivelySortAndBubbleUp()
{
    std::vector<DuplicateNameBubbleGroup> groups;
    for (const auto& bubble : bubbles_) {
        // Frozen items are not counted as duplicates either, so a single other item of the same
        // name stays undecorated.
        if (bubble->isFrozen() || bubble->hasBubbledToTop())
            continue;
        findOrAddGroupForBubble(*bubble, groups).addObjectToBubbles(bubble);
    }
    for (DuplicateNameBubbleGroup& group : groups) {
        // A name held by one bubble is already unique, which ends the recursion for it.
        if (group.bubbles_.size() < 2)
            continue;
        for (const auto& bubble : group.bubbles_)
            bubble->bubbleUp();
        group.recursivelySortAndBubbleUp();
    }
}

void DuplicateNameBubbleGroup::recursivelySortAndDrillDown()
{
    std::vector<DuplicateNameBubbleGroup> groups;
    for (const auto& bubble : bubbles_) {
        if (bubble->isFrozen())
            continue;
        findOrAddGroupForBubble(*bubble, groups).addObjectToBubbles(bubble);
    }
    for (DuplicateNameBubbleGroup& group : groups) {
        if (group.bubbles_.size() < 2)
            continue;
        // Collected first, because removal changes the vector being walked. Stuck bubbles leave
        // only this temporary group and keep their present depth.
        std::vector<std::shared_ptr<DuplicateNameBubble>> stuck;
        for (const auto& bubble : group.bubbles_)
            if (!bubble->canDrillDown())
                stuck.push_back(bubble);
        for (const auto& bubble : stuck)
            group.removeObjectFromBubbles(bubble.get());
        for (const auto& bubble : group.bubbles_)
            bubble->drillDown();
        group.recursivelySortAndDrillDown();
    }
}

std::vector<std::optional<std::string>> DecorateDuplicateNames(
    const std::vector<std::shared_ptr<const NamedHierarchyItem>>& items,
    const std::vector<const NamedHierarchyItem*>& itemsToExclude)
{
    DuplicateNameBubbleGroup group;
    for (const auto& item : items) {
        const bool frozen = std::find(itemsToExclude.begin(), itemsToExclude.end(), item.get()) != itemsToExclude.end();
        group.addObjectToBubbles(std::make_shared<DuplicateNameBubble>(item, frozen));
    }
    group.recursivelySortAndBubbleUp();
    // Must follow the climb, as items from different groups can end on the same name: f in p/x,
    // q/x, p/y and r/y stops at p, q, p and r, and the two p still need telling apart.
    group.recursivelySortAndDrillDown();
    std::vector<std::optional<std::string>> result;
    for (const auto& bubble : group.bubbles())
        result.push_back(bubble->decoratedName());
    return result;
}

} // namespace qv
