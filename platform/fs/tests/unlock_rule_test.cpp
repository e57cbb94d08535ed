#include "platform/fs/ClearedLock.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/RemoveAt.h"
#include "platform/fs/UnlockRule.h"
#include "platform/fs/tests/support/RemovalRace.h"
#include "platform/fs/tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace qv::fs {
namespace {

using test::TempDir;

// An access ACL as the kernel stores it: the owner, a named user, the owning
// group, the mask (which lets the named user's permissions through, and which
// the mode's group bits show) and others.
std::vector<uint8_t> aclNamingUser(uint32_t uid, uint16_t permissions)
{
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](const void* value, size_t size) {
        const auto* data = static_cast<const uint8_t*>(value);
        bytes.insert(bytes.end(), data, data + size);
    };
    const uint32_t version = 2;
    put(&version, 4);
    const struct {
        uint16_t tag, permissions;
        uint32_t id;
    } entries[] = {{0x01, 7, 0xffffffff}, {0x02, permissions, uid}, {0x04, 5, 0xffffffff},
                   {0x10, uint16_t(permissions | 5), 0xffffffff}, {0x20, 5, 0xffffffff}};
    for (const auto& entry : entries) {
        put(&entry.tag, 2);
        put(&entry.permissions, 2);
        put(&entry.id, 4);
    }
    return bytes;
}

uid_t nobody()
{
    const passwd* user = getpwnam("nobody");
    return user ? user->pw_uid : 65534;
}

// Root clears a lock only where the object's own permissions already keep
// every user out: the owner root, no group or other write bit, no ACL entry
// granting a user or group writing. A folder and a file alike.
TEST(UnlockRuleTest, ALockIsLiftedOnlyWhereNoUserCouldChangeTheObject)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "owners and ACLs of other users need root";
    const struct {
        const char* what;
        mode_t mode;
        bool ownedByAUser;
        int aclPermissions; // -1: no ACL
        bool keepsAUserOut;
    } rows[] = {
        {"root's, 0755", 0755, false, -1, false},
        {"root's, group may write", 0775, false, -1, true},
        {"root's, others may write", 0757, false, -1, true},
        {"a user's, 0755", 0755, true, -1, true},
        {"a user's, 0500", 0500, true, -1, true},
        {"root's, an ACL lets a user write", 0755, false, 7, true},
        {"root's, an ACL lets a user read", 0755, false, 5, false},
    };
    for (const bool folder : {true, false})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (folder ? ", a folder" : ", a file"));
            TempDir dir;
            const std::string path = dir / "object";
            if (folder) {
                ASSERT_EQ(mkdir(path.c_str(), row.mode), 0);
            } else {
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, row.mode);
                ASSERT_GE(fd, 0);
                close(fd);
            }
            ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
            if (row.ownedByAUser) {
                ASSERT_EQ(chown(path.c_str(), nobody(), nobody()), 0);
            }
            if (row.aclPermissions >= 0) {
                const auto acl = aclNamingUser(nobody(), uint16_t(row.aclPermissions));
                if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                    GTEST_SKIP() << "this file system keeps no ACLs: " << strerror(errno);
            }
            EXPECT_EQ(lockKeepsAUserOutAt(AT_FDCWD, path.c_str()), row.keepsAUserOut);
            const int parent = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(parent, 0);
            EXPECT_EQ(lockKeepsAUserOutAt(parent, "object"), row.keepsAUserOut) << "relative to an open folder";
            const int held = openat(parent, "object", O_PATH | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(held, 0);
            EXPECT_EQ(lockKeepsAUserOut(held), row.keepsAUserOut) << "an open object";
            close(held);
            close(parent);
        }
}

TEST(UnlockRuleTest, AnAclThatDoesNotReadAsOneLetsAUserWrite)
{
    const auto readOnly = aclNamingUser(1000, 5);
    EXPECT_FALSE(aclGrantsWritingToAUser(readOnly.data(), long(readOnly.size())));
    EXPECT_TRUE(aclGrantsWritingToAUser(readOnly.data(), 3)) << "too short";
    EXPECT_TRUE(aclGrantsWritingToAUser(readOnly.data(), long(readOnly.size()) - 1)) << "a cut entry";
    auto otherVersion = readOnly;
    otherVersion[0] = 3;
    EXPECT_TRUE(aclGrantsWritingToAUser(otherVersion.data(), long(otherVersion.size())));
}

// A removal that needs a lock lifted which is all that keeps a user out is
// refused with the lock on, and nothing is ever cleared; where the lock
// keeps no user out, root lifts it for the removal and puts it back.
TEST(UnlockRuleTest, ARemovalLiftsNoLockThatKeepsAUserOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "locking flags and other owners need root";
    const struct {
        const char* what;
        bool entryLocked; // else its folder
        bool ownedByAUser;
        int result;
    } rows[] = {
        {"a locked folder of a user's", false, true, EPERM},
        {"a locked folder of root's", false, false, 0},
        {"a locked file of a user's", true, true, EPERM},
        {"a locked file of root's", true, false, 0},
    };
    int cleared = 0;
    test::g_afterUnlock = [&cleared](int) { ++cleared; };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string folder = dir / "u", entry = folder + "/x";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const int fd = open(entry.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string& locked = row.entryLocked ? entry : folder;
        if (row.ownedByAUser) {
            ASSERT_EQ(chown(locked.c_str(), nobody(), nobody()), 0);
        }
        if (const int error = setFileFlags(locked.c_str(), kFileFlagImmutable)) {
            test::g_afterUnlock = nullptr;
            GTEST_SKIP() << "cannot set locking flags here (" << strerror(error) << ")";
        }
        cleared = 0;
        const int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(parent, 0);
        bool unlockedParent = false;
        ClearedLock parentLock;
        EXPECT_EQ(removeAtWithUnlock(parent, "x", false, true, &unlockedParent,
                                     [&parentLock](ClearedLock lock) { parentLock = std::move(lock); }),
                  row.result);
        parentLock.putBack();
        close(parent);
        EXPECT_EQ(access(entry.c_str(), F_OK) == 0, row.result != 0);
        if (row.result != 0) {
            EXPECT_EQ(cleared, 0) << "root lifted a lock that keeps a user out";
        }
        uint32_t flags = 0;
        if (row.result == 0 && row.entryLocked)
            continue; // gone with its lock
        ASSERT_EQ(getFileFlags(locked.c_str(), &flags), 0);
        EXPECT_EQ(flags, uint32_t(kFileFlagImmutable)) << "the lock is on afterwards";
    }
    test::g_afterUnlock = nullptr;
}

} // namespace
} // namespace qv::fs
