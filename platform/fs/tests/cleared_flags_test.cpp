// The locks root clears: each written down before it goes and struck once
// it is back, named on the process's list meanwhile, never cleared when it
// cannot be written down, and put back by the next start when the process
// that cleared it died.

#include "platform/core/Log.h"
#include "platform/fs/ClearedFlagsRecord.h"
#include "platform/fs/ClearedFlagsReplay.h"
#include "platform/fs/ClearedLock.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/RemoveAt.h"
#include "platform/fs/tests/support/RemovalRace.h"
#include "platform/fs/tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::fs {
namespace {

using test::TempDir;

constexpr uint32_t kImmutable = kFileFlagImmutable;
constexpr uint32_t kAppendOnly = kFileFlagAppendOnly;

void makeFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    close(fd);
}

uint32_t flagsOf(const std::string& path)
{
    uint32_t flags = 99;
    EXPECT_EQ(getFileFlags(path.c_str(), &flags), 0) << path;
    return flags;
}

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// Whether this machine lets the test lock a file there: root, and a file
// system that keeps the flags (not tmpfs).
bool canLock(const std::string& folder)
{
    const std::string probe = folder + "/lock-probe";
    makeFile(probe);
    const bool locked = setFileFlags(probe.c_str(), kImmutable) == 0;
    setFileFlags(probe.c_str(), 0);
    unlink(probe.c_str());
    return locked;
}
#define SKIP_UNLESS_LOCKABLE(folder)                                                                   \
    if (!canLock(folder))                                                                              \
    GTEST_SKIP() << "locking flags need root and a file system that keeps them"

