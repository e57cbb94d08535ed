#pragma once
// What the item tree knows of the source that owns it. The topmost directory
// of a tree keeps a plain pointer to its source (the source owns the tree and
// clears the pointer before it dies); the sources' `Source` class implements
// this interface.

#include <string>

namespace qv {

class ParentSource {
public:
    virtual ~ParentSource() = default;
    // The path the source scans; the topmost directory's full path.
    virtual std::string path() const = 0;
};

} // namespace qv
