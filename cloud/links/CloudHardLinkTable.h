#pragma once
// The cloud counterpart of the file hard-link table: the copies of objects
// that a service lists under several parents, keyed by the service's item
// identifier, so that exactly one copy counts. A service scan fills one
// table per scan request on its builder queue (CSHardLinksTableProtocol);
// the cloud source keeps its own and merges, settles, prunes and reports it
// like any link table (LinkTableProtocol). Link types on the items: 3 while
// building, then 1 for the primary and 2 for the secondaries.

#include "cloud/links/CSHardLinksTableProtocol.h"
#include "cloud/links/CloudHardLinkTableRecord.h"
#include "engine/links/LinkTableProtocol.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

using CloudHardLinkTableRecordRef = std::shared_ptr<CloudHardLinkTableRecord>;

class CloudHardLinkTable final : public LinkTableProtocol, public CSHardLinksTableProtocol {
public:
    // ----- CSHardLinksTableProtocol
    CloudHardLinkTableRecord* itemForID(const QString& itemID) const override;
    // Adds the copy unforced; the links inside children the record disposed
    // of leave the table.
    void addItem(const Ref<Item>& item, const QString& itemID) override;
    // Removes every primary outside `topmostDirectory` (or not it) and every
    // secondary outside it, and fixes each record. Records left without
    // copies stay in the table.
    void pruneForTopmostDirectory(const DirectoryItem* topmostDirectory) override;

    // ----- LinkTableProtocol
    // A record new here is taken as it is; one known here takes the other's
    // primary forced when it is a folder, so the rescanned contents replace
    // the old ones, and its secondaries.
    void mergeWithTable(LinkTableProtocol& other) override;
    void mergeWithTableByReplacingAll(LinkTableProtocol* other) override;
    void reset() override
    {
        table_.clear();
        unlinkedItems_.clear();
    }
    bool isEmpty() const override { return table_.empty(); }
    size_t count() const override { return table_.size(); }
    void removeAllLinksInItems(const ItemArray& items, bool fixDirtyRecords = false) override;
    // Also adds the folders of copies that stopped being links since the
    // last call (a prune that left a single copy), whose size now counts.
    void setModelFlags(AscendentDirectoryStack& modifiedDirs) override;
    // Cloud items need no path cache.
    void resetPathCaches() override {}
    // A changed record is dropped when one copy or none is left.
    void pruneDeletedItems() override;
    void fixDirtyRecords() override;
    // The title is not used: the report is always the cloud links report.
    std::string getLog(std::string_view title) const override;

    // ----- Further operations
    void enumerateTable(const std::function<void(const std::string&, CloudHardLinkTableRecord&)>& block) const;
    // 0 without a record.
    uint64_t linkCountForItemID(const std::string& itemID) const;
    // Identifiers as the items keep them (UTF-8).
    CloudHardLinkTableRecordRef recordForItemID(const std::string& itemID) const;
    void addItemForItemID(const Ref<Item>& item, const std::string& itemID, CloudHardLinkTableRecord* record);
    CloudHardLinkTableRecordRef getOrCreateEmptyRecordForItemID(const std::string& itemID, bool* outDidExist = nullptr);
    void removeLinksInItemRecursively(Item& item, std::vector<CloudHardLinkTableRecordRef>& dirtyRecords);
    // With no copy left (or a single one with `removeSingle`): the copies
    // become plain items and the record leaves the table.
    void discardEmptyRecord(const CloudHardLinkTableRecord& record, const std::string& itemID, bool removeSingle);

private:
    std::map<std::string, CloudHardLinkTableRecordRef> table_;
    // Copies a discarded record left unlinked, until setModelFlags.
    ItemArray unlinkedItems_;
};

} // namespace qv
