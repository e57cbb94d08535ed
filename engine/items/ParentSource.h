#pragma once
// What the item tree knows of the source that owns it. The topmost directory
// of a tree keeps a plain pointer to its source (the source owns the tree and
// clears the pointer before it dies); the sources' `Source` class implements
// this interface.

#include <memory>
#include <string>

namespace qv {

class Item;

class ParentSource {
public:
    virtual ~ParentSource() = default;
    // The path the source scans; the topmost directory's full path.
    virtual std::string path() const = 0;

    // ----- What the item visitors ask of the source of an item
    // 0 an ordinary path, 1 a system item, 2 the system's backup database.
    virtual int isSystemItemAtPath(const std::string& path) const = 0;
    // The user may not delete anything in the source.
    virtual bool isReadOnly() const = 0;
    // 0 the item is gone, 1 it exists, 2 unknown (an unreadable folder is in the way).
    virtual int itemExistsAtPath(const std::string& path, const Item* item) const = 0;
    // The path lies in a folder that is partly unreadable.
    virtual bool isPartiallyRestrictedItemAtPath(const std::string& path) const = 0;
    // A share in the source's life for work that outlives the call (a check
    // on another thread); empty when the source is not shared-owned.
    virtual std::shared_ptr<const ParentSource> retainedSource() const { return nullptr; }
};

} // namespace qv
