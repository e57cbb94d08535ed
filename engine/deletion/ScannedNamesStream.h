#pragma once
// The names a deletion hands the privileged helper for a folder closed to the
// user, with what the scan knew of each, so that the helper holds every name
// to the same rule as the application's own deletion: a name the scan knew
// keeps its kind and identity (ScannedIdentity), or it stays, counted with
// the size the scan counted.
//
// The stream is the names-only item stream of the tree, then an identity
// section: "I", then for every file and folder of the names in their order
// (the root first): a flags byte (1: a hard link, 2: a scan start time
// follows), the file ID (u64, 0 unknown), the size the scan counted (u64; for
// a folder its own size, which its items' sizes add to),
// the device (u32) of a hard link, the scan start time (nanoseconds, i64) of
// a folder a scan started from (the root's is the one its items are held to).
// A names-only stream without the section still reads, holding kinds only.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/streams/ItemSerialization.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;

// The stream of `folder` and all below it, as its items are now.
std::vector<uint8_t> WriteScannedNamesStream(const DirectoryItem& folder);
// That stream, when one helper request takes it: none when `folder` names
// more items (itself included) than `maxItems` or the stream would hold more
// bytes than `maxBytes` (by default the helper's own bounds, which it
// answers with kAdminResultTooLarge).
std::optional<std::vector<uint8_t>> ScannedNamesForHelper(const DirectoryItem& folder,
                                                          uint64_t maxItems = kAdminMaxNamedItems,
                                                          uint64_t maxBytes = kAdminMaxNamesBytes);
// The items of `folder` and below that the deletion has not removed yet, in
// a tree of their own (the scan's items keep their places), with what the
// scan knew of each: what the rescan of a closed folder sends.
Ref<DirectoryItem> RemainingScannedNames(const DirectoryItem& folder);
// The tree of a stream, its items answering ScannedIdentityOf and
// sizeInBytes as the scan's did; null (with the reason in `outError`) for a
// stream that does not read whole, whose root is no folder, or whose
// identity section does not fit its names.
// `outTooLarge`, when given, tells whether it failed for holding more items
// than `limits` allow.
Ref<DirectoryItem> ReadScannedNamesStream(const void* bytes, size_t length, const ItemStreamLimits& limits,
                                          std::string* outError = nullptr, bool* outTooLarge = nullptr);

} // namespace qv
