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

// Clears the immutable and append-only flags; true when neither is left.
// `*outCleared` receives the flags it cleared.
bool unlockAt(int parentFD, const char* name, uint32_t* outCleared)
{
    *outCleared = 0;
    uint32_t flags = 0;
    if (getFileFlagsAt(parentFD, name, &flags) != 0)
        return false;
    const uint32_t locking = kFileFlagImmutable | kFileFlagAppendOnly;
    if (!(flags & locking))
        return true;
    if (setFileFlagsAt(parentFD, name, flags & ~locking) != 0)
        return false;
    *outCleared = flags & locking;
    return true;
}

// Puts cleared flags back on an entry that stayed.
void relockAt(int parentFD, const char* name, uint32_t cleared)
{
    if (!cleared)
        return;
    uint32_t flags = 0;
    if (getFileFlagsAt(parentFD, name, &flags) == 0)
        setFileFlagsAt(parentFD, name, flags | cleared);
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
    uint32_t itemFlags = 0;
    auto finish = [&](int result) {
        if (result != 0)
            relockAt(parentFD, name, itemFlags); // the item stays as it was
        if (hasUnlockedParent)
            *hasUnlockedParent = unlocked;
        return result;
    };
    int error = removeAt(parentFD, name, isDirectory);
    if (error != EPERM)
        return finish(error);
    if (!unlockAt(parentFD, name, &itemFlags))
        return finish(EPERM);
    error = removeAt(parentFD, name, isDirectory);
    if (error != EPERM)
        return finish(error);
    if (!canUnlockParent || unlocked)
        return finish(EPERM);
    unlocked = true;
    uint32_t parentFlags = 0;
    const bool parentUnlocked = unlockAt(parentFD, ".", &parentFlags);
    if (outParentFlags)
        *outParentFlags = parentFlags;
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
