/*
 * Keeps one record per item identifier and moves copies in and out of those records as scans
 * merge, folders vanish and items are deleted. Removing a primary leaves its record dirty until
 * fixDirty() promotes another copy, so the removal paths first finish removing and only then fix.
 * Records that run out of copies, or on a deletion prune are down to one, are discarded, and the
 * copies they still held wait in unlinkedItems_. setModelFlags() comes last: it drains that list,
 * gives the remaining copies their final link types and collects the folders affected.
 */
#include "cloud/links/CloudHardLinkTable.h"

#include "engine/items/AscendentDirectoryStack.h"
#include "engine/items/DirectoryItem.h"
#include "engine/links/FileLinkTable.h"
#include "platform/core/Assert.h"

#include <cinttypes>
#include <cstdio>

namespace qv {

namespace {

bool isInside(const Item& item, const DirectoryItem* topmost)
{
    // A null topmost directory contains nothing, so pruning with it removes every copy.
    return topmost && (&item == topmost || item.isDescendentOf(topmost));
}

void clearLink(Item& item)
{
    if (item.isHardlink() != LinkType::None)
        item.setHardlink(LinkType::None, 0, 0);
}

} // namespace

CloudHardLinkTableRecordRef CloudHardLinkTable::recordForItemID(const std::string& itemID) const
{
    const auto found = table_.find(itemID);
    return found == table_.end() ? nullptr : found->second;
}

CloudHardLinkTableRecord* CloudHardLinkTable::itemForID(const QString& itemID) const
{
    // The pointer is not owning: it stays valid only while the table, or another holder of the
    // shared pointer, keeps the record.
    return recordForItemID(itemID.toStdString()).get();
}

uint64_t CloudHardLinkTable::linkCountForItemID(const std::string& itemID) const
{
    const auto record = recordForItemID(itemID);
    return record ? record->linkCount() : 0;
}

CloudHardLinkTableRecordRef CloudHardLinkTable::getOrCreateEmptyRecordForItemID(const std::string& itemID,
                                                                              bool* outDidExist)
{
    // try_emplace leaves a null pointer in a new slot, which is filled at once because the loops
    // over the table dereference records unchecked.
    auto [position, inserted] = table_.try_emplace(itemID);
    if (inserted)
        position->second = std::make_shared<CloudHardLinkTableRecord>();
    if (outDidExist)
        *outDidExist = !inserted;
    return position->second;
}

void CloudHardLinkTable::enumerateTable(
    const std::function<void(const std::string&, CloudHardLinkTableRecord&)>& block) const
{
    for (const auto& [itemID, record] : table_)
        block(itemID, *record);
}

void CloudHardLinkTable::addItem(const Ref<Item>& item, const QString& itemID)
{
    addItemForItemID(item, itemID.toStdString(), nullptr);
}

void CloudHardLinkTable::addItemForItemID(const Ref<Item>& item, const std::string& itemID,
                                          CloudHardLinkTableRecord* record)
{
    CloudHardLinkTableRecordRef holder;
    if (!record) {
        holder = getOrCreateEmptyRecordForItemID(itemID);
        record = holder.get();
    }
    // Children that the record no longer keeps may be links themselves. Their records must forget
    // them, and fixing those records lets another copy take over where a primary was among them.
    ItemArray disposed;
    record->addItem(item, &disposed, false);
    removeAllLinksInItems(disposed, true);
}

void CloudHardLinkTable::pruneForTopmostDirectory(const DirectoryItem* topmostDirectory)
{
    for (auto& [itemID, record] : table_) {
        // Held by value because removeItem() clears the record's own reference while the item is
        // still in use.
        if (const Ref<Item> primary = record->primaryItem(); primary && !isInside(*primary, topmostDirectory))
            record->removeItem(primary.get());
        // Iterates over a copy, since removeItem() erases from the record's vector.
        const ItemArray secondaries = record->secondaryItems();
        for (const Ref<Item>& secondary : secondaries)
            if (!isInside(*secondary, topmostDirectory))
                record->removeItem(secondary.get());
        // Fixing waits until the outside secondaries are gone; otherwise one of them could be
        // promoted and receive the parked children.
        record->fixDirty();
    }
}

void CloudHardLinkTable::mergeWithTable(LinkTableProtocol& otherTable)
{
    auto* other = dynamic_cast<CloudHardLinkTable*>(&otherTable);
    QV_ASSERT(other, "Cannot merge link tables of different kinds");
    if (!other || other == this)
        return;
    for (auto& [itemID, otherRecord] : other->table_) {
        // A new identifier shares the other table's record instead of cloning it, so until the
        // other table is reset a change made through one is seen through both.
        auto [position, inserted] = table_.try_emplace(itemID, otherRecord);
        if (inserted)
            continue;
        ItemArray disposed;
        position->second->addItemsFromRecord(*otherRecord, &disposed);
        removeAllLinksInItems(disposed, true);
    }
}

void CloudHardLinkTable::mergeWithTableByReplacingAll(LinkTableProtocol* otherTable)
{
    if (!otherTable) {
        reset();
        return;
    }
    auto* other = dynamic_cast<CloudHardLinkTable*>(otherTable);
    QV_ASSERT(other, "Cannot merge link tables of different kinds");
    // The other table is left with the former contents of this one. Copies waiting in
    // unlinkedItems_ are not swapped and still reach the next setModelFlags().
    if (other)
        table_.swap(other->table_);
}

void CloudHardLinkTable::removeAllLinksInItems(const ItemArray& items, bool fixDirtyRecords)
{
    if (items.empty())
        return;
    // Shared pointers keep a record alive for the fix below even after discardEmptyRecord() has
    // erased it from the table.
    std::vector<CloudHardLinkTableRecordRef> dirtyRecords;
    for (const Ref<Item>& item : items)
        if (item)
            removeLinksInItemRecursively(*item, dirtyRecords);
    // Promotion waits for the whole walk. If two copies of a folder lie in the removed items,
    // fixing after the first would hand the contents to the second, which is about to go too.
    // Without the flag the records stay dirty, and the caller has to run fixDirtyRecords() later.
    if (fixDirtyRecords)
        for (const CloudHardLinkTableRecordRef& record : dirtyRecords)
            record->fixDirty();
}

void CloudHardLinkTable::removeLinksInItemRecursively(Item& item,
                                                      std::vector<CloudHardLinkTableRecordRef>& dirtyRecords)
{
    CloudHardLinkTableRecordRef record;
    std::string itemID;
    if (item.isHardlink() != LinkType::None) {
        itemID = item.itemID().value_or(std::string());
        record = recordForItemID(itemID);
    }
    // An item without a record is only a container here, so the search goes on among its children.
    if (!record) {
        for (const Ref<Item>& child : item.childItems())
            removeLinksInItemRecursively(*child, dirtyRecords);
        return;
    }
    // For a primary this moves its children into the record, which is why they are looked for
    // there below and not on the item.
    if (record->removeItem(&item)) {
        discardEmptyRecord(*record, itemID, false);
        dirtyRecords.push_back(record);
    }
    // Copies that remain own the contents; an emptied record lets them go,
    // with their own links.
    if (record->linkCount() == 0) {
        const ItemArray parked = record->dirtyChildItems();
        for (const Ref<Item>& child : parked)
            removeLinksInItemRecursively(*child, dirtyRecords);
    }
}

void CloudHardLinkTable::discardEmptyRecord(const CloudHardLinkTableRecord& record, const std::string& itemID,
                                            bool removeSingle)
{
    // With two copies nothing happens. With one, the record goes only if removeSingle is set, and
    // that copy becomes a plain item. With none, only the table entry is erased.
    const uint64_t links = record.linkCount();
    if (links > 1 || (links == 1 && !removeSingle))
        return;
    if (const Ref<Item>& primary = record.primaryItem()) {
        clearLink(*primary);
        unlinkedItems_.push_back(primary);
    }
    for (const Ref<Item>& secondary : record.secondaryItems()) {
        // A secondary read 0 bytes; unlinked it counts, so its folders change.
        clearLink(*secondary);
        unlinkedItems_.push_back(secondary);
    }
    // The identity check spares a different record that has since been entered under the same
    // identifier.
    const auto found = table_.find(itemID);
    if (found != table_.end() && found->second.get() == &record)
        table_.erase(found);
}

void CloudHardLinkTable::pruneDeletedItems()
{
    // Changed records are collected first, because discarding one erases it from the map and would
    // break the loop over it. The identifiers are copied for the same reason: a reference to the
    // key would dangle after the erase.
    std::vector<std::pair<std::string, CloudHardLinkTableRecordRef>> changed;
    for (auto& [itemID, record] : table_)
        if (record->pruneDeletedItems())
            changed.emplace_back(itemID, record);
    for (const auto& [itemID, record] : changed)
        discardEmptyRecord(*record, itemID, true);
}

void CloudHardLinkTable::fixDirtyRecords()
{
    for (auto& [itemID, record] : table_)
        record->fixDirty();
}

void CloudHardLinkTable::setModelFlags(AscendentDirectoryStack& modifiedDirs)
{
    // Taking the list out empties it, so each unlinked copy is reported once.
    for (const Ref<Item>& item : std::exchange(unlinkedItems_, {}))
        if (!item->isDeleted())
            FileLinkTable::addUniqueAscendForItem(*item, modifiedDirs);
    // Only copies whose type differs from their role are settled, so a second call without changes
    // adds no folders. A promoted secondary still has type 2 and is caught here. Dirty records
    // should be fixed before this, as they have no primary to settle.
    for (auto& [itemID, record] : table_) {
        if (const Ref<Item>& primary = record->primaryItem(); primary && primary->isHardlink() != LinkType::Primary) {
            primary->settleHardlink(LinkType::Primary);
            FileLinkTable::addUniqueAscendForItem(*primary, modifiedDirs);
        }
        for (const Ref<Item>& secondary : record->secondaryItems()) {
            if (secondary->isHardlink() != LinkType::Secondary) {
                secondary->settleHardlink(LinkType::Secondary);
                FileLinkTable::addUniqueAscendForItem(*secondary, modifiedDirs);
            }
        }
    }
}

std::string CloudHardLinkTable::getLog(std::string_view) const
{
    std::string log = "============= cloud links report ========================================\n";
    uint64_t links = 0, fileLinks = 0, dirLinks = 0, fileBytes = 0, dirBytes = 0;
    for (const auto& [itemID, record] : table_) {
        // Every copy counts as a link but only the primary adds bytes: a 100-byte file with two
        // secondaries reports 3 links, 100 bytes and an average set size of 3.
        links += record->linkCount();
        if (const Ref<Item>& primary = record->primaryItem()) {
            if (primary->isDirectory()) {
                log += "dir link: " + primary->fullPath() + "\n";
                ++dirLinks;
                dirBytes = saturatingAdd(dirBytes, primary->sizeInBytes());
            } else {
                ++fileLinks;
                fileBytes = saturatingAdd(fileBytes, primary->sizeInBytes());
            }
        }
        for (const Ref<Item>& secondary : record->secondaryItems())
            ++(secondary->isDirectory() ? dirLinks : fileLinks);
    }
    const size_t sets = table_.size();
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "=========== found %zu link sets, consisting of %" PRIu64 " links (%" PRIu64 " files + %" PRIu64
                  " dirs), total space %" PRIu64 " (%" PRIu64 " files + %" PRIu64
                  " dirs), average set size %f ==========================\n",
                  sets, links, fileLinks, dirLinks, saturatingAdd(fileBytes, dirBytes), fileBytes, dirBytes,
                  sets ? double(links) / double(sets) : 0.0);
    log += summary;
    return log;
}

} // namespace qv
