#pragma once
// Plain file-system functions shared by the scanning and deletion engine and
// the sources: decoding of the bulk enumeration's entry records, link and size
// queries for one path, the console user and permission tests, unlocking and
// deleting one path, path helpers and path buffers, and firm-link nodes.
//
// Every query reports failure by its neutral value (0, false, the given path)
// and never raises. Attribute reads never follow a final symbolic link.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// One decoded entry of a bulk enumeration batch (platform/fs BulkEntry).
// Every field is 0 or null when its attribute was not returned.
struct DirectoryEntryAttributes {
    const char* name = nullptr; // NUL-terminated, inside the caller's buffer
    uint32_t nameLength = 0;
    uint32_t objectType = 0;    // 1 regular file, 2 directory, 5 symbolic link, others
    uint64_t fileID = 0;
    uint64_t cloneID = 0;
    uint32_t deviceID = 0;
    uint32_t cloneRefCount = 0;
    uint32_t linkCount = 0;
    uint32_t mountStatus = 0;   // 1 for the root of another mount
    uint64_t size = 0;          // logical or allocated bytes, whichever was asked
    uint32_t flags = 0;         // FileFlag bits (immutable, append-only)
    // The entry's attributes were read; when not, only its name and the
    // listing's guess of its kind are known (DirectoryReader::statFailures).
    bool examined = false;
};

// Decodes the entry at `entry` into `out`; returns the next entry.
const void* DecodeDirectoryEntry(const void* entry, DirectoryEntryAttributes* out);

// --- Counts and sizes for one path -------------------------------------------

// Link count of the object at `path`, 0 on failure. A mount point counts as
// one link. The key {file ID, device ID} is written when asked for.
uint32_t HardLinkCountAtPath(const char* path, uint64_t* outFileID = nullptr,
                             uint32_t* outDeviceID = nullptr);
// Clones do not exist on the file systems we read: a zero key and 1, without
// a call, as on systems without clone attributes.
uint32_t CloneCountAtPath(const char* path, uint64_t* outCloneID = nullptr,
                          uint32_t* outDeviceID = nullptr);
// Allocated bytes when `physical`, else logical; a directory gives 0.
uint64_t FileSizeAtPath(const char* path, bool physical);
uint64_t DirectoryEntryCount(const char* path);
// Objects in use on the volume (statvfs inodes in use); 0 when not counted.
uint64_t VolumeObjectCount(const char* path);
// The objects a scan of the volume will meet, for counted progress: Linux
// keeps one inode per file and folder, so this is the inodes in use of the
// file system holding `path`; 0 ("unavailable") where it counts no inodes.
uint64_t VolumeResourceCount(const std::string& path);

// --- Queries that ask the privileged helper when the local call cannot answer

// What the helper answers on a user's behalf. Installed by the helper link
// once it exists; until then (and whenever it is not running) the functions
// below answer with the local result.
class PrivilegedFileQueries {
public:
    virtual ~PrivilegedFileQueries() = default;
    virtual bool isRunning() = 0;
    // Each blocks until the helper answers; a broken link must end the wait
    // with the neutral value.
    virtual uint32_t hardLinkCountAtPath(const std::string& path, uint64_t* outFileID,
                                         uint32_t* outDeviceID) = 0;
    virtual uint32_t cloneCountAtPath(const std::string& path, uint64_t* outCloneID,
                                      uint32_t* outDeviceID) = 0;
    virtual bool isPackageAtPath(const std::string& path) = 0;
};
void SetPrivilegedFileQueries(std::shared_ptr<PrivilegedFileQueries> queries);

uint32_t HardLinkCountAtPathWithHelper(const char* path, uint64_t* outFileID = nullptr,
                                       uint32_t* outDeviceID = nullptr);
uint32_t CloneCountAtPathWithHelper(const char* path, uint64_t* outCloneID = nullptr,
                                    uint32_t* outDeviceID = nullptr);
// There are no bundles on Linux: false, also for paths only the helper could
// read (the helper would give the same answer).
bool IsPackageAtPath(const std::string& path);

// --- Console user, permissions and existence --------------------------------

