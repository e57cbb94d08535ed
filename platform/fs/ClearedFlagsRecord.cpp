#include "platform/fs/ClearedFlagsRecord.h"

#include "platform/core/Log.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/PrivateFolder.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv::fs {
namespace {

// Past this size a record three quarters struck is written anew: a long
// deletion keeps its folder cleared while it clears and puts back the locks
// of many entries inside it.
constexpr uint64_t kRewriteAbove = 256 * 1024;
// A record with nothing left cleared is emptied once it holds more than this.
constexpr uint64_t kEmptyAbove = 64 * 1024;
// Far more than the longest line written (a handle is at most MAX_HANDLE_SZ
// bytes): longer ones are not the record's.
constexpr size_t kLongestLine = 1024;

std::string systemReason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::string lineOf(uint64_t id, const RecordedObject& object)
{
    char head[160];
    std::snprintf(head, sizeof head, "cleared %llu %u:%u %llu %u %d ", (unsigned long long)id, object.deviceMajor,
                  object.deviceMinor, (unsigned long long)object.inode, object.flags, object.handleType);
    std::string line = head;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const unsigned char byte : object.handle) {
        line += kDigits[byte >> 4];
        line += kDigits[byte & 15];
    }
    line += '\n';
    return line;
}

template <typename Number>
bool readNumber(std::string_view text, Number* out)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool readHex(std::string_view text, std::string* out)
{
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > MAX_HANDLE_SZ)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (error != std::errc() || end != text.data() + i + 2)
            return false;
        *out += char(byte);
    }
    return true;
}

std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    for (size_t start = 0; start <= line.size();) {
        const size_t space = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return words;
}

// What the record's lines leave: the objects not struck by identifier, the
// highest identifier used, how many lines did not read, and where the last
// whole line ends (a line cut short by a full disk is no line).
struct Contents {
    std::map<uint64_t, RecordedObject> cleared;
    uint64_t lastID = 0;
    size_t unreadable = 0;
    uint64_t wholeLinesEnd = 0;

    void take(std::string_view line)
    {
        const std::vector<std::string_view> words = wordsOf(line);
        uint64_t id = 0;
        if (words.size() == 2 && words[0] == "back" && readNumber(words[1], &id)) {
            cleared.erase(id);
            return;
        }
        RecordedObject object;
        const size_t colon = words.size() == 7 ? words[2].find(':') : std::string_view::npos;
        if (colon == std::string_view::npos || words[0] != "cleared" || !readNumber(words[1], &id)
            || !readNumber(words[2].substr(0, colon), &object.deviceMajor)
            || !readNumber(words[2].substr(colon + 1), &object.deviceMinor) || !readNumber(words[3], &object.inode)
            || !readNumber(words[4], &object.flags) || !object.flags || (object.flags & ~kLockingFileFlags)
            || !readNumber(words[5], &object.handleType) || !readHex(words[6], &object.handle)) {
            ++unreadable;
            return;
        }
        cleared[id] = std::move(object);
        lastID = std::max(lastID, id);
    }
};

bool readContents(int fd, Contents* out, std::string* reason)
{
    std::string line;
    bool overlong = false;
    uint64_t offset = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t count = pread(fd, buffer, sizeof buffer, off_t(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            *reason = systemReason("Cannot read the record");
            return false;
        }
        if (count == 0)
            return true;
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] != '\n') {
                if (line.size() < kLongestLine)
                    line += buffer[i];
                else
                    overlong = true;
                continue;
            }
            if (overlong)
                ++out->unreadable;
            else if (!line.empty())
                out->take(line);
            line.clear();
            overlong = false;
            out->wholeLinesEnd = offset + uint64_t(i) + 1;
        }
        offset += uint64_t(count);
    }
}

bool writeAllAt(int fd, const std::string& text, uint64_t offset)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = pwrite(fd, text.data() + done, text.size() - done, off_t(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(count);
    }
    return true;
}

} // namespace

bool RecordedObject::describe(int fd, uint32_t flags, RecordedObject* out, std::string* reason)
{
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *reason = systemReason("Cannot read the object");
        return false;
    }
    union {
        struct file_handle handle;
        char bytes[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    } buffer;
    buffer.handle.handle_bytes = MAX_HANDLE_SZ;
    int mountID = 0;
    if (name_to_handle_at(fd, "", &buffer.handle, &mountID, AT_EMPTY_PATH) != 0) {
        *reason = systemReason("Its file system gives no handle for it");
        return false;
    }
    out->deviceMajor = major(status.st_dev);
    out->deviceMinor = minor(status.st_dev);
    out->inode = status.st_ino;
    out->flags = flags;
    out->handleType = buffer.handle.handle_type;
    out->handle.assign(reinterpret_cast<const char*>(buffer.handle.f_handle), buffer.handle.handle_bytes);
    return true;
}

ClearedFlagsRecord::ClearedFlagsRecord(int folderFD, int fd, std::string path, std::string name)
    : folderFD_(folderFD), fd_(fd), path_(std::move(path)), name_(std::move(name))
{
}

ClearedFlagsRecord::~ClearedFlagsRecord()
{
    close(fd_);
    close(folderFD_);
}

