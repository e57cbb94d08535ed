#include "platform/fs/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::fs {

int makePrivatePath(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    // Each missing folder from the top down; the umask may only narrow 0700.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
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
    if (status.st_uid != ::geteuid())
        return refuse("owned by uid " + std::to_string(status.st_uid), fd);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        return refuse(std::string("open to others (mode ") + mode + ")", fd);
    }
    return fd;
}

} // namespace qv::fs
