/*
 * Checks the path, file and user helpers, mostly against real files in a temporary directory that
 * each test builds for itself. Expected values come from the system where they vary, such as lstat
 * for file numbers and allocated sizes, or getuid for the owner. Checks that depend on the
 * machine, such as /proc being a mount point or the tests not running as root, are guarded by a
 * condition. The helpers that return C strings hand over a buffer that the caller must free.
 */
#include "engine/utilities/FileUtilities.h"
#include "engine/tests/support/ScanFixtures.h"

#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using test::TempDir;
using test::writeFile;

// A slash is added only if the parent does not already end with one, so "/" and "/a/" get none,
// while an empty parent gives "/b".
TEST(PathBufferTest, JoinsWithExactlyOneSlash)
{
    struct Case {
        const char* parent;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/", "usr", "/usr"},
        {"/a", "b", "/a/b"},
        {"", "b", "/b"},
        {"/a/", "b", "/a/b"},
    };
    for (const auto& c : cases) {
        size_t length = 0;
        // The length reported leaves out the terminating null, hence the comparison with strlen.
        char* joined = PathBufferJoin(c.parent, std::strlen(c.parent), c.name, std::strlen(c.name),
                                      &length);
        EXPECT_STREQ(joined, c.expected);
        EXPECT_EQ(length, std::strlen(c.expected));
        std::free(joined);
    }
    // Copies just the first three bytes and terminates the copy itself, so a part of a longer
    // string can be passed.
    char* copy = PathBufferCopy("abcdef", 3);
    EXPECT_STREQ(copy, "abc");
    std::free(copy);
    char* duplicate = DuplicateCString("xyz");
    EXPECT_STREQ(duplicate, "xyz");
    std::free(duplicate);
    EXPECT_EQ(DuplicateCString(nullptr), nullptr);
}

