#pragma once
// The item stream: the binary form of an item tree, written in pre-order
// (an item, then a directory's children in their order, then "^"). It carries
// trees between the application and the privileged helper in three forms:
//
//   full          markers, names, link fields and sizes (the helper's scans,
//                 saved sources)
//   names only    the tree's shape and names (what the helper should delete)
//   deleted flags one byte per file and directory (what the helper deleted)
//
// Full-form markers: "F" file, "f" hard-linked file, "C" clone, "c" both,
// "D" directory, "R" restricted directory, "d" hard-linked directory, "r"
// hard-linked restricted directory, "X" special item (type byte and size),
// "^" end of a directory's children. Integers are little-endian.
//
// Writing: compute the length, make a MemoryByteWriter of exactly that size,
// serialise the root, check the end (or use the write... helpers below).
//
// Reading crosses a trust boundary (root reads what the user's process wrote
// and the other way round), so the readers validate everything: an unknown
// marker, a name that is empty, "." or ".." or holds "/" or a NUL byte, a
// length past the end, a missing "^", more items or deeper nesting than the
// caller's limits (ItemStreamLimits) or bytes left over all fail with a message, and the caller gets no tree, no
// table entries and no restricted directories from a stream that failed.

#include "engine/streams/ByteReaderProtocol.h"
#include "engine/streams/ByteWriterProtocol.h"
#include "engine/items/DirectoryItem.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class FileCloneTable;
class FileHardLinkTable;

namespace ItemStreamMarker {
constexpr uint8_t File = 'F';
constexpr uint8_t HardlinkFile = 'f';
constexpr uint8_t CloneFile = 'C';
constexpr uint8_t HardlinkCloneFile = 'c';
constexpr uint8_t Directory = 'D';
constexpr uint8_t RestrictedDirectory = 'R';
constexpr uint8_t HardlinkDirectory = 'd';
// A hard-linked directory the scan could not read: "d" alone would lose the
// restricted mark on the way.
constexpr uint8_t HardlinkRestrictedDirectory = 'r';
// Comes before a directory record (any of the four above) whose folder was
// read only in part; streams written before it existed simply lack it.
constexpr uint8_t ReadError = 'E';
constexpr uint8_t OwnSize = 'S';
constexpr uint8_t Special = 'X';
// Leads a stream the privileged helper's scans write: the scan's start time
// (i64 nanoseconds since the epoch), a count (u64), then that many file IDs
// (u64, 0 none), one for each file and directory of the tree in pre-order
// (special items take none). Only readers that ask for it take it
// (ItemStreamFullOptions::readsIdentities); streams without it, from before
// it existed or from elsewhere, read as they always did.
constexpr uint8_t Identities = 'I';
constexpr uint8_t EndOfChildren = '^';
} // namespace ItemStreamMarker

// The deepest tree a stream carries: levels of directories, the root's
// included. It is the one bound of depth between the application and the
// privileged helper: the helper's scan answers a deeper tree with
// kAdminResultTooDeep instead of a stream, and every reader takes a tree up
// to it by default. The file system has no bound of its own (PATH_MAX bounds
// one path handed to the kernel, not a walk from folder to folder), so any
// user can nest folders by the thousand; the bound is a tenfold margin over
// the deepest chains seen made on purpose (10,000 levels), and keeps a
// hostile stream to a bounded walk. What handles trees this deep does it
// without recursion (reading, writing, letting go).
constexpr size_t kMaxNestingDepth = 100'000;
// The one test of that bound, for readers and writers alike: whether
// `levels` levels of directories (the root's included) fit
// `maxNestingDepth`.
constexpr bool nestsWithin(size_t levels, size_t maxNestingDepth)
{
    return levels <= maxNestingDepth;
}
// Far above the entries of any real volume (the largest hold tens of
// millions), yet a bound: a tree costs about 75 bytes of memory per item.
constexpr uint64_t kDefaultMaxItemCount = 250'000'000;
// Items a stored byte of input may stand for. A few hundred kilobytes of
// zlib expand to tens of millions of items of a made-up stream, while a
// saved scan stores well under one item per compressed byte (see
// docs/ITEM_STREAM.md): the default cap follows the input's size with a
// wide margin.
constexpr uint64_t kMaxItemsPerInputByte = 4;
// The longest name a stream may hold by default (the byte readers' own bound).
constexpr size_t kDefaultMaxNameLength = size_t(1) << 20;

// The default item cap for an input of `inputSize` stored bytes (0: unknown):
// the smaller of kDefaultMaxItemCount and the size times
// kMaxItemsPerInputByte.
uint64_t DefaultMaxItemCountForInput(uint64_t inputSize);

