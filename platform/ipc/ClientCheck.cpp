/*
 * Decides whether the process at the other end of a Unix socket is the installed application, run
 * by an accepted user and open to no outside influence. checkClient takes the peer's pid and user
 * from the socket and hands them to checkClientProcess, which compares the running executable with
 * the client record and then calls the isolation and mapping checks. What is learned about the
 * process itself comes from its /proc files by pid, so two readings of its start time frame the
 * whole sequence. The first failed test ends the check with false and a reason in the error
 * string.
 */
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
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {
namespace {

std::string procPath(pid_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Returning false lets a check leave with its reason in one statement; a null error only drops the
// text.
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
        // The end is found by reading, since the kernel reports a size of zero for such files.
        if (length == 0)
            break;
        text.append(buffer, size_t(length));
        // An environment is bounded by the kernel's argument limit, a status
        // file is small, a memory map of a program of ours far below this;
        // one beyond it is not judged from a part.
        if (text.size() > (16u << 20)) {
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return text;
}

} // namespace

// Acts on the calling process, so the client itself has to call it, after its exec, since an
// ordinary exec makes a process dumpable again. checkClientIsolation refuses a non-root client
// that has not done so.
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
        // Made only for other users: a root client's files belong to root either way, so their
        // owner would tell nothing.
        struct stat entry;
        if (stat(procPath(peer.pid, "environ").c_str(), &entry) != 0)
            return refuse(error, who + " is gone");
        if (entry.st_uid != 0)
            return refuse(error, who + " is dumpable: another process of its user could enter it");
    }
    const auto status = readProcFile(peer.pid, "status");
    if (!status)
        return refuse(error, who + " is gone");
    // The leading newline ties the match to the start of a line, so a process name holding the
    // same text cannot match.
    const size_t tracer = status->find("\nTracerPid:");
    if (tracer == std::string::npos)
        return refuse(error, who + " has no readable status");
    // 11 is the length of the searched text with its newline and colon; strtol skips the tab that
    // follows. A value of 0 means that nobody traces the process.
    const long tracerPid = std::strtol(status->c_str() + tracer + 11, nullptr, 10);
    if (tracerPid != 0)
        return refuse(error, who + " is traced by process " + std::to_string(tracerPid));
    const auto environment = readProcFile(peer.pid, "environ");
    if (!environment)
        return refuse(error, who + " has no readable environment");
    // Entries are separated by NUL bytes; a last one without its NUL runs to the end of the text.
    for (size_t start = 0; start < environment->size();) {
        size_t end = environment->find('\0', start);
        if (end == std::string::npos)
            end = environment->size();
        const std::string_view variable(environment->data() + start, end - start);
        for (const char* name : kLoaderInjectionVariables) {
            const std::string_view prefix(name);
            // The '=' must follow the name directly: for the name LD_PRELOAD, "LD_PRELOAD=" is
            // refused even with an empty value, while "LD_PRELOADED=x" is not.
            if (variable.size() > prefix.size() && variable.substr(0, prefix.size()) == prefix
                && variable[prefix.size()] == '=')
                return refuse(error, who + " was started with " + std::string(name) + " set");
        }
        start = end + 1;
    }
    return true;
}

