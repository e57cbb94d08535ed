#pragma once
// One open folder of a deletion. Deletion tasks remove entries relative to
// these descriptors and open each subfolder relative to its parent's, with
// O_NOFOLLOW | O_DIRECTORY and on the same mount only, so that nothing a
// deletion does can land outside the folders the user collected: a folder
// swapped for a symbolic link after the scan refuses to open (ELOOP), and a
// volume mounted inside a collected folder is never entered (EXDEV).
//
// The chain starts at the scanned source: the topmost directory's path is the
// one the user chose, which may lead through symbolic links of the user's
// own. It is resolved to its link-free path once per deletion, opened along
// that path without following any link, and must still be the folder the
// scan read (its file ID); every name below it is opened without following
// links. The paths handed on (to the privileged helper above all, which
// refuses any link) are the link-free ones.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/items/ScannedIdentity.h"
#include "platform/fs/ClearedLock.h"

namespace qv {

class DirectoryItem;
class Item;

class DeletionDirectory {
public:
    ~DeletionDirectory();
    DeletionDirectory(const DeletionDirectory&) = delete;
    DeletionDirectory& operator=(const DeletionDirectory&) = delete;

    // Adopts an open directory descriptor (the privileged helper opens its
    // folders with its own safe walk).
    static std::shared_ptr<const DeletionDirectory> adopt(int fd);
    // The folder at the absolute `path`, opened one component at a time
    // without following a symbolic link anywhere (ELOOP). 0 or the errno.
    static int openPath(const std::string& path, std::shared_ptr<const DeletionDirectory>* out);
    // The subfolder `name`: never a symbolic link (ELOOP), never the root of
    // another mount (EXDEV), and, when `expected` names one, the very folder
    // the scan read (ESTALE for another one moved or made in its place).
    // 0 or the errno.
    int openChild(const char* name, std::shared_ptr<const DeletionDirectory>* out,
                  const ScannedIdentity& expected = {}) const;

    int fd() const { return fd_; }
    uint64_t mountID() const { return mountID_; }
    // The open folder's file ID, which no other folder of its volume can
    // take while it is open: a helper that must find it again by its path
    // holds what it finds to it. Nothing to hold to when it cannot be read.
    ScannedIdentity identity() const;

    // A lock cleared on this folder to remove entries inside it: kept (on
    // the list of cleared objects, fs::pathsWithClearedFlags) until the
    // folder is closed for good, then put back unless the folder went
    // meanwhile.
    void keepClearedLock(fs::ClearedLock lock) const;

private:
    DeletionDirectory(int fd, uint64_t mountID) : fd_(fd), mountID_(mountID) {}
    int fd_;
    uint64_t mountID_;
    mutable std::vector<fs::ClearedLock> clearedLocks_; // under one mutex for all folders: rarely any
};

using DeletionDirectoryRef = std::shared_ptr<const DeletionDirectory>;

// Opens the folders that hold collected items, walking down from each item's
// topmost directory and sharing the folders that several items have in
// common. Used by one thread at a time.
class DeletionDirectoryResolver {
public:
    // The open parent folder of `item` (for the topmost directory itself, the
    // folder that holds its path). 0 or the errno of the walk.
    int openParentOfItem(const Item& item, DeletionDirectoryRef* out);
    // The item's full path below its topmost directory's link-free path;
    // the item's own full path when that cannot be resolved.
    std::string linkFreePath(const Item& item);

private:
    int openDirectoryItem(const DirectoryItem& directory, DeletionDirectoryRef* out);
    // The topmost directory's path without symbolic links, resolved once.
    const std::string& resolvedTopmostPath(const DirectoryItem& topmost);
    std::map<const DirectoryItem*, DeletionDirectoryRef> opened_;
    std::map<std::string, DeletionDirectoryRef> openedPaths_;
    std::map<const DirectoryItem*, std::string> resolved_;
};

// A folder at `path` (never a link's target, never anything else in a
// folder's place) that this user may not change: the helper's to delete.
bool IsClosedFolderAtPath(const char* path);

// The parent of `path` as text ("/a" for "/a/b", "/" for "/a"); empty for a
// path without a slash.
std::string DeletionParentPath(const std::string& path);

} // namespace qv
