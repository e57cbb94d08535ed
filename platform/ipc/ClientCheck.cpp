#include "platform/ipc/ClientCheck.h"

#include "platform/ipc/Sha256.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <vector>

namespace qv {
namespace {

std::string procPath(pid_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::optional<std::string> readLink(const std::string& path)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || size_t(length) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), size_t(length));
}

bool refuse(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// The whole of a small /proc file; nullopt when it cannot be read.
std::optional<std::string> readProcFile(pid_t pid, const char* entry)
{
    const int fd = open(procPath(pid, entry).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0) {
            close(fd);
            return std::nullopt;
        }
        if (length == 0)
            break;
        text.append(buffer, size_t(length));
        // An environment is bounded by the kernel's argument limit; a status
        // file is small.
        if (text.size() > (8u << 20))
            break;
    }
    close(fd);
    return text;
}

} // namespace

bool sealClientProcess()
{
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool checkClientIsolation(const PeerCredentials& peer, std::string* error)
{
    const std::string who = "The client process " + std::to_string(peer.pid);
    // The kernel gives a process's /proc files (not its world-readable
    // folder) to root while it is not dumpable, and to its own user while it is.
    if (peer.uid != 0) {
        struct stat entry;
        if (stat(procPath(peer.pid, "environ").c_str(), &entry) != 0)
            return refuse(error, who + " is gone");
        if (entry.st_uid != 0)
            return refuse(error, who + " is dumpable: another process of its user could enter it");
    }
    const auto status = readProcFile(peer.pid, "status");
    if (!status)
        return refuse(error, who + " is gone");
    const size_t tracer = status->find("\nTracerPid:");
    if (tracer == std::string::npos)
        return refuse(error, who + " has no readable status");
    const long tracerPid = std::strtol(status->c_str() + tracer + 11, nullptr, 10);
    if (tracerPid != 0)
        return refuse(error, who + " is traced by process " + std::to_string(tracerPid));
    const auto environment = readProcFile(peer.pid, "environ");
    if (!environment)
        return refuse(error, who + " has no readable environment");
    for (size_t start = 0; start < environment->size();) {
        size_t end = environment->find('\0', start);
        if (end == std::string::npos)
            end = environment->size();
        const std::string_view variable(environment->data() + start, end - start);
        for (const char* name : kLoaderInjectionVariables) {
            const std::string_view prefix(name);
            if (variable.size() > prefix.size() && variable.substr(0, prefix.size()) == prefix
                && variable[prefix.size()] == '=')
                return refuse(error, who + " was started with " + std::string(name) + " set");
        }
        start = end + 1;
    }
    return true;
}

std::optional<PeerCredentials> peerCredentials(int fd)
{
    ucred credentials;
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials
        || credentials.pid <= 0)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

std::optional<uint64_t> processStartTime(pid_t pid)
{
    const int fd = open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    ssize_t length;
    do
        length = read(fd, buffer, sizeof buffer - 1);
    while (length < 0 && errno == EINTR);
    close(fd);
    if (length <= 0)
        return std::nullopt;
    buffer[length] = '\0';
    // The command name (field 2) may hold spaces and parentheses: the fields
    // after it start behind the last ')'.
    const char* field = std::strrchr(buffer, ')');
    if (!field)
        return std::nullopt;
    ++field;
    // Field 3 (state) follows; the start time is field 22.
    for (int index = 3; index < 22; ++index) {
        while (*field == ' ')
            ++field;
        while (*field && *field != ' ')
            ++field;
        if (!*field)
            return std::nullopt;
    }
    while (*field == ' ')
        ++field;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(field, &end, 10);
    if (end == field || errno != 0)
        return std::nullopt;
    return uint64_t(value);
}

bool isAdministrator(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* user = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) != 0 || !user)
        return false;
    const std::string name = user->pw_name;
    const gid_t primary = user->pw_gid;

    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(size_t(count));

    for (const char* administrators : kAdministratorGroups) {
        std::vector<char> groupBuffer(65536);
        group groupEntry;
        group* found = nullptr;
        if (getgrnam_r(administrators, &groupEntry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found)
            continue;
        for (gid_t member : groups)
            if (member == found->gr_gid)
                return true;
    }
    return false;
}

bool checkClientProcess(const PeerCredentials& peer, const ClientCheckOptions& options, std::string* error)
{
    const ClientRecord& record = options.record;
    const auto startBefore = processStartTime(peer.pid);
    if (!startBefore)
        return refuse(error, "The client process " + std::to_string(peer.pid) + " is gone");

    if (peer.uid != record.uid && !isAdministrator(peer.uid))
        return refuse(error, "The client's user " + std::to_string(peer.uid)
                                 + " is neither the installing user nor an administrator");

    // The executable is judged by the file the process actually runs (the
    // /proc link opens it even after a rename), and that file must be the one
    // at the recorded path.
    const std::string exeLink = procPath(peer.pid, "exe");
    const auto runningPath = readLink(exeLink);
    if (!runningPath || *runningPath != record.executablePath)
        return refuse(error, "The client runs " + (runningPath ? *runningPath : std::string("an unknown executable"))
                                 + ", not the application " + record.executablePath);
    const int exe = open(exeLink.c_str(), O_RDONLY | O_CLOEXEC);
    if (exe < 0)
        return refuse(error, "Cannot open the client's executable: " + std::string(std::strerror(errno)));
    struct stat running, recorded;
    const bool sameFile = fstat(exe, &running) == 0 && lstat(record.executablePath.c_str(), &recorded) == 0
        && S_ISREG(running.st_mode) && running.st_dev == recorded.st_dev && running.st_ino == recorded.st_ino;
    if (!sameFile) {
        close(exe);
        return refuse(error, "The client's executable is no longer the file at " + record.executablePath);
    }
    if (running.st_uid != options.executableOwner || (running.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(exe);
        return refuse(error, "The client's executable " + record.executablePath
                                 + " is not owned by root or is writable by others");
    }
    const auto digest = sha256HexOfDescriptor(exe);
    close(exe);
    if (!digest || *digest != record.sha256)
        return refuse(error, "The client's executable " + record.executablePath
                                 + " differs from the installed application (SHA-256 mismatch)");

    if (!checkClientIsolation(peer, error))
        return false;

    const auto startAfter = processStartTime(peer.pid);
    if (!startAfter || *startAfter != *startBefore)
        return refuse(error, "The client process " + std::to_string(peer.pid) + " changed during the check");
    return true;
}

bool checkClient(int fd, const ClientCheckOptions& options, std::string* error)
{
    const auto peer = peerCredentials(fd);
    if (!peer)
        return refuse(error, "Cannot read the client's credentials");
    return checkClientProcess(*peer, options, error);
}

} // namespace qv
