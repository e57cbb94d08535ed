#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/RemoveAt.h"
#include "platform/fs/tests/support/RemovalRace.h"
#include "platform/fs/tests/support/RemoveTree.h"
#include "platform/fs/tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/resource.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#include <functional>
#include <vector>

namespace qv::fs {
namespace {

using test::TempDir;

void writeFile(const std::string& path, size_t bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::string data(bytes, 'x');
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
}

struct Listed {
    BulkEntry entry;
    std::string name;
};

// Reads the whole directory with the given buffer size; checks that every
// batch stays inside its buffer.
std::vector<Listed> readAll(const std::string& path, uint32_t attributes, size_t bufferSize = 16384,
                            int* batches = nullptr)
{
    DirectoryReader reader;
    EXPECT_EQ(reader.open(path.c_str()), 0);
    std::vector<char> buffer(bufferSize);
    std::vector<Listed> all;
    int calls = 0;
    for (;;) {
        const int n = reader.readBatch(attributes, buffer.data(), buffer.size());
        EXPECT_GE(n, 0) << strerror(errno);
        if (n <= 0)
            break;
        ++calls;
        const auto* e = reinterpret_cast<const BulkEntry*>(buffer.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(reinterpret_cast<const char*>(e) + e->length, buffer.data() + buffer.size());
            EXPECT_EQ(e->length % 8, 0u);
            EXPECT_EQ(std::strlen(e->name()), e->nameLength);
            all.push_back({*e, e->name()});
            e = e->next();
        }
    }
    if (batches)
        *batches = calls;
    return all;
}

std::map<std::string, BulkEntry> byName(const std::vector<Listed>& listed)
{
    std::map<std::string, BulkEntry> map;
    for (const auto& l : listed)
        map[l.name] = l.entry;
    return map;
}

// A test's scratch tree goes whole however deep it is: a chain of folders
// past the descriptors the process may open and past any stack, a folder a
// test closed to its owner, a file beside it, a link that leads out of it.
TEST(RemoveTreeTest, AChainPastTheDescriptorsAClosedFolderAndALinkOutGoWholeAndNothingOutside)
{
    TempDir temp;
    // Few descriptors, so that a short chain is past them on any machine.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit few{std::min<rlim_t>(limit.rlim_cur, 256), limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    struct Restore {
        rlimit saved;
        ~Restore() { setrlimit(RLIMIT_NOFILE, &saved); }
    } restore{limit};
    const size_t depth = size_t(few.rlim_cur) + 1000;
    const std::string outside = temp.path() + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    const std::string top = temp.path() + "/top";
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < depth && fd >= 0; ++i) {
        if (i % 1000 == 0)
            close(openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        int next = -1;
        if (mkdirat(fd, "d", 0755) == 0)
            next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "closed", 0755), 0);
    close(openat(fd, "closed/file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(symlinkat(outside.c_str(), fd, "out"), 0);
    ASSERT_EQ(fchmodat(fd, "closed", 0, 0), 0);
    close(fd);

    EXPECT_TRUE(test::removeTree(top));
    EXPECT_NE(access(top.c_str(), F_OK), 0);
    EXPECT_EQ(access(outside.c_str(), F_OK), 0) << "a link is removed, not followed";
}

TEST(DirectoryReaderTest, DecodesEveryKindWithoutFollowingLinks)
{
    TempDir dir;
    writeFile(dir / "data", 10000);
    ASSERT_EQ(link((dir / "data").c_str(), (dir / "data-link").c_str()), 0);
    {
        const int fd = open((dir / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
        close(fd);
    }
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", (dir / "to-sub").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere/at/all", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);

    const auto entries = byName(readAll(dir.path(), kAttrAllocatedSize | kAttrMode));
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_FALSE(entries.count(".") || entries.count(".."));

    struct stat st;
    ASSERT_EQ(lstat((dir / "data").c_str(), &st), 0);
    const BulkEntry& data = entries.at("data");
    EXPECT_EQ(data.objectType, kObjectRegular);
    EXPECT_EQ(data.size, uint64_t(st.st_blocks) * 512);
    EXPECT_EQ(data.linkCount, 2u);
    EXPECT_EQ(data.fileID, st.st_ino);
    EXPECT_EQ(data.deviceID, makeDeviceID(major(st.st_dev), minor(st.st_dev)));
    EXPECT_EQ(data.mountStatus, 0);
    EXPECT_EQ(entries.at("data-link").fileID, data.fileID);
    EXPECT_EQ(entries.at("sparse").size, 0u) << "a hole allocates nothing";
    EXPECT_EQ(entries.at("sub").objectType, kObjectDirectory);
    EXPECT_EQ(entries.at("to-sub").objectType, kObjectSymlink);
    EXPECT_EQ(entries.at("dangling").objectType, kObjectSymlink);
    EXPECT_EQ(entries.at("pipe").objectType, kObjectFifo);
    EXPECT_EQ(entries.at("data").mode & 0777, 0644u);
    EXPECT_EQ(entries.at("data").ownerID, getuid());

    // Logical sizes when asked for them instead.
    const auto logical = byName(readAll(dir.path(), kAttrLogicalSize));
    EXPECT_EQ(logical.at("sparse").size, uint64_t(1) << 20);
    EXPECT_EQ(logical.at("data").size, 10000u);
    EXPECT_EQ(logical.at("dangling").size, std::strlen("/nowhere/at/all"));
    EXPECT_TRUE(logical.at("data").returned & kAttrLogicalSize);
    EXPECT_FALSE(logical.at("data").returned & kAttrMode);
}

TEST(DirectoryReaderTest, SmallBuffersLoseNoEntryAcrossBatches)
{
    TempDir dir;
    std::set<std::string> made;
    for (int i = 0; i < 700; ++i) {
        std::string name = std::to_string(i) + "-";
        // Long names up to the 255-byte limit and multi-byte UTF-8.
        name += i % 7 == 0 ? std::string(250 - name.size(), 'L') : std::string("\xc3\xa9t\xc3\xa9");
        made.insert(name);
        writeFile(dir / name, 0);
    }
    for (size_t bufferSize : {size_t(kMaxBulkEntrySize), size_t(1000), size_t(16384)}) {
        int batches = 0;
        const auto listed = readAll(dir.path(), kAttrAllocatedSize, bufferSize, &batches);
        std::set<std::string> seen;
        for (const auto& l : listed)
            EXPECT_TRUE(seen.insert(l.name).second) << "listed twice: " << l.name;
        EXPECT_EQ(seen, made) << "buffer " << bufferSize;
        EXPECT_GT(batches, 1);
    }
}

TEST(DirectoryReaderTest, ReportsOpenAndBufferErrors)
{
    TempDir dir;
    writeFile(dir / "file", 1);
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
    DirectoryReader reader;
    // O_NOFOLLOW with O_DIRECTORY: a final link is never followed, it is "not a folder".
    EXPECT_EQ(reader.open((dir / "link").c_str()), ENOTDIR);
    EXPECT_EQ(reader.open((dir / "file").c_str()), ENOTDIR);
    EXPECT_EQ(reader.open((dir / "missing").c_str()), ENOENT);

    char tiny[16];
    ASSERT_EQ(reader.open(dir.path().c_str()), 0);
    EXPECT_EQ(reader.readBatch(kAttrAllocatedSize, tiny, sizeof tiny), -1);
    EXPECT_EQ(errno, EINVAL);

    std::vector<char> buffer(16384);
    ASSERT_EQ(reader.open((dir / "empty").c_str()), 0);
    EXPECT_EQ(reader.readBatch(kAttrAllocatedSize, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(reader.readBatch(kAttrAllocatedSize, buffer.data(), buffer.size()), 0);
}

TEST(DirectoryReaderTest, MountRootsAgreeWithSinglePathQueries)
{
    // The root folder holds the usual mount points (/proc, /sys, /dev) in
    // most environments; whatever it holds, both readers must agree.
    const auto entries = readAll("/", kAttrAllocatedSize);
    int mounts = 0;
    for (const auto& l : entries) {
        FileStat st;
        if (statPath(("/" + l.name).c_str(), &st) != 0)
            continue;
        EXPECT_EQ(l.entry.mountStatus != 0, st.isMountRoot) << l.name;
        mounts += st.isMountRoot;
    }
    FileStat proc;
    if (statPath("/proc", &proc) == 0 && proc.isMountRoot)
        EXPECT_GT(mounts, 0);
    else
        GTEST_SKIP() << "/proc is not a mount point here";
}

TEST(FileAttributesTest, StatsOnePathWithoutFollowingIt)
{
    TempDir dir;
    writeFile(dir / "file", 5000);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    FileStat st;
    ASSERT_EQ(statPath((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(st.objectType, kObjectRegular);
    EXPECT_EQ(st.logicalSize, 5000u);
    EXPECT_EQ(st.linkCount, 1u);
    EXPECT_FALSE(st.isMountRoot);
    ASSERT_EQ(statPath((dir / "link").c_str(), &st), 0);
    EXPECT_EQ(st.objectType, kObjectSymlink);
    EXPECT_EQ(st.logicalSize, 4u);
    EXPECT_EQ(statPath((dir / "missing").c_str(), &st), ENOENT);

    EXPECT_EQ(directoryEntryCount(dir.path().c_str()), 2u);
    EXPECT_EQ(directoryEntryCount((dir / "missing").c_str()), 0u);
    EXPECT_EQ(volumeObjectCount((dir / "missing").c_str()), 0u);
    struct statvfs vfs;
    if (statvfs(dir.path().c_str(), &vfs) == 0 && vfs.f_files > 0) {
        EXPECT_GE(volumeObjectCount(dir.path().c_str()), 3u);
    }
}

// A deletion tells what was there at the scan from what came after by this
// time. A file whose stamps were looked at and then changed is stamped with a
// fine clock reading ahead of the coarse clock (multigrain timestamps): it
// must still read earlier than a tick taken after it, and a file made after
// the tick never earlier.
TEST(FileAttributesTest, TheStampTickSeparatesFilesMadeBeforeFromFilesMadeAfter)
{
    TempDir dir;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const std::string before = dir / ("before" + std::to_string(round));
        const std::string after = dir / ("after" + std::to_string(round));
        writeFile(before, 1);
        FileStat status;
        ASSERT_EQ(statPath(before.c_str(), &status), 0);
        writeFile(before, 2); // looked at, then changed: a fine stamp
        ASSERT_EQ(statPath(before.c_str(), &status), 0);
        const int64_t tick = fileStampClockTick();
        writeFile(after, 1);
        FileStat made;
        ASSERT_EQ(statPath(after.c_str(), &made), 0);
        ASSERT_LT(status.changeTime, tick);
        if (status.birthTime != 0) {
            ASSERT_LT(status.birthTime, tick);
        }
        ASSERT_GE(made.changeTime, tick);
        if (made.birthTime != 0) {
            ASSERT_GE(made.birthTime, tick);
        }
    }
}

TEST(FileAttributesTest, ImmutableFlagRoundTrips)
{
    TempDir dir;
    writeFile(dir / "file", 10);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    uint32_t flags = 99;
    ASSERT_EQ(getFileFlags((dir / "file").c_str(), &flags), 0);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(getFileFlags((dir / "link").c_str(), &flags), 0);
    EXPECT_EQ(flags, 0u) << "links carry no flags and are not followed";
    EXPECT_EQ(setFileFlags((dir / "link").c_str(), kFileFlagImmutable), EOPNOTSUPP);

    const int error = setFileFlags((dir / "file").c_str(), kFileFlagImmutable);
    if (error == EPERM || error == ENOTTY || error == EOPNOTSUPP || error == EINVAL)
        GTEST_SKIP() << "cannot set the immutable flag here (" << strerror(error)
                     << "): needs root and a file system with the flag";
    ASSERT_EQ(error, 0);
    ASSERT_EQ(getFileFlags((dir / "file").c_str(), &flags), 0);
    EXPECT_EQ(flags, uint32_t(kFileFlagImmutable));
    EXPECT_NE(unlink((dir / "file").c_str()), 0);
    EXPECT_EQ(errno, EPERM);
    const auto listed = byName(readAll(dir.path(), kAttrFlags));
    EXPECT_EQ(listed.at("file").flags, uint32_t(kFileFlagImmutable));
    ASSERT_EQ(setFileFlags((dir / "file").c_str(), 0), 0);
    EXPECT_EQ(unlink((dir / "file").c_str()), 0);
}

// A removal that finds nothing says so (ENOENT), so that its caller counts
// nothing as freed: only an entry this call removed answers 0.
TEST(RemoveAtTest, TellsAnEntryItRemovedFromOneThatWasNotThere)
{
    TempDir dir;
    writeFile(dir / "file", 1);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const struct {
        const char* name;
        bool isDirectory;
        int expected;
    } cases[] = {
        {"file", false, 0},
        {"folder", true, 0},
        {"file", false, ENOENT},  // removed by the row above
        {"folder", true, ENOENT},
        {"never-there", false, ENOENT},
    };
    for (const auto& c : cases) {
        bool unlocked = false;
        EXPECT_EQ(removeAtWithUnlock(fd, c.name, c.isDirectory, false, &unlocked), c.expected) << c.name;
    }
    close(fd);
}

// A locked entry's flags are cleared for the removal and put back where it
// stays, on the object that was unlocked and on nothing else: not on a new
// file that took the name after the entry was moved away or removed by
// another process between the two attempts (the removal then finds nothing,
// ENOENT), but on the entry moved away and on the entry that its locked
// folder keeps; a locked entry with another hard link keeps its lock.
// Once root's clear of a lock (the entry's, or its folder's) leaves the name
// free to change, a process of the user's may exchange it for an object of
// its own or give the entry another name, right after the clear or in the
// removal itself: the removal is judged by the object unlocked, which stays
// (ESTALE), locked again; another object goes in its place only when the
// exchange came after the last look at the name, and the removal can take it
// (a file's removal leaves a folder exchanged in, and still says ESTALE).
TEST(RemoveAtTest, PutsClearedFlagsBackOnTheObjectItUnlockedOnly)
{
    enum Meanwhile { Nothing, MovedAway, Removed, Raced };
    enum When { InTheRemoval, AfterTheClear };
    enum Folder { Open, LockedKept, LockedUnlocked };
    using test::NameRace;
    using Names = std::vector<std::pair<const char*, uint32_t>>;
    struct Case {
        std::string what;
        uint32_t flag;   // the entry's
        Folder folder;   // LockedUnlocked: immutable, and the removal may unlock it
        bool otherLink;  // "other" is a second hard link of the entry
        Meanwhile meanwhile; // once a lock is off; MovedAway and Removed then put a new file at the name
        NameRace race;   // for Raced: the entry ends at "theirs" (and, for AddLink, at its name)
        When when;
        int expected;
        Names flagsAfter; // name -> flags; no other name is left
        bool folderEntry = false; // the entry is an empty folder, not a file
    };
    std::vector<Case> cases = {
        {"moved away, a new file under its name", kFileFlagImmutable, Open, false, MovedAway, {}, InTheRemoval,
         ENOENT, {{"entry", 0}, {"away", kFileFlagImmutable}}},
        {"removed, a new file under its name", kFileFlagAppendOnly, Open, false, Removed, {}, InTheRemoval, ENOENT,
         {{"entry", 0}}},
        // Root lifts no lock of a file with another name: that name's folder
        // is not known (UnlockRule.h).
        {"with another link, kept locked", kFileFlagImmutable, Open, true, Nothing, {}, InTheRemoval, EPERM,
         {{"entry", kFileFlagImmutable}, {"other", kFileFlagImmutable}}},
        {"kept by its locked folder", kFileFlagAppendOnly, LockedKept, false, Nothing, {}, InTheRemoval, EPERM,
         {{"entry", kFileFlagAppendOnly}}},
    };
    for (const NameRace race : {NameRace::ExchangeFile, NameRace::ExchangeFolder, NameRace::ExchangeFifo,
                                NameRace::ExchangeSymlink, NameRace::AddLink}) {
        const bool exchange = race != NameRace::AddLink;
        // A file's removal cannot take a folder: the one exchanged in stays.
        const bool theirsStays = race == NameRace::ExchangeFolder;
        for (const uint32_t flag : {uint32_t(kFileFlagImmutable), uint32_t(kFileFlagAppendOnly)}) {
            const std::string lock = flag == kFileFlagImmutable ? "immutable, " : "append-only, ";
            // In the removal the name's last look has passed: whatever holds
            // the name then goes, unless a file's removal cannot take it, and
            // the entry stays at "theirs".
            cases.push_back({lock + nameRaceName(race) + " in the removal", flag, Open, false, Raced, race,
                             InTheRemoval, ESTALE,
                             theirsStays ? Names{{"entry", 0}, {"theirs", flag}} : Names{{"theirs", flag}}});
            // Right after the clear the look finds another object at the
            // name, which stays; or the entry itself, whose removal leaves
            // it the name added.
            cases.push_back({lock + nameRaceName(race) + " right after the clear", flag, Open, false, Raced, race,
                             AfterTheClear, ESTALE,
                             exchange ? Names{{"entry", 0}, {"theirs", flag}} : Names{{"theirs", flag}}});
        }
        // The folder's lock cleared for an entry of its own without flags.
        cases.push_back({std::string("in an unlocked folder, ") + nameRaceName(race) + " in the removal", 0,
                         LockedUnlocked, false, Raced, race, InTheRemoval, ESTALE,
                         theirsStays ? Names{{"entry", 0}, {"theirs", 0}} : Names{{"theirs", 0}}});
        cases.push_back({std::string("in an unlocked folder, ") + nameRaceName(race) + " right after the clear", 0,
                         LockedUnlocked, false, Raced, race, AfterTheClear, ESTALE,
                         exchange ? Names{{"entry", 0}, {"theirs", 0}} : Names{{"theirs", 0}}});
    }
    // A locked folder exchanged for a folder of the user's: the removal may
    // take the empty one at its name, never the entry.
    for (const When when : {InTheRemoval, AfterTheClear})
        cases.push_back({std::string("a locked folder exchanged with an empty folder")
                             + (when == InTheRemoval ? " in the removal" : " right after the clear"),
                         kFileFlagImmutable, Open, false, Raced, NameRace::ExchangeFolder, when, ESTALE,
                         when == InTheRemoval ? Names{{"theirs", kFileFlagImmutable}}
                                              : Names{{"entry", 0}, {"theirs", kFileFlagImmutable}},
                         true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string box = dir / "box";
        ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
        if (c.folderEntry) {
            ASSERT_EQ(mkdir((box + "/entry").c_str(), 0755), 0);
        } else {
            writeFile(box + "/entry", 1);
        }
        if (c.otherLink) {
            ASSERT_EQ(link((box + "/entry").c_str(), (box + "/other").c_str()), 0);
        }
        const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto names = [&] {
            std::set<std::string> listed;
            if (DIR* listing = opendir(box.c_str())) {
                while (const dirent* entry = readdir(listing))
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                        listed.insert(entry->d_name);
                closedir(listing);
            }
            return listed;
        };
        const auto unlockAll = [&] {
            test::g_unlinkat = nullptr;
            test::g_afterUnlock = nullptr;
            setFileFlags(box.c_str(), 0);
            for (const std::string& name : names())
                setFileFlagsAt(fd, name.c_str(), 0);
            close(fd);
        };
        const int error = setFileFlags((box + "/entry").c_str(), c.flag ? c.flag : kFileFlagImmutable);
        if (error == EPERM || error == ENOTTY || error == EOPNOTSUPP || error == EINVAL) {
            unlockAll();
            GTEST_SKIP() << "cannot set locking flags here (" << strerror(error)
                         << "): needs root and a file system with them";
        }
        ASSERT_EQ(error, 0);
        ASSERT_EQ(setFileFlags((box + "/entry").c_str(), c.flag), 0);
        if (c.folder != Open) {
            ASSERT_EQ(setFileFlags(box.c_str(), kFileFlagImmutable), 0);
        }
        bool cleared = false;
        bool acted = false;
        int raced = -1;
        const auto act = [&](int directoryFD, const char* name) {
            acted = true;
            if (c.meanwhile == MovedAway)
                renameat(directoryFD, name, directoryFD, "away");
            else if (c.meanwhile == Removed)
                test::systemUnlinkat(directoryFD, name, 0);
            else if (c.meanwhile == Raced)
                raced = test::raceName(directoryFD, name, c.race, "theirs");
        };
        test::g_afterUnlock = [&](int) {
            cleared = true;
            if (c.when == AfterTheClear && !acted)
                act(fd, "entry");
        };
        test::g_unlinkat = [&](int directoryFD, const char* name, int flags) {
            if (!cleared || acted || c.meanwhile == Nothing || c.when != InTheRemoval)
                return test::systemUnlinkat(directoryFD, name, flags);
            act(directoryFD, name);
            const int result = test::systemUnlinkat(directoryFD, name, flags);
            const int saved = errno;
            if (c.meanwhile != Raced) {
                const int made = openat(directoryFD, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (made >= 0)
                    close(made);
            }
            errno = saved;
            return result;
        };
        bool unlocked = false;
        ClearedLock folderLock;
        const int result = removeAtWithUnlock(fd, "entry", c.folderEntry, c.folder == LockedUnlocked, &unlocked,
                                              [&folderLock](ClearedLock lock) { folderLock = std::move(lock); });
        test::g_unlinkat = nullptr;
        test::g_afterUnlock = nullptr;
        EXPECT_EQ(result, c.expected) << strerror(result);
        if (c.meanwhile != Nothing) {
            EXPECT_TRUE(acted);
        }
        if (c.meanwhile == Raced) {
            EXPECT_EQ(raced, 0) << strerror(raced);
        }
        if (c.folder == LockedUnlocked) {
            EXPECT_EQ(folderLock.flags(), uint32_t(kFileFlagImmutable));
            folderLock.putBack();
            uint32_t flags = 0;
            EXPECT_EQ(getFileFlags(box.c_str(), &flags), 0);
            EXPECT_EQ(flags, uint32_t(kFileFlagImmutable)) << "the folder locked again by its caller";
        }
        std::set<std::string> expectedNames;
        for (const auto& [name, expected] : c.flagsAfter) {
            expectedNames.insert(name);
            uint32_t flags = 99;
            EXPECT_EQ(getFileFlagsAt(fd, name, &flags), 0) << name;
            EXPECT_EQ(flags, expected) << name;
        }
        EXPECT_EQ(names(), expectedNames);
        unlockAll();
    }
}

// A folder that may be listed but not searched (r without x): names come,
// attributes do not. Needs an unprivileged user, so it runs in a child that
// drops to "nobody" when the tests run as root.
TEST(DirectoryReaderTest, UnsearchableFolderGivesNamesWithoutAttributes)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "listonly").c_str(), 0755), 0);
    writeFile(dir / "listonly/a", 100);
    writeFile(dir / "listonly/b", 100);
    ASSERT_EQ(chmod((dir / "listonly").c_str(), 0444), 0);

    uid_t dropTo = 0;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
        dropTo = nobody->pw_uid;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (dropTo && (setgid(65534) != 0 || setuid(dropTo) != 0))
            _exit(10);
        DirectoryReader reader;
        if (reader.open((dir / "listonly").c_str()) != 0)
            _exit(11);
        std::vector<char> buffer(16384);
        const int n = reader.readBatch(kAttrAllocatedSize, buffer.data(), buffer.size());
        if (n != 2)
            _exit(12);
        const auto* e = reinterpret_cast<const BulkEntry*>(buffer.data());
        for (int i = 0; i < n; ++i, e = e->next())
            if (e->returned != (kAttrName | kAttrObjectType) || e->objectType != kObjectRegular)
                _exit(13);
        _exit(reader.statFailures() == 2 && reader.firstStatError() == EACCES ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace qv::fs
