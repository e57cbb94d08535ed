#pragma once
// One link set: the items of a tree that share one piece of storage (the
// hard links of one file, or the clones of one extent). One of them, the
// primary, counts the bytes; the others are secondaries whose size reads as
// 0. A hard-linked directory set keeps its children under the primary alone.
//
// While a set is built, the primary is the item with the smallest full path,
// compared byte by byte (paths are case-sensitive here, and a fixed byte order
// keeps the choice stable from scan to scan); ties go to the item added first.
// When the primary is removed, the record turns dirty and parks the removed
// directory's children until fixDirty() promotes the secondary with the
// smallest path and hands them over. Children are never handed to a
// directory that lies inside them (only a damaged stream can ask for it):
// they are disposed instead, so the tree never becomes a cycle.
//
// Records are shared (a table merge moves record objects between tables) and
// lock nothing: their owner serialises access.

#include "engine/items/Item.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv {

class FileLinkTableRecord {
public:
    const Ref<Item>& primaryItem() const { return primaryItem_; }
    const ItemArray& secondaryItems() const { return secondaryItems_; }
    const ItemArray& dirtyChildItems() const { return dirtyChildItems_; }
    // The secondaries, plus 1 when there is a primary.
    uint64_t linkCount() const { return secondaryItems_.size() + (primaryItem_ ? 1 : 0); }
    bool isDirty() const { return isDirty_; }
    // The primary's path as last compared, if cached.
    const std::optional<std::string>& primaryPathCache() const { return primaryPathCache_; }

    // Adds `item`, whose full path is `newPath`. Directory children that no
    // item of the set keeps any more are appended to `outDisposedItems` (when
    // given): their own links must then leave the tables. With
    // `forceReplacePrimaryChildItems` a directory that joins as a secondary
    // hands its children to the primary even when it has none.
    void addItem(const Ref<Item>& item, std::string newPath, ItemArray* outDisposedItems,
                 bool forceReplacePrimaryChildItems);
    void addItem(const Ref<Item>& item, std::string_view path, ItemArray* outDisposedItems);
    // The path is part 1 and part 2 joined by one "/" (none added when part 1
    // already ends with one; an empty part 1 gives "/" + part 2).
    void addItemWithPathParts(const Ref<Item>& item, std::string_view pathPart1, std::string_view pathPart2,
                              ItemArray* outDisposedItems);
    // Merges another set of the same key into this one; `other` gives up its
    // cached path and secondaries on the way.
    void addItemsFromRecord(FileLinkTableRecord& other, ItemArray* outDisposedItems);

    // Removing the primary parks a directory's children and marks the record
    // dirty. False when the item is not in the set.
    bool removeItem(const Item* item);
    // Removes every item marked deleted, then fixes the record; true when
    // something was removed.
    bool pruneDeletedItems();
    // A dirty record promotes the secondary with the smallest path.
    void fixDirty();

    void resetPrimaryPathCache() { primaryPathCache_.reset(); }
    std::optional<std::string> releaseOwnershipOfPrimaryPathCache() { return std::exchange(primaryPathCache_, {}); }
    ItemArray releaseOwnershipOfSecondaryItems() { return std::exchange(secondaryItems_, {}); }

    static std::string joinPath(std::string_view pathPart1, std::string_view pathPart2);

private:
    const std::string& primaryPath();
    void appendSecondary(Ref<Item> item);

    ItemArray secondaryItems_;
    std::optional<std::string> primaryPathCache_;
    bool isDirty_ = false;
    ItemArray dirtyChildItems_;
    Ref<Item> primaryItem_;
};

} // namespace qv
