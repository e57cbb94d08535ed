/*
 * Turns the client record into text and back, and reads and writes the small files that root's
 * decisions rest on. Reading runs from the ownership and mode checks through a bounded read to a
 * strict parse, and the first failure ends it with nothing returned. Writing fills a temporary
 * file and renames it into place, so a reader meets either the old contents or the new. Failures
 * are told through an `error` pointer that may be null.
 */
#include "platform/ipc/ClientRecord.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// Inclusive: 65536 bytes pass, 65537 are refused.
constexpr size_t kMaxProtectedFileSize = 64 * 1024;

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Purely textual: "/etc/a/b" gives "/etc/a", "/a" gives "/", and a bare "a" gives ".".
std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Mode 0644 passes and 0664 does not; the owner's own write bit is not looked at.
bool isProtected(const struct stat& status, uid_t owner)
{
    return status.st_uid == owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Upper-case digits are refused, so equal digests are also equal as strings.
bool isHexDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

// The first line starts with '#', which parse() skips, so the text reads back to an equal record.
std::string ClientRecord::serialize() const
{
    return "# Written by the Varnholt installer: the application allowed to use the helper.\n"
           "uid=" + std::to_string(uid) + "\nexecutable=" + executablePath + "\nsha256=" + sha256 + "\n";
}

std::optional<ClientRecord> ClientRecord::parse(const std::string& text, std::string* error)
{
    ClientRecord record;
    bool haveUid = false, havePath = false, haveDigest = false;
    auto fail = [error](const std::string& message) -> std::optional<ClientRecord> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a line break counts too: `end` becomes the text's size and `start`
        // then passes it, which ends the loop.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return fail("Client record line without '=': " + line);
        // Split at the first '=', so a path may itself contain one.
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "uid") {
            if (haveUid || value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
                return fail("Client record has a bad uid: " + value);
            // Ten digits are enough for 4294967294, the largest uid taken. 4294967295 is
            // uid_t(-1), which chown reads as "leave the owner alone", so it names no user.
            const unsigned long uid = std::stoul(value);
            if (uid > UINT_MAX - 1)
                return fail("Client record has a bad uid: " + value);
            record.uid = uid_t(uid);
            haveUid = true;
        } else if (key == "executable") {
            if (havePath || value.empty() || value[0] != '/')
                return fail("Client record has a bad executable path: " + value);
            record.executablePath = value;
            havePath = true;
        } else if (key == "sha256") {
            if (haveDigest || !isHexDigest(value))
                return fail("Client record has a bad digest: " + value);
            record.sha256 = value;
            haveDigest = true;
        } else {
            return fail("Client record has an unknown key: " + key);
        }
    }
    // Also the answer to an empty text or one of comments alone.
    if (!haveUid || !havePath || !haveDigest)
        return fail("Client record is incomplete");
    return record;
}

std::optional<std::string> readProtectedFile(const std::string& path, uid_t owner, std::string* error)
{
    auto fail = [error](const std::string& message) -> std::optional<std::string> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    struct stat folder;
    // lstat, so a folder that is itself a symbolic link fails the S_ISDIR test below.
    if (lstat(parentOf(path).c_str(), &folder) != 0)
        return fail(systemError("Cannot read the folder of " + path));
    if (!S_ISDIR(folder.st_mode) || !isProtected(folder, owner))
        return fail("Folder of " + path + " is not owned by uid " + std::to_string(owner) + " or is writable by others");

    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the regular-file test then
    // refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return fail(systemError("Cannot open " + path));
    struct stat status;
    std::string contents;
    // Judged through the descriptor, so the file checked is the one read, even if the path is
    // replaced meanwhile. From here `contents` holds the error message whenever `ok` is false.
    bool ok = fstat(fd, &status) == 0;
    if (!ok)
        contents = systemError("Cannot read " + path);
    else if (!S_ISREG(status.st_mode) || !isProtected(status, owner)) {
        ok = false;
        contents = path + " is not a regular file owned by uid " + std::to_string(owner) + " and closed to others";
    } else if (size_t(status.st_size) > kMaxProtectedFileSize) {
        ok = false;
        contents = path + " is too large";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                ok = false;
                contents = systemError("Cannot read " + path);
                break;
            }
            if (count == 0)
                break;
            contents.append(buffer, size_t(count));
            // Counted again because the file can grow after fstat.
            if (contents.size() > kMaxProtectedFileSize) {
                ok = false;
                contents = path + " is too large";
                break;
            }
        }
    }
    close(fd);
    if (!ok)
        return fail(contents);
    return contents;
}

std::optional<std::string> systemPathOf(const std::string& procLink)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(procLink.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long name silently and adds no terminator, so a completely filled buffer is
    // taken as a cut name.
    if (length <= 0 || size_t(length) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), size_t(length));
}

std::optional<ClientRecord> readClientRecord(const std::string& path, uid_t owner, std::string* error)
{
    const auto text = readProtectedFile(path, owner, error);
    if (!text)
        return std::nullopt;
    return ClientRecord::parse(*text, error);
}

bool writeProtectedFile(const std::string& path, const std::string& contents, uid_t owner, std::string* error)
{
    // In the target's own folder, because rename is atomic only within one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError("Cannot create a file beside " + path);
        return false;
    }
    // Without privileges fchown may fail, which is accepted when we already run as `owner`: the
    // new file is then ours anyway.
    bool ok = fchown(fd, owner, gid_t(-1)) == 0 || geteuid() == owner;
    // mkostemp creates the file with mode 0600; fchmod sets 0644 whatever the umask.
    ok = ok && fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < contents.size()) {
        const ssize_t count = write(fd, contents.data() + done, contents.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        ok = count > 0;
        if (ok)
            done += size_t(count);
    }
    // Flushed before the rename, so that a crash does not leave the final name on unwritten data.
    ok = ok && fsync(fd) == 0;
    // Before close(), which could change errno.
    if (!ok && error)
        *error = systemError("Cannot write " + path);
    close(fd);
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        if (error)
            *error = systemError("Cannot replace " + path);
    }
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

} // namespace qv
