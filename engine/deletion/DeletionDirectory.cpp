/*
 * Deletes entries by name relative to an open folder instead of by full path, so a folder renamed
 * or replaced after it was opened cannot redirect a removal. DeletionDirectory owns one descriptor
 * and the locks cleared in that folder. The resolver climbs from an item to its topmost directory,
 * then opens downwards again, checking folders against what the scan recorded, and caches what it
 * opened. A removal takes from its target either the open parent or the error met in opening it.
 */
#include "engine/deletion/DeletionDirectory.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/deletion/FileDeletionConcurrentTaskContext.h"
#include "engine/items/Item.h"
#include "engine/utilities/FileUtilities.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/RemoveAt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// Never destroyed, as a folder may close while the process ends.
std::mutex& clearedLocksMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

} // namespace

// Runs when the last shared reference goes. The locks are put back first, while the folder's
// descriptor is still open.
DeletionDirectory::~DeletionDirectory()
{
    std::vector<fs::ClearedLock> locks;
    {
        std::lock_guard lock(clearedLocksMutex());
        locks.swap(clearedLocks_);
    }
    // Outside the mutex: a put-back may wait on a file system that stopped
    // answering.
    for (fs::ClearedLock& lock : locks)
        lock.putBack();
    if (fd_ >= 0)
        ::close(fd_);
}

// Const because folders are shared as pointers to const; one mutex guards the lists of all
// folders, as several tasks may hold the same one.
void DeletionDirectory::keepClearedLock(fs::ClearedLock lock) const
{
    std::lock_guard guard(clearedLocksMutex());
    clearedLocks_.push_back(std::move(lock));
}

// Takes ownership of the descriptor, which the destructor closes. The mount identity read here is
// the one openChild() holds children to.
std::shared_ptr<const DeletionDirectory> DeletionDirectory::adopt(int fd)
{
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<const DeletionDirectory>(new DeletionDirectory(fd, fs::mountIdentity(fd)));
}

// Opens an absolute path one component at a time, each relative to the one before, with one folder
// open between steps. Mounts may be crossed on the way, since only the last folder's mount is
// recorded.
int DeletionDirectory::openPath(const std::string& path, std::shared_ptr<const DeletionDirectory>* out)
{
    if (path.empty() || path.front() != '/')
        return ENOENT;
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        // Doubled slashes and dots add no step: "/a//b/." opens a, then b. The path "/" never
        // enters the loop and yields the root.
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            ::close(fd);
            return EINVAL;
        }
        int next = -1;
        // The error comes back as a value, so closing the parent cannot overwrite it. The parent
        // is closed on success and failure alike.
        const int error = fs::openDirectoryAt(fd, name.c_str(), &next);
        ::close(fd);
        if (error != 0)
            return error;
        fd = next;
    }
    *out = adopt(fd);
    return 0;
}



int DeletionDirectory::openChild(const char* name, std::shared_ptr<const DeletionDirectory>* out,
                                 const ScannedIdentity& expected) const
{
    int fd = -1;
    if (int error = fs::openDirectoryAt(fd_, name, &fd))
        return error;
    const uint64_t mount = fs::mountIdentity(fd);
    // A mount that cannot be identified (0) is refused too, even if this folder's own is also 0,
    // so the descent does not leave the file system it began on.
    if (mount == 0 || mount != mountID_) {
        ::close(fd);
        return EXDEV;
    }
    fs::FileStat status;
    // A file ID of 0 means the scan recorded none, and the check is skipped. The open descriptor
    // is examined rather than the name, so what was checked is what gets used.
    if (expected.fileID != 0
        && (fs::statOpen(fd, &status) != 0 || !MatchesScannedIdentity(status, expected))) {
        ::close(fd);
        return ESTALE;
    }
    *out = std::shared_ptr<const DeletionDirectory>(new DeletionDirectory(fd, mount));
    return 0;
}

ScannedIdentity DeletionDirectory::identity() const
{
    ScannedIdentity identity;
    fs::FileStat status;
    if (fs::statOpen(fd_, &status) == 0) {
        identity.fileID = status.fileID;
        identity.isDirectory = true;
    }
    return identity;
}

int RemoveDeletionTarget(const DeletionTarget& target, bool isDirectory, bool* inoutHasUnlockedParentDir)
{
    // An unopened parent is reported with the error its opening gave; ENOENT stands in when none
    // was recorded, so 0 is never returned for an entry nobody tried to remove.
    if (!target.parent)
        return target.parentError ? target.parentError : ENOENT;
    // The folder's lock is kept until the folder closes: its other entries
    // go while it is off.
    const DeletionDirectory& parent = *target.parent;
    return fs::removeAtWithUnlock(parent.fd(), target.name, isDirectory, target.parentPath != nullptr,
                                  inoutHasUnlockedParentDir,
                                  [&parent](fs::ClearedLock lock) { parent.keepClearedLock(std::move(lock)); });
}

bool DeletionErrorNeedsAdmin(int error)
{
    return error == EACCES || error == EPERM;
}

std::string DeletionErrorReason(int error)
{
    // EXDEV and ESTALE are also what openChild() returns for a folder on another mount or with
    // another identity.
    switch (error) {
    case ELOOP:
    case EXDEV:
    case ENOTDIR:
    case ESTALE:
        return "no longer the item the scan found, left alone";
    case EBUSY:
        return "in use or a mount point, left alone";
    default:
        return std::strerror(error);
    }
}

