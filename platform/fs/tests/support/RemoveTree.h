#pragma once
// Removes a test's scratch tree in this process, never through a shell (a
// path quoted into a command line is one quote away from another command):
// the folders a test closed to their owner are opened first, and the locks
// a test left on (immutable, append-only; root's tests) are taken off, on
// the way down. Descriptors all the way, so that no path grows with the depth
// of the tree. For every module's tests; header only.

#include "platform/fs/FileAttributes.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::test {

// Removes `name` in the folder `parent` (a descriptor, or AT_FDCWD) with
// what lies below it; true when nothing of it is left.
inline bool removeTreeAt(int parent, const char* name)
{
    struct stat status;
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if ((S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) && fs::isLockedAt(parent, name))
        fs::setFileFlagsAt(parent, name, 0);
    if (!S_ISDIR(status.st_mode))
        return unlinkat(parent, name, 0) == 0;
    // Removing entries takes writing and searching the folder, listing them reading it.
    if ((status.st_mode & S_IRWXU) != S_IRWXU)
        fchmodat(parent, name, (status.st_mode | S_IRWXU) & 07777, 0);
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent* entry = readdir(dir))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            for (const std::string& child : names)
                removeTreeAt(dirfd(dir), child.c_str());
            closedir(dir);
        } else {
            close(fd);
        }
    }
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Removes `path` and everything below it; true when nothing of it is left
// (or nothing was there).
inline bool removeTree(const std::string& path)
{
    return removeTreeAt(AT_FDCWD, path.c_str());
}

} // namespace qv::test