// What a reader accepts before it fails cleanly. Callers that know their
// source is smaller (a saved folder, a test, the helper) pass smaller limits.
struct ItemStreamLimits {
    // Files, directories and special items; 0: the default, which follows the
    // input's size (DefaultMaxItemCountForInput).
    uint64_t maxItemCount = 0;
    size_t maxNestingDepth = kMaxNestingDepth;      // levels of directories, the root's included
    size_t maxNameLength = kDefaultMaxNameLength;   // bytes of a name below the root
};

// Whether the tree at `root` nests no deeper than `maxNestingDepth` levels
// of directories, the root's included (nestsWithin); walks without recursion
// and stops at the first level past the bound.
bool treeNestsWithin(const Item& root, size_t maxNestingDepth);

// ----- Lengths in bytes of the item's record and its subtree's
uint64_t calculateSerializationLengthFull(const Item& item);
uint64_t calculateSerializationLengthOnlyNames(const Item& item);
uint64_t calculateSerializationLengthOnlyIsDeletedFlags(const Item& item);

// ----- Writing; false as soon as one write fails
bool serializeFull(const Item& item, ByteWriterProtocol& writer);
bool serializeOnlyNames(const Item& item, ByteWriterProtocol& writer);
bool serializeOnlyIsDeletedFlags(const Item& item, ByteWriterProtocol& writer);

// ----- Reading
struct ItemStreamFullOptions {
    // Prefixed (with a "/") to each item's path below the root when linked
    // items enter the tables: the folder the stream's root stands for.
    std::string_view basePath = {};
    // Tables that receive the hard-linked and cloned files below the root
    // (the root itself never enters a table, and neither does a hard-linked
    // folder: folders are never hard links on Linux); either may be null.
    FileHardLinkTable* hardLinks = nullptr;
    FileCloneTable* clones = nullptr;
    // Directories with no link below them get their sizes summed and their
    // children sorted; the others stay unsized until the tables settle.
    bool calculateIfNoLinks = false;
    // Receives the restricted directories of the tree; may be null.
    std::vector<Ref<DirectoryItem>>* outRestricted = nullptr;
    ItemStreamLimits limits = {};
    // Takes a leading identity record (ItemStreamMarker::Identities): each
    // file and directory gets the file ID it carries (what a deletion holds
    // its name to), and a root directory the scan's start time. Without
    // this, such a stream fails as one of an unknown marker.
    bool readsIdentities = false;
};

// Reads one tree in the full form. nullptr on failure, with the reason in
// `outError` when given.
Ref<Item> deserializeFull(ByteReaderProtocol& reader, const ItemStreamFullOptions& options,
                          std::string* outError = nullptr);
// Reads one tree in the names-only form: only "F", "D" and "R" records.
// `outOverItemCount`, when given, tells whether it failed for holding more
// items than `limits` allow (a stream too large rather than a bad one).
Ref<Item> deserializeOnlyNames(ByteReaderProtocol& reader, std::string* outError = nullptr,
                               const ItemStreamLimits& limits = {}, bool* outOverItemCount = nullptr);
// Applies a deleted-flags stream to the tree it was written from (same shape
// and order). Nothing is changed unless the stream holds a byte for every
// file and directory.
bool deserializeOnlyIsDeletedFlags(Item& root, ByteReaderProtocol& reader, std::string* outError = nullptr);

// ----- Whole streams in memory
// Each writes into a buffer of exactly the computed length.
std::vector<uint8_t> writeItemStreamFull(const Item& root);
// The full form led by the identity record: the file IDs of the tree's files
// (FileItem::scanFileID) and directories, and `scanStartTime`. The buffer
// keeps `spareCapacity` bytes free past the stream, for the message that
// carries it in the same buffer (adminwire::writerWithData).
std::vector<uint8_t> writeItemStreamFullWithIdentities(const Item& root, int64_t scanStartTime,
                                                       size_t spareCapacity = 0);
std::vector<uint8_t> writeItemStreamOnlyNames(const Item& root);
std::vector<uint8_t> writeItemStreamOnlyIsDeletedFlags(const Item& root);
// Each reads one tree and also fails when bytes are left after it.
Ref<Item> readItemStreamFull(const void* bytes, size_t length, const ItemStreamFullOptions& options,
                             std::string* outError = nullptr);
Ref<Item> readItemStreamOnlyNames(const void* bytes, size_t length, std::string* outError = nullptr,
                                  const ItemStreamLimits& limits = {});
bool readItemStreamOnlyIsDeletedFlags(Item& root, const void* bytes, size_t length, std::string* outError = nullptr);

} // namespace qv
