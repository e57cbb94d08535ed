#include "platform/ipc/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv {
namespace {

bool makeAddress(const std::string& path, sockaddr_un* address, std::string* error)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path || path.find('\0') != std::string::npos) {
        if (error)
            *error = "Socket path is empty or too long: " + path;
        return false;
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

std::string describe(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace

int listenOnUnixSocket(const std::string& path, mode_t mode, std::string* error)
{
    sockaddr_un address;
    if (!makeAddress(path, &address, error))
        return -1;

    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            if (error)
                *error = "Not a socket, left in place: " + path;
            return -1;
        }
        unlink(path.c_str());
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = describe("Cannot create a socket for", path);
        return -1;
    }
    // Set before any client can connect: a connection takes the flag over
    // from the listening socket, so every byte a client writes names its
    // writer, also bytes written before the helper accepted it or while it
    // checks the client (the kernel attaches no credentials to bytes that
    // went to a socket without the flag).
    if (!passWriterCredentials(fd)) {
        if (error)
            *error = describe("Cannot have the writers named on", path);
        close(fd);
        return -1;
    }
    // Bound under a sibling name and renamed into place once listening: a client
    // that finds the path never meets a socket that refuses it, the file is never
    // reachable with looser bits than asked for, not even between bind and chmod.
    const std::string staging = path + ".new";
    sockaddr_un stagingAddress;
    if (!makeAddress(staging, &stagingAddress, error)) {
        close(fd);
        return -1;
    }
    unlink(staging.c_str());
    const mode_t previousMask = umask(0777 & ~mode);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&stagingAddress), sizeof stagingAddress);
    umask(previousMask);
    if (bound != 0 || chmod(staging.c_str(), mode) != 0 || listen(fd, 16) != 0
        || rename(staging.c_str(), path.c_str()) != 0) {
        if (error)
            *error = describe("Cannot listen on", path);
        if (bound == 0)
            unlink(staging.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

int connectToUnixSocket(const std::string& path, std::string* error)
{
    sockaddr_un address;
    if (!makeAddress(path, &address, error))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = describe("Cannot create a socket for", path);
        return -1;
    }
    int result;
    do
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (error)
            *error = describe("Cannot connect to", path);
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void* bytes, size_t length)
{
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = send(fd, next, length, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        length -= size_t(written);
    }
    return true;
}

ssize_t writeSome(int fd, const void* bytes, size_t length)
{
    for (;;) {
        const ssize_t written = send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written >= 0)
            return written;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

ssize_t readSome(int fd, void* bytes, size_t length)
{
    for (;;) {
        const ssize_t count = recv(fd, bytes, length, 0);
        if (count < 0 && errno == EINTR)
            continue;
        return count;
    }
}

bool peerHasHungUp(int fd)
{
    // A stream socket reports POLLHUP only once neither direction is left
    // (the peer's close does that to this end); a peer's SHUT_WR alone gives
    // POLLRDHUP, which this does not ask for.
    pollfd watched{fd, 0, 0};
    for (;;) {
        const int ready = poll(&watched, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (watched.revents & (POLLHUP | POLLNVAL)) != 0;
    }
}

bool passWriterCredentials(int fd)
{
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

ssize_t readSomeFromWriter(int fd, void* bytes, size_t length, pid_t* writer)
{
    *writer = 0;
    iovec data{bytes, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    for (;;) {
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t count = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (count < 0 && errno == EINTR)
            continue;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS
                && header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
                *writer = credentials.pid;
            } else if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
                // Descriptors are no part of the protocol: none stays open.
                const size_t passedCount = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t index = 0; index < passedCount; ++index) {
                    int passed;
                    std::memcpy(&passed, CMSG_DATA(header) + index * sizeof(int), sizeof passed);
                    close(passed);
                }
            }
        return count;
    }
}

} // namespace qv
