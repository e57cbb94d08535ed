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

#include "engine/items/DirectoryItem.h"
#include "engine/items/PathOnlySource.h"
#include "engine/items/FileItem.h"
#include "engine/items/ParentSource.h"

namespace qv::fixture {

Ref<FileItem> file(std::string_view name, uint64_t size);
Ref<DirectoryItem> directory(std::string_view name, std::initializer_list<Ref<Item>> children = {});
// Sums sizes bottom-up and sorts children by size, as a finished scan does.
void finish(DirectoryItem* root);
// Follows "a/b/c" from `root` by exact names; nullptr when a step is missing.
Item* find(DirectoryItem* root, std::string_view relativePath);

using PathSource = PathOnlySource;

} // namespace qv::fixture