// The user at the machine: the active user of seat0 when a seat manager runs,
// else the process's real user. Loaded once per process, from any thread.
struct ConsoleUser {
    bool present = false;
    uid_t userID = 0;
    gid_t groupID = 0;
    std::vector<gid_t> groups; // at most 256
};
const ConsoleUser& ConsoleUserLoad();
// The user named in a seat file ("ACTIVE_UID=n"), for ConsoleUserLoad and tests.
ConsoleUser ConsoleUserFromSeatFile(const char* seatFile);
ConsoleUser ConsoleUserForUserID(uid_t userID);

bool IsConsoleUserCurrentUser();
// Whether the console user could not list `path` by its mode bits: owner,
// group (the user's group list) or others read permission.
bool IsPathRestrictedForConsoleUser(const char* path);
bool IsPathRestrictedForUser(const char* path, const ConsoleUser& user);
// Restricted, unless it is a symbolic link that points somewhere else.
bool IsPartiallyRestrictedItemAtPath(const std::string& path);
// The attributes of `path` cannot be read for lack of permission.
bool IsFullyRestrictedItemAtPath(const std::string& path);
// 2 fully restricted, 0 not found, 1 exists (a dangling link exists).
int ItemExistsAtPath(const std::string& path);
// Reading, writing or searching `path` is refused with EACCES.
bool IsAccessDeniedAtPath(const char* path);
// The same for the entry `name` inside the open folder `folderFD`: no path
// to walk, however deep the folder lies.
bool IsAccessDeniedAt(int folderFD, const char* name);
// The real user belongs to the group sudo, admin or wheel.
bool IsCurrentUserAdmin();

// --- Locks --------------------------------------------------------------------

// The path carries the immutable flag. Clearing a lock is fs::ClearedLock's
// alone (platform/fs/ClearedLock.h).
bool PathIsImmutable(const char* path);

// --- Paths and names ----------------------------------------------------------

// The root of the mount that holds `path` (walking up to the first mount
// root); "/" when nothing better is known.
std::string VolumeRootPathForPath(const std::string& path);
std::string DisplayPathRelativeToVolume(const std::string& path);
std::string FileDisplayNameAtPath(const std::string& path);
// Follows symbolic links to the last path that is not one; a cycle or a chain
// longer than 40 links gives `path` itself.
std::string PathByResolvingLinksAndAliases(const std::string& path);
// The absolute `path` with the symbolic links before its last component
// resolved (realpath of its folder), the last component kept as it is (a
// final link stays a link, never followed); empty when the folder cannot be
// resolved. Paths handed to the privileged helper, which follows no link,
// are of this form.
std::string LinkFreeFolderPath(const std::string& path);
// `path` is `folder` or lies below it, compared as text by whole components
// ("/a/b" is below "/a", "/ab" is not; every absolute path is below "/"). A
// trailing slash on either counts for nothing. Both are taken as they are:
// the caller makes sure they are clean absolute paths, as the privileged
// helper's consents hold them.
bool IsPathAtOrBelow(const std::string& path, const std::string& folder);
std::string UserHomeDirectoryFromPasswd();

// Path buffers: malloc'd, NUL-terminated; the caller frees them.
char* PathBufferCopy(const char* bytes, size_t length);
char* DuplicateCString(const char* string);
char* PathBufferJoin(const char* parent, size_t parentLength, const char* name, size_t nameLength,
                     size_t* outLength);

// --- Firm-link nodes ----------------------------------------------------------
// A tree of entry names; a node without children (a leaf) marks a path counted
// elsewhere. Names are matched exactly: these file systems tell "a" from "A".
class FirmLinkNode {
public:
    std::map<std::string, std::shared_ptr<FirmLinkNode>, std::less<>> children;
};
using FirmLinkNodeRef = std::shared_ptr<FirmLinkNode>;
FirmLinkNodeRef FirmLinkNodeCreate();
FirmLinkNodeRef FirmLinkNodeAddChild(const FirmLinkNodeRef& node, const char* name);
FirmLinkNodeRef FirmLinkNodeGetChild(const FirmLinkNodeRef& node, const char* name);
bool FirmLinkNodeIsLeaf(const FirmLinkNodeRef& node);

} // namespace qv