namespace {

bool endsWith(const std::string& text, std::string_view suffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// Walks the memory map and looks only at executable ranges. Each file behind one must be a regular
// file of root or trustedOwner that neither group nor others may write.
bool checkClientMappings(pid_t pid, uid_t trustedOwner, std::string* error)
{
    const std::string who = "The client process " + std::to_string(pid);
    const auto maps = readProcFile(pid, "maps");
    if (!maps)
        return refuse(error, who + " is gone");
    // Device and inode of the files already examined, as one file can be mapped executable in
    // several ranges. A file that fails ends the check, so a repeated entry has passed.
    std::set<std::pair<std::string, unsigned long>> judged;
    for (size_t start = 0; start < maps->size();) {
        size_t end = maps->find('\n', start);
        if (end == std::string::npos)
            end = maps->size();
        const std::string line = maps->substr(start, end - start);
        start = end + 1;
        unsigned long low = 0, high = 0, offset = 0, inode = 0;
        char permissions[5] = {};
        char device[16] = {};
        int pathAt = 0;
        // The %n is not counted in the result, so six is a complete read. It stores where the path
        // begins, which keeps paths with spaces whole. The widths 4 and 15 leave room for the
        // terminating NUL.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s %lx %15s %lu %n", &low, &high, permissions, &offset, device, &inode,
                        &pathAt)
            < 6)
            return refuse(error, who + " has a memory map that does not read");
        if (permissions[2] != 'x')
            continue;
        const std::string path = pathAt > 0 ? line.substr(size_t(pathAt)) : std::string();
        // Anonymous executable memory is no file anything could have come
        // from: the libraries the application uses make some of their own
        // (closures, compiled code).
        if (path.empty())
            continue;
        if (path[0] == '[') {
            // Names in brackets are the kernel's labels, not files. These three hold code the
            // kernel itself provides; an executable "[stack]" or "[heap]" is refused below.
            if (path == "[vdso]" || path == "[vsyscall]" || path == "[uprobes]")
                continue;
            return refuse(error, who + " runs code from " + path);
        }
        // The kernel lists these with " (deleted)" at the end too, so this test stands before the
        // next one to give the more exact reason.
        if (path.rfind("/memfd:", 0) == 0)
            return refuse(error, who + " runs code from a file in memory (" + path + ")");
        // The kernel adds this ending once the file is unlinked. A client still running a library
        // that an update has replaced is therefore refused until it restarts.
        if (endsWith(path, " (deleted)"))
            return refuse(error, who + " runs code from a deleted file (" + path + ")");
        if (path[0] != '/')
            return refuse(error, who + " runs code from " + path);
        if (!judged.insert({device, inode}).second)
            continue;
        // The mapped file itself, whatever its path names now; a helper
        // without the privilege to open it (tests) judges the file at the
        // path when it is still the mapped one.
        char range[40];
        // The entries carry no leading zeros, so the range is printed anew from its numbers:
        // "00400000-00401000" in the map becomes "map_files/400000-401000".
        std::snprintf(range, sizeof range, "map_files/%lx-%lx", low, high);
        int fd = open(procPath(pid, range).c_str(), O_RDONLY | O_CLOEXEC);
        const bool byPath = fd < 0 && (errno == EPERM || errno == EACCES);
        // O_PATH is enough for fstat and needs no read permission on the file.
        if (byPath)
            fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        struct stat mapped;
        const bool examined = fd >= 0 && fstat(fd, &mapped) == 0;
        if (fd >= 0)
            close(fd);
        if (!examined || (byPath && mapped.st_ino != inode))
            return refuse(error, who + " runs code from " + path + ", which cannot be examined");
        // Mode 0755 passes; 0775 keeps the group's write bit and is refused.
        if (!S_ISREG(mapped.st_mode) || (mapped.st_uid != 0 && mapped.st_uid != trustedOwner)
            || (mapped.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return refuse(error, who + " runs code from " + path + ", a file that is not root's or that others may write");
    }
    return true;
}

// The kernel recorded these values when the connection was made. A pid of 0 stands for a peer that
// our pid namespace cannot see, and it could not be looked up in /proc.
std::optional<PeerCredentials> peerCredentials(int fd)
{
    ucred credentials;
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials
        || credentials.pid <= 0)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

// Starts with room for 16 groups and grows when the kernel asks for more: with 20 groups it
// answers ERANGE and 80 bytes, and the second round fits. Asking for no more than there already is
// counts as failure, so the loop cannot spin. An empty list is a valid answer.
std::optional<std::vector<gid_t>> peerGroups(int fd)
{
    std::vector<gid_t> groups(16);
    for (;;) {
        socklen_t length = socklen_t(groups.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return groups;
        }
        // ERANGE tells the length needed.
        if (errno != ERANGE || length / sizeof(gid_t) <= groups.size())
            return std::nullopt;
        groups.resize(length / sizeof(gid_t));
    }
}

std::optional<std::vector<uint64_t>> processStatFields(pid_t pid)
{
    const auto text = readProcFile(pid, "stat");
    if (!text)
        return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses: the fields
    // after it start behind the last ')'. Field 3 (the state) is a letter,
    // every later one a number.
    const size_t name = text->rfind(')');
    if (name == std::string::npos)
        return std::nullopt;
    // Four placeholders make the index equal the field's number: the first number after the state
    // letter is field 4 and lands at index 4.
    std::vector<uint64_t> fields(4, 0);
    const char* field = text->c_str() + name + 1;
    while (*field == ' ')
        ++field;
    while (*field && *field != ' ')
        ++field;
    for (;;) {
        while (*field == ' ' || *field == '\n')
            ++field;
        if (!*field)
            break;
        char* end = nullptr;
        // strtoull sets errno only on overflow and never clears it, so an older error would look
        // like one here. A negative field is no error: -1 wraps to the largest value.
        errno = 0;
        const unsigned long long value = std::strtoull(field, &end, 10);
        if (end == field || errno != 0)
            return std::nullopt;
        fields.push_back(uint64_t(value));
        field = end;
    }
    return fields;
}

// Field 22 is the start time in clock ticks since boot. Together with the pid it tells a process
// from a later one that was given the same number.
std::optional<uint64_t> processStartTime(pid_t pid)
{
    const auto fields = processStatFields(pid);
    if (!fields || fields->size() <= 22)
        return std::nullopt;
    return (*fields)[22];
}

// Goes by the user and group databases, not by the groups the process holds. A user who cannot be
// looked up is no administrator.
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
        // When the room is too small, count comes back as the number needed: for 70 groups the
        // list grows from 64 to 70 before the second try.
        groups.resize(size_t(count));
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0)
            return false;
    }
    // Cuts off the unused entries: they are zero, and would otherwise count as membership in group
    // 0.
    groups.resize(size_t(count));

    for (const char* administrators : kAdministratorGroups) {
        std::vector<char> groupBuffer(65536);
        group groupEntry;
        group* found = nullptr;
        // A group that does not exist on this machine is passed over, and the others still count.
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
    const auto runningPath = systemPathOf(exeLink);
    if (!runningPath || *runningPath != record.executablePath)
        return refuse(error, "The client runs " + (runningPath ? *runningPath : std::string("an unknown executable"))
                                 + ", not the application " + record.executablePath);
    // Ownership, mode and digest are all taken through this one descriptor, so they describe the
    // same file.
    const int exe = open(exeLink.c_str(), O_RDONLY | O_CLOEXEC);
    if (exe < 0)
        return refuse(error, "Cannot open the client's executable: " + std::string(std::strerror(errno)));
    struct stat running, recorded;
    // lstat does not follow a link, so a symbolic link put at the recorded path has an inode of
    // its own and fails the comparison.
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
    // A digest that could not be computed is refused like one that differs.
    const auto digest = sha256HexOfDescriptor(exe);
    close(exe);
    if (!digest || *digest != record.sha256)
        return refuse(error, "The client's executable " + record.executablePath
                                 + " differs from the installed application (SHA-256 mismatch)");

    // Both put their own reason into error, so nothing is added here.
    if (!checkClientIsolation(peer, error) || !checkClientMappings(peer.pid, options.executableOwner, error))
        return false;

    // A pid can pass to a new process once the old one has ended. An equal start time shows that
    // the /proc files read in between belonged to one process.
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
