#include "platform/fs/ClearedLock.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/RemoveAt.h"
#include "platform/fs/UnlockRule.h"
#include "platform/fs/tests/support/PrivateMounts.h"
#include "platform/fs/tests/support/RemovalRace.h"
#include "platform/fs/tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace qv::fs {
namespace {

using test::TempDir;

uid_t nobody()
{
    const passwd* user = getpwnam("nobody");
    return user ? user->pw_uid : 65534;
}

gid_t nobodysGroup()
{
    const passwd* user = getpwnam("nobody");
    return user ? user->pw_gid : 65534;
}

struct AclEntry {
    uint16_t tag, permissions;
    uint32_t id;
};
constexpr uint32_t kNoID = 0xffffffff;
constexpr uint16_t kOwner = 0x01, kNamedUser = 0x02, kOwningGroup = 0x04, kNamedGroup = 0x08, kMask = 0x10,
                   kOthers = 0x20;

// An access ACL as the kernel stores it, its entries in the order the kernel
// wants them (by tag, then by id).
std::vector<uint8_t> aclOf(const std::vector<AclEntry>& entries)
{
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](const void* value, size_t size) {
        const auto* data = static_cast<const uint8_t*>(value);
        bytes.insert(bytes.end(), data, data + size);
    };
    const uint32_t version = 2;
    put(&version, 4);
    for (const AclEntry& entry : entries) {
        put(&entry.tag, 2);
        put(&entry.permissions, 2);
        put(&entry.id, 4);
    }
    return bytes;
}

// An ACL naming the user nobody with `permissions`, and a mask that lets
// them through (which the mode's group bits then show).
std::vector<uint8_t> aclNamingUser(uint32_t uid, uint16_t permissions)
{
    return aclOf({{kOwner, 7, kNoID}, {kNamedUser, permissions, uid}, {kOwningGroup, 5, kNoID},
                  {kMask, uint16_t(permissions | 5), kNoID}, {kOthers, 5, kNoID}});
}

// What an ACL grants beyond the mode, as the tables name it. Each but
// UserWrites has a mask that does not let writing through, so the mode's
// group bits (which show the mask) say nothing of it: only the ACL does.
enum class Acl { None, UserWrites, UserWritesPastTheMask, UserReads, GroupWrites, OwningGroupWrites, TooLargeToRead };

std::vector<uint8_t> aclBytes(Acl acl)
{
    const AclEntry owner{kOwner, 7, kNoID}, mask{kMask, 5, kNoID}, others{kOthers, 5, kNoID};
    const AclEntry owningGroup{kOwningGroup, 5, kNoID};
    switch (acl) {
    case Acl::None: break;
    case Acl::UserWrites: return aclNamingUser(nobody(), 7);
    case Acl::UserWritesPastTheMask: return aclOf({owner, {kNamedUser, 7, nobody()}, owningGroup, mask, others});
    case Acl::UserReads: return aclOf({owner, {kNamedUser, 5, nobody()}, owningGroup, mask, others});
    case Acl::GroupWrites: return aclOf({owner, owningGroup, {kNamedGroup, 7, nobodysGroup()}, mask, others});
    case Acl::OwningGroupWrites: return aclOf({owner, {kOwningGroup, 7, kNoID}, mask, others});
    case Acl::TooLargeToRead: {
        // More than the rule reads (4 KiB), none of it granting writing.
        std::vector<AclEntry> entries{owner};
        for (uint32_t id = 20000; id < 20520; ++id)
            entries.push_back({kNamedUser, 5, id});
        entries.insert(entries.end(), {owningGroup, mask, others});
        return aclOf(entries);
    }
    }
    return {};
}

