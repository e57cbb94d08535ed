/*
 * Creates folder chains and hands out descriptors only after the opened object passes an owner and
 * mode check. Making and checking are separate: makePrivatePath accepts an existing folder
 * whatever its owner or mode, so privacy is established only by openPrivateFolder, whose
 * descriptor then anchors openPrivateFile. Both openers examine the descriptor rather than the
 * name, so the object checked is the one returned even if the name changes meanwhile.
 */
#include "platform/fs/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::fs {
namespace {

// Why the open object of `status` is not this user's alone; empty when it is.
std::string whyNotPrivate(const struct stat& status)
{
    if (status.st_uid != ::geteuid())
        return "owned by uid " + std::to_string(status.st_uid);
    // One group or other bit is enough: 0750 leaves 0050 and is refused, while 0700 and 0600 leave
    // 0.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        return std::string("open to others (mode ") + mode + ")";
    }
    return {};
}

} // namespace

int makePrivatePath(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    // Each missing folder from the top down; the umask may only narrow 0700.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        // For "/a/b" the prefixes are "/a", then the whole path once find returns npos.
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST also covers files and links, so the final type is tested here; stat follows a link,
    // so a link to a folder passes.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

int openPrivateFolder(const std::string& path, std::string* why)
{
    auto refuse = [&](const std::string& reason, int fd) {
        if (why)
            *why = path + ": " + reason;
        // The reason is already a string of its own, so close cannot disturb the errno text in it.
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    if (path.empty() || path.front() != '/')
        return refuse("not an absolute path", -1);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return refuse("a symbolic link", -1);
        return refuse(errno == ENOTDIR ? "not a folder" : std::strerror(errno), -1);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return refuse(std::strerror(errno), fd);
    if (const std::string reason = whyNotPrivate(status); !reason.empty())
        return refuse(reason, fd);
    return fd;
}

int openPrivateFile(int folderFD, const std::string& name, std::string* why)
{
    auto refuse = [&](const std::string& reason, int fd) {
        if (why)
            *why = name + ": " + reason;
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    // Non-blocking: whatever stands at the name is not waited for before it
    // is looked at.
    const int fd = ::openat(folderFD, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return refuse(errno == ELOOP ? "a symbolic link" : std::strerror(errno), -1);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return refuse(std::strerror(errno), fd);
    // O_CREAT leaves an existing object's type and mode alone, so a FIFO or a 0644 file can get
    // this far and is refused, not repaired.
    if (!S_ISREG(status.st_mode))
        return refuse("not a regular file", fd);
    if (const std::string reason = whyNotPrivate(status); !reason.empty())
        return refuse(reason, fd);
    return fd;
}

} // namespace qv::fs
