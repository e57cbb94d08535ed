#pragma once
// Where a task's folder lies, as its tasks hold it: the first folder of a scan
// or a deletion keeps its whole path, every folder below only its own name and
// a link to its parent's. A path is joined when one is needed (an open that
// cannot go relative to an open parent, a log line, a request to the helper, a
// link table's entry) and is not kept: along a chain of D folders the tasks
// alive hold D names, not D paths of up to D names each.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class FolderPath;
using FolderPathRef = std::shared_ptr<const FolderPath>;

class FolderPath : public std::enable_shared_from_this<FolderPath> {
public:
    // The first folder: `path` whole.
    static FolderPathRef makeRoot(std::string_view path);
    // The folder `name` inside `parent` (a null parent makes `name` a root).
    static FolderPathRef makeChild(FolderPathRef parent, std::string_view name);

    // Lets go of the ancestors that nothing else holds one after the other,
    // never as a call as deep as the chain.
    ~FolderPath();
    FolderPath(const FolderPath&) = delete;
    FolderPath& operator=(const FolderPath&) = delete;

    // The folder's own name; a root's whole path.
    const std::string& name() const { return name_; }
    const FolderPath* parent() const { return parent_.get(); }
    // The length of path(), known without joining it.
    size_t pathLength() const { return pathLength_; }
    // The whole path, joined now (one slash between parts, none doubled
    // after a root that ends with one, as PathBufferJoin joins). Each thread
    // keeps the last path it joined, so that the next one, one folder down
    // or up the same chain (a deletion's folders one after the other, a
    // chain's completions), costs its name rather than its whole depth.
    std::string path() const;
    // The path of the entry `entryName` inside this folder.
    std::string pathOf(std::string_view entryName) const;

private:
    FolderPath(FolderPathRef parent, std::string_view name);
    void appendPath(std::string& out) const;
    bool pathEndsWithSlash() const;

    // Mutable so that the destructor can take the chain apart in a loop.
    mutable FolderPathRef parent_;
    std::string name_;
    size_t pathLength_ = 0;
};

} // namespace qv
