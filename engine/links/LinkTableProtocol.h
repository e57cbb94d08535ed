#pragma once
// What a source does with a link table, whatever kind of link it keeps: the
// file hard-link and clone tables (keyed by identifier and device) and the
// cloud link table (keyed by the service's item identifier) all answer it.
// A scan or deletion hands its own table over, the source merges it into
// its own, settles the link types on the tree, prunes after a deletion and
// writes a report. Tables of different kinds never merge: that is a
// programming error.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/items/ItemTypes.h"

namespace qv {

class AscendentDirectoryStack;

class LinkTableProtocol {
public:
    virtual ~LinkTableProtocol() = default;

    // Brings every set of `other` (a table of the same kind) into this one.
    virtual void mergeWithTable(LinkTableProtocol& other) = 0;
    // This table takes other's sets and other gets this table's former ones;
    // with nullptr this table is emptied.
    virtual void mergeWithTableByReplacingAll(LinkTableProtocol* other) = 0;
    virtual void reset() = 0;
    virtual bool isEmpty() const = 0;
    // The number of sets.
    virtual size_t count() const = 0;
    // Takes every item below (and including) `items` out of its set.
    virtual void removeAllLinksInItems(const ItemArray& items, bool fixDirtyRecords = false) = 0;
    // Gives every primary the type Primary and every secondary Secondary
    // where they differ, and adds the directories whose sizes change.
    virtual void setModelFlags(AscendentDirectoryStack& modifiedDirs) = 0;
    virtual void resetPathCaches() = 0;
    // Removes deleted items from every set and drops the sets left empty.
    virtual void pruneDeletedItems() = 0;
    virtual void fixDirtyRecords() = 0;
    // A report of the sets and the space they share, for diagnostics.
    virtual std::string getLog(std::string_view title) const = 0;
};

} // namespace qv
