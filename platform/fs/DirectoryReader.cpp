/*
 * Lists an open directory into a caller's buffer, batch by batch. An opening call sets the
 * descriptor and clears what the last directory left behind; readBatch then turns raw kernel
 * records into chunks of pending entries, has their attributes read, and packs the results one
 * after another. The raw buffer and its offset live on between calls, so a batch cut short by a
 * full buffer goes on at the same entry. The failure counters cover one directory and are gone
 * once the reader closes or opens another. The only state shared between readers is the tests'
 * fault.
 */
#include "platform/fs/DirectoryReader.h"

#include "platform/fs/FileAttributes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::fs {

namespace {

constexpr size_t kChunk = 64; // entries whose attributes are read together

// The tests' fault: a read outside them pays one load per chunk.
std::function<int(const char* name)>& entryStatFault()
{
    // Allocated once and not destroyed, so a reader still running while the process exits finds it
    // intact.
    static auto* const fault = new std::function<int(const char* name)>;
    return *fault;
}
std::atomic<bool> hasEntryStatFault{false};

// The layout getdents64 writes. The name starts at byte 19 and runs past the declared array, so
// step by `reclen`, not by sizeof, which padding rounds up to 24.
struct RawDirent {
    uint64_t ino;
    int64_t off;
    uint16_t reclen;
    uint8_t type;
    char name[1];
};

size_t recordSize(size_t nameLength)
{
    // Rounded up to a multiple of 8 so that the next record is aligned too: a 5-byte name needs 72
    // + 5 + 1 = 78 bytes and takes 80.
    return (sizeof(BulkEntry) + nameLength + 1 + 7) & ~size_t(7);
}

uint32_t objectTypeFromDirentType(uint8_t type)
{
    switch (type) {
    case DT_REG: return kObjectRegular;
    case DT_DIR: return kObjectDirectory;
    case DT_LNK: return kObjectSymlink;
    case DT_BLK: return kObjectBlockDevice;
    case DT_CHR: return kObjectCharDevice;
    case DT_SOCK: return kObjectSocket;
    case DT_FIFO: return kObjectFifo;
    // DT_UNKNOWN lands here: some file systems list names without a type.
    default: return kObjectNone;
    }
}

} // namespace

// `name` points into the reader's raw buffer, so an entry is good only until the next getdents64
// call overwrites it.
struct DirectoryReader::Pending {
    const char* name;
    uint16_t nameLength;
    uint8_t direntType;
    int error; // 0, or the errno of the attribute read
    uint32_t flags;
    struct statx attributes;
};

int DirectoryReader::open(const char* path)
{
#if defined(QV_HELPER_BUILD)
    // As root, a folder opened by its full path must not be reached through a
    // symbolic link in any component: one swapped in during a scan would
    // otherwise show the client what lies behind it. O_NOFOLLOW alone only
    // guards the last component.
    close();
    // Zeroed because openat2 refuses a call with unknown bits set.
    struct open_how how {};
    how.flags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
    if (fd < 0)
        return errno;
    fd_ = fd;
    return 0;
#else
    return openAt(AT_FDCWD, path);
#endif
}

int DirectoryReader::openAt(int directoryFD, const char* name)
{
    // Comes before the open, so `directoryFD` must not be this reader's own descriptor: it would
    // already be closed.
    close();
    const int fd = ::openat(directoryFD, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    fd_ = fd;
    return 0;
}

void DirectoryReader::adopt(int directoryFD)
{
    close();
    // The reader owns the descriptor from here and closes it. Listing starts at the descriptor's
    // current position, which need not be the beginning.
    fd_ = directoryFD;
}

void DirectoryReader::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    direntBytes_ = direntOffset_ = 0;
    endOfDirectory_ = false;
    haveDirectoryDevice_ = false;
    statFailures_ = 0;
    firstStatError_ = 0;
}

uint32_t DirectoryReader::directoryDevice()
{
    if (!haveDirectoryDevice_) {
        struct statx sx;
        if (statx(fd_, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) == 0)
            directoryDevice_ = makeDeviceID(sx.stx_dev_major, sx.stx_dev_minor);
        // One statx per open directory at most; close() clears the mark so that the next directory
        // is asked anew.
        haveDirectoryDevice_ = true;
    }
    return directoryDevice_;
}

void DirectoryReader::setEntryStatFaultForTesting(std::function<int(const char* name)> fault)
{
    // Lowered before the function is replaced and raised after it, so a reader that sees the flag
    // raised also sees the complete function.
    hasEntryStatFault.store(false, std::memory_order_release);
    entryStatFault() = std::move(fault);
    hasEntryStatFault.store(bool(entryStatFault()), std::memory_order_release);
}

bool DirectoryReader::maySearch() const
{
    // AT_EACCESS checks the effective user, the one the attribute reads run as, rather than the
    // real one.
    return fd_ >= 0 && faccessat(fd_, ".", X_OK, AT_EACCESS) == 0;
}

