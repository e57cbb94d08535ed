#include "platform/fs/RemoveAt.h"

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

constexpr uint32_t kLocking = kFileFlagImmutable | kFileFlagAppendOnly;

// The object whose locking flags this call cleared, held open so that they
// go back on that very object, whatever its name holds by then.
struct Unlocked {
    int fd = -1;
    uint32_t flags = 0;
};

// Clears the immutable and append-only flags of `name`; true when neither is
// left. `*out` holds the object when flags were cleared.
bool unlockAt(int parentFD, const char* name, Unlocked* out)
{
    uint32_t flags = 0;
    if (getFileFlagsAt(parentFD, name, &flags) != 0)
        return false;
    if (!(flags & kLocking))
        return true;
    // Only regular files and folders carry flags: this opens no device.
    const int fd = openat(parentFD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Read again on what was opened: the name may hold another object by now.
    if (getFileFlagsAt(fd, "", &flags) != 0 || setFileFlagsAt(fd, "", flags & ~kLocking) != 0) {
        close(fd);
        return false;
    }
    out->fd = fd;
    out->flags = flags & kLocking;
    return true;
}

// Puts the cleared flags back on the object unlocked, unless it is gone (no
// name is left to it): never on whatever took its name since.
void relock(Unlocked* unlocked)
{
    if (unlocked->fd < 0)
        return;
    struct stat status;
    uint32_t flags = 0;
    if (unlocked->flags && fstat(unlocked->fd, &status) == 0 && status.st_nlink > 0
        && getFileFlagsAt(unlocked->fd, "", &flags) == 0)
        setFileFlagsAt(unlocked->fd, "", flags | unlocked->flags);
    close(unlocked->fd);
    unlocked->fd = -1;
}

} // namespace

int removeAtWithUnlock(int parentFD, const char* name, bool isDirectory, bool canUnlockParent,
                       bool* hasUnlockedParent, uint32_t* outParentFlags)
{
    if (outParentFlags)
        *outParentFlags = 0;
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0
        || std::strcmp(name, "..") == 0)
        return EINVAL;
    bool unlocked = hasUnlockedParent && *hasUnlockedParent;
    Unlocked item;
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
    error = removeAt(parentFD, name, isDirectory);
    if (error != EPERM)
        return finish(error);
    if (!canUnlockParent || unlocked)
        return finish(EPERM);
    unlocked = true;
    Unlocked parent;
    const bool parentUnlocked = unlockAt(parentFD, ".", &parent);
    if (parent.fd >= 0)
        close(parent.fd); // put back by the caller (restoreFolderFlags), once done with the folder
    if (outParentFlags)
        *outParentFlags = parent.flags;
    if (!parentUnlocked)
        return finish(EPERM);
    return finish(removeAt(parentFD, name, isDirectory));
}

int restoreFolderFlags(int folderFD, uint32_t flags)
{
    if (!flags)
        return 0;
    struct stat status;
    if (fstat(folderFD, &status) != 0)
        return errno;
    if (status.st_nlink == 0)
        return 0; // removed meanwhile: nothing to lock
    uint32_t current = 0;
    if (int error = getFileFlagsAt(folderFD, ".", &current))
        return error;
    return setFileFlagsAt(folderFD, ".", current | flags);
}

} // namespace qv::fs
