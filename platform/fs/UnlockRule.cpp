#include "platform/fs/UnlockRule.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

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

// The ACL of the object named by `path` (not followed at its end): true
// when it grants writing to a user or group, or cannot be read.
bool aclAtPathLetsAUserWrite(const char* path)
{
    char bytes[4096];
    const ssize_t length = lgetxattr(path, kAccessAcl, bytes, sizeof bytes);
    if (length < 0)
        return !(errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP);
    return aclGrantsWritingToAUser(bytes, long(length));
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

bool lockKeepsAUserOutAt(int directoryFD, const char* name)
{
    struct stat status;
    if (fstatat(directoryFD, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    if (modeLetsAUserWrite(status))
        return true;
    if (name[0] == '/')
        return aclAtPathLetsAUserWrite(name);
    // The object as the open folder reaches it: /proc names the folder,
    // and the last component is not followed.
    std::string path = directoryFD == AT_FDCWD ? std::string() : "/proc/self/fd/" + std::to_string(directoryFD) + "/";
    path += name;
    return aclAtPathLetsAUserWrite(path.c_str());
}

bool lockKeepsAUserOut(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return true;
    if (modeLetsAUserWrite(status))
        return true;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The descriptor's link is followed to the object itself.
    char bytes[4096];
    const ssize_t length = getxattr(path.c_str(), kAccessAcl, bytes, sizeof bytes);
    if (length < 0)
        return !(errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP);
    return aclGrantsWritingToAUser(bytes, long(length));
}

} // namespace qv::fs
