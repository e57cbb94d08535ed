#pragma once
// Trees for the item stream and link table tests, and for the fuzzer's seed
// corpus.

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"

#include <string>

namespace qv::fixtures {

Ref<DirectoryItem> addDirectory(DirectoryItem& parent, const std::string& name);
Ref<FileItem> addFile(DirectoryItem& parent, const std::string& name, uint64_t size);

// A tree with every record the stream knows, under a root with an empty name
// (as the helper writes its roots): plain, hard-linked, cloned and
// hard-linked-and-cloned files; plain, restricted, hard-linked and
// hard-linked restricted directories; every special item type that lives in
// a tree; an empty folder; names of 127 and 300 bytes and in UTF-8; a chain of
// nested folders.
Ref<DirectoryItem> makeRichTree();

// One line per item in pre-order: kind, name, marks, link fields and size,
// for comparing trees in tests. Without `linkTypes` a link shows as "*"
// whatever its type.
std::string describeTree(const Item& root, bool linkTypes = true);

} // namespace qv::fixtures