void DirectoryReader::statEntries(Pending* entries, size_t count, uint32_t attributes)
{
    const bool faulty = hasEntryStatFault.load(std::memory_order_acquire);
    // STATX_TYPE fills only the type bits of stx_mode; the permission bits are asked for with
    // kAttrMode below.
    unsigned mask = STATX_TYPE | STATX_INO | STATX_NLINK;
    if (attributes & (kAttrLogicalSize | kAttrAllocatedSize))
        mask |= STATX_SIZE | STATX_BLOCKS;
    if (attributes & kAttrMode)
        mask |= STATX_MODE | STATX_UID | STATX_GID;
    for (size_t i = 0; i < count; ++i) {
        Pending& e = entries[i];
        e.flags = 0;
        e.error = statx(fd_, e.name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                        mask, &e.attributes) == 0
            ? 0
            : errno;
        if (faulty && e.error == 0)
            e.error = entryStatFault()(e.name);
        if (e.error == 0 && (attributes & kAttrFlags)) {
            // Other kinds keep flags 0 and are not opened: opening a FIFO or a device can block or
            // have side effects.
            const mode_t type = e.attributes.stx_mode & S_IFMT;
            if (type == S_IFREG || type == S_IFDIR)
                getFileFlagsAt(fd_, e.name, &e.flags);
        }
    }
}

int DirectoryReader::readBatch(uint32_t attributes, void* buffer, size_t bufferSize)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    char* out = static_cast<char*>(buffer);
    size_t used = 0;
    int count = 0;
    Pending chunk[kChunk];

    for (;;) {
        // Take listed entries while their records fit what is left.
        size_t pending = 0;
        // Space is reserved at full size before the attributes are read, while `used` grows only
        // by records written. What vanished entries had reserved is free again in the next round.
        size_t reserved = used;
        while (pending < kChunk) {
            if (direntOffset_ >= direntBytes_) {
                if (pending > 0 || endOfDirectory_)
                    break; // the chunk's names live in the raw buffer
                const long n = syscall(SYS_getdents64, fd_, dirents_, sizeof dirents_);
                if (n < 0) {
                    if (count > 0)
                        return count; // the error comes again with the next call
                    return -1;
                }
                direntOffset_ = 0;
                direntBytes_ = int(n);
                if (n == 0) {
                    // Remembered so that later calls return 0 without asking the kernel again.
                    endOfDirectory_ = true;
                    break;
                }
            }
            auto* d = reinterpret_cast<RawDirent*>(dirents_ + direntOffset_);
            const char* name = d->name;
            // Only the two exact names are skipped; ".config" and "..." are entries like others.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                direntOffset_ += d->reclen;
                continue;
            }
            const size_t length = strnlen(name, 255);
            const size_t size = recordSize(length);
            if (reserved + size > bufferSize) {
                // A buffer of kMaxBulkEntrySize, 328 bytes, cannot end here, as a 255-byte name
                // takes exactly that.
                if (count == 0 && pending == 0) {
                    errno = EINVAL; // not even one record fits
                    return -1;
                }
                // The offset has not moved past this entry, so it is the first one looked at next
                // time.
                break;
            }
            reserved += size;
            Pending& e = chunk[pending++];
            e.name = name;
            e.nameLength = uint16_t(length);
            e.direntType = d->type;
            direntOffset_ += d->reclen;
        }
        // Reached at the end of the directory or when the next record does not fit. A chunk whose
        // entries all vanished loops on instead, so a count of 0 does mean the end.
        if (pending == 0)
            break;

        statEntries(chunk, pending, attributes);

        for (size_t i = 0; i < pending; ++i) {
            const Pending& e = chunk[i];
            if (e.error == ENOENT)
                continue; // gone since it was listed
            auto* r = reinterpret_cast<BulkEntry*>(out + used);
            // Fields not named in `returned` therefore read as 0.
            std::memset(r, 0, sizeof *r);
            r->length = uint32_t(recordSize(e.nameLength));
            r->nameLength = e.nameLength;
            std::memcpy(reinterpret_cast<char*>(r + 1), e.name, e.nameLength + 1);
            r->returned = kAttrName | kAttrObjectType;
            if (e.error != 0) {
                if (statFailures_++ == 0)
                    firstStatError_ = e.error;
                r->objectType = objectTypeFromDirentType(e.direntType);
            } else {
                const struct statx& sx = e.attributes;
                r->objectType = objectTypeFromMode(sx.stx_mode);
                r->deviceID = makeDeviceID(sx.stx_dev_major, sx.stx_dev_minor);
                r->fileID = sx.stx_ino;
                r->linkCount = sx.stx_nlink;
                r->returned |= kAttrDeviceID | kAttrFileID | kAttrLinkCount | kAttrMountStatus;
                // The mask tells whether the kernel reports mount roots here at all. If not, a
                // device differing from the folder's marks one: 8:2 inside a folder on 8:1 gives
                // 1.
                if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                    r->mountStatus = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? 1 : 0;
                else
                    r->mountStatus = r->deviceID != directoryDevice() ? 1 : 0;
                if (attributes & kAttrAllocatedSize) {
                    // stx_blocks counts 512-byte units whatever the file system's block size: 8
                    // blocks are 4096 bytes.
                    r->size = uint64_t(sx.stx_blocks) * 512;
                    r->returned |= kAttrAllocatedSize;
                } else if (attributes & kAttrLogicalSize) {
                    r->size = sx.stx_size;
                    r->returned |= kAttrLogicalSize;
                }
                if (attributes & kAttrMode) {
                    r->mode = sx.stx_mode;
                    r->ownerID = sx.stx_uid;
                    r->groupID = sx.stx_gid;
                    r->returned |= kAttrMode;
                }
                if (attributes & kAttrFlags) {
                    r->flags = e.flags;
                    r->returned |= kAttrFlags;
                }
                if (attributes & kAttrCloneID)
                    r->returned |= kAttrCloneID; // no clones on these file systems: 0
            }
            used += r->length;
            ++count;
        }
    }
    return count;
}

} // namespace qv::fs
