#include "platform/fs/RemoveAt.h"

#include "platform/fs/ClearedLock.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::fs {

int openDirectoryAt(int parentFD, const char* name, int* outFD)
{
    const int fd = openat(parentFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        *outFD = fd;
        return 0;
    }
    int error = errno;
    if (error == ENOTDIR) {
        // O_NOFOLLOW with O_DIRECTORY answers ENOTDIR for a link: say which.
        struct stat st;
        if (fstatat(parentFD, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            error = ELOOP;
    }
    return error;
}

uint64_t mountIdentity(int fd)
{
    struct statx sx;
    std::memset(&sx, 0, sizeof sx);
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0)
        return 0;
    if (sx.stx_mask & STATX_MNT_ID)
        return sx.stx_mnt_id + 1; // mount IDs may be 0; keep 0 for "unknown"
    return (uint64_t(1) << 63) | (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
}

namespace {

int removeAt(int parentFD, const char* name, bool isDirectory)
{
    return unlinkat(parentFD, name, isDirectory ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

// The object behind a name, held open from a moment its name could not
// change (while it or its folder was locked) until its removal is judged:
// once root clears a lock, a process of the user's may give the name to
// another object or give this one another name, and the removal counts only
// when what went was this object, and its last name that went with it.
struct Held {
    int fd = -1; // until `lock` takes it
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0; // while its name could not change
    ClearedLock lock;  // the locking flags cleared on it, put back where it stays

    int descriptor() const { return lock ? lock.fd() : fd; }

    bool hold(int descriptor)
    {
        struct stat status;
        if (fstat(descriptor, &status) != 0) {
            close(descriptor);
            return false;
        }
        fd = descriptor;
        device = status.st_dev;
        inode = status.st_ino;
        links = status.st_nlink;
        return true;
    }

    // 0 when `name` still holds this object, ENOENT when nothing is there,
    // ESTALE when another object is.
    int isAt(int parentFD, const char* name) const
    {
        struct stat status;
        if (fstatat(parentFD, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        return status.st_dev == device && status.st_ino == inode ? 0 : ESTALE;
    }

    // After a removal of its name: 0 when this object lost that name, ESTALE
    // when it kept every name it had (another object went in its place, or a
    // name added meanwhile keeps it).
    int lostAName() const
    {
        struct stat status;
        if (fstat(descriptor(), &status) != 0)
            return errno;
        return status.st_nlink < links ? 0 : ESTALE;
    }
};

// Holds the object at `name` as it is now, for a check of its removal once
// its folder's lock is cleared. Opened as a path only: it may be any kind of
// object, and nothing is read from it.
void holdEntry(int parentFD, const char* name, Held* out)
{
    const int fd = openat(parentFD, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        out->hold(fd);
}

// Clears the immutable and append-only flags of `name`; true when neither is
// left. `*out` holds the object when flags were cleared.
bool unlockAt(int parentFD, const char* name, Held* out)
{
    uint32_t flags = 0;
    if (getFileFlagsAt(parentFD, name, &flags) != 0)
        return false;
    if (!(flags & kLockingFileFlags))
        return true;
    // Only regular files and folders carry flags: this opens no device.
    const int fd = openat(parentFD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Read again on what was opened (the name may hold another object by
    // now), and its names counted while the flag still pins them.
    Held held;
    if (!held.hold(fd))
        return false;
    // The folder holding its name, which its lock pins too: for the folder
    // itself, its "..".
    const bool isFolderItself = std::strcmp(name, ".") == 0;
    const int nameFolderFD = isFolderItself ? openat(parentFD, "..", O_PATH | O_DIRECTORY | O_CLOEXEC) : parentFD;
    const bool cleared = nameFolderFD >= 0 && ClearedLock::clear(fd, nameFolderFD, &held.lock);
    if (isFolderItself && nameFolderFD >= 0)
        close(nameFolderFD);
    if (!cleared) {
        close(fd);
        return false;
    }
    held.fd = -1; // the lock's now
    *out = std::move(held);
    return true;
}

// Puts the cleared flags back on the object unlocked, unless it is gone (no
// name is left to it): never on whatever took its name since.
void relock(Held* held)
{
    held->lock.putBack();
    if (held->fd >= 0)
        close(held->fd);
    held->fd = -1;
}

// Removes `name`, judged by the object held: the name must still hold it
// right before the removal, and it must have lost that name after it. What
// a process of the user's may still do in between is exchange the name
// once more, or add another: the removal then took another object of the
// user's, or left this one with a name, or was refused for what holds the
// name now (a folder where a file was, a full folder where an empty one
// was), and is not counted (ESTALE).
int removeHeld(int parentFD, const char* name, bool isDirectory, const Held& held)
{
    if (held.descriptor() < 0)
        return removeAt(parentFD, name, isDirectory);
    if (const int error = held.isAt(parentFD, name))
        return error;
    const int error = removeAt(parentFD, name, isDirectory);
    if (error == 0)
        return held.lostAName();
    if (error != ENOENT && held.isAt(parentFD, name) != 0)
        return ESTALE;
    return error;
}

} // namespace

int removeAtWithUnlock(int parentFD, const char* name, bool isDirectory, bool canUnlockParent,
                       bool* hasUnlockedParent, const std::function<void(ClearedLock lock)>& onParentUnlocked)
{
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0
        || std::strcmp(name, "..") == 0)
        return EINVAL;
    bool unlocked = hasUnlockedParent && *hasUnlockedParent;
    Held item;
    auto finish = [&](int result) {
        // The item keeps its flags wherever it stays: at its name, at another
        // name it was moved to, or through another hard link when this one
        // went.
        relock(&item);
        if (hasUnlockedParent)
            *hasUnlockedParent = unlocked;
        return result;
    };
    int error = removeAt(parentFD, name, isDirectory);
    if (error != EPERM)
        return finish(error);
    if (!unlockAt(parentFD, name, &item))
        return finish(EPERM);
    error = removeHeld(parentFD, name, isDirectory, item);
    if (error != EPERM)
        return finish(error);
    if (!canUnlockParent || unlocked)
        return finish(EPERM);
    // The entry is held from before its folder's flags go, when its name
    // still cannot change.
    if (item.descriptor() < 0)
        holdEntry(parentFD, name, &item);
    unlocked = true;
    Held parent;
    const bool parentUnlocked = unlockAt(parentFD, ".", &parent);
    // Off for the folder's other entries too: the caller puts it back once
    // done with the folder, and a lock no caller takes goes back now.
    if (onParentUnlocked && parent.lock.flags())
        onParentUnlocked(std::move(parent.lock));
    relock(&parent);
    if (!parentUnlocked)
        return finish(EPERM);
    return finish(removeHeld(parentFD, name, isDirectory, item));
}

} // namespace qv::fs
