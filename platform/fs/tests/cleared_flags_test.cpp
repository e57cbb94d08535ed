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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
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
#include <thread>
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
        test::g_beforeLock = nullptr;
    }
    ClearedFlagsRecord& record() { return *record_; }
    std::shared_ptr<ClearedFlagsRecord> shared() { return record_; }

private:
    std::shared_ptr<ClearedFlagsRecord> record_;
};

struct Unhook {
    ~Unhook()
    {
        test::g_unlinkat = nullptr;
        test::g_afterUnlock = nullptr;
        test::g_beforeLock = nullptr;
    }
};

// Written down as a process that never struck it would leave it: the object
// at `path`, its `flags` cleared. Its device and inode.
std::pair<dev_t, ino_t> recordAsLeftOver(const std::string& recordPath, const std::string& path, uint32_t flags)
{
    std::string reason;
    std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
    EXPECT_TRUE(record) << reason;
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    RecordedObject recorded;
    EXPECT_TRUE(RecordedObject::describe(fd, flags, &recorded, &reason)) << reason;
    struct stat status {};
    fstat(fd, &status);
    close(fd);
    uint64_t id = 0;
    EXPECT_TRUE(record && record->add(recorded, &id, &reason)) << reason;
    return {status.st_dev, status.st_ino};
}

bool isObject(int fd, const std::pair<dev_t, ino_t>& object)
{
    struct stat status;
    return fstat(fd, &status) == 0 && status.st_dev == object.first && status.st_ino == object.second;
}

// Waits until `condition` holds; false when it still does not after a bound
// far beyond what it takes (a guard against a hang, not a measure).
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        usleep(10 * 1000);
    }
    return condition();
}

