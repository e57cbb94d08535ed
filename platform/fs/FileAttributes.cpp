#include "platform/fs/FileAttributes.h"

#include "platform/fs/DirectoryReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <ctime>
#include <unistd.h>

namespace qv::fs {

namespace {

constexpr unsigned kStatMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_NLINK
    | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_BTIME | STATX_CTIME;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

void fill(const struct statx& sx, FileStat* out)
{
    out->objectType = objectTypeFromMode(sx.stx_mode);
    out->mode = sx.stx_mode;
    out->ownerID = sx.stx_uid;
    out->groupID = sx.stx_gid;
    out->linkCount = sx.stx_nlink;
    out->deviceID = makeDeviceID(sx.stx_dev_major, sx.stx_dev_minor);
    out->fileID = sx.stx_ino;
    out->logicalSize = sx.stx_size;
    out->allocatedSize = uint64_t(sx.stx_blocks) * 512;
    const auto nanoseconds = [](const struct statx_timestamp& t) {
        return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
    };
    out->birthTime = (sx.stx_mask & STATX_BTIME) ? nanoseconds(sx.stx_btime) : 0;
    out->changeTime = (sx.stx_mask & STATX_CTIME) ? nanoseconds(sx.stx_ctime) : 0;
}

// The directory holding `name` relative to `directoryFD`, for the device
// comparison on kernels that do not report mount roots.
bool parentDevice(int directoryFD, const char* name, uint32_t* device)
{
    std::string_view path(name);
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    const std::string parent(slash == std::string_view::npos ? std::string_view(".")
                             : path.substr(0, slash == 0 ? 1 : slash));
    struct statx sx;
    if (statx(directoryFD, parent.c_str(), kStatFlags, STATX_TYPE, &sx) != 0)
        return false;
    *device = makeDeviceID(sx.stx_dev_major, sx.stx_dev_minor);
    return true;
}

// The object's type, without following a final link; an empty name is the
// object open as `directoryFD` itself.
int typeOf(int directoryFD, const char* name, mode_t* type, struct statx* sx)
{
    if (statx(directoryFD, name, kStatFlags | (*name ? 0 : AT_EMPTY_PATH), STATX_TYPE, sx) != 0)
        return errno;
    *type = sx->stx_mode & S_IFMT;
    return 0;
}

// Whether the object can carry the locking flags: only regular files and
// folders do, and only those are ever opened for them (no device, no FIFO).
int carriesFlags(int directoryFD, const char* name, struct statx* sx, bool* carries)
{
    mode_t type = 0;
    if (int error = typeOf(directoryFD, name, &type, sx))
        return error;
    *carries = type == S_IFREG || type == S_IFDIR;
    return 0;
}

// Opens an object known to carry flags; an empty name is `directoryFD`
// itself, which the caller does not close (`*owned` false).
int openCarrier(int directoryFD, const char* name, int* fd, bool* owned)
{
    *owned = false;
    if (!*name) {
        *fd = directoryFD;
        return 0;
    }
    *fd = openat(directoryFD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    *owned = *fd >= 0;
    return *fd < 0 ? errno : 0;
}

// A descriptor for the flag ioctls: -1 for objects that carry no flags;
// `*owned` tells whether the caller closes it (not for an empty name, which
// uses `directoryFD` itself).
int openForFlags(int directoryFD, const char* name, int* fd, bool* owned)
{
    struct statx sx;
    bool carries = false;
    if (int error = carriesFlags(directoryFD, name, &sx, &carries))
        return error;
    *owned = false;
    if (!carries) {
        *fd = -1;
        return 0;
    }
    return openCarrier(directoryFD, name, fd, owned);
}

uint32_t toOurFlags(int flags)
{
    uint32_t ours = 0;
    if (flags & FS_IMMUTABLE_FL)
        ours |= kFileFlagImmutable;
    if (flags & FS_APPEND_FL)
        ours |= kFileFlagAppendOnly;
    return ours;
}

int toSystemFlags(uint32_t ours)
{
    int flags = 0;
    if (ours & kFileFlagImmutable)
        flags |= FS_IMMUTABLE_FL;
    if (ours & kFileFlagAppendOnly)
        flags |= FS_APPEND_FL;
    return flags;
}

} // namespace

uint32_t objectTypeFromMode(uint32_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return kObjectRegular;
    case S_IFDIR: return kObjectDirectory;
    case S_IFLNK: return kObjectSymlink;
    case S_IFBLK: return kObjectBlockDevice;
    case S_IFCHR: return kObjectCharDevice;
    case S_IFSOCK: return kObjectSocket;
    case S_IFIFO: return kObjectFifo;
    default: return kObjectNone;
    }
}

int statAt(int directoryFD, const char* name, FileStat* out)
{
    struct statx sx;
    if (statx(directoryFD, name, kStatFlags, kStatMask, &sx) != 0)
        return errno;
    fill(sx, out);
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        out->isMountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else {
        uint32_t device = 0;
        out->isMountRoot = parentDevice(directoryFD, name, &device) && device != out->deviceID;
    }
    return 0;
}

int64_t fileStampClockTick()
{
    const auto read = [](clockid_t clock) {
        struct timespec now {};
        ::clock_gettime(clock, &now);
        return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
    };
    // Files are stamped with the coarse clock, or (multigrain timestamps,
    // Linux 6.13 on) with a fine reading taken when a stamp was last looked
    // at, which runs ahead of the coarse clock. Neither is later than the
    // fine clock now: everything made before this call reads at most `now`.
    // Anything made after it reads at least the coarse clock, so wait until
    // that has passed `now`.
    const int64_t now = read(CLOCK_REALTIME);
    while (read(CLOCK_REALTIME_COARSE) <= now) {
        const struct timespec pause = {0, 100000};
        ::nanosleep(&pause, nullptr);
    }
    return now + 1;
}

int statOpen(int fd, FileStat* out)
{
    struct statx sx;
    if (statx(fd, "", kStatFlags | AT_EMPTY_PATH, kStatMask, &sx) != 0)
        return errno;
    fill(sx, out);
    return 0;
}

int statPath(const char* path, FileStat* out)
{
    return statAt(AT_FDCWD, path, out);
}

int getFileFlagsAt(int directoryFD, const char* name, uint32_t* flags)
{
    // statx tells the flags without opening the object, so they read alike
    // whether or not the caller may open it (a folder closed to the user).
    struct statx sx;
    bool carries = false;
    if (int error = carriesFlags(directoryFD, name, &sx, &carries))
        return error;
    if (!carries) {
        *flags = 0;
        return 0;
    }
    constexpr uint64_t kLocking = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if ((sx.stx_attributes_mask & kLocking) == kLocking) {
        *flags = 0;
        if (sx.stx_attributes & STATX_ATTR_IMMUTABLE)
            *flags |= kFileFlagImmutable;
        if (sx.stx_attributes & STATX_ATTR_APPEND)
            *flags |= kFileFlagAppendOnly;
        return 0;
    }
    // A file system that does not report them there: ask it through the
    // ioctl, on the object already known to carry them.
    int fd = -1;
    bool owned = false;
    if (int error = openCarrier(directoryFD, name, &fd, &owned))
        return error;
    int raw = 0;
    const int rc = ioctl(fd, FS_IOC_GETFLAGS, &raw);
    const int error = errno;
    if (owned)
        close(fd);
    if (rc != 0 && error != ENOTTY && error != EOPNOTSUPP && error != EINVAL)
        return error;
    *flags = rc == 0 ? toOurFlags(raw) : 0;
    return 0;
}

int getFileFlags(const char* path, uint32_t* flags)
{
    return getFileFlagsAt(AT_FDCWD, path, flags);
}

int setFileFlags(const char* path, uint32_t flags)
{
    return setFileFlagsAt(AT_FDCWD, path, flags);
}

int setFileFlagsAt(int directoryFD, const char* name, uint32_t flags)
{
    int fd = -1;
    bool owned = false;
    if (int error = openForFlags(directoryFD, name, &fd, &owned))
        return error;
    if (fd < 0)
        return EOPNOTSUPP;
    int raw = 0;
    int error = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &raw) != 0) {
        error = errno;
    } else {
        const int wanted = (raw & ~toSystemFlags(kLockingFileFlags)) | toSystemFlags(flags);
        if (wanted != raw && ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0)
            error = errno;
    }
    if (owned)
        close(fd);
    return error;
}

bool isLockedAt(int directoryFD, const char* name)
{
    uint32_t flags = 0;
    return getFileFlagsAt(directoryFD, name, &flags) == 0 && (flags & kLockingFileFlags) != 0;
}

uint64_t volumeObjectCount(const char* path)
{
    struct statvfs vfs;
    if (statvfs(path, &vfs) != 0 || vfs.f_files == 0 || vfs.f_ffree > vfs.f_files)
        return 0;
    return uint64_t(vfs.f_files - vfs.f_ffree);
}

uint64_t directoryEntryCount(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    alignas(8) char buffer[8192];
    uint64_t count = 0;
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            const char* name = buffer + offset + 19; // d_ino, d_off, d_reclen, d_type
            const uint16_t reclen = *reinterpret_cast<const uint16_t*>(buffer + offset + 16);
            if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
                ++count;
            offset += reclen;
        }
    }
    close(fd);
    return count;
}

} // namespace qv::fs
