#include "platform/fs/ClearedFlagsReplay.h"

#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"
#include "platform/fs/ClearedFlagsRecord.h"
#include "platform/fs/ClearedLock.h"
#include "platform/fs/FileAttributes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::fs {
namespace {

// A mount point as /proc/self/mountinfo writes it: blanks, tabs, newlines
// and backslashes as three octal digits after a backslash.
std::string unescapedMountPoint(const std::string& text)
{
    std::string path;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                path += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        path += text[i];
    }
    return path;
}

// The mount points of the device major:minor, as this process sees them.
std::vector<std::string> mountPointsOf(uint32_t major, uint32_t minor)
{
    std::vector<std::string> points;
    FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (!table)
        return points;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, table) > 0) {
        // ID, parent ID, major:minor, root, mount point, ...
        unsigned lineMajor = 0, lineMinor = 0;
        char point[4096];
        if (std::sscanf(line, "%*u %*u %u:%u %*s %4095s", &lineMajor, &lineMinor, point) == 3
            && lineMajor == major && lineMinor == minor)
            points.push_back(unescapedMountPoint(point));
    }
    std::free(line);
    std::fclose(table);
    return points;
}

bool isDevice(const struct stat& status, const RecordedObject& object)
{
    return major(status.st_dev) == object.deviceMajor && minor(status.st_dev) == object.deviceMinor;
}

enum class Outcome { PutBack, Gone, Unreachable, ClearedHere };

// Threads that put back at most: one object for each, until that many are
// held in the kernel; the rest then wait for one of them.
constexpr size_t kMostThreads = 32;

// Opens the recorded object by its handle (`flags` of open(2)), through a
// descriptor on its file system: -1 with errno otherwise.
int openByHandle(int mountFD, const RecordedObject& object, int flags)
{
    std::vector<char> bytes(sizeof(struct file_handle) + object.handle.size());
    auto* handle = reinterpret_cast<struct file_handle*>(bytes.data());
    handle->handle_bytes = unsigned(object.handle.size());
    handle->handle_type = object.handleType;
    std::memcpy(handle->f_handle, object.handle.data(), object.handle.size());
    return open_by_handle_at(mountFD, handle, flags | O_CLOEXEC);
}

// Whether the open `fd` is the recorded object, with a name left to it.
bool isTheObject(int fd, const RecordedObject& object, struct stat* status)
{
    return fstat(fd, status) == 0 && isDevice(*status, object) && status->st_ino == object.inode
        && status->st_nlink > 0;
}

