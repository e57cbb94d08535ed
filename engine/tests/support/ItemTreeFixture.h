#pragma once
// Small trees for tests: build them inline, sum them, find items by path.
//
//   auto root = fixture::directory("root", {
//       fixture::file("a", 10),
//       fixture::directory("sub", {fixture::file("b", 20)}),
//   });
//   fixture::finish(root); // sizes bottom-up, children sorted by size

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/DirectoryItem.h"
#include "engine/FileItem.h"
#include "engine/ParentSource.h"

namespace qv::fixture {

Ref<FileItem> file(std::string_view name, uint64_t size);
Ref<DirectoryItem> directory(std::string_view name, std::initializer_list<Ref<Item>> children = {});
// Sums sizes bottom-up and sorts children by size, as a finished scan does.
void finish(DirectoryItem* root);
// Follows "a/b/c" from `root` by exact names; nullptr when a step is missing.
Item* find(DirectoryItem* root, std::string_view relativePath);

// A source that only has a path, for topmost directories: everything in it
// exists, nothing is a system item, restricted or read-only.
class PathSource : public ParentSource {
public:
    explicit PathSource(std::string path) : path_(std::move(path)) {}
    std::string path() const override { return path_; }
    int isSystemItemAtPath(const std::string&) const override { return 0; }
    bool isReadOnly() const override { return false; }
    int itemExistsAtPath(const std::string&, const Item*) const override { return 1; }
    bool isPartiallyRestrictedItemAtPath(const std::string&) const override { return false; }

private:
    std::string path_;
};

} // namespace qv::fixture
