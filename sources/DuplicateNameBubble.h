#pragma once
// Decorations that tell equal names apart: each name climbs its chain of
// parents (NamedHierarchyItem.h) together with the names it equals until the
// ancestors' names differ, and is decorated with the first differing
// ancestor (" – A"); when the chains end on ancestors that read the same, the
// names below them are added (" ► B") until they differ. Unique names, and
// excluded objects, stay undecorated. Main thread only; computed afresh
// whenever a list changes.
//
// The result container of the item list is `DuplicateNameDecoration`
// (lists/items); this walk answers one optional decoration per input object.

#include "sources/NamedHierarchyItem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DuplicateNameBubble {
public:
    DuplicateNameBubble(std::shared_ptr<const NamedHierarchyItem> item, bool isFrozen);

    const std::shared_ptr<const NamedHierarchyItem>& originalItem() const { return itemStack_.front(); }
    bool isFrozen() const { return isFrozen_; }
    bool hasBubbledToTop() const { return hasBubbledToTop_; }
    std::optional<std::string> currentItemDisplayName() const;
    void bubbleUp();
    bool canDrillDown() const { return drillDownCount_ + 2 < itemStack_.size(); }
    void drillDown();
    std::optional<std::string> decoratedName() const;

private:
    std::vector<std::shared_ptr<const NamedHierarchyItem>> itemStack_;
    bool isFrozen_ = false;
    bool hasBubbledToTop_ = false;
    uint64_t drillDownCount_ = 0;
};

class DuplicateNameBubbleGroup {
public:
    const std::vector<std::shared_ptr<DuplicateNameBubble>>& bubbles() const { return bubbles_; }
    void addObjectToBubbles(std::shared_ptr<DuplicateNameBubble> bubble) { bubbles_.push_back(std::move(bubble)); }
    void removeObjectFromBubbles(const DuplicateNameBubble* bubble);
    static DuplicateNameBubbleGroup& findOrAddGroupForBubble(const DuplicateNameBubble& bubble,
                                                             std::vector<DuplicateNameBubbleGroup>& groups);
    void recursivelySortAndBubbleUp();
    void recursivelySortAndDrillDown();

private:
    std::vector<std::shared_ptr<DuplicateNameBubble>> bubbles_;
};

// One decoration per object, in input order (nullopt: shown as it is).
// Objects listed in `itemsToExclude` (by identity) take no part.
std::vector<std::optional<std::string>> DecorateDuplicateNames(
    const std::vector<std::shared_ptr<const NamedHierarchyItem>>& items,
    const std::vector<const NamedHierarchyItem*>& itemsToExclude = {});

} // namespace qv