// Sets `acl` on `path`: 0 or the errno.
int setAcl(const std::string& path, Acl acl)
{
    if (acl == Acl::None)
        return 0;
    const std::vector<uint8_t> bytes = aclBytes(acl);
    return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

// Root clears a lock only where no user could change the object or its name
// once it is off: the object's own permissions and those of the folder that
// holds its name must keep every user out (the owner root, no group or
// other write bit, no ACL entry granting a user, a group or the owning group
// writing, all of it readable), and a file must have no second name. A
// folder and a file alike; the folder's name found through its path and
// through its own "..".
TEST(UnlockRuleTest, ALockIsLiftedOnlyWhereNoUserCouldChangeTheObject)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "owners and ACLs of other users need root";
    const struct {
        const char* what;
        mode_t mode;
        bool ownedByAUser;
        Acl acl;
        bool keepsAUserOut;
        mode_t parentMode = 0755;
        bool parentOwnedByAUser = false;
        Acl parentAcl = Acl::None;
        bool secondName = false; // a file's hard link, a folder's subfolder
    } rows[] = {
        {"root's, 0755", 0755, false, Acl::None, false},
        {"root's, group may write", 0775, false, Acl::None, true},
        {"root's, others may write", 0757, false, Acl::None, true},
        {"a user's, 0755", 0755, true, Acl::None, true},
        {"a user's, 0500", 0500, true, Acl::None, true},
        {"root's, an ACL lets a user write", 0755, false, Acl::UserWrites, true},
        {"root's, an ACL lets a user read", 0755, false, Acl::UserReads, false},
        {"root's, an ACL lets a user write past a mask that does not", 0755, false, Acl::UserWritesPastTheMask, true},
        {"root's, an ACL lets a group write", 0755, false, Acl::GroupWrites, true},
        {"root's, an ACL lets the owning group write", 0755, false, Acl::OwningGroupWrites, true},
        {"root's, an ACL too large to read", 0755, false, Acl::TooLargeToRead, true},
        {"root's, in a user's folder", 0755, false, Acl::None, true, 0755, true},
        {"root's, in a folder its group may write", 0755, false, Acl::None, true, 0775},
        {"root's, in a folder others may write", 0755, false, Acl::None, true, 0757},
        {"root's, in a sticky folder others may write", 0755, false, Acl::None, true, 01777},
        {"root's, in a folder an ACL lets a user write", 0755, false, Acl::None, true, 0755, false,
         Acl::UserWritesPastTheMask},
        {"root's, in a folder an ACL lets a group write", 0755, false, Acl::None, true, 0755, false,
         Acl::GroupWrites},
        {"root's, in a folder an ACL lets the owning group write", 0755, false, Acl::None, true, 0755, false,
         Acl::OwningGroupWrites},
        {"root's, in a folder whose ACL is too large to read", 0755, false, Acl::None, true, 0755, false,
         Acl::TooLargeToRead},
        {"root's, in a folder an ACL lets a user read", 0755, false, Acl::None, false, 0755, false, Acl::UserReads},
        {"root's, in a closed folder of root's, 0500", 0755, false, Acl::None, false, 0500},
        {"root's, with a second name", 0755, false, Acl::None, false, 0755, false, Acl::None, true},
    };
    for (const bool folder : {true, false})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (folder ? ", a folder" : ", a file"));
            // An ACL beyond a block is kept by tmpfs, not by every disk's file system.
            const bool large = row.acl == Acl::TooLargeToRead || row.parentAcl == Acl::TooLargeToRead;
            TempDir dir = large ? TempDir("/dev/shm") : TempDir();
            const std::string parentPath = dir / "parent", path = parentPath + "/object";
            ASSERT_EQ(mkdir(parentPath.c_str(), 0755), 0);
            if (folder) {
                ASSERT_EQ(mkdir(path.c_str(), row.mode), 0);
            } else {
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, row.mode);
                ASSERT_GE(fd, 0);
                close(fd);
            }
            if (row.secondName) {
                ASSERT_EQ(folder ? mkdir((path + "/sub").c_str(), 0755) : link(path.c_str(), (parentPath + "/other").c_str()),
                          0);
            }
            for (const auto& [at, mode, owned, acl] : {std::tuple{path, row.mode, row.ownedByAUser, row.acl},
                                                       std::tuple{parentPath, row.parentMode, row.parentOwnedByAUser,
                                                                  row.parentAcl}}) {
                ASSERT_EQ(chmod(at.c_str(), mode), 0);
                if (owned) {
                    ASSERT_EQ(chown(at.c_str(), nobody(), nobodysGroup()), 0);
                }
                if (const int error = setAcl(at, acl))
                    GTEST_SKIP() << "this file system keeps no such ACL: " << strerror(error);
            }
            const bool keepsAUserOut = row.keepsAUserOut || (row.secondName && !folder);
            EXPECT_EQ(lockKeepsAUserOutAt(AT_FDCWD, path.c_str()), keepsAUserOut);
            if (folder) {
                EXPECT_EQ(lockKeepsAUserOutAt(AT_FDCWD, (path + "/").c_str()), keepsAUserOut) << "a final slash";
            }
            const int parent = open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(parent, 0);
            EXPECT_EQ(lockKeepsAUserOutAt(parent, "object"), keepsAUserOut) << "relative to an open folder";
            const int held = openat(parent, "object", O_PATH | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(held, 0);
            EXPECT_EQ(lockKeepsAUserOut(held, parent), keepsAUserOut) << "an open object";
            if (folder) {
                EXPECT_EQ(lockKeepsAUserOutAt(held, "."), keepsAUserOut) << "the folder itself, through its \"..\"";
            }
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

// A removal that needs a lock lifted which is all that keeps a user out of
// the object or of its name is refused with the lock on, and nothing is ever
// cleared; where the lock keeps no user out, root lifts it for the removal
// and puts it back.
TEST(UnlockRuleTest, ARemovalLiftsNoLockThatKeepsAUserOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "locking flags and other owners need root";
    enum class Around { Closed, UsersFolder, OthersMayWrite };
    const struct {
        const char* what;
        bool entryLocked; // else its folder
        bool ownedByAUser;
        int result;
        Around around = Around::Closed; // the folder holding the locked object's name
        bool secondName = false;        // the entry's hard link beside it
    } rows[] = {
        {"a locked folder of a user's", false, true, EPERM},
        {"a locked folder of root's", false, false, 0},
        {"a locked file of a user's", true, true, EPERM},
        {"a locked file of root's", true, false, 0},
        {"a locked folder of root's in a user's folder", false, false, EPERM, Around::UsersFolder},
        {"a locked folder of root's in a folder others may write", false, false, EPERM, Around::OthersMayWrite},
        {"a locked file of root's in a user's folder", true, false, EPERM, Around::UsersFolder},
        {"a locked file of root's with a second name", true, false, EPERM, Around::Closed, true},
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
        if (row.secondName) {
            ASSERT_EQ(link(entry.c_str(), (folder + "/y").c_str()), 0);
        }
        const std::string& locked = row.entryLocked ? entry : folder;
        const std::string around = row.entryLocked ? folder : dir.path();
        if (row.ownedByAUser) {
            ASSERT_EQ(chown(locked.c_str(), nobody(), nobody()), 0);
        }
        if (row.around == Around::UsersFolder) {
            ASSERT_EQ(chown(around.c_str(), nobody(), nobodysGroup()), 0);
        }
        if (row.around == Around::OthersMayWrite) {
            ASSERT_EQ(chmod(around.c_str(), 0757), 0);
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

// At a mount's root the folder read as holding its name (its "..", or the
// folder its path names it in) is the mount point's, not the one its name
// lives in. Root's locked folder L in a user's folder c, bind-mounted at S/L
// in root's closed folder S, keeps its lock: emptying S/L is refused with L
// locked, its entry there, and no lock ever off; so is a locked file of
// root's mounted the same way. Where nothing is mounted, root's locked
// folder in root's closed folder is emptied and locked again
// (ARemovalLiftsNoLockThatKeepsAUserOut).
TEST(UnlockRuleTest, ALockAtAMountsRootStays)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounts and other owners need root";
    TempDir dir;
    const std::string users = dir / "c", closed = dir / "S";
    const std::string folder = users + "/L", file = users + "/F", entry = folder + "/x";
    const std::string mountedFolder = closed + "/L", mountedFile = closed + "/F";
    ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
    ASSERT_EQ(chown(users.c_str(), nobody(), nobodysGroup()), 0);
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    for (const std::string& path : {folder, mountedFolder})
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    for (const std::string& path : {entry, file, mountedFile}) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    for (const std::string& path : {folder, file})
        if (const int error = setFileFlags(path.c_str(), kFileFlagImmutable))
            GTEST_SKIP() << "cannot set locking flags here (" << strerror(error) << ")";

    const int status = test::runInPrivateMounts([&] {
        ASSERT_EQ(mount(folder.c_str(), mountedFolder.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        ASSERT_EQ(mount(file.c_str(), mountedFile.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        int cleared = 0;
        test::g_afterUnlock = [&cleared](int) { ++cleared; };
        const int closedFD = open(closed.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(closedFD, 0);
        for (const std::string& mounted : {mountedFolder, mountedFile}) {
            SCOPED_TRACE(mounted);
            EXPECT_TRUE(lockKeepsAUserOutAt(AT_FDCWD, mounted.c_str())) << "through its path";
            const int fd = open(mounted.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(lockKeepsAUserOut(fd, closedFD)) << "an open object";
            ClearedLock lock;
            EXPECT_FALSE(ClearedLock::clear(fd, closedFD, &lock));
            if (!lock)
                close(fd);
        }
        EXPECT_TRUE(lockKeepsAUserOutAt(AT_FDCWD, (mountedFolder + "/.").c_str())) << "through its \"..\"";
        // Emptying the mounted folder would need its lock off.
        const int mountedFD = open(mountedFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(mountedFD, 0);
        bool unlockedParent = false;
        ClearedLock parentLock;
        EXPECT_EQ(removeAtWithUnlock(mountedFD, "x", false, true, &unlockedParent,
                                     [&parentLock](ClearedLock lock) { parentLock = std::move(lock); }),
                  EPERM);
        parentLock.putBack();
        close(mountedFD);
        close(closedFD);
        test::g_afterUnlock = nullptr;
        EXPECT_EQ(cleared, 0) << "root lifted a lock at a mount's root";
    });
    if (status == test::kNoPrivateMounts)
        GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(access(entry.c_str(), F_OK), 0);
    for (const std::string& path : {folder, file}) {
        uint32_t flags = 0;
        ASSERT_EQ(getFileFlags(path.c_str(), &flags), 0);
        EXPECT_EQ(flags, uint32_t(kFileFlagImmutable)) << path << " is locked afterwards";
    }
}

} // namespace
} // namespace qv::fs
