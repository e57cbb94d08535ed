#include "platform/fs/UnlockRule.h"

#include "platform/fs/RemoveAt.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qv::fs {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The kernel's ACL attribute layout (linux/posix_acl_xattr.h): a version,
// then entries of tag, permissions and id.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kTagUser = 0x02, kTagGroupObject = 0x04, kTagGroup = 0x08;
constexpr uint16_t kPermissionWrite = 0x02;

bool modeLetsAUserWrite(const struct stat& status)
{
    return status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The ACL of the open object (its descriptor's link followed to the object
// itself): true when it grants writing to a user or group, or cannot be
// read (one too large for the buffer included).
bool aclLetsAUserWrite(int fd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    char bytes[4096];
    const ssize_t length = getxattr(path.c_str(), kAccessAcl, bytes, sizeof bytes);
    if (length < 0)
        return !(errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP);
    return aclGrantsWritingToAUser(bytes, long(length));
}

// Whether the open object's permissions alone keep every user but root from
// changing it; false when they cannot be read.
bool closedToUsers(int fd, struct stat* status)
{
    if (fstat(fd, status) != 0 || modeLetsAUserWrite(*status))
        return false;
    return !aclLetsAUserWrite(fd);
}

// Whether the folder open as `parentFD` can be the one holding the name of
// the object open as `fd`: the object is no mount's root and lies on the
// folder's mount. At a mount's root (a bind mount of a file as well as of a
// folder) the folder read as its parent, its ".." or the folder a path names
// it in, is the mount point's, not the folder its name lives in on its own
// file system, which nothing read from the object finds. False when it
// cannot be told.
bool isOnTheMountOfItsFolder(int fd, int parentFD)
{
    struct statx sx;
    std::memset(&sx, 0, sizeof sx);
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0
        || !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return false;
    const uint64_t mount = mountIdentity(fd);
    return mount != 0 && mount == mountIdentity(parentFD);
}

// The folder holding the name of the object `name` in `directoryFD` names,
// open as a path only: the folder the path names it in, or, where its last
// component names no entry ("/", ".", ".."), the object's own "..". -1 when
// it cannot be opened.
int openFolderOfName(int directoryFD, std::string_view name, int objectFD)
{
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    const size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    if (last.empty() || last == "." || last == "..")
        return openat(objectFD, "..", kFlags);
    if (slash == std::string_view::npos)
        return openat(directoryFD, ".", kFlags);
    const std::string folder = slash == 0 ? std::string("/") : std::string(name.substr(0, slash));
    return openat(directoryFD, folder.c_str(), kFlags);
}

} // namespace

bool aclGrantsWritingToAUser(const void* bytes, long length)
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (length < 4 || (length - 4) % 8 != 0)
        return true;
    uint32_t version = 0;
    std::memcpy(&version, data, 4);
    if (version != kAclVersion)
        return true;
    for (long at = 4; at < length; at += 8) {
        uint16_t tag = 0, permissions = 0;
        std::memcpy(&tag, data + at, 2);
        std::memcpy(&permissions, data + at + 2, 2);
        // The owning group's entry counts too: where an ACL has a mask the
        // mode's group bits show the mask, not what that group may do.
        if ((tag == kTagUser || tag == kTagGroup || tag == kTagGroupObject) && (permissions & kPermissionWrite))
            return true;
    }
    return false;
}

bool lockKeepsAUserOut(int fd, int parentFD)
{
    struct stat object, parent;
    if (!closedToUsers(fd, &object))
        return true;
    // Every other name of a file pins a folder of its own, which only a
    // walk of the whole file system could find.
    if (!S_ISDIR(object.st_mode) && object.st_nlink != 1)
        return true;
    if (!isOnTheMountOfItsFolder(fd, parentFD))
        return true;
    // A locked object's name cannot be removed, renamed or exchanged in its
    // folder: once unlocked, whoever may change that folder could.
    return !closedToUsers(parentFD, &parent) || !S_ISDIR(parent.st_mode);
}

bool lockKeepsAUserOutAt(int directoryFD, const char* name)
{
    // A path only: reaching the object is enough, and a final symbolic
    // link stays the link.
    const int fd = openat(directoryFD, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true;
    const int parentFD = openFolderOfName(directoryFD, name, fd);
    const bool keeps = parentFD < 0 || lockKeepsAUserOut(fd, parentFD);
    if (parentFD >= 0)
        close(parentFD);
    close(fd);
    return keeps;
}

} // namespace qv::fs
