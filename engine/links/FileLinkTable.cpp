#include "engine/links/FileLinkTable.h"

#include "engine/items/AscendentDirectoryStack.h"
#include "engine/items/DirectoryItem.h"
#include "engine/utilities/RunOnThreads.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <span>
#include <typeinfo>

namespace qv {

std::vector<const LinkRecordMap::Entry*> FileLinkTable::entriesInKeyOrder() const
{
    std::vector<const LinkRecordMap::Entry*> entries;
    entries.reserve(table_.size());
    table_.forEachEntry([&](const LinkRecordMap::Entry& entry) { entries.push_back(&entry); });
    std::sort(entries.begin(), entries.end(), [](const LinkRecordMap::Entry* a, const LinkRecordMap::Entry* b) {
        return LinkKeyOrder()(a->key, b->key);
    });
    return entries;
}

void FileLinkTable::enumerateTable(
    const std::function<void(const LinkKey&, FileLinkTableRecord&, bool& stop)>& block) const
{
    bool stop = false;
    for (const LinkRecordMap::Entry* entry : entriesInKeyOrder()) {
        block(entry->key, *entry->record, stop);
        if (stop)
            break;
    }
}

FileLinkTableRecordRef FileLinkTable::recordForKey(const LinkKey& key) const
{
    const FileLinkTableRecordRef* found = table_.find(key);
    return found ? *found : nullptr;
}

FileLinkTableRecordRef FileLinkTable::getOrCreateEmptyRecordForKey(const LinkKey& key, bool* outDidExist)
{
    auto [record, inserted] = table_.tryEmplace(key);
    if (inserted)
        *record = std::make_shared<FileLinkTableRecord>();
    if (outDidExist)
        *outDidExist = !inserted;
    return *record;
}

void FileLinkTable::discardEmptyRecord(const FileLinkTableRecord& record, const LinkKey& key)
{
    if (record.linkCount() != 0)
        return;
    const FileLinkTableRecordRef* found = table_.find(key);
    if (found && found->get() == &record)
        table_.erase(key);
}

void FileLinkTable::addItem(const Ref<Item>& item, const LinkKey& key, std::string_view path,
                            FileLinkTableRecord* record)
{
    FileLinkTableRecordRef holder;
    if (!record) {
        holder = getOrCreateEmptyRecordForKey(key);
        record = holder.get();
    }
    ItemArray disposed;
    record->addItem(item, path, &disposed);
    removeAllLinksInItems(disposed, true);
}

void FileLinkTable::addItemWithPathParts(const Ref<Item>& item, const LinkKey& key, std::string_view pathPart1,
                                         std::string_view pathPart2, FileLinkTableRecord* record)
{
    FileLinkTableRecordRef holder;
    if (!record) {
        holder = getOrCreateEmptyRecordForKey(key);
        record = holder.get();
    }
    ItemArray disposed;
    record->addItemWithPathParts(item, pathPart1, pathPart2, &disposed);
    removeAllLinksInItems(disposed, true);
}

// The same class on both sides: a hard-link set never joins a clone set or a
// cloud set.
static FileLinkTable* sameKindOfTable(const FileLinkTable& table, LinkTableProtocol* other)
{
    auto* file = dynamic_cast<FileLinkTable*>(other);
    QV_ASSERT(!other || (file && typeid(*file) == typeid(table)), "Cannot merge link tables of different kinds");
    return file && typeid(*file) == typeid(table) ? file : nullptr;
}

void FileLinkTable::mergeWithTable(LinkTableProtocol& otherTable)
{
    FileLinkTable* file = sameKindOfTable(*this, &otherTable);
    if (!file)
        return;
    FileLinkTable& other = *file;
    other.table_.forEach([&](const LinkKey& key, FileLinkTableRecordRef& otherRecord) {
        auto [record, inserted] = table_.tryEmplace(key);
        if (inserted) {
            *record = otherRecord;
            return;
        }
        // Removing the disposed links may erase keys here (never this one,
        // which keeps its set): hold the record, not its slot.
        const FileLinkTableRecordRef held = *record;
        ItemArray disposed;
        held->addItemsFromRecord(*otherRecord, &disposed);
        removeAllLinksInItems(disposed, true);
    });
}

void FileLinkTable::mergeWithTableByReplacingAll(LinkTableProtocol* otherTable)
{
    if (!otherTable) {
        reset();
        return;
    }
    if (FileLinkTable* other = sameKindOfTable(*this, otherTable))
        table_.swap(other->table_);
}

void FileLinkTable::pruneDeletedItems()
{
    std::vector<LinkKey> emptied;
    table_.forEach([&](const LinkKey& key, FileLinkTableRecordRef& record) {
        if (record->pruneDeletedItems() && record->linkCount() == 0)
            emptied.push_back(key);
    });
    for (const LinkKey& key : emptied)
        table_.erase(key);
}

void FileLinkTable::removeAllLinksInItems(const ItemArray& items, bool fixDirtyRecords)
{
    if (items.empty())
        return;
    std::vector<FileLinkTableRecordRef> dirtyRecords;
    for (const Ref<Item>& item : items)
        removeLinksInItemRecursively(*item, dirtyRecords);
    if (fixDirtyRecords)
        for (const FileLinkTableRecordRef& record : dirtyRecords)
            record->fixDirty();
}

void FileLinkTable::removeLinksInItemRecursively(Item& top, std::vector<FileLinkTableRecordRef>& dirtyRecords)
{
    // In the order of a walk down each branch, with a stack of our own: a
    // tree as deep as a file system allows costs no call stack. Each entry
    // holds its item (a parked child may be held by nothing else).
    std::vector<Ref<Item>> pending{Ref<Item>(&top)};
    const auto pushInOrder = [&pending](std::span<const Ref<Item>> children) {
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    };
    while (!pending.empty()) {
        const Ref<Item> held = std::move(pending.back());
        pending.pop_back();
        Item& item = *held;
        if (getLinkTypeFromItem(item) == LinkType::None) {
            pushInOrder(item.childItems());
            continue;
        }
        const LinkKey key = getLinkKeyFromItem(item);
        FileLinkTableRecordRef record = recordForKey(key);
        if (!record)
            continue;
        if (record->removeItem(&item)) {
            discardEmptyRecord(*record, key);
            dirtyRecords.push_back(record);
        }
        // A set that still has items keeps the removed primary's children for
        // its next primary; an emptied set lets them go, with their own links.
        if (record->linkCount() == 0) {
            const ItemArray parked = record->dirtyChildItems();
            pushInOrder(parked);
        }
    }
}

void FileLinkTable::fixDirtyRecords()
{
    table_.forEach([](const LinkKey&, FileLinkTableRecordRef& record) { record->fixDirty(); });
}

void FileLinkTable::resetPathCaches()
{
    table_.forEach([](const LinkKey&, FileLinkTableRecordRef& record) { record->resetPrimaryPathCache(); });
}

void FileLinkTable::addUniqueAscendForItem(Item& item, AscendentDirectoryStack& modifiedDirs)
{
    DirectoryItem* directory = item.isDirectory() ? static_cast<DirectoryItem*>(&item) : item.parentDirectory();
    if (directory)
        modifiedDirs.addUniqueAscend(directory);
}

template <typename Mark>
void FileLinkTable::settleRecord(FileLinkTableRecord& record, Mark&& mark) const
{
    auto directoryOf = [](Item& item) {
        return item.isDirectory() ? static_cast<DirectoryItem*>(&item) : item.parentDirectory();
    };
    if (const Ref<Item>& primary = record.primaryItem(); primary && getLinkTypeFromItem(*primary) != LinkType::Primary) {
        setLinkType(LinkType::Primary, *primary);
        if (DirectoryItem* directory = directoryOf(*primary))
            mark(directory);
    }
    for (const Ref<Item>& secondary : record.secondaryItems()) {
        if (getLinkTypeFromItem(*secondary) != LinkType::Secondary) {
            setLinkType(LinkType::Secondary, *secondary);
            if (DirectoryItem* directory = directoryOf(*secondary))
                mark(directory);
        }
    }
}

void FileLinkTable::setModelFlags(AscendentDirectoryStack& modifiedDirs)
{
    table_.forEach([&](const LinkKey&, FileLinkTableRecordRef& record) {
        settleRecord(*record, [&](DirectoryItem* directory) { modifiedDirs.addUniqueAscend(directory); });
    });
}

void FileLinkTable::setModelFlagsOnOwnTree(AscendentDirectoryStack& modifiedDirs, unsigned threads)
{
    // The sets are independent: an item belongs to one set of a table, and
    // its type and the directories' marks are written atomically (the other
    // table may be settling the same item's other link on another thread).
    constexpr size_t kRecordsPerThread = 2000;
    const size_t helpers = helperThreadsFor(threads, table_.size(), kRecordsPerThread);
    if (helpers == 0) {
        setModelFlags(modifiedDirs);
        return;
    }
    std::vector<FileLinkTableRecord*> records;
    records.reserve(table_.size());
    table_.forEach([&](const LinkKey&, FileLinkTableRecordRef& record) { records.push_back(record.get()); });
    std::vector<std::vector<Ref<DirectoryItem>>> marked(helpers + 1);
    std::atomic<size_t> next{0};
    runOnThreads(helpers, [&](size_t thread) {
        std::vector<Ref<DirectoryItem>>& mine = marked[thread];
        constexpr size_t kChunk = 64;
        for (size_t begin; (begin = next.fetch_add(kChunk, std::memory_order_relaxed)) < records.size();) {
            const size_t end = std::min(records.size(), begin + kChunk);
            for (size_t i = begin; i < end; ++i)
                settleRecord(*records[i], [&](DirectoryItem* directory) {
                    AscendentDirectoryStack::markUniqueAscend(directory, mine);
                });
        }
    });
    for (std::vector<Ref<DirectoryItem>>& list : marked)
        modifiedDirs.adopt(std::move(list));
}

std::string FileLinkTable::getLog(std::string_view title) const
{
    std::string log = "============= " + std::string(title)
        + " links report ========================================\n";
    uint64_t links = 0, fileLinks = 0, dirLinks = 0, fileBytes = 0, dirBytes = 0, secondaryBytes = 0;
    for (const LinkRecordMap::Entry* entry : entriesInKeyOrder()) {
        const FileLinkTableRecordRef& record = entry->record;
        links += record->linkCount();
        if (const Ref<Item>& primary = record->primaryItem()) {
            const std::string path = primary->fullPath();
            if (primary->isDirectory()) {
                log += "dir link: " + path + "\n";
                ++dirLinks;
                dirBytes += primary->sizeInBytes();
            } else {
                QV_LOG("primary file %s, %" PRIu64 "\n", path.c_str(), primary->sizeInBytes());
                ++fileLinks;
                fileBytes += primary->sizeInBytes();
            }
        }
        for (const Ref<Item>& secondary : record->secondaryItems()) {
            if (secondary->isDirectory()) {
                ++dirLinks;
            } else {
                QV_LOG("secondary file %s, %" PRIu64 "\n", secondary->fullPath().c_str(), secondary->sizeInBytes());
                ++fileLinks;
                secondaryBytes += secondary->sizeInBytes();
            }
        }
    }
    const size_t sets = table_.size();
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "=========== found %zu link sets, consisting of %" PRIu64 " links (%" PRIu64 " files + %" PRIu64
                  " dirs), total space %" PRIu64 " (%" PRIu64 " files + %" PRIu64 " dirs, %" PRIu64
                  " secondary), average set size %f ==========================\n",
                  sets, links, fileLinks, dirLinks, fileBytes + dirBytes, fileBytes, dirBytes, secondaryBytes,
                  sets ? double(links) / double(sets) : 0.0);
    log += summary;
    return log;
}

void SettleLinkTablesOnOwnTree(FileLinkTable& hardLinks, FileLinkTable& clones, unsigned threads)
{
    AscendentDirectoryStack modified;
    for (FileLinkTable* table : {&hardLinks, &clones}) {
        table->fixDirtyRecords();
        table->setModelFlagsOnOwnTree(modified, threads);
    }
    modified.recalculateSizesAndSort(threads);
}

} // namespace qv