std::unique_ptr<ClearedFlagsRecord> ClearedFlagsRecord::open(const std::string& path, std::string* reason)
{
    const size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash + 1 == path.size()) {
        *reason = "Not the absolute path of a file: " + path;
        return nullptr;
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (const int error = makePrivatePath(folder)) {
        *reason = "Cannot make the folder " + folder + ": " + std::strerror(error);
        return nullptr;
    }
    const int folderFD = openPrivateFolder(folder, reason);
    if (folderFD < 0)
        return nullptr;
    const int fd = openPrivateFile(folderFD, name, reason);
    if (fd < 0) {
        *reason = folder + "/" + *reason;
        close(folderFD);
        return nullptr;
    }
    std::unique_ptr<ClearedFlagsRecord> record(new ClearedFlagsRecord(folderFD, fd, path, name));
    Contents contents;
    if (!readContents(fd, &contents, reason)) {
        *reason += " " + path;
        return nullptr;
    }
    if (contents.unreadable)
        QV_LOG("Record of cleared flags %s: %zu lines that do not read are left out", path.c_str(),
               contents.unreadable);
    std::lock_guard lock(record->mutex_);
    record->size_ = contents.wholeLinesEnd;
    record->nextID_ = contents.lastID + 1;
    for (auto& [id, object] : contents.cleared) {
        const std::string line = lineOf(id, object);
        record->cleared_.emplace(id, line);
        record->clearedBytes_ += line.size();
        record->leftOver_.emplace_back(id, std::move(object));
    }
    // Just what is still cleared, so that a record left by many dead
    // processes does not grow; kept as it is when that cannot be written
    // (a full disk), less a line cut short.
    std::string ignored;
    if (!record->rewrite(&ignored) && ftruncate(record->fd_, off_t(record->size_)) != 0) {
        *reason = systemReason("Cannot write " + path);
        return nullptr;
    }
    return record;
}

bool ClearedFlagsRecord::add(const RecordedObject& object, uint64_t* id, std::string* reason)
{
    std::lock_guard lock(mutex_);
    std::string line = lineOf(nextID_, object);
    if (!append(line, reason))
        return false;
    *id = nextID_++;
    clearedBytes_ += line.size();
    cleared_.emplace(*id, std::move(line));
    rewriteIfLarge();
    return true;
}

void ClearedFlagsRecord::strike(uint64_t id)
{
    std::lock_guard lock(mutex_);
    const auto found = cleared_.find(id);
    if (found == cleared_.end())
        return;
    clearedBytes_ -= found->second.size();
    cleared_.erase(found);
    // Emptied rather than written to once it holds more than a few lines: a
    // truncation costs the file system more than a line, and needs no room
    // on the disk, so that a full disk still lets the record go empty.
    if (cleared_.empty() && size_ > kEmptyAbove && ftruncate(fd_, 0) == 0) {
        size_ = 0;
        return;
    }
    std::string reason;
    if (!append("back " + std::to_string(id) + "\n", &reason)) {
        // Left recorded: at worst a later helper puts the flags back once
        // more on the object that has them.
        QV_LOG("Record of cleared flags: cannot strike an object whose flags are back: %s", reason.c_str());
        return;
    }
    rewriteIfLarge();
}

bool ClearedFlagsRecord::append(const std::string& line, std::string* reason)
{
    if (writeAllAt(fd_, line, size_)) {
        size_ += line.size();
        return true;
    }
    *reason = systemReason("Cannot write " + path_);
    // No part of a line stays: one cut short would run into the next.
    const int saved = errno;
    if (ftruncate(fd_, off_t(size_)) != 0)
        errno = saved;
    return false;
}

bool ClearedFlagsRecord::rewrite(std::string* reason)
{
    if (cleared_.empty()) {
        if (ftruncate(fd_, 0) != 0) {
            *reason = systemReason("Cannot empty " + path_);
            return false;
        }
        size_ = 0;
        return true;
    }
    // Written beside it and renamed over it: the record holds either the old
    // lines or the new ones, whenever the process dies.
    const std::string fresh = name_ + ".new";
    const int fd = openPrivateFile(folderFD_, fresh, reason);
    if (fd < 0)
        return false;
    std::string text;
    text.reserve(clearedBytes_);
    for (const auto& [id, line] : cleared_)
        text += line;
    if (ftruncate(fd, 0) != 0 || !writeAllAt(fd, text, 0)
        || renameat(folderFD_, fresh.c_str(), folderFD_, name_.c_str()) != 0) {
        *reason = systemReason("Cannot write " + path_ + " anew");
        close(fd);
        return false;
    }
    close(fd_);
    fd_ = fd;
    size_ = text.size();
    return true;
}

void ClearedFlagsRecord::rewriteIfLarge()
{
    std::string ignored; // the record grows on as it was
    if (size_ > kRewriteAbove && clearedBytes_ * 4 < size_)
        rewrite(&ignored);
}

std::vector<RecordedObject> ClearedFlagsRecord::recordedAt(const std::string& path)
{
    std::vector<RecordedObject> objects;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return objects;
    Contents contents;
    std::string reason;
    if (readContents(fd, &contents, &reason))
        for (auto& [id, object] : contents.cleared)
            objects.push_back(std::move(object));
    close(fd);
    return objects;
}

} // namespace qv::fs
