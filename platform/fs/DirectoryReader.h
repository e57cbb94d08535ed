#pragma once
// Bulk directory enumeration: one call fills a caller's buffer with a batch of
// decoded entries of one open directory, names and attributes together, so a
// scanner walks a folder with one open and a handful of calls per batch and
// never builds a path per entry.
//
// Linux has no single call that does this: a batch is getdents64 on the
// directory descriptor, then one statx per entry relative to that descriptor
// (never following a final symbolic link, never forcing a remote sync, never
// triggering an automount). The per-entry attribute read sits behind
// `statEntries` so that a batched variant (io_uring statx) can be measured
// against the plain loop without touching the record format or the callers.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qv::fs {

// Kinds of file system objects, numbered as the engine's entry records expect.
enum ObjectType : uint32_t {
    kObjectNone = 0,
    kObjectRegular = 1,
    kObjectDirectory = 2,
    kObjectBlockDevice = 3,
    kObjectCharDevice = 4,
    kObjectSymlink = 5,
    kObjectSocket = 6,
    kObjectFifo = 7,
};

// Attributes a batch may carry; a record says in `returned` which it holds.
enum EntryAttribute : uint32_t {
    kAttrName = 1u << 0,
    kAttrObjectType = 1u << 1,
    kAttrDeviceID = 1u << 2,
    kAttrFileID = 1u << 3,
    kAttrLinkCount = 1u << 4,
    kAttrMountStatus = 1u << 5,
    kAttrLogicalSize = 1u << 6,   // size = st_size
    kAttrAllocatedSize = 1u << 7, // size = st_blocks x 512 (wins over logical)
    kAttrFlags = 1u << 8,         // immutable / append-only: one extra open per entry
    kAttrMode = 1u << 9,          // mode, owner and group
    kAttrCloneID = 1u << 10,      // clone identifier and reference count (none on Linux yet)
};

// File flags of our own, independent of the file system's ioctl bits.
enum FileFlag : uint32_t {
    kFileFlagImmutable = 0x2,
    kFileFlagAppendOnly = 0x4,
};
// The flags that lock an object (either keeps it and its name as they are,
// even from root): what root clears for a removal and puts back.
constexpr uint32_t kLockingFileFlags = kFileFlagImmutable | kFileFlagAppendOnly;

// One record of a batch, in host byte order, 8-byte aligned. The name follows
// the fixed part, NUL-terminated; `length` covers both and the padding, so the
// next record starts `length` bytes further.
struct BulkEntry {
    uint32_t length;
    uint32_t returned;
    uint32_t objectType;
    uint32_t deviceID;
    uint64_t fileID;
    uint64_t size;
    uint64_t cloneID;
    uint32_t linkCount;
    uint32_t cloneRefCount;
    uint32_t mode;
    uint32_t flags;
    uint32_t ownerID;
    uint32_t groupID;
    uint16_t nameLength;
    uint8_t mountStatus; // 1 when the entry is the root of another mount
    uint8_t reserved[5];

    const char* name() const { return reinterpret_cast<const char*>(this + 1); }
    const BulkEntry* next() const
    {
        return reinterpret_cast<const BulkEntry*>(reinterpret_cast<const char*>(this) + length);
    }
};
static_assert(sizeof(BulkEntry) == 72 && alignof(BulkEntry) == 8);

// The largest record: the fixed part, a 255-byte name, its NUL, padding.
constexpr size_t kMaxBulkEntrySize = (sizeof(BulkEntry) + 256 + 7) & ~size_t(7);

// The device number as one 32-bit value (12 bits major, 20 bits minor, as the
// kernel keeps it), the form items and link tables store.
constexpr uint32_t makeDeviceID(uint32_t major, uint32_t minor)
{
    return (major << 20) | (minor & 0xFFFFF);
}

// Reads one open directory in batches. Not copyable; closes its descriptor.
// Keeps the raw getdents64 records between calls inline (no allocation), so
// an entry that did not fit the caller's buffer comes first in the next batch.
class DirectoryReader {
public:
    DirectoryReader() = default;
    ~DirectoryReader() { close(); }
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // Opens `path` read-only without following a final symbolic link.
    // 0 or the errno (ENOTDIR for a link or a file, EACCES, ENOENT...).
    int open(const char* path);
    // The same relative to a directory descriptor.
    int openAt(int directoryFD, const char* name);
    // Takes over a descriptor opened elsewhere (O_RDONLY | O_DIRECTORY).
    void adopt(int directoryFD);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Fills `buffer` with as many records as fit and returns their count; 0
    // at the end of the directory; -1 with errno set when the directory
    // cannot be read (the records of earlier batches stay valid).
    // `attributes` is a set of EntryAttribute bits; the name and the object
    // type always come. "." and ".." are left out. An entry that vanishes
    // between the listing and its attribute read is left out too; one whose
    // attributes cannot be read for another reason comes with its name and
    // type only (see statFailures()).
    int readBatch(uint32_t attributes, void* buffer, size_t bufferSize);

    // Entries listed whose attributes could not be read (not counting those
    // that vanished).
    uint64_t statFailures() const { return statFailures_; }
    // The errno of the first of them (EACCES: the folder may be listed but
    // not searched), or 0.
    int firstStatError() const { return firstStatError_; }
    // Whether this process may search the open folder (its entries'
    // attributes may be read): when it may, an entry whose attributes could
    // not be read is that entry's fault (another user's FUSE mount), not the
    // folder's.
    bool maySearch() const;

    // Tests only: every attribute read of an entry asks `fault` first with
    // the entry's name; a non-zero errno it answers is the read's failure.
    // Empty: none. Set while no reader reads.
    static void setEntryStatFaultForTesting(std::function<int(const char* name)> fault);

private:
    struct Pending; // one listed entry waiting for its attributes
    // Reads the attributes of `count` listed entries relative to the open
    // directory; the seam for a batched variant.
    void statEntries(Pending* entries, size_t count, uint32_t attributes);
    uint32_t directoryDevice();

    int fd_ = -1;
    int direntBytes_ = 0;  // bytes of raw records held
    int direntOffset_ = 0; // next raw record to decode
    bool endOfDirectory_ = false;
    bool haveDirectoryDevice_ = false;
    uint32_t directoryDevice_ = 0;
    uint64_t statFailures_ = 0;
    int firstStatError_ = 0;
    alignas(8) char dirents_[8192];
};

} // namespace qv::fs
