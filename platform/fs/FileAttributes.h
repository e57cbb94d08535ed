#pragma once
// Attribute reads and file flags for one path, the single-path companions of
// DirectoryReader. Final symbolic links are never followed. Every call
// returns 0 or an errno value and writes its outputs only on success.

#include <cstdint>
#include <sys/types.h>

namespace qv::fs {

struct FileStat {
    uint32_t objectType = 0; // ObjectType
    uint32_t mode = 0;       // type and permission bits
    uint32_t ownerID = 0;
    uint32_t groupID = 0;
    uint32_t linkCount = 0;
    uint32_t deviceID = 0;   // makeDeviceID form
    uint64_t fileID = 0;
    uint64_t logicalSize = 0;   // st_size
    uint64_t allocatedSize = 0; // st_blocks x 512
    // Nanoseconds since the epoch; birthTime 0 where the file system keeps
    // no birth time (statx without STATX_BTIME).
    int64_t birthTime = 0;
    int64_t changeTime = 0;
    bool isMountRoot = false;   // the root of a mount (a mount point seen from above)
};

uint32_t objectTypeFromMode(uint32_t mode);

int statPath(const char* path, FileStat* out);
int statAt(int directoryFD, const char* name, FileStat* out);
// A time between the stamps of files made before the call and those made
// after it, waited for until the clock the kernel stamps files with has
// passed it (a few milliseconds at most): every file made before the call
// reads an earlier time, every file made after it no earlier one.
// Nanoseconds since the epoch, as FileStat's times.
int64_t fileStampClockTick();

// The object an open descriptor stands for (isMountRoot is not filled).
int statOpen(int fd, FileStat* out);

// Immutable and append-only (FileFlag bits). Read with statx, which needs no
// right to open the object (only to reach it), or through FS_IOC_GETFLAGS on
// file systems whose statx does not report them; set through
// FS_IOC_SETFLAGS. Only regular files and directories carry them: other
// objects answer 0 flags, and setting flags on them fails with EOPNOTSUPP
// (opening a device or a pipe could have side effects). File systems without
// the ioctl answer 0 flags; setting fails with their error (ENOTTY...).
int getFileFlags(const char* path, uint32_t* flags);
// Relative to a directory descriptor ("." names the directory itself), for
// callers that resolve paths without following links; an empty name is the
// object open as `directoryFD` itself (opened for reading, not O_PATH), for
// callers that must reach that very object again whatever its name is now.
int getFileFlagsAt(int directoryFD, const char* name, uint32_t* flags);
// Replaces the FileFlag bits, keeping the file system's other flags.
int setFileFlags(const char* path, uint32_t flags);
int setFileFlagsAt(int directoryFD, const char* name, uint32_t flags);
// The object at `name` in `directoryFD` (AT_FDCWD and a path will do; "."
// the folder itself) carries a locking flag (kLockingFileFlags); false where
// its flags cannot be read.
bool isLockedAt(int directoryFD, const char* name);

// Objects in use on the volume of `path` (inodes: f_files - f_ffree); 0 when
// the file system does not count them or the path cannot be read.
uint64_t volumeObjectCount(const char* path);

// Entries of a directory without "." and ".."; 0 when it cannot be listed.
uint64_t directoryEntryCount(const char* path);

} // namespace qv::fs