Outcome putBack(const RecordedObject& object, std::string* where, std::string* reason)
{
    int mountFD = -1;
    for (const std::string& point : mountPointsOf(object.deviceMajor, object.deviceMinor)) {
        // Opened for reading: open_by_handle_at takes no O_PATH descriptor
        // for its mount. A mount hidden under another one leads to that
        // other one, on another device.
        const int fd = open(point.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (fd >= 0 && fstat(fd, &status) == 0 && isDevice(status, object)) {
            mountFD = fd;
            break;
        }
        if (fd >= 0)
            close(fd);
    }
    if (mountFD < 0) {
        *reason = "its device is not mounted";
        return Outcome::Unreachable;
    }
    // The kind first, on a descriptor that opens nothing: only regular files
    // and folders carry flags, and opening another kind for reading could
    // act on a device or wait on a FIFO.
    const int pathFD = openByHandle(mountFD, object, O_PATH);
    struct stat status;
    if (pathFD < 0) {
        const int error = errno;
        close(mountFD);
        if (error == ESTALE || error == ENOENT)
            return Outcome::Gone;
        *reason = std::strerror(error);
        return Outcome::Unreachable;
    }
    const bool same = isTheObject(pathFD, object, &status) && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
    *where = pathOfDescriptor(pathFD);
    close(pathFD);
    if (!same) {
        close(mountFD);
        return Outcome::Gone;
    }
    const int fd = openByHandle(mountFD, object,
                                O_RDONLY | O_NONBLOCK | O_NOCTTY | (S_ISDIR(status.st_mode) ? O_DIRECTORY : 0));
    const int error = errno;
    close(mountFD);
    if (fd < 0) {
        if (error == ESTALE || error == ENOENT)
            return Outcome::Gone;
        *reason = std::strerror(error);
        return Outcome::Unreachable;
    }
    Outcome outcome = Outcome::Gone;
    if (isTheObject(fd, object, &status)) {
        // Not on one this helper has cleared itself: its own record line
        // and put-back own it, and locking it now would lock it under the
        // removal it was cleared for.
        int failed = 0;
        const bool ours = !ClearedLock::putBackForAnEarlierProcess(status.st_dev, status.st_ino, [&] {
            uint32_t flags = 0;
            failed = getFileFlagsAt(fd, "", &flags);
            if (failed == 0)
                failed = setFileFlagsAt(fd, "", flags | object.flags);
        });
        outcome = ours ? Outcome::ClearedHere : failed == 0 ? Outcome::PutBack : Outcome::Unreachable;
        if (failed)
            *reason = std::strerror(failed);
    }
    close(fd);
    return outcome;
}

void replayOne(ClearedFlagsRecord& record, uint64_t id, const RecordedObject& object)
{
    std::string where, reason;
    switch (putBack(object, &where, &reason)) {
    case Outcome::PutBack:
        record.strike(id);
        QV_LOG("Helper put back the flags of %s that an earlier helper had cleared", where.c_str());
        break;
    case Outcome::Gone:
        record.strike(id);
        QV_LOG("Helper dropped the flags an earlier helper had cleared on an object now gone (device %u:%u, "
               "inode %llu)",
               object.deviceMajor, object.deviceMinor, (unsigned long long)object.inode);
        break;
    case Outcome::ClearedHere:
        record.strike(id);
        QV_LOG("Helper left the flags of %s that an earlier helper had cleared to its own removal, which has "
               "them off and puts them back",
               where.c_str());
        break;
    case Outcome::Unreachable:
        QV_LOG("Helper cannot put back yet the flags an earlier helper had cleared on device %u:%u, inode %llu "
               "(%s): kept in %s",
               object.deviceMajor, object.deviceMinor, (unsigned long long)object.inode, reason.c_str(),
               record.path().c_str());
        break;
    }
}

} // namespace

void replayLeftOver(ClearedFlagsRecord& record)
{
    const auto& leftOver = record.leftOver();
    // Each object on a thread of its own: a put-back held in the kernel
    // (an inode lock a user holds) holds no other.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t at = next++; at < leftOver.size(); at = next++)
            replayOne(record, leftOver[at].first, leftOver[at].second);
    };
    std::vector<std::thread> threads;
    try {
        while (threads.size() < std::min(leftOver.size(), kMostThreads))
            threads.emplace_back([&work] {
                SetUpThreadSignalStack();
                work();
            });
    } catch (const std::system_error& error) {
        QV_LOG("Cannot start a thread, the flags an earlier helper cleared are put back one after another: %s",
               error.what());
    }
    if (threads.empty())
        work();
    for (std::thread& thread : threads)
        thread.join();
}

void startReplayingLeftOver(std::shared_ptr<ClearedFlagsRecord> record)
{
    if (!record || record->leftOver().empty())
        return;
    try {
        std::thread([record] {
            SetUpThreadSignalStack();
            replayLeftOver(*record);
        }).detach();
        return;
    } catch (const std::system_error& error) {
        QV_LOG("Cannot start a thread, the flags an earlier helper cleared are put back first: %s", error.what());
    }
    replayLeftOver(*record);
}

void startClearedFlagsRecord(const std::string& path)
{
    std::string reason;
    std::shared_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(path, &reason);
    if (!record)
        QV_LOG("Helper clears no lock: it cannot keep its record of cleared flags: %s", reason.c_str());
    ClearedLock::setRecord(record);
    startReplayingLeftOver(std::move(record));
}

} // namespace qv::fs
