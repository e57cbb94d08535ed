#pragma once
// Another process acting on an entry in the moments of a removal, for tests
// of removeAtWithUnlock and of the deletions built on it. This program's
// unlinkat and its ioctl go through the hooks below: include this header in
// exactly one source file of a test program, whose definitions then take the
// place of the system's for the whole program.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::test {

// When set, takes the place of the program's unlinkat calls.
inline std::function<int(int directoryFD, const char* name, int flags)> g_unlinkat;
// When set, runs right after the program cleared an object's immutable and
// append-only flags (open as `fd`): root's lock is off from here.
inline std::function<void(int fd)> g_afterUnlock;
// When set, runs right before the program sets an immutable or append-only
// flag on the object open as `fd` (a put-back): it may hold it there, or
// fail it with the errno it returns (0: the flags are set).
inline std::function<int(int fd)> g_beforeLock;

// The locking flags as the flags' ioctl carries them (kLockingFileFlags).
constexpr int kSystemLockingFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

inline int systemUnlinkat(int directoryFD, const char* name, int flags)
{
    return int(syscall(SYS_unlinkat, directoryFD, name, flags));
}

// What a process of the user's may do to a name once root has cleared the
// lock that pinned it: give the name to a new object of its own (the entry
// taking that object's name in exchange), or give the entry a second name.
enum class NameRace { ExchangeFile, ExchangeFolder, ExchangeFifo, ExchangeSymlink, AddLink };

inline const char* nameRaceName(NameRace race)
{
    switch (race) {
    case NameRace::ExchangeFile: return "exchanged with a file";
    case NameRace::ExchangeFolder: return "exchanged with an empty folder";
    case NameRace::ExchangeFifo: return "exchanged with a FIFO";
    case NameRace::ExchangeSymlink: return "exchanged with a symbolic link";
    case NameRace::AddLink: return "given another hard link";
    }
    return "?";
}

// Runs `race` on `name` in `directoryFD`; the entry ends at `otherName` (as
// well as at `name` for AddLink). 0 or the errno.
inline int raceName(int directoryFD, const char* name, NameRace race, const char* otherName)
{
    int made = 0;
    switch (race) {
    case NameRace::ExchangeFile: {
        const int fd = openat(directoryFD, otherName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        made = fd >= 0 ? (close(fd), 0) : -1;
        break;
    }
    case NameRace::ExchangeFolder: made = mkdirat(directoryFD, otherName, 0755); break;
    case NameRace::ExchangeFifo: made = mkfifoat(directoryFD, otherName, 0644); break;
    case NameRace::ExchangeSymlink: made = symlinkat(name, directoryFD, otherName); break;
    case NameRace::AddLink: return linkat(directoryFD, name, directoryFD, otherName, 0) == 0 ? 0 : errno;
    }
    if (made != 0)
        return errno;
    return renameat2(directoryFD, name, directoryFD, otherName, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

} // namespace qv::test

extern "C" int unlinkat(int directoryFD, const char* name, int flags) noexcept
{
    if (qv::test::g_unlinkat)
        return qv::test::g_unlinkat(directoryFD, name, flags);
    return qv::test::systemUnlinkat(directoryFD, name, flags);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == FS_IOC_SETFLAGS && argument && qv::test::g_beforeLock
        && (*static_cast<const int*>(argument) & qv::test::kSystemLockingFlags)) {
        if (const int error = qv::test::g_beforeLock(fd)) {
            errno = error;
            return -1;
        }
    }
    const int result = int(syscall(SYS_ioctl, fd, request, argument));
    if (result == 0 && request == FS_IOC_SETFLAGS && argument && qv::test::g_afterUnlock
        && !(*static_cast<const int*>(argument) & qv::test::kSystemLockingFlags)) {
        const int saved = errno;
        qv::test::g_afterUnlock(fd);
        errno = saved;
    }
    return result;
}