bool IsClosedFolderAtPath(const char* path)
{
    // lstat() does not follow a final link, so a link to a closed folder gives false, as does a
    // path that cannot be examined.
    struct stat status;
    return ::lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && IsAccessDeniedAtPath(path);
}

std::string DeletionParentPath(const std::string& path)
{
    // "/a/b/" gives "/a", "/a" gives "/", and "/" gives itself. A name without a slash, or an
    // empty path, gives an empty string.
    std::string body = path;
    while (body.size() > 1 && body.back() == '/')
        body.pop_back();
    const size_t slash = body.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : body.substr(0, slash);
}

// The cache is keyed by the item's address, so items must outlive their use here. Only successful
// opens are stored; a folder that failed is tried again at the next request.
int DeletionDirectoryResolver::openDirectoryItem(const DirectoryItem& directory, DeletionDirectoryRef* out)
{
    if (auto it = opened_.find(&directory); it != opened_.end()) {
        *out = it->second;
        return 0;
    }
    // Names from here up to the topmost directory, then down again.
    std::vector<const Item*> chain;
    const Item* item = &directory;
    while (item && !item->isTopmostDirectory()) {
        chain.push_back(item);
        item = item->parentDirectory();
    }
    if (!item)
        return ENOENT; // not part of a scanned tree
    DeletionDirectoryRef current;
    const auto* topmost = static_cast<const DirectoryItem*>(item);
    if (auto it = opened_.find(topmost); it != opened_.end()) {
        current = it->second;
    } else {
        const std::string& resolved = resolvedTopmostPath(*topmost);
        if (resolved.empty())
            return ENOENT;
        if (int error = DeletionDirectory::openPath(resolved, &current))
            return error;
        // Still the folder the scan read, wherever the links lead now.
        struct stat status;
        if (topmost->fileID() != 0
            && (::fstat(current->fd(), &status) != 0 || uint64_t(status.st_ino) != topmost->fileID()))
            return ESTALE;
        // Stored only after the identity check, so a later lookup cannot return a folder that
        // failed it.
        opened_[topmost] = current;
    }
    // Handed down the chain, not climbed to from each folder of it.
    int64_t scanStartTime = ScanStartTimeOfTree(*topmost);
    // The chain was gathered from the bottom up, so it is read in reverse: for b inside a, it
    // holds b, a and opens a first. For the topmost directory itself it is empty and the loop does
    // nothing.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto* folder = static_cast<const DirectoryItem*>(*it);
        // Computed before the cache lookup, because folders below a cached one still need the
        // start time handed through it.
        scanStartTime = ScanStartTimeBelow(*folder, scanStartTime);
        if (auto found = opened_.find(folder); found != opened_.end()) {
            current = found->second;
            continue;
        }
        const std::string name = folder->name();
        DeletionDirectoryRef next;
        if (int error = current->openChild(name.c_str(), &next, ScannedIdentityOf(*folder, scanStartTime)))
            return error;
        opened_[folder] = next;
        current = std::move(next);
    }
    *out = std::move(current);
    return 0;
}

int DeletionDirectoryResolver::openParentOfItem(const Item& item, DeletionDirectoryRef* out)
{
    // This parent lies outside the scanned tree and has no item, so it is cached by path, and no
    // recorded identity is compared.
    if (item.isTopmostDirectory()) {
        // The source's own folder: its parent is the folder that holds its
        // link-free path.
        const std::string parent = DeletionParentPath(linkFreePath(item));
        if (auto it = openedPaths_.find(parent); it != openedPaths_.end()) {
            *out = it->second;
            return 0;
        }
        DeletionDirectoryRef opened;
        if (int error = DeletionDirectory::openPath(parent, &opened))
            return error;
        openedPaths_[parent] = opened;
        *out = std::move(opened);
        return 0;
    }
    const DirectoryItem* parent = item.parentDirectory();
    if (!parent)
        return ENOENT;
    return openDirectoryItem(*parent, out);
}

const std::string& DeletionDirectoryResolver::resolvedTopmostPath(const DirectoryItem& topmost)
{
    auto it = resolved_.find(&topmost);
    // The links are resolved once per topmost directory. An empty result is kept as well, so a
    // failed resolution is not repeated.
    if (it == resolved_.end())
        it = resolved_.emplace(&topmost, LinkFreeFolderPath(topmost.fullPath())).first;
    return it->second;
}

// Only the topmost directory's path has its links resolved; the names below are appended as
// scanned. Without a topmost directory or a resolved path, the item's full path is returned
// unchanged.
std::string DeletionDirectoryResolver::linkFreePath(const Item& item)
{
    std::vector<const Item*> chain;
    const Item* current = &item;
    while (current && !current->isTopmostDirectory()) {
        chain.push_back(current);
        current = current->parentDirectory();
    }
    if (!current)
        return item.fullPath();
    const std::string& base = resolvedTopmostPath(*static_cast<const DirectoryItem*>(current));
    if (base.empty())
        return item.fullPath();
    std::string path = base;
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        // A base of "/" already ends in a slash, so "sub" gives "/sub" and not "//sub"; a base of
        // "/mnt" gives "/mnt/sub".
        if (path.back() != '/')
            path += '/';
        path += (*link)->nameView();
    }
    return path;
}

} // namespace qv
