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

namespace detail {

// Readies an entry for removal: the locks a test left on come off, and a
// folder is opened up to its owner (removing entries takes writing and
// searching it, listing them reading it). False when it is gone.
inline bool readyForRemoval(int parent, const char* name, struct stat& status)
{
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if ((S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) && fs::isLockedAt(parent, name))
        fs::setFileFlagsAt(parent, name, 0);
    if (S_ISDIR(status.st_mode) && (status.st_mode & S_IRWXU) != S_IRWXU)
        fchmodat(parent, name, (status.st_mode | S_IRWXU) & 07777, 0);
    return true;
}

// A folder on the way down: its name, its identity (what ".." must lead
// back to) and the folders in it still to remove.
struct FolderToEmpty {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> folders;
};

// Removes what is not a folder in the open folder `fd` and lists its folders.
inline FolderToEmpty emptyOfFiles(int fd, std::string name)
{
    FolderToEmpty level{std::move(name), 0, 0, {}};
    struct stat status;
    if (fstat(fd, &status) == 0) {
        level.device = status.st_dev;
        level.inode = status.st_ino;
    }
    const int listing = dup(fd);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return level;
    }
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            (entry->d_type == DT_DIR ? level.folders : files).emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& file : files) {
        struct stat entry;
        if (!readyForRemoval(fd, file.c_str(), entry))
            continue;
        if (S_ISDIR(entry.st_mode))
            level.folders.push_back(file); // a file system that gives no types
        else
            unlinkat(fd, file.c_str(), 0);
    }
    return level;
}

} // namespace detail

// Removes `name` in the folder `parent` (a descriptor, or AT_FDCWD) with
// what lies below it; true when nothing of it is left. A loop holding one
// descriptor, not a call and a descriptor a level: a test's chain of
// folders may be deeper than either allows. The way back up is "..", held
// to the folder it came down from.
inline bool removeTreeAt(int parent, const char* name)
{
    struct stat status;
    if (!detail::readyForRemoval(parent, name, status))
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return unlinkat(parent, name, 0) == 0;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return unlinkat(parent, name, AT_REMOVEDIR) == 0;
    std::vector<detail::FolderToEmpty> levels;
    levels.push_back(detail::emptyOfFiles(fd, name));
    while (levels.size() > 1 || !levels.back().folders.empty()) {
        detail::FolderToEmpty& level = levels.back();
        if (!level.folders.empty()) {
            std::string child = std::move(level.folders.back());
            level.folders.pop_back();
            struct stat entry;
            if (!detail::readyForRemoval(fd, child.c_str(), entry))
                continue;
            const int below = openat(fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below < 0) {
                unlinkat(fd, child.c_str(), S_ISDIR(entry.st_mode) ? AT_REMOVEDIR : 0);
                continue;
            }
            close(fd);
            fd = below;
            levels.push_back(detail::emptyOfFiles(fd, std::move(child)));
            continue;
        }
        // Empty: up one level, and it goes.
        const std::string emptied = std::move(level.name);
        levels.pop_back();
        const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
        struct stat above;
        if (fd < 0 || fstat(fd, &above) != 0 || above.st_dev != levels.back().device
            || above.st_ino != levels.back().inode) {
            if (fd >= 0)
                close(fd);
            return false; // moved away meanwhile: nothing is removed outside the tree
        }
        unlinkat(fd, emptied.c_str(), AT_REMOVEDIR);
    }
    close(fd);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Removes `path` and everything below it; true when nothing of it is left
// (or nothing was there).
inline bool removeTree(const std::string& path)
{
    return removeTreeAt(AT_FDCWD, path.c_str());
}

} // namespace qv::test
