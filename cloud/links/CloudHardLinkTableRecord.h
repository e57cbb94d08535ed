#pragma once
// The copies of one cloud object that sits in several folders. One copy, the
// primary, counts the size and holds a folder's contents; the others are
// secondaries: uncounted links without children of their own. When the
// primary goes, the record turns dirty and parks the removed folder's
// children until fixDirty() promotes the next copy and hands them over.
//
// Copies of one identifier compare equal, so a later copy never displaces the
// primary: the first copy met stays primary. Records lock nothing; their
// table's owner serialises access (the builder queue while a scan builds,
// the main thread afterwards).

#include "engine/items/Item.h"

namespace qv {

class CloudHardLinkTableRecord {
public:
    const Ref<Item>& primaryItem() const { return primaryItem_; }
    const ItemArray& secondaryItems() const { return secondaryItems_; }
    const ItemArray& dirtyChildItems() const { return dirtyChildItems_; }
    bool isDirty() const { return isDirty_; }
    // The secondaries, plus 1 when there is a primary.
    uint64_t linkCount() const { return secondaryItems_.size() + (primaryItem_ ? 1 : 0); }

    // Adds a copy. Folder children that no copy keeps any more are appended
    // to `outDisposedItems`: their own links must then leave the table. With
    // `forceReplacePrimaryChildItems` a folder copy hands its children to the
    // primary even when it has none (a rescanned folder that became empty).
    void addItem(const Ref<Item>& item, ItemArray* outDisposedItems, bool forceReplacePrimaryChildItems);
    // Merges the record of the same identifier from another table (a
    // rescan's): its primary replaces the contents held by this primary.
    void addItemsFromRecord(CloudHardLinkTableRecord& other, ItemArray* outDisposedItems);
    ItemArray releaseOwnershipOfSecondaryItems() { return std::exchange(secondaryItems_, {}); }
    // Removing the primary parks a folder's children and marks the record
    // dirty. False when the item is not a copy of this record.
    bool removeItem(const Item* item);
    // Removes every copy marked deleted and fixes the record; true when
    // something was removed.
    bool pruneDeletedItems();
    // A dirty record promotes the secondary with the smallest identifier
    // (the first, as they compare equal) and gives it the parked children.
    void fixDirty();

private:
    void appendSecondary(Ref<Item> item);

    ItemArray secondaryItems_;
    bool isDirty_ = false;
    ItemArray dirtyChildItems_;
    Ref<Item> primaryItem_;
};

} // namespace qv
