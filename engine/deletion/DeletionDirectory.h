#pragma once
// One open folder of a deletion. Deletion tasks remove entries relative to
// these descriptors and open each subfolder relative to its parent's, with
// O_NOFOLLOW | O_DIRECTORY and on the same mount only, so that nothing a
// deletion does can land outside the folders the user collected: a folder
// swapped for a symbolic link after the scan refuses to open (ELOOP), and a
// volume mounted inside a collected folder is never entered (EXDEV).
//
// The chain starts at the scanned source: the topmost directory's path is the
// one the user chose (links before its last component are the user's own and
// are followed, as the scan followed them); every name below it is opened
// without following links.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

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
    // The folder at `path`: links before its last component are followed,
    // the last component must be a directory itself. 0 or the errno.
    static int openPath(const std::string& path, std::shared_ptr<const DeletionDirectory>* out);
    // The subfolder `name`: never a symbolic link (ELOOP), never the root of
    // another mount (EXDEV), and, when `expectedFileID` is not 0, the very
    // folder the scan read (ESTALE for another one moved into its place).
    // 0 or the errno.
    int openChild(const char* name, std::shared_ptr<const DeletionDirectory>* out,
                  uint64_t expectedFileID = 0) const;

    int fd() const { return fd_; }
    uint64_t mountID() const { return mountID_; }

    // Locking flags cleared on this folder to remove entries inside it: put
    // back when the folder is closed for good, unless it went meanwhile.
    void rememberClearedFlags(uint32_t flags) const { clearedFlags_.fetch_or(flags); }

private:
    DeletionDirectory(int fd, uint64_t mountID) : fd_(fd), mountID_(mountID) {}
    int fd_;
    uint64_t mountID_;
    mutable std::atomic<uint32_t> clearedFlags_{0};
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

private:
    int openDirectoryItem(const DirectoryItem& directory, DeletionDirectoryRef* out);
    std::map<const DirectoryItem*, DeletionDirectoryRef> opened_;
    std::map<std::string, DeletionDirectoryRef> openedPaths_;
};

// The parent of `path` as text ("/a" for "/a/b", "/" for "/a"); empty for a
// path without a slash.
std::string DeletionParentPath(const std::string& path);

} // namespace qv