// The log lines written while it lives.
class LogLines {
public:
    LogLines()
    {
        setLogSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogLines() { setLogSink(nullptr); }
    std::vector<std::string> containing(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// This process's clears written to the record at `path` while it lives, as
// root's helper has them; clears without a record again afterwards.
class RecordedClears {
public:
    explicit RecordedClears(const std::string& path)
    {
        std::string reason;
        record_ = ClearedFlagsRecord::open(path, &reason);
        EXPECT_TRUE(record_) << reason;
        ClearedLock::setRecord(record_);
    }
    ~RecordedClears()
    {
        ClearedLock::clearWithoutRecord();
        test::g_unlinkat = nullptr;
        test::g_afterUnlock = nullptr;
    }
    ClearedFlagsRecord& record() { return *record_; }

private:
    std::shared_ptr<ClearedFlagsRecord> record_;
};

struct Unhook {
    ~Unhook()
    {
        test::g_unlinkat = nullptr;
        test::g_afterUnlock = nullptr;
    }
};

// Each lock root clears is in the record, on disk, the moment its flags are
// off, and struck once they are back or its object is gone; the record is
// empty again when nothing is left cleared.
TEST(ClearedFlagsRecordTest, EachClearIsWrittenDownBeforeTheFlagsGoAndStruckOnceTheyAreBack)
{
    struct Case {
        const char* what;
        uint32_t entryFlags;
        uint32_t folderFlags;
        bool canUnlockFolder;
        int result;
        size_t clears; // objects whose flags went
    } cases[] = {
        {"a locked file removed", kImmutable, 0, false, 0, 1},
        {"a locked file its locked folder keeps", kAppendOnly, kImmutable, false, EPERM, 1},
        {"a file of a folder unlocked for it", 0, kAppendOnly, true, 0, 1},
        {"a locked file of a folder unlocked for it", kImmutable, kImmutable, true, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SKIP_UNLESS_LOCKABLE(dir.path());
        const std::string box = dir / "box", entry = box + "/entry", recordPath = dir / "record/cleared-flags";
        ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
        makeFile(entry);
        ASSERT_EQ(setFileFlags(entry.c_str(), c.entryFlags), 0);
        ASSERT_EQ(setFileFlags(box.c_str(), c.folderFlags), 0);
        const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);

        RecordedClears clears(recordPath);
        // What the record holds on disk as each lock goes, against the object
        // whose flags went.
        std::vector<std::pair<RecordedObject, std::vector<RecordedObject>>> seen;
        test::g_afterUnlock = [&](int unlocked) {
            RecordedObject object;
            std::string reason;
            uint32_t cleared = 0;
            for (const auto& [name, flags] : {std::pair{entry, c.entryFlags}, std::pair{box, c.folderFlags}}) {
                struct stat atName, opened;
                if (stat(name.c_str(), &atName) == 0 && fstat(unlocked, &opened) == 0
                    && atName.st_ino == opened.st_ino)
                    cleared = flags;
            }
            EXPECT_TRUE(RecordedObject::describe(unlocked, cleared, &object, &reason)) << reason;
            seen.emplace_back(object, ClearedFlagsRecord::recordedAt(recordPath));
        };
        bool unlocked = false;
        ClearedLock folderLock;
        EXPECT_EQ(removeAtWithUnlock(fd, "entry", false, c.canUnlockFolder, &unlocked,
                                     [&](ClearedLock lock) { folderLock = std::move(lock); }),
                  c.result);
        test::g_afterUnlock = nullptr;
        ASSERT_EQ(seen.size(), c.clears);
        for (const auto& [object, recorded] : seen) {
            EXPECT_NE(std::find(recorded.begin(), recorded.end(), object), recorded.end())
                << "inode " << object.inode << " is not in the record when its flags go";
        }
        // The folder's lock stays off, recorded, until its caller puts it back.
        EXPECT_EQ(ClearedFlagsRecord::recordedAt(recordPath).size(), folderLock.flags() ? 1u : 0u);
        folderLock.putBack();
        EXPECT_TRUE(ClearedFlagsRecord::recordedAt(recordPath).empty());
        EXPECT_EQ(flagsOf(box), c.folderFlags);
        EXPECT_EQ(exists(entry), c.result != 0);
        if (c.result != 0) {
            EXPECT_EQ(flagsOf(entry), c.entryFlags);
        }
        close(fd);
    }
}

// Every object whose flags are off is on the process's list from the moment
// they go: a retry held in the file system (one that stopped answering)
// finds each named, the folder unlocked for its entries as well as a locked
// entry, whatever its kind; and none is left once they are back.
TEST(ClearedLockTest, EveryObjectIsListedBeforeTheRetryThatMayHang)
{
    struct Case {
        const char* what;
        bool entryIsFolder;
        uint32_t entryFlags;
        uint32_t folderFlags;
        std::vector<std::string> listed; // "box", "entry"
    } cases[] = {
        {"a locked file", false, kImmutable, 0, {"entry"}},
        {"an empty locked folder", true, kAppendOnly, 0, {"entry"}},
        {"a file of a locked folder", false, 0, kImmutable, {"box"}},
        {"a locked file of a locked folder", false, kAppendOnly, kImmutable, {"box", "entry"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SKIP_UNLESS_LOCKABLE(dir.path());
        const std::string box = realPath(dir / "box"), entry = box + "/entry";
        ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
        if (c.entryIsFolder) {
            ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
        } else {
            makeFile(entry);
        }
        ASSERT_EQ(setFileFlags(entry.c_str(), c.entryFlags), 0);
        ASSERT_EQ(setFileFlags(box.c_str(), c.folderFlags), 0);
        const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Unhook unhook;
        // Named already as its flags go.
        std::vector<std::string> unlisted;
        test::g_afterUnlock = [&](int unlocked) {
            const std::vector<std::string> listed = pathsWithClearedFlags();
            if (std::find(listed.begin(), listed.end(), pathOfDescriptor(unlocked)) == listed.end())
                unlisted.push_back(pathOfDescriptor(unlocked));
        };
        // The last attempt is the one that may never return: the list as it
        // stands then.
        std::vector<std::string> atTheLastAttempt;
        test::g_unlinkat = [&](int directoryFD, const char* name, int flags) {
            std::vector<std::string> listed = pathsWithClearedFlags();
            std::sort(listed.begin(), listed.end());
            atTheLastAttempt = listed;
            return test::systemUnlinkat(directoryFD, name, flags);
        };
        bool unlocked = false;
        ClearedLock folderLock;
        EXPECT_EQ(removeAtWithUnlock(fd, "entry", c.entryIsFolder, true, &unlocked,
                                     [&](ClearedLock lock) { folderLock = std::move(lock); }),
                  0);
        test::g_unlinkat = nullptr;
        test::g_afterUnlock = nullptr;
        EXPECT_TRUE(unlisted.empty()) << unlisted.front();
        std::vector<std::string> expected;
        for (const std::string& name : c.listed)
            expected.push_back(name == "box" ? box : entry);
        EXPECT_EQ(atTheLastAttempt, expected);
        folderLock.putBack();
        EXPECT_TRUE(pathsWithClearedFlags().empty());
        close(fd);
    }
}

// Root clears no lock it cannot write down: with a record that cannot be
// written (no room, here a file size limit of 0) or without one (it could
// not be opened), the removal is refused as locked and the lock stays, the
// reason logged once; once the record can be written again, it goes.
TEST(ClearedFlagsRecordTest, ALockThatCannotBeWrittenDownIsNotCleared)
{
    struct Case {
        const char* what;
        bool recordOpens;
        uint32_t entryFlags;
        uint32_t folderFlags;
    } cases[] = {
        {"a locked file, the record full", true, kImmutable, 0},
        {"a locked folder's file, the record full", true, 0, kAppendOnly},
        {"a locked file, no record", false, kAppendOnly, 0},
        {"a locked folder's file, no record", false, 0, kImmutable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SKIP_UNLESS_LOCKABLE(dir.path());
        const std::string box = dir / "box", recordPath = dir / "record/cleared-flags";
        ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
        for (const char* name : {"/first", "/second"}) {
            makeFile(box + name);
            ASSERT_EQ(setFileFlags((box + name).c_str(), c.entryFlags), 0);
        }
        ASSERT_EQ(setFileFlags(box.c_str(), c.folderFlags), 0);
        const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        LogLines log;
        RecordedClears clears(recordPath);
        if (!c.recordOpens)
            ClearedLock::setRecord(nullptr);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit full{0, limit.rlim_max};
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (c.recordOpens) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        }
        bool firstUnlocked = false, secondUnlocked = false;
        const int first = removeAtWithUnlock(fd, "first", false, true, &firstUnlocked);
        const int second = removeAtWithUnlock(fd, "second", false, true, &secondUnlocked);
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(first, EPERM);
        EXPECT_EQ(second, EPERM);
        EXPECT_TRUE(exists(box + "/first"));
        EXPECT_EQ(flagsOf(box + "/first"), c.entryFlags);
        EXPECT_EQ(flagsOf(box), c.folderFlags);
        if (c.recordOpens) {
            EXPECT_EQ(log.containing("cannot write them down").size(), 1u) << "logged once";
            // Room again: the lock is written down, then cleared.
            bool unlocked = false;
            ClearedLock folderLock;
            EXPECT_EQ(removeAtWithUnlock(fd, "second", false, true, &unlocked,
                                         [&](ClearedLock lock) { folderLock = std::move(lock); }),
                      0);
            folderLock.putBack();
            EXPECT_EQ(flagsOf(box), c.folderFlags);
        }
        close(fd);
    }
}

// A process killed while it had locks cleared (its removal held in the file
// system) leaves them recorded; the next process to open the record puts
// them back on the very objects, strikes them, and says so.
TEST(ClearedFlagsReplayTest, LocksAKilledProcessLeftClearedAreBackAfterTheNextStart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "opening an object by its handle needs root";
    TempDir dir;
    SKIP_UNLESS_LOCKABLE(dir.path());
    const std::string box = realPath(dir / "box"), entry = box + "/entry", recordPath = dir / "record/cleared-flags";
    ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
    makeFile(entry);
    ASSERT_EQ(setFileFlags(entry.c_str(), kAppendOnly), 0);
    ASSERT_EQ(setFileFlags(box.c_str(), kImmutable), 0);
    int held[2];
    ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The last attempt, with both locks off, never returns.
        test::g_unlinkat = [&](int directoryFD, const char* name, int flags) {
            uint32_t folderFlags = 0;
            if (getFileFlags(box.c_str(), &folderFlags) == 0 && folderFlags == 0) {
                (void)!write(held[1], "h", 1);
                for (;;)
                    pause();
            }
            return test::systemUnlinkat(directoryFD, name, flags);
        };
        std::string reason;
        std::shared_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
        if (!record)
            _exit(3);
        ClearedLock::setRecord(record);
        const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool unlocked = false;
        ClearedLock folderLock;
        removeAtWithUnlock(fd, "entry", false, true, &unlocked,
                           [&](ClearedLock lock) { folderLock = std::move(lock); });
        _exit(4);
    }
    close(held[1]);
    char byte = 0;
    const ssize_t got = read(held[0], &byte, 1);
    close(held[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "the child ended before its last attempt: " << status;
    EXPECT_EQ(flagsOf(box), 0u) << "left unlocked by the killed process";
    EXPECT_EQ(flagsOf(entry), 0u);
    ASSERT_EQ(ClearedFlagsRecord::recordedAt(recordPath).size(), 2u);

    LogLines log;
    std::string reason;
    std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
    ASSERT_TRUE(record) << reason;
    EXPECT_EQ(record->leftOver().size(), 2u);
    EXPECT_EQ(ClearedFlagsRecord::recordedAt(recordPath).size(), 2u) << "recorded until put back";
    replayLeftOver(*record);
    EXPECT_EQ(flagsOf(box), kImmutable);
    EXPECT_EQ(flagsOf(entry), kAppendOnly);
    EXPECT_TRUE(exists(entry));
    EXPECT_TRUE(ClearedFlagsRecord::recordedAt(recordPath).empty());
    for (const std::string& path : {box, entry})
        EXPECT_EQ(log.containing("Helper put back the flags of " + path + " that an earlier helper had cleared").size(),
                  1u)
            << path;
}

// What a dead process recorded is put back only on that very object: one
// that is gone (removed, removed while still open, its inode number given to
// a new file at its name) or another than the handle names is struck, and
// nothing is touched; one still there gets its flags back, added to its own.
TEST(ClearedFlagsReplayTest, OnlyTheRecordedObjectGetsItsFlagsBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "opening an object by its handle needs root";
    enum Change { Nothing, Removed, RemovedWhileOpen, NewFileAtItsName, OtherInode };
    struct Case {
        const char* what;
        bool isFolder;
        Change change;
        uint32_t flagsOfItsOwn; // on the object when the record is read
    } cases[] = {
        {"a file still there", false, Nothing, 0},
        {"a folder still there, append-only of its own", true, Nothing, kAppendOnly},
        {"a file removed", false, Removed, 0},
        {"a folder removed", true, Removed, 0},
        {"a file removed while still open", false, RemovedWhileOpen, 0},
        {"a new file at its name", false, NewFileAtItsName, 0},
        {"its handle answering with another inode", false, OtherInode, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SKIP_UNLESS_LOCKABLE(dir.path());
        const std::string object = dir / "object", recordPath = dir / "record/cleared-flags";
        if (c.isFolder) {
            ASSERT_EQ(mkdir(object.c_str(), 0755), 0);
        } else {
            makeFile(object);
        }
        // Written down by a process that never struck it.
        {
            std::string reason;
            std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
            ASSERT_TRUE(record) << reason;
            const int fd = open(object.c_str(), O_PATH | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            RecordedObject recorded;
            ASSERT_TRUE(RecordedObject::describe(fd, kImmutable, &recorded, &reason)) << reason;
            close(fd);
            if (c.change == OtherInode) {
                makeFile(dir / "other");
                struct stat other;
                ASSERT_EQ(stat((dir / "other").c_str(), &other), 0);
                recorded.inode = other.st_ino;
            }
            uint64_t id = 0;
            ASSERT_TRUE(record->add(recorded, &id, &reason)) << reason;
        }
        int stillOpen = -1;
        if (c.change == RemovedWhileOpen) {
            stillOpen = open(object.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(stillOpen, 0);
        }
        if (c.change != Nothing && c.change != OtherInode) {
            ASSERT_EQ(c.isFolder ? rmdir(object.c_str()) : unlink(object.c_str()), 0);
        }
        if (c.change == NewFileAtItsName)
            makeFile(object);
        if (c.flagsOfItsOwn) {
            ASSERT_EQ(setFileFlags(object.c_str(), c.flagsOfItsOwn), 0);
        }

        LogLines log;
        std::string reason;
        std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
        ASSERT_TRUE(record) << reason;
        ASSERT_EQ(record->leftOver().size(), 1u);
        replayLeftOver(*record);
        EXPECT_TRUE(ClearedFlagsRecord::recordedAt(recordPath).empty()) << "struck either way";
        const bool putBack = c.change == Nothing;
        EXPECT_EQ(log.containing("Helper put back the flags of " + realPath(object)).size(), putBack ? 1u : 0u);
        EXPECT_EQ(log.containing("on an object now gone").size(), putBack ? 0u : 1u);
        if (exists(object)) {
            EXPECT_EQ(flagsOf(object), putBack ? kImmutable | c.flagsOfItsOwn : 0u);
        }
        if (c.change == OtherInode) {
            EXPECT_EQ(flagsOf(dir / "other"), 0u);
        }
        if (stillOpen >= 0) {
            uint32_t flags = 99;
            EXPECT_EQ(getFileFlagsAt(stillOpen, "", &flags), 0);
            EXPECT_EQ(flags, 0u) << "the removed file, still open, is not touched";
            close(stillOpen);
        }
    }
}

// The record decides what root locks: only a file and folder of root's own
// (the process's user), closed to everyone else and reached without a
// symbolic link, are taken; its folder is made closed where it is missing.
TEST(ClearedFlagsRecordTest, OnlyARecordClosedToOthersIsOpened)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "needs the user nobody";
    struct Case {
        const char* what;
        std::function<void(const std::string& folder, const std::string& file)> make;
        bool opens;
    } cases[] = {
        {"a missing folder, made closed", [](const std::string&, const std::string&) {}, true},
        {"a closed folder and file",
         [](const std::string& folder, const std::string& file) {
             mkdir(folder.c_str(), 0700);
             makeFile(file);
             chmod(file.c_str(), 0600);
         },
         true},
        {"a folder others may write to",
         [](const std::string& folder, const std::string&) {
             mkdir(folder.c_str(), 0700);
             chmod(folder.c_str(), 0777);
         },
         false},
        {"a folder that is a symbolic link",
         [](const std::string& folder, const std::string&) {
             const std::string real = folder + "-real";
             mkdir(real.c_str(), 0700);
             symlink(real.c_str(), folder.c_str());
         },
         false},
        {"a file the group may write to",
         [](const std::string& folder, const std::string& file) {
             mkdir(folder.c_str(), 0700);
             makeFile(file);
             chmod(file.c_str(), 0620);
         },
         false},
        {"a file of another user's",
         [nobody](const std::string& folder, const std::string& file) {
             mkdir(folder.c_str(), 0700);
             makeFile(file);
             chmod(file.c_str(), 0600);
             EXPECT_EQ(chown(file.c_str(), nobody->pw_uid, gid_t(-1)), 0);
         },
         false},
        {"a file that is a symbolic link",
         [](const std::string& folder, const std::string& file) {
             mkdir(folder.c_str(), 0700);
             makeFile(folder + "/elsewhere");
             chmod((folder + "/elsewhere").c_str(), 0600);
             symlink("elsewhere", file.c_str());
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir / "record", file = folder + "/cleared-flags";
        c.make(folder, file);
        std::string reason;
        const std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(file, &reason);
        EXPECT_EQ(record != nullptr, c.opens) << reason;
        if (record) {
            struct stat status;
            ASSERT_EQ(lstat(folder.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0700u);
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
}

// Lines that are not the record's (damaged, cut short by a full disk) are
// left out; the rest reads, and the record is written anew with just what
// is still cleared.
TEST(ClearedFlagsRecordTest, LinesThatDoNotReadAreLeftOut)
{
    TempDir dir;
    const std::string folder = dir / "record", file = folder + "/cleared-flags";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string text = "cleared 1 8:1 12 2 1 0a0b0c0d\n"
                             "cleared 2 8:1 13 4 1 0e0f\n"
                             "back 1\n"
                             "cleared 3 8:1 14 8 1 00\n"        // a flag that is no lock
                             "cleared 4 8:1 15 2 1 0g\n"        // not hexadecimal
                             "cleared 5 8 16 2 1 00\n"          // no minor
                             "strike 2\n"                       // no such word
                             "cleared 6 8:1 17 2 1 " + std::string(2000, 'a') + "\n"
                             "cleared 7 8:1 18 6 -1 0102\n"
                             "back 7 8\n"                       // one word too many
                             "cleared 9 8:1 19 2 1 01";         // cut short
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    LogLines log;
    std::string reason;
    const std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(file, &reason);
    ASSERT_TRUE(record) << reason;
    std::vector<uint64_t> ids, inodes;
    for (const auto& [id, object] : record->leftOver()) {
        ids.push_back(id);
        inodes.push_back(object.inode);
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{2, 7}));
    EXPECT_EQ(inodes, (std::vector<uint64_t>{13, 18}));
    ASSERT_EQ(record->leftOver().size(), 2u);
    const RecordedObject& last = record->leftOver()[1].second;
    EXPECT_EQ(last.deviceMajor, 8u);
    EXPECT_EQ(last.deviceMinor, 1u);
    EXPECT_EQ(last.flags, kImmutable | kAppendOnly);
    EXPECT_EQ(last.handleType, -1);
    EXPECT_EQ(last.handle, std::string("\x01\x02", 2));
    EXPECT_EQ(log.containing("6 lines that do not read").size(), 1u);
    EXPECT_EQ(ClearedFlagsRecord::recordedAt(file).size(), 2u);
    // A new entry takes an identifier none of the old ones has.
    uint64_t id = 0;
    ASSERT_TRUE(record->add(last, &id, &reason)) << reason;
    EXPECT_GT(id, 7u);
    for (const uint64_t struck : {uint64_t(2), uint64_t(7), id})
        record->strike(struck);
    EXPECT_TRUE(ClearedFlagsRecord::recordedAt(file).empty());
}

// A record used for long stays small: struck lines are dropped once they
// make up most of it while an object stays cleared (a folder unlocked for a
// long deletion, its entries' locks cleared and put back meanwhile), and all
// of them once nothing is left; the object still cleared stays recorded.
TEST(ClearedFlagsRecordTest, ARecordInLongUseStaysSmall)
{
    TempDir dir;
    const std::string file = dir / "record/cleared-flags";
    std::string reason;
    const std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(file, &reason);
    ASSERT_TRUE(record) << reason;
    RecordedObject object;
    object.deviceMajor = 8;
    object.inode = 12;
    object.flags = kImmutable;
    object.handleType = 1;
    object.handle = "12345678";
    const auto size = [&] {
        struct stat status;
        return stat(file.c_str(), &status) == 0 ? status.st_size : -1;
    };
    const auto addAndStrike = [&](int times) {
        off_t largest = 0;
        for (int i = 0; i < times; ++i) {
            uint64_t id = 0;
            EXPECT_TRUE(record->add(object, &id, &reason)) << reason;
            record->strike(id);
            largest = std::max(largest, size());
        }
        return largest;
    };
    RecordedObject kept = object;
    kept.inode = 13;
    uint64_t keptID = 0;
    ASSERT_TRUE(record->add(kept, &keptID, &reason)) << reason;
    // About 70 bytes a round: 700 KB if nothing were dropped.
    EXPECT_LT(addAndStrike(10000), 320 * 1024);
    EXPECT_EQ(ClearedFlagsRecord::recordedAt(file), std::vector<RecordedObject>{kept});
    record->strike(keptID);
    EXPECT_LT(addAndStrike(10000), 128 * 1024);
    EXPECT_TRUE(ClearedFlagsRecord::recordedAt(file).empty());
}

} // namespace
} // namespace qv::fs
