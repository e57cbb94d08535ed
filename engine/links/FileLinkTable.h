#pragma once
// Link tables: every set of items that share storage, keyed by {identifier,
// device}. FileHardLinkTable gathers hard links (the file's inode number on
// its device), FileCloneTable clones. A scan or deletion request fills its
// own pair, the item stream reader adds what it reads, and the source merges
// them into its own pair and settles the link types on the tree, so that
// shared bytes are counted once, by each set's primary.
//
// Keys are hashed (LinkRecordMap): a scan looks one up for every linked item
// it meets, with the table's lock held, and an ordered tree cost a cache miss
// per level. The walks that show the order (enumerateTable, the log) follow the key
// order: device first (as a signed 32-bit value), then identifier; every
// other walk settles each set on its own, so its order cannot matter. The
// tables lock nothing; their owner serialises access.

#include "engine/links/FileLinkTableRecord.h"
#include "engine/links/LinkRecordMap.h"
#include "engine/links/LinkTableProtocol.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class AscendentDirectoryStack;

struct LinkKeyOrder {
    bool operator()(const LinkKey& a, const LinkKey& b) const
    {
        const int32_t deviceA = int32_t(a.devID), deviceB = int32_t(b.devID);
        return deviceA != deviceB ? deviceA < deviceB : a.id < b.id;
    }
};

class FileLinkTable : public LinkTableProtocol {
public:
    virtual ~FileLinkTable() = default;

    // What this kind of table reads and settles on an item.
    virtual LinkType getLinkTypeFromItem(const Item& item) const = 0;
    virtual void setLinkType(LinkType type, Item& item) const = 0;
    virtual LinkKey getLinkKeyFromItem(const Item& item) const = 0;

    void reset() override { table_.clear(); }
    bool isEmpty() const override { return table_.empty(); }
    size_t count() const override { return table_.size(); }

    // Calls `block` for every entry in key order until it sets `stop`; the
    // block may change the sets but not add or remove keys.
    void enumerateTable(const std::function<void(const LinkKey&, FileLinkTableRecord&, bool& stop)>& block) const;
    FileLinkTableRecordRef recordForKey(const LinkKey& key) const;
    FileLinkTableRecordRef getOrCreateEmptyRecordForKey(const LinkKey& key, bool* outDidExist = nullptr);
    // Removes the key's entry when `record` holds no item.
    void discardEmptyRecord(const FileLinkTableRecord& record, const LinkKey& key);

    // Adds `item` under `key` to `record`, or to the key's record (created
    // when missing), then removes the links below the directory children
    // that the set disposed of.
    void addItem(const Ref<Item>& item, const LinkKey& key, std::string_view path, FileLinkTableRecord* record);
    void addItemWithPathParts(const Ref<Item>& item, const LinkKey& key, std::string_view pathPart1,
                              std::string_view pathPart2, FileLinkTableRecord* record);

    // Brings every set of `other` into this table: a key new here takes
    // other's record itself, a key in both merges the two sets. `other` must
    // be a table of the same class (hard links with hard links).
    void mergeWithTable(LinkTableProtocol& other) override;
    void mergeWithTableByReplacingAll(LinkTableProtocol* other) override;
    void pruneDeletedItems() override;
    void removeAllLinksInItems(const ItemArray& items, bool fixDirtyRecords = false) override;
    void removeLinksInItemRecursively(Item& item, std::vector<FileLinkTableRecordRef>& dirtyRecords);
    void fixDirtyRecords() override;
    void resetPathCaches() override;

    void setModelFlags(AscendentDirectoryStack& modifiedDirs) override;
    // setModelFlags spread over up to `threads` threads, for a tree that no
    // other thread touches meanwhile.
    void setModelFlagsOnOwnTree(AscendentDirectoryStack& modifiedDirs, unsigned threads);
    static void addUniqueAscendForItem(Item& item, AscendentDirectoryStack& modifiedDirs);

    // File links are also written to the system log.
    std::string getLog(std::string_view title) const override;

private:
    std::vector<const LinkRecordMap::Entry*> entriesInKeyOrder() const;
    // Gives the record's items their link types; `mark` is called with the
    // directory of each item whose type changed.
    template <typename Mark>
    void settleRecord(FileLinkTableRecord& record, Mark&& mark) const;

    LinkRecordMap table_;
};

// Settles both tables on a tree that no other thread can reach yet (a
// finished scan's own, before it is handed over): fixes dirty sets, gives
// every item its link type, then sums and sorts the directories above the
// items whose type changed, sorting on up to `threads` threads. A source that
// merges these tables afterwards finds nothing left to change in them.
void SettleLinkTablesOnOwnTree(FileLinkTable& hardLinks, FileLinkTable& clones, unsigned threads);

class FileHardLinkTable final : public FileLinkTable {
public:
    LinkType getLinkTypeFromItem(const Item& item) const override { return item.isHardlink(); }
    void setLinkType(LinkType type, Item& item) const override { item.settleHardlink(type); }
    LinkKey getLinkKeyFromItem(const Item& item) const override { return item.hardlinkKey(); }
};

class FileCloneTable final : public FileLinkTable {
public:
    LinkType getLinkTypeFromItem(const Item& item) const override { return item.isClone(); }
    void setLinkType(LinkType type, Item& item) const override { item.settleClone(type); }
    LinkKey getLinkKeyFromItem(const Item& item) const override { return item.cloneKey(); }
};

} // namespace qv
