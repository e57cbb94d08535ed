/*
 * Checks absolute paths as text, then reaches them through descriptors, one folder at a time from
 * "/". openFolderNoFollow relies on openParentNoFollow, which turns away a path
 * isCleanAbsolutePath rejects before opening anything. Failures come back as errno values, and
 * UniqueFd closes the descriptors an early return leaves behind.
 */
#include "helper/SafePath.h"

#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/RemoveAt.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace qv {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and then keep its dead number.
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0)
        close(fd_);
}

int UniqueFd::release()
{
    return std::exchange(fd_, -1);
}

bool isCleanAbsolutePath(const std::string& path)
{
    // A NUL would end the text early in c_str(), so the name opened would differ from the one
    // checked.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    if (path == "/")
        return true;
    const std::string body = withoutTrailingSlash(path);
    size_t start = 1;
    // The bound includes the size so that an empty last component is seen: "/a//" becomes "/a/",
    // and the pass starting at 3 finds "" and rejects it.
    while (start <= body.size()) {
        size_t end = body.find('/', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string component = body.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string withoutTrailingSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string parentPathOf(const std::string& path)
{
    std::string body = path;
    // Unlike withoutTrailingSlash, this drops every trailing slash, so "/a/b//" gives "/a".
    while (body.size() > 1 && body.back() == '/')
        body.pop_back();
    const size_t slash = body.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return body.substr(0, slash);
}

int openParentNoFollow(const std::string& path, UniqueFd& parent, std::string& name)
{
    if (!isCleanAbsolutePath(path))
        return EINVAL;
    UniqueFd current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return errno;
    const std::string body = withoutTrailingSlash(path);
    if (body == "/") {
        parent = std::move(current);
        name.clear();
        return 0;
    }
    size_t start = 1;
    for (;;) {
        const size_t end = body.find('/', start);
        if (end == std::string::npos) {
            // The last component is neither opened nor checked here, so it may be missing or a
            // link; that is left to the caller.
            name = body.substr(start);
            parent = std::move(current);
            return 0;
        }
        const std::string component = body.substr(start, end - start);
        // O_NOFOLLOW with O_PATH would open a link itself; O_DIRECTORY then
        // refuses it, so a link anywhere on the way ends the walk.
        UniqueFd next(openat(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int error = errno;
            return error == ENOTDIR ? ELOOP : error;
        }
        // Closes the folder just left, so the walk holds at most two descriptors of its own.
        current = std::move(next);
        start = end + 1;
    }
}

int openFolderNoFollow(const std::string& path, UniqueFd& parent, std::string& name, UniqueFd& folder)
{
    if (const int error = openParentNoFollow(path, parent, name))
        return error;
    // Only "/" yields an empty name, and it has no parent to open it from.
    if (name.empty()) {
        const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        folder = UniqueFd(fd);
        return 0;
    }
    int fd = -1;
    if (const int error = fs::openDirectoryAt(parent.get(), name.c_str(), &fd))
        return error;
    folder = UniqueFd(fd);
    return 0;
}

} // namespace qv
