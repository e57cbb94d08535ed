#pragma once
// What a deletion expects under the name of an item the scan read: a name
// the scan knew keeps its kind and identity, or it stays. The application's
// own deletion holds its entries to it, and so does the privileged helper for
// every name a client sends it (the entries of a model or scan deletion, the
// one entry of a single removal and the folder that holds it).

#include <cstdint>

namespace qv {

class Item;

namespace fs {
struct FileStat;
}

// The identity is the file ID (inode) and the time the scan started: an entry
// born after it (a file removed and made again, which may get the freed
// inode number back) is not what the scan saw. Where the file system keeps
// no birth time, a file's change time stands in for it (a file linked,
// renamed or made in the name's place since, or written to, is left alone);
// a folder's changes whenever its entries do, and a hard link's whenever
// another of its links goes, so neither is held to it.
struct ScannedIdentity {
    uint64_t fileID = 0;       // 0: nothing to hold the entry to
    int64_t scanStartTime = 0; // nanoseconds since the epoch; 0: unknown
    bool isDirectory = false;
    bool isHardLink = false;
};

// The identity of an item of a scanned tree (a file ID of 0 where the tree
// keeps none: a tree read from a file, a cloud tree).
ScannedIdentity ScannedIdentityOf(const Item& item);
// The identity of the folder that holds the item, as the scan read it;
// nothing to hold to for a topmost folder (its parent was never scanned).
ScannedIdentity ScannedParentIdentityOf(const Item& item);
// Whether the entry `status` describes can still be the one the scan read.
bool MatchesScannedIdentity(const fs::FileStat& status, const ScannedIdentity& identity);
// When the scan that read the item started: the start time of the nearest
// folder, the item itself included, that a scan started from; 0 unknown.
// It climbs towards the top: a walk down a tree hands the time down instead
// (the two below), or every folder of a chain would climb it all again.
int64_t ScanStartTimeOfTree(const Item& item);
// ScanStartTimeOfTree of the folder holding the item (0 for none): where a
// walk down a tree begins.
int64_t ScanStartTimeOfHolder(const Item& item);
// ScanStartTimeOfTree of an item held by a folder whose time is `holderTime`.
int64_t ScanStartTimeBelow(const Item& item, int64_t holderTime);
// ScannedIdentityOf an item whose ScanStartTimeOfTree is `scanStartTime`.
ScannedIdentity ScannedIdentityOf(const Item& item, int64_t scanStartTime);
// ScannedParentIdentityOf an item whose folder's time is `holderTime`.
ScannedIdentity ScannedParentIdentityOf(const Item& item, int64_t holderTime);

// The file ID the scan read for a file (its inode), or 0 where the tree
// keeps none (a folder, a tree read from a file): what a deletion expects to
// find under the file's name.
uint64_t ScannedFileIdentity(const Item& item);

} // namespace qv