// What a consent to a folder covers: the folder and what lies below it, by
// whole components.
TEST(PathsTest, APathIsAtOrBelowAFolderByWholeComponents)
{
    // "/ab" starts with "/a" but goes on within the same component, so it is not below it. A
    // trailing slash on either side makes no difference. An empty or relative path lies below
    // nothing, not even "/", and an empty folder covers nothing.
    const struct {
        const char* path;
        const char* folder;
        bool below;
    } cases[] = {
        {"/a", "/a", true},       {"/a/b", "/a", true},   {"/a/b/c", "/a", true}, {"/a/", "/a", true},
        {"/a", "/a/", true},      {"/ab", "/a", false},   {"/a", "/a/b", false},  {"/", "/a", false},
        {"/b/a", "/a", false},    {"/a", "/", true},      {"/", "/", true},       {"/x/y", "/", true},
        {"", "/", false},         {"a", "/", false},      {"/a", "", false},      {"/a-b/c", "/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathAtOrBelow(c.path, c.folder), c.below) << c.path << " in " << c.folder;
}

TEST(FileUtilitiesTest, CountsLinksAndSizesOfOnePath)
{
    TempDir dir;
    writeFile(dir / "file", 3000);
    // Gives one file three names, so its link count is 3 whichever name is asked about.
    ASSERT_EQ(link((dir / "file").c_str(), (dir / "second").c_str()), 0);
    ASSERT_EQ(link((dir / "file").c_str(), (dir / "third").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);

    uint64_t fileID = 0;
    uint32_t deviceID = 0;
    EXPECT_EQ(HardLinkCountAtPath((dir / "file").c_str(), &fileID, &deviceID), 3u);
    struct stat st;
    // "third" is the same file as "file", so its file number must match the one returned above.
    // The result is used again below for the allocated size.
    ASSERT_EQ(lstat((dir / "third").c_str(), &st), 0);
    EXPECT_EQ(fileID, st.st_ino);
    // The helper returns a 32-bit device number, so st_dev is repacked from its major and minor
    // parts before the comparison.
    EXPECT_EQ(deviceID, fs::makeDeviceID(major(st.st_dev), minor(st.st_dev)));
    EXPECT_EQ(HardLinkCountAtPath((dir / "link").c_str()), 1u) << "the link itself, not its target";
    EXPECT_EQ(HardLinkCountAtPath((dir / "missing").c_str()), 0u);
    EXPECT_EQ(HardLinkCountAtPathWithHelper((dir / "missing").c_str()), 0u)
        << "no helper installed: the local answer";

    fs::FileStat proc;
    if (fs::statPath("/proc", &proc) == 0 && proc.isMountRoot) {
        EXPECT_EQ(HardLinkCountAtPath("/proc"), 1u) << "a mount point counts as one link";
    }

    // Both outputs still hold the values of the link count above, so the zeros show that this call
    // overwrites them.
    EXPECT_EQ(CloneCountAtPath((dir / "file").c_str(), &fileID, &deviceID), 1u);
    EXPECT_EQ(fileID, 0u);
    EXPECT_EQ(deviceID, 0u);

    EXPECT_EQ(FileSizeAtPath((dir / "file").c_str(), false), 3000u);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system.
    EXPECT_EQ(FileSizeAtPath((dir / "file").c_str(), true), uint64_t(st.st_blocks) * 512);
    EXPECT_EQ(FileSizeAtPath((dir / "sub").c_str(), false), 0u) << "a directory gives 0";
    EXPECT_EQ(FileSizeAtPath((dir / "missing").c_str(), false), 0u);
    // "file", "second", "third", "sub" and "link" make five; "." and ".." are not counted.
    EXPECT_EQ(DirectoryEntryCount(dir.path().c_str()), 5u);
    EXPECT_FALSE(IsPackageAtPath(dir.path()));
}

TEST(FileUtilitiesTest, DecodesBatchRecords)
{
    TempDir dir;
    writeFile(dir / "only", 10);
    fs::DirectoryReader reader;
    ASSERT_EQ(reader.open(dir.path().c_str()), 0);
    std::vector<char> buffer(16384);
    // The result is the number of entries read: one, for the only file in the folder.
    ASSERT_EQ(reader.readBatch(fs::kAttrLogicalSize, buffer.data(), buffer.size()), 1);
    DirectoryEntryAttributes entry;
    const void* next = DecodeDirectoryEntry(buffer.data(), &entry);
    EXPECT_STREQ(entry.name, "only");
    EXPECT_EQ(entry.nameLength, 4u);
    EXPECT_EQ(entry.objectType, 1u);
    EXPECT_EQ(entry.size, 10u);
    EXPECT_EQ(entry.linkCount, 1u);
    EXPECT_NE(entry.fileID, 0u);
    EXPECT_EQ(entry.flags, 0u);
    EXPECT_EQ(entry.cloneID, 0u);
    // The decoder returns the address just past the record, so the distance covered must equal the
    // length stored in the record.
    EXPECT_EQ(static_cast<const char*>(next) - buffer.data(),
              ptrdiff_t(reinterpret_cast<const fs::BulkEntry*>(buffer.data())->length));
}

TEST(ConsoleUserTest, RestrictionFollowsModeBitsForTheGivenUser)
{
    TempDir dir;
    const uid_t me = getuid();
    const gid_t myGroup = getgid();
    ConsoleUser other;
    other.present = true;
    // A user who does not own the folder but shares its group; the stranger below is the same user
    // without that group.
    other.userID = me + 1000; // not the owner
    other.groups = {myGroup};
    ConsoleUser stranger = other;
    stranger.groups = {};
    ConsoleUser owner = stranger;
    owner.userID = me == 0 ? 1 : me;

    struct Case {
        mode_t mode;
        const ConsoleUser* user;
        bool restricted;
    } cases[] = {
        {0700, &other, true},     // another user's private folder
        {0750, &other, false},    // readable through the group
        {0750, &stranger, true},  // not in the group
        {0704, &stranger, false}, // readable by everybody
    };
    for (const auto& c : cases) {
        // chmod sets the exact mode, whereas a mode given when creating a folder would be cut down
        // by the umask.
        ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);
        EXPECT_EQ(IsPathRestrictedForUser(dir.path().c_str(), *c.user), c.restricted)
            << std::oct << c.mode;
    }
    // Running as root, the folder would belong to user 0 and not to this owner, so the check is
    // skipped.
    if (me != 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
        EXPECT_FALSE(IsPathRestrictedForUser(dir.path().c_str(), owner));
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Mode 0755 lets everybody read, so the answer here comes from the absent user and not from
    // the mode bits.
    EXPECT_TRUE(IsPathRestrictedForUser(dir.path().c_str(), ConsoleUser{}))
        << "no console user: everything is restricted";
    EXPECT_TRUE(IsPathRestrictedForUser((dir / "missing").c_str(), other));
    ConsoleUser root;
    // The user ID keeps its default, which the check takes for root, so even a folder closed to
    // all but its owner is unrestricted.
    root.present = true;
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    EXPECT_FALSE(IsPathRestrictedForUser(dir.path().c_str(), root)) << "root reads everything";
}

TEST(ConsoleUserTest, ReadsTheActiveUserOfASeat)
{
    TempDir dir;
    // The temporary stream is destroyed at the end of the statement, which writes the file out
    // before it is read. The real user's ID is used so that its groups can be looked up on this
    // machine.
    std::ofstream(dir / "seat0") << "# seat\nACTIVE=c2\nACTIVE_UID=" << getuid() << "\nSESSIONS=c2\n";
    const ConsoleUser user = ConsoleUserFromSeatFile((dir / "seat0").c_str());
    EXPECT_TRUE(user.present);
    EXPECT_EQ(user.userID, getuid());
    EXPECT_FALSE(user.groups.empty());
    std::ofstream(dir / "empty") << "ACTIVE=\n";
    // An ACTIVE line without a value, and no ACTIVE_UID, means that nobody is at the seat.
    EXPECT_FALSE(ConsoleUserFromSeatFile((dir / "empty").c_str()).present);
    EXPECT_FALSE(ConsoleUserFromSeatFile((dir / "missing").c_str()).present);
    EXPECT_TRUE(ConsoleUserLoad().present) << "falls back to the real user";
}

TEST(FileUtilitiesTest, ExistenceAndLinkResolution)
{
    TempDir dir;
    writeFile(dir / "target", 1);
    // The target is relative and must be resolved against the link's own folder, not the working
    // directory. "two" then leads through "one" to "target", which takes two steps.
    ASSERT_EQ(symlink("target", (dir / "one").c_str()), 0);
    ASSERT_EQ(symlink((dir / "one").c_str(), (dir / "two").c_str()), 0);
    ASSERT_EQ(symlink("/no/such/place", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir / "loop-b").c_str()), 0);

    EXPECT_EQ(ItemExistsAtPath(dir / "dangling"), 1) << "the link itself exists";
    EXPECT_EQ(ItemExistsAtPath(dir / "missing"), 0);
    EXPECT_EQ(ItemExistsAtPath(dir / "target"), 1);
    EXPECT_FALSE(IsFullyRestrictedItemAtPath(dir / "target"));

    EXPECT_EQ(PathByResolvingLinksAndAliases(dir / "two"), dir / "target");
    // The path a link points to is returned even if nothing exists there.
    EXPECT_EQ(PathByResolvingLinksAndAliases(dir / "dangling"), "/no/such/place");
    // Links that lead back to themselves have no target, so the path asked about comes back
    // unchanged.
    EXPECT_EQ(PathByResolvingLinksAndAliases(dir / "loop-a"), dir / "loop-a") << "a cycle ends";
    EXPECT_EQ(PathByResolvingLinksAndAliases(dir / "target"), dir / "target");

    EXPECT_EQ(FileDisplayNameAtPath("/a/b/"), "b");
    EXPECT_EQ(FileDisplayNameAtPath("/"), "/");
    fs::FileStat proc;
    if (fs::statPath("/proc", &proc) == 0 && proc.isMountRoot) {
        // The volume root is the mount point that holds the path, and the display path starts with
        // that root's name, without a leading slash.
        EXPECT_EQ(VolumeRootPathForPath("/proc/self/fd"), "/proc");
        EXPECT_EQ(DisplayPathRelativeToVolume("/proc/self"), "proc/self");
    }
    EXPECT_EQ(VolumeRootPathForPath("/no/such/place"), "/");
}

TEST(FirmLinkNodeTest, MatchesNamesExactly)
{
    auto root = FirmLinkNodeCreate();
    auto users = FirmLinkNodeAddChild(root, "Users");
    // Adding a name that is already there returns the existing node instead of a second one.
    EXPECT_EQ(FirmLinkNodeAddChild(root, "Users"), users);
    FirmLinkNodeAddChild(users, "Shared");
    EXPECT_EQ(FirmLinkNodeGetChild(root, "Users"), users);
    EXPECT_EQ(FirmLinkNodeGetChild(root, "users"), nullptr);
    // A leaf is a node without children: "Users" has "Shared" below it, and a null node does not
    // count as a leaf.
    EXPECT_FALSE(FirmLinkNodeIsLeaf(users));
    EXPECT_TRUE(FirmLinkNodeIsLeaf(FirmLinkNodeGetChild(users, "Shared")));
    EXPECT_FALSE(FirmLinkNodeIsLeaf(nullptr));
}

} // namespace
} // namespace qv