// A gate a hooked call waits at until the test opens it, or past the guard.
class Gate {
public:
    // True when opened by the test, false when the guard ran out.
    bool pass()
    {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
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

// A put-back held in the kernel (a user holding the object's inode lock)
// holds no other: the next recorded object gets its flags back meanwhile,
// and the start that began the put-back does not wait for either.
TEST(ClearedFlagsReplayTest, AHeldPutBackHoldsNeitherTheOthersNorTheStart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "opening an object by its handle needs root";
    TempDir dir;
    SKIP_UNLESS_LOCKABLE(dir.path());
    const std::string held = dir / "held", other = dir / "other", recordPath = dir / "record/cleared-flags";
    makeFile(held);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    const auto heldObject = recordAsLeftOver(recordPath, held, kImmutable);
    recordAsLeftOver(recordPath, other, kAppendOnly);
    Unhook unhook;
    Gate gate;
    std::atomic<bool> heldUntilOpened{false}, heldPassed{false};
    test::g_beforeLock = [&](int fd) {
        if (isObject(fd, heldObject)) {
            heldUntilOpened = gate.pass();
            heldPassed = true;
        }
        return 0;
    };
    LogLines log;
    std::string reason;
    std::shared_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
    ASSERT_TRUE(record) << reason;
    ASSERT_EQ(record->leftOver().size(), 2u);
    startReplayingLeftOver(record);
    const bool startReturnedWhileHeld = !heldPassed;
    EXPECT_TRUE(eventually([&] { return flagsOf(other) == kAppendOnly; }))
        << "the other object waited on the held one";
    EXPECT_EQ(flagsOf(held), 0u);
    gate.open();
    // Done with both, logged.
    EXPECT_TRUE(eventually([&] { return log.containing("Helper put back the flags of").size() == 2; }));
    EXPECT_TRUE(ClearedFlagsRecord::recordedAt(recordPath).empty());
    EXPECT_TRUE(startReturnedWhileHeld) << "the start waited on the put-back";
    EXPECT_TRUE(heldUntilOpened) << "the held put-back passed only at the guard";
    EXPECT_EQ(flagsOf(held), kImmutable);
    EXPECT_EQ(flagsOf(other), kAppendOnly);
}

// An object this process has cleared itself (a folder unlocked for its
// entries' removal) is its own removal's: the put-back for an earlier
// process leaves its flags off, drops that process's line, and the running
// removal's own line and put-back stay in charge of it.
TEST(ClearedFlagsReplayTest, AnObjectThisProcessClearedIsLeftToIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "opening an object by its handle needs root";
    TempDir dir;
    SKIP_UNLESS_LOCKABLE(dir.path());
    const std::string box = dir / "box", recordPath = dir / "record/cleared-flags";
    ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
    for (const char* name : {"/first", "/second"})
        makeFile(box + name);
    // Its flags back, but not yet struck, when the earlier process died.
    recordAsLeftOver(recordPath, box, kImmutable);
    ASSERT_EQ(setFileFlags(box.c_str(), kImmutable), 0);
    LogLines log;
    RecordedClears clears(recordPath);
    ASSERT_EQ(clears.record().leftOver().size(), 1u);
    const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool unlocked = false;
    ClearedLock folderLock;
    ASSERT_EQ(removeAtWithUnlock(fd, "first", false, true, &unlocked,
                                 [&](ClearedLock lock) { folderLock = std::move(lock); }),
              0);
    ASSERT_TRUE(folderLock);
    replayLeftOver(clears.record());
    EXPECT_EQ(flagsOf(box), 0u) << "locked under the running removal";
    EXPECT_EQ(ClearedFlagsRecord::recordedAt(recordPath).size(), 1u) << "the running removal's own line only";
    EXPECT_EQ(log.containing("to its own removal").size(), 1u);
    // The removal goes on in the folder it unlocked, and locks it again.
    EXPECT_EQ(removeAtWithUnlock(fd, "second", false, true, &unlocked), 0);
    folderLock.putBack();
    EXPECT_EQ(flagsOf(box), kImmutable);
    EXPECT_TRUE(ClearedFlagsRecord::recordedAt(recordPath).empty());
    close(fd);
}

// A clear of an object whose put-back for an earlier process is under way
// waits for it, and then clears what it put back: the put-back never sets
// flags on an object after this process cleared them.
TEST(ClearedFlagsReplayTest, AClearWaitsForAPutBackOfTheSameObject)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "opening an object by its handle needs root";
    TempDir dir;
    SKIP_UNLESS_LOCKABLE(dir.path());
    const std::string box = dir / "box", recordPath = dir / "record/cleared-flags";
    ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
    makeFile(box + "/entry");
    // Append-only of its own: an immutable one takes no other flag.
    const auto boxObject = recordAsLeftOver(recordPath, box, kImmutable);
    ASSERT_EQ(setFileFlags(box.c_str(), kAppendOnly), 0);
    RecordedClears clears(recordPath);
    Gate gate, putBackReached;
    std::atomic<bool> clearedDuringPutBack{false}, putBackLetGo{false};
    test::g_beforeLock = [&](int lockedFD) {
        if (isObject(lockedFD, boxObject)) {
            putBackReached.open();
            gate.pass();
            putBackLetGo = true;
        }
        return 0;
    };
    test::g_afterUnlock = [&](int) { clearedDuringPutBack = !putBackLetGo; };
    std::thread replay([&] { replayLeftOver(clears.record()); });
    putBackReached.pass();
    ClearedLock folderLock;
    std::atomic<int> removed{-1};
    std::thread removal([&] {
        const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool unlocked = false;
        removed = removeAtWithUnlock(fd, "entry", false, true, &unlocked,
                                     [&](ClearedLock lock) { folderLock = std::move(lock); });
        close(fd);
    });
    // Long enough for a clear that does not wait to be done; one that waits
    // is let through by the put-back's end.
    for (int i = 0; i < 100 && !clearedDuringPutBack && removed < 0; ++i)
        usleep(10 * 1000);
    gate.open();
    replay.join();
    removal.join();
    EXPECT_FALSE(clearedDuringPutBack) << "the clear did not wait for the put-back";
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(flagsOf(box), 0u) << "locked after this process cleared it";
    EXPECT_EQ(folderLock.flags(), kImmutable | kAppendOnly) << "what the put-back set is what the clear took";
    folderLock.putBack();
    EXPECT_EQ(flagsOf(box), kImmutable | kAppendOnly);
    EXPECT_TRUE(ClearedFlagsRecord::recordedAt(recordPath).empty());
}

// What cannot be put back now stays recorded for a later start, untouched
// and said so: an object whose device has no mount here, and one whose
// flags the file system will not set.
TEST(ClearedFlagsReplayTest, WhatCannotBePutBackNowStaysRecorded)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "opening an object by its handle needs root";
    const struct {
        const char* what;
        bool unmountedDevice;
        int setFails; // errno of the flags' ioctl
    } cases[] = {
        {"no mount of its device", true, 0},
        {"its flags not set", false, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SKIP_UNLESS_LOCKABLE(dir.path());
        const std::string object = dir / "object", recordPath = dir / "record/cleared-flags";
        makeFile(object);
        {
            std::string reason;
            std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
            ASSERT_TRUE(record) << reason;
            const int fd = open(object.c_str(), O_PATH | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            RecordedObject recorded;
            ASSERT_TRUE(RecordedObject::describe(fd, kImmutable, &recorded, &reason)) << reason;
            close(fd);
            if (c.unmountedDevice) {
                recorded.deviceMajor = 4095; // the highest major: no device's
                recorded.deviceMinor = 1048575;
            }
            uint64_t id = 0;
            ASSERT_TRUE(record->add(recorded, &id, &reason)) << reason;
        }
        Unhook unhook;
        test::g_beforeLock = [&](int) { return c.setFails; };
        LogLines log;
        std::string reason;
        std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
        ASSERT_TRUE(record) << reason;
        replayLeftOver(*record);
        EXPECT_EQ(ClearedFlagsRecord::recordedAt(recordPath).size(), 1u) << "struck";
        EXPECT_EQ(log.containing("cannot put back yet").size(), 1u);
        EXPECT_EQ(flagsOf(object), 0u);
        // A later start still finds it.
        record.reset();
        record = ClearedFlagsRecord::open(recordPath, &reason);
        ASSERT_TRUE(record) << reason;
        EXPECT_EQ(record->leftOver().size(), 1u);
    }
}

// This process's own put-back that fails leaves its object recorded, said
// so, for the next start to put back: a line is struck only once its flags
// are back.
TEST(ClearedFlagsRecordTest, ALockThisProcessCannotPutBackStaysRecorded)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "opening an object by its handle needs root";
    TempDir dir;
    SKIP_UNLESS_LOCKABLE(dir.path());
    const std::string object = dir / "object", recordPath = dir / "record/cleared-flags";
    makeFile(object);
    ASSERT_EQ(setFileFlags(object.c_str(), kAppendOnly), 0);
    {
        RecordedClears clears(recordPath);
        const int parent = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int fd = open(object.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(parent, 0);
        ASSERT_GE(fd, 0);
        ClearedLock lock;
        ASSERT_TRUE(ClearedLock::clear(fd, parent, &lock));
        close(parent);
        ASSERT_EQ(ClearedFlagsRecord::recordedAt(recordPath).size(), 1u);
        test::g_beforeLock = [](int) { return EIO; };
        LogLines log;
        lock.putBack();
        EXPECT_EQ(log.containing("Cannot put back the locking flags of").size(), 1u);
        EXPECT_EQ(flagsOf(object), 0u);
        EXPECT_EQ(ClearedFlagsRecord::recordedAt(recordPath).size(), 1u) << "struck with its flags off";
        EXPECT_TRUE(pathsWithClearedFlags().empty()) << "the process holds it no longer";
    }
    // The next start puts it back.
    std::string reason;
    std::unique_ptr<ClearedFlagsRecord> record = ClearedFlagsRecord::open(recordPath, &reason);
    ASSERT_TRUE(record) << reason;
    replayLeftOver(*record);
    EXPECT_EQ(flagsOf(object), kAppendOnly);
    EXPECT_TRUE(ClearedFlagsRecord::recordedAt(recordPath).empty());
}

// A line that a full disk cuts short is taken back: the record holds whole
// lines only, and the next line is written where the last whole one ended.
TEST(ClearedFlagsRecordTest, ALineCutShortIsNotLeftInTheRecord)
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
    uint64_t first = 0;
    ASSERT_TRUE(record->add(object, &first, &reason)) << reason;
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    const off_t whole = status.st_size;
    // Room for a part of the next line only.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit full{rlim_t(whole + 10), limit.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    object.inode = 13;
    uint64_t second = 0;
    const bool added = record->add(object, &second, &reason);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(added);
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, whole) << "a part of a line is left";
    // A shorter line written next leaves nothing of the cut one behind it.
    object.inode = 1;
    object.handle = "1";
    ASSERT_TRUE(record->add(object, &second, &reason)) << reason;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char text[4096];
    const ssize_t length = read(fd, text, sizeof text);
    close(fd);
    ASSERT_GT(length, 0);
    EXPECT_EQ(text[length - 1], '\n');
    size_t lines = 0;
    for (ssize_t i = 0; i < length; ++i)
        lines += text[i] == '\n';
    EXPECT_EQ(lines, 2u) << std::string(text, size_t(length));
    EXPECT_EQ(ClearedFlagsRecord::recordedAt(file).size(), 2u);
}

} // namespace
} // namespace qv::fs
