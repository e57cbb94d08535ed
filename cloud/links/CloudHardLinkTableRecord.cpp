/*
 * Decides which copy of an object is primary and moves a folder's children so that they follow it.
 * Children leave a copy in one of three ways: to another copy, to the caller's disposed list, or
 * into dirtyChildItems_ when the primary is removed. A removal only marks the record dirty;
 * fixDirty() then promotes a secondary, so callers can remove several copies before a successor is
 * chosen.
 */
#include "cloud/links/CloudHardLinkTableRecord.h"
#include "engine/items/DirectoryItem.h"

#include <algorithm>

namespace qv {

namespace {

std::string identifierOf(const Item& item) { return item.itemID().value_or(std::string()); }

// Children are never handed to a folder that lies inside them: a service
// whose folders contain each other would otherwise make the tree a cycle.
bool wouldContainItself(const Item& directory, const ItemArray& children)
{
    // The walk starts at the directory itself, so a child that is the directory is caught as well
    // as one of its ancestors.
    for (const Item* up = &directory; up; up = up->parentDirectory()) {
        for (const Ref<Item>& child : children)
            if (child.get() == up)
                return true;
    }
    return false;
}

void moveChildren(Item& from, Item& to, ItemArray* outDisposedItems)
{
    // The source loses its children in either case; if they cannot be moved they go to the
    // disposed list.
    ItemArray children = from.releaseChildItems();
    if (wouldContainItself(to, children)) {
        if (outDisposedItems)
            outDisposedItems->insert(outDisposedItems->end(), children.begin(), children.end());
        return;
    }
    to.replaceChildItems(std::move(children));
}

void dispose(ItemArray children, ItemArray* outDisposedItems)
{
    if (outDisposedItems)
        outDisposedItems->insert(outDisposedItems->end(), std::make_move_iterator(children.begin()),
                                 std::make_move_iterator(children.end()));
}

} // namespace

void CloudHardLinkTableRecord::appendSecondary(Ref<Item> item)
{
    // A copy already listed is not added again, which keeps linkCount() right when the same item
    // arrives twice.
    if (std::find(secondaryItems_.begin(), secondaryItems_.end(), item) == secondaryItems_.end())
        secondaryItems_.push_back(std::move(item));
}

void CloudHardLinkTableRecord::addItem(const Ref<Item>& item, ItemArray* outDisposedItems,
                                       bool forceReplacePrimaryChildItems)
{
    if (!item || item == primaryItem_)
        return;
    if (!primaryItem_) {
        primaryItem_ = item;
        isDirty_ = false;
        return;
    }
    const bool force = forceReplacePrimaryChildItems;
    // Strictly smaller, so an equal identifier never displaces the primary.
    if (identifierOf(*item) < identifierOf(*primaryItem_)) {
        Ref<Item> oldPrimary = std::exchange(primaryItem_, item);
        if (oldPrimary->isDirectory()) {
            ItemArray taken = oldPrimary->releaseChildItems();
            // The new primary inherits the old contents only if it has none of its own and the
            // call is not forced; otherwise its own children stand and the old ones are disposed
            // of.
            if (!force && item->childItems().empty() && !wouldContainItself(*item, taken))
                item->replaceChildItems(std::move(taken));
            else
                dispose(std::move(taken), outDisposedItems);
        }
        appendSecondary(std::move(oldPrimary));
    } else if (!primaryItem_->isDirectory() || !item->isDirectory()) {
        // An unforced folder copy without children says nothing about the contents, so the primary
        // keeps what it has.
        appendSecondary(item);
    } else if (!force && item->childItems().empty()) {
        appendSecondary(item);
    } else {
        // The old children are released first so that they reach the disposed list instead of
        // being lost in the replacement. With a and b in the primary and c in the new copy, a and
        // b are disposed of, the primary holds c and the new copy is left empty.
        dispose(primaryItem_->releaseChildItems(), outDisposedItems);
        moveChildren(*item, *primaryItem_, outDisposedItems);
        appendSecondary(item);
    }
    isDirty_ = false;
}

void CloudHardLinkTableRecord::addItemsFromRecord(CloudHardLinkTableRecord& other, ItemArray* outDisposedItems)
{
    // A record without a primary contributes nothing, not even its secondaries, so a dirty one has
    // to be fixed before it is merged.
    if (!other.primaryItem_)
        return;
    const Ref<Item> otherPrimary = other.primaryItem_;
    addItem(otherPrimary, outDisposedItems, otherPrimary->isDirectory());
    // Still empty here means the other primary became, or already was, this primary. The other
    // record's list is then taken over, leaving that record without secondaries; otherwise the
    // entries are copied. An item that is primary here is skipped, so it never holds both roles.
    if (secondaryItems_.empty()) {
        for (Ref<Item>& secondary : other.releaseOwnershipOfSecondaryItems())
            if (secondary != primaryItem_)
                appendSecondary(std::move(secondary));
        return;
    }
    for (const Ref<Item>& secondary : other.secondaryItems_)
        if (secondary != primaryItem_)
            appendSecondary(secondary);
}

bool CloudHardLinkTableRecord::removeItem(const Item* item)
{
    if (primaryItem_ && primaryItem_.get() == item) {
        // The children are taken before the reference is dropped, as it may be the last one to the
        // item.
        ItemArray children = primaryItem_->releaseChildItems();
        dirtyChildItems_.insert(dirtyChildItems_.end(), std::make_move_iterator(children.begin()),
                                std::make_move_iterator(children.end()));
        primaryItem_ = nullptr;
        isDirty_ = true;
        return true;
    }
    const auto found = std::find(secondaryItems_.begin(), secondaryItems_.end(), item);
    if (found == secondaryItems_.end())
        return false;
    secondaryItems_.erase(found);
    // Assigning a fresh vector also gives back the memory that erase() keeps.
    if (secondaryItems_.empty())
        secondaryItems_ = ItemArray();
    return true;
}

bool CloudHardLinkTableRecord::pruneDeletedItems()
{
    bool removed = false;
    // The primary goes through removeItem() so that its children are parked. Deleted secondaries
    // are erased before fixDirty(), which could otherwise promote one of them.
    if (primaryItem_ && primaryItem_->isDeleted())
        removed = removeItem(primaryItem_.get());
    const auto deleted = std::remove_if(secondaryItems_.begin(), secondaryItems_.end(),
                                        [](const Ref<Item>& item) { return item->isDeleted(); });
    if (deleted != secondaryItems_.end()) {
        secondaryItems_.erase(deleted, secondaryItems_.end());
        if (secondaryItems_.empty())
            secondaryItems_ = ItemArray();
        removed = true;
    }
    fixDirty();
    return removed;
}

void CloudHardLinkTableRecord::fixDirty()
{
    if (!isDirty_)
        return;
    // Without a secondary nothing is promoted: the record stops being dirty and the parked
    // children stay where they are.
    if (!secondaryItems_.empty()) {
        size_t best = 0;
        // The strict comparison keeps the earliest entry on a tie.
        for (size_t i = 1; i < secondaryItems_.size(); ++i)
            if (identifierOf(*secondaryItems_[i]) < identifierOf(*secondaryItems_[best]))
                best = i;
        primaryItem_ = std::move(secondaryItems_[best]);
        secondaryItems_.erase(secondaryItems_.begin() + ptrdiff_t(best));
        if (secondaryItems_.empty())
            secondaryItems_ = ItemArray();
        // If the promoted copy is no folder, or lies inside one of the parked children, the
        // children stay parked.
        if (primaryItem_->isDirectory() && !wouldContainItself(*primaryItem_, dirtyChildItems_)) {
            primaryItem_->replaceChildItems(std::move(dirtyChildItems_));
            dirtyChildItems_ = ItemArray();
        }
    }
    isDirty_ = false;
}

} // namespace qv
