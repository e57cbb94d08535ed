// The helper's own code in-process: path checks and resolution without
// links, the deletion with its unlocking steps, the request registries, the
// short operations, the listener's client check, and what the
// administrator's consents let through.

#include "engine/admin/AdminAuthorizationRequest.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/AdminHelperProxy.h"
#include "engine/tests/support/IpcFrameReading.h"
#include "helper/AdminHelper.h"
#include "engine/admin/AdminDeletionQuestion.h"
#include "helper/AdminHelperService.h"
#include "helper/AuthorizationGate.h"
#include "helper/ConsentedAdminHelper.h"
#include "helper/HelperConsent.h"
#include "helper/HelperEnd.h"
#include "helper/BusyAnswers.h"
#include "engine/deletion/DeletionFailure.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/items/SizeFormatter.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/AdminHelperWire.h"
#include "helper/SafePath.h"
#include "engine/admin/IpcFrame.h"
#include "engine/tasks/ConcurrentTaskDispatcher.h"
#include "engine/tests/support/FakeHelperSocket.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/utilities/RunOnThreads.h"
#include "platform/core/Log.h"
#include "platform/core/tests/support/ForkedChild.h"
#include "platform/core/tests/support/RootOnly.h"
#include "platform/dispatch/MainThreadWait.h"
#include "platform/dispatch/tests/support/ProgressWait.h"
#include "platform/fs/ClearedFlagsRecord.h"
#include "platform/fs/ClearedFlagsReplay.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"
#include "platform/fs/tests/support/PrivateMounts.h"
#include "platform/fs/tests/support/RemovalRace.h"
#include "platform/fs/tests/support/RemoveTree.h"
#include "platform/ipc/Sha256.h"
#include "platform/ipc/UnixSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <map>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qv {
namespace {

using namespace std::chrono_literals;

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/qv-helper-XXXXXX";
        path_ = mkdtemp(pattern);
        chmod(path_.c_str(), 0755);
    }
    ~TempFolder() { test::removeTree(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name, const char* text = "x") const
    {
        const std::string full = path_ + "/" + name;
        const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << full;
        EXPECT_GE(write(fd, text, strlen(text)), 0);
        close(fd);
        return full;
    }

private:
    std::string path_;
};

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// A log sink for the length of a scope: taken out however the test ends (a
// failed ASSERT returns early), so that no later line reaches what the
// scope held.
class ScopedLogSink {
public:
    explicit ScopedLogSink(LogSink sink) { setLogSink(std::move(sink)); }
    ~ScopedLogSink() { setLogSink(nullptr); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;
};

// The helper's directional isolates around each shown path component.
const std::string kIsolate = "\xE2\x81\xA8", kIsolateEnd = "\xE2\x81\xA9";

// `text` without the helper's isolates (a name's own are escapes): the words
// as they read.
std::string withoutIsolates(std::string text)
{
    for (const std::string& mark : {kIsolate, kIsolateEnd})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.erase(at, mark.size());
    return text;
}

// A shown path with each component in an isolate of its own.
std::string isolated(const std::string& shown)
{
    std::string text;
    size_t start = 0;
    for (size_t slash = shown.find('/'); ; slash = shown.find('/', start)) {
        const std::string component = shown.substr(start, slash == std::string::npos ? slash : slash - start);
        if (!component.empty())
            text += kIsolate + component + kIsolateEnd;
        if (slash == std::string::npos)
            return text;
        text += '/';
        start = slash + 1;
    }
}

TEST(SafePathTest, OnlyCleanAbsolutePathsPass)
{
    struct Case {
        const char* path;
        bool clean;
    } cases[] = {
        {"/", true}, {"/a", true}, {"/a/b", true}, {"/a/b/", true}, {"/a.b/..c/...", true},
        {"", false}, {"a/b", false}, {"//a", false}, {"/a//b", false}, {"/a/./b", false},
        {"/a/../b", false}, {"/..", false}, {"/a/.", false}, {"/a/b//", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCleanAbsolutePath(c.path), c.clean) << c.path;
    EXPECT_EQ(parentPathOf("/a/b"), "/a");
    EXPECT_EQ(parentPathOf("/a/b/"), "/a");
    EXPECT_EQ(parentPathOf("/a"), "/");
}

TEST(SafePathTest, ALinkAnywhereOnThePathIsNotFollowed)
{
    TempFolder folder, elsewhere;
    const std::string target = elsewhere.file("keep");
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (folder.path() + "/redirect").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), (folder.path() + "/final").c_str()), 0);

    UniqueFd parent;
    std::string name;
    EXPECT_EQ(openParentNoFollow(folder.path() + "/redirect/keep", parent, name), ELOOP);

    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    int result = -1;
    helper->deleteItemAtPath(folder.path() + "/redirect/keep", folder.path() + "/redirect", false, false,
                             {}, {}, [&](int error, bool) { result = error; });
    EXPECT_EQ(result, kAdminDeleteFolderChanged) << "a link on the way: not the folder that held the entry";
    EXPECT_TRUE(exists(target));

    // A final link is deleted as the link itself, never what it points to.
    helper->deleteItemAtPath(folder.path() + "/final", folder.path(), false, false,
                             {}, {}, [&](int error, bool) { result = error; });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(exists(folder.path() + "/final"));
    EXPECT_TRUE(exists(target));
}

// An entry that is not there is told apart from one removed (ENOENT, not
// 0), so that the client counts nothing as freed for it.
TEST(AdminHelperTest, DeleteRefusesUnclearRequestsAndTellsAGoneItemFromARemovedOne)
{
    TempFolder folder;
    const std::string file = folder.file("f");
    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    struct Case {
        std::string path;
        std::optional<std::string> parent;
        int expected;
    } cases[] = {
        {"relative/f", std::nullopt, EINVAL},
        {folder.path() + "/../f", std::nullopt, EINVAL},
        {"/", std::nullopt, EINVAL},
        {file, std::string("/"), EINVAL},                        // a parent that does not hold it
        {folder.path() + "/missing", folder.path(), ENOENT},     // already gone
        {folder.path() + "/missing/deeper", std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        int result = -1;
        bool flag = false;
        helper->deleteItemAtPath(c.path, c.parent, false, true, {}, {}, [&](int error, bool unlocked) {
            result = error;
            flag = unlocked;
        });
        EXPECT_EQ(result, c.expected) << c.path;
        EXPECT_TRUE(flag) << "the flag comes back unchanged: " << c.path;
    }
    EXPECT_TRUE(exists(file));

    int result = -1;
    helper->deleteItemAtPath(folder.path(), parentPathOf(folder.path()), false, false,
                             {}, {}, [&](int error, bool) { result = error; });
    EXPECT_EQ(result, kAdminDeleteEntryChanged) << "a folder sent as a file";
    const std::string sub = folder.path() + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    helper->deleteItemAtPath(sub, folder.path(), true, false, {}, {}, [&](int error, bool) { result = error; });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(exists(sub));
}

// What a scan that started at `scanStart` read of the entry at `path`.
ScannedIdentity scannedIdentityAt(const std::string& path, int64_t scanStart)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return {uint64_t(status.st_ino), scanStart, S_ISDIR(status.st_mode), false};
}

// Every path below `folder` with its kind ('f', 'd', 'l') and file ID.
std::set<std::string> listing(const std::string& folder)
{
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        lstat(entry.path().c_str(), &status);
        const char kind = S_ISLNK(status.st_mode) ? 'l' : S_ISDIR(status.st_mode) ? 'd' : 'f';
        entries.insert(entry.path().string().substr(folder.size()) + " " + kind + std::to_string(status.st_ino));
    }
    return entries;
}

// A single removal holds the entry, and the folder its path leads to, to
// what the scan read: whatever took the place of either since stays, and the
// answer tells which of the two changed. Each row: "out" and "keep" each
// hold an "entry"; the scan read out/entry, then `change` ran.
TEST(AdminHelperTest, ASingleRemovalLeavesWhatTookTheScannedEntrysPlace)
{
    struct Case {
        const char* name;
        bool isDirectory;
        const char* change; // a shell command, run in the folder
        int expected;
    } cases[] = {
        {"unchanged file", false, "true", 0},
        {"unchanged folder", true, "true", 0},
        {"a link in the file's place", false, "rm out/entry && ln -s ../keep/entry out/entry", kAdminDeleteEntryChanged},
        {"the file made again", false, "rm out/entry && echo again > out/entry", kAdminDeleteEntryChanged},
        {"another file moved over it", false, "echo other > other && mv other out/entry", kAdminDeleteEntryChanged},
        {"a folder in the file's place", false, "rm out/entry && mkdir out/entry", kAdminDeleteEntryChanged},
        {"a file in the folder's place", true, "rmdir out/entry && echo f > out/entry", kAdminDeleteEntryChanged},
        {"its folder swapped for another", false, "mv out away && mv keep out", kAdminDeleteFolderChanged},
        {"its folder renamed away", false, "mv out away", kAdminDeleteFolderChanged},
        {"a link in its folder's place", false, "mv out away && ln -s keep out", kAdminDeleteFolderChanged},
    };
    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string at = folder.path();
        for (const char* holder : {"/out", "/keep"}) {
            ASSERT_EQ(mkdir((at + holder).c_str(), 0755), 0);
            if (c.isDirectory)
                ASSERT_EQ(mkdir((at + holder + "/entry").c_str(), 0755), 0);
            else
                folder.file(std::string(holder + 1) + "/entry", "scanned");
        }
        // Everything above was made before the scan started, everything
        // below after it.
        const int64_t scanStart = fs::fileStampClockTick();
        const ScannedIdentity expected = scannedIdentityAt(at + "/out/entry", scanStart);
        const ScannedIdentity expectedParent = scannedIdentityAt(at + "/out", scanStart);
        const std::string change = "cd '" + at + "' && " + c.change;
        ASSERT_EQ(std::system(change.c_str()), 0) << change;
        const std::set<std::string> before = listing(at);
        int result = -1;
        helper->deleteItemAtPath(at + "/out/entry", at + "/out", c.isDirectory, false, expected, expectedParent,
                                 [&](int error, bool) { result = error; });
        EXPECT_EQ(result, c.expected) << c.name;
        std::set<std::string> after = listing(at);
        if (c.expected == 0) {
            EXPECT_FALSE(exists(at + "/out/entry")) << c.name;
            const std::string scanned =
                std::string("/out/entry ") + (c.isDirectory ? "d" : "f") + std::to_string(expected.fileID);
            EXPECT_EQ(before.count(scanned), 1u) << c.name;
            after.insert(scanned);
        }
        EXPECT_EQ(after, before) << c.name << ": only the scanned entry may go";
    }
}

// Sets the immutable flag; false where the file system or the user cannot.
bool makeImmutable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

bool isImmutable(const std::string& path)
{
    uint32_t flags = 0;
    return fs::getFileFlags(path.c_str(), &flags) == 0 && (flags & fs::kFileFlagImmutable);
}

// The folder is unlocked for each removal and locked again after it; an item
// that stays keeps its flags.
TEST(AdminHelperTest, UnlocksTheItemThenItsFolderAndPutsTheFlagsBack)
{
    TempFolder folder;
    const std::string locked = folder.path() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string first = locked + "/first";
    const std::string second = locked + "/second";
    const std::string third = locked + "/third";
    for (const auto& path : {first, second, third}) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    if (!makeImmutable(first) || !makeImmutable(second) || !makeImmutable(third) || !makeImmutable(locked))
        GTEST_SKIP() << "immutable flags need root and a file system that keeps them";

    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    int result = -1;
    bool unlocked = false;
    const auto remove = [&](const std::string& path, const std::optional<std::string>& parent, bool flag) {
        helper->deleteItemAtPath(path, parent, false, flag, {}, {}, [&](int error, bool answered) {
            result = error;
            unlocked = answered;
        });
    };
    remove(first, locked, false);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(isImmutable(locked));
    EXPECT_FALSE(unlocked);

    // A client that believes the folder unlocked still gets the removal.
    remove(second, locked, true);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(exists(second));
    EXPECT_TRUE(isImmutable(locked));
    EXPECT_TRUE(unlocked);

    // Without a parent the folder stays locked, and so does the item; the
    // answer says that the folder's lock keeps it.
    remove(third, std::nullopt, false);
    EXPECT_EQ(result, kAdminDeleteFolderLocked);
    EXPECT_TRUE(exists(third));
    EXPECT_TRUE(isImmutable(third));
    EXPECT_TRUE(isImmutable(locked));
}

// An entry kept by a lock root leaves on is named where that lock is, as a
// deletion request files it: a user's locked file in root's locked folder is
// answered EPERM (the entry's own lock, which the client files at the entry),
// not as kept by its folder's lock; the folder's lock is named only where
// the entry's is none or one root lifts.
TEST(AdminHelperTest, ARemovalNamesTheLockThatKeepsItsEntry)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    const struct {
        const char* what;
        bool usersEntry;
        bool entryLocked;
        bool folderUnlocked; // the removal may unlock the folder
        int expected;
    } cases[] = {
        {"a user's locked file, the folder unlocked for it", true, true, true, EPERM},
        {"a user's locked file, the folder never unlocked", true, true, false, EPERM},
        {"root's locked file, the folder never unlocked", false, true, false, kAdminDeleteFolderLocked},
        {"a user's file without a lock, the folder never unlocked", true, false, false, kAdminDeleteFolderLocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string locked = folder.path() + "/locked", entry = locked + "/entry";
        ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
        folder.file("locked/entry");
        if (c.usersEntry) {
            ASSERT_EQ(chown(entry.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        if ((c.entryLocked && !makeImmutable(entry)) || !makeImmutable(locked))
            GTEST_SKIP() << "immutable flags need root and a file system that keeps them";
        auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
        int result = -1;
        helper->deleteItemAtPath(entry, c.folderUnlocked ? std::optional<std::string>(locked) : std::nullopt, false,
                                 false, {}, {}, [&](int error, bool) { result = error; });
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(exists(entry));
        EXPECT_EQ(isImmutable(entry), c.entryLocked);
        EXPECT_TRUE(isImmutable(locked));
    }
}

// Root's locked folder of a user's folder, bind-mounted into root's closed
// folder, keeps its lock when emptied through the mount, as where the user's
// folder names it: a single removal of its entry (operation 4) and a
// request for the whole folder (operation 8) are answered "locked" at the
// folder, its entry stays, and no lock is ever off.
TEST(AdminHelperTest, AFolderMountedFromAUsersFolderKeepsItsLock)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    TempFolder folder;
    const std::string users = folder.path() + "/c", closed = folder.path() + "/S";
    const std::string locked = users + "/L", mounted = closed + "/L";
    ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
    ASSERT_EQ(chown(users.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    folder.file("c/L/x");
    if (!makeImmutable(locked))
        GTEST_SKIP() << "immutable flags need root and a file system that keeps them";

    const int status = test::runInPrivateMounts([&] {
        ASSERT_EQ(mount(locked.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        int cleared = 0;
        test::g_afterUnlock = [&cleared](int) { ++cleared; };
        auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
        int result = -1;
        helper->deleteItemAtPath(mounted + "/x", mounted, false, false, {}, {},
                                 [&](int error, bool) { result = error; });
        EXPECT_EQ(result, kAdminDeleteFolderLocked) << "operation 4";
        std::vector<AdminDeletionFailure> failures;
        helper->startScanDeletionRequest(1, mounted, nullptr, std::nullopt, false, true, 1.0, 1,
                                         [&](AdminData, uint64_t, uint64_t, uint64_t, std::vector<AdminDeletionFailure> all) {
                                             failures = std::move(all);
                                         });
        const auto lockedAtTheFolder = std::find_if(failures.begin(), failures.end(), [](const auto& failure) {
            return failure.kind == uint32_t(DeletionFailureKind::Locked) && failure.path.empty();
        });
        EXPECT_NE(lockedAtTheFolder, failures.end()) << "operation 8";
        test::g_afterUnlock = nullptr;
        EXPECT_EQ(cleared, 0) << "root lifted the lock of a mount's root";
    });
    if (status == test::kNoPrivateMounts)
        GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(locked + "/x"));
    EXPECT_TRUE(isImmutable(locked));
}

// A removal's reply may wait for as long as the client reads nothing: the
// folder it unlocked has its flag back by the time the reply is made, the
// entry removed or not.
TEST(AdminHelperTest, TheFolderIsLockedAgainBeforeTheRemovalIsAnswered)
{
    const struct {
        const char* what;
        uint32_t flag;
        bool isDirectory; // a folder that still holds a file: the removal fails
        int result;
    } cases[] = {
        {"a file removed, immutable", fs::kFileFlagImmutable, false, 0},
        {"a file removed, append-only", fs::kFileFlagAppendOnly, false, 0},
        {"a folder that stays, immutable", fs::kFileFlagImmutable, true, ENOTEMPTY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string locked = folder.path() + "/locked", entry = locked + "/entry";
        ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
        if (c.isDirectory) {
            ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
            folder.file("locked/entry/kept");
        } else {
            folder.file("locked/entry");
        }
        if (fs::setFileFlags(locked.c_str(), c.flag) != 0)
            GTEST_SKIP() << "locking flags need root and a file system that keeps them";
        auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
        int result = -1;
        uint32_t flagsAtReply = 0;
        helper->deleteItemAtPath(entry, locked, c.isDirectory, false, {}, {}, [&](int error, bool) {
            result = error;
            fs::getFileFlags(locked.c_str(), &flagsAtReply);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(exists(entry), c.result != 0);
        EXPECT_EQ(flagsAtReply, c.flag) << "the folder's flag is back before the reply";
        fs::setFileFlags(locked.c_str(), 0);
    }
}

// The helper's test server (run as root) on the other end of a new
// connection, given `options`; its log lines come on `log`.
struct TestServer {
    pid_t pid = -1;
    std::shared_ptr<IpcConnection> connection;
    int log = -1;

    static TestServer start(const std::vector<std::string>& options)
    {
        TestServer server;
        int fds[2], log[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || pipe2(log, O_CLOEXEC) != 0)
            return server;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, log[1], STDERR_FILENO);
        // Only the server's end of the connection goes to the server.
        fcntl(fds[0], F_SETFD, 0);
        std::vector<std::string> arguments{QV_TEST_HELPER_SERVER_PATH, std::to_string(fds[0])};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&server.pid, QV_TEST_HELPER_SERVER_PATH, &actions, nullptr, argv.data(), environ) != 0)
            server.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        close(log[1]);
        server.log = log[0];
        server.connection = IpcConnection::create(fds[1]);
        if (!server.connection->resume())
            server.pid = -1;
        return server;
    }

    // The log read on until a line holds `text` (true), or until the server's
    // end (false); bounded in case it never comes.
    bool readLogUntil(const std::string& text, std::string* lines) const
    {
        for (;;) {
            if (!text.empty() && lines->find(text) != std::string::npos)
                return true;
            pollfd reading{log, POLLIN, 0};
            if (poll(&reading, 1, 120000) != 1)
                return false;
            char chunk[4096];
            const ssize_t count = read(log, chunk, sizeof chunk);
            if (count <= 0)
                return text.empty() && count == 0;
            lines->append(chunk, size_t(count));
        }
    }
    // The exit status, once it has ended (0 when it ended well).
    int waitForExit()
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        pid = -1;
        close(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Work held in a file system past the end's bound gives up no lock. On the
// helper's test server, a deletion does not return from its removal of an
// entry of a locked folder (whose flag it cleared) until the test lets it go;
// the client goes. Past its bound the helper names the folder and stays;
// once the removal returns, the folder is locked again and the process ends.
TEST(AdminHelperTest, AnEndPastItsBoundWaitsForTheHeldRemovalAndLocksAgain)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the helper's test server must run as root: run this test as root";
    TempFolder folder;
    const std::string removed = folder.path() + "/rs", locked = removed + "/lk";
    ASSERT_EQ(mkdir(removed.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    folder.file("rs/lk/held");
    if (fs::setFileFlags(locked.c_str(), fs::kFileFlagImmutable) != 0)
        GTEST_SKIP() << "locking flags need root and a file system that keeps them";

    TestServer server = TestServer::start({"--hold-after-removing", "held"});
    ASSERT_GT(server.pid, 0) << "cannot start " QV_TEST_HELPER_SERVER_PATH;
    AdminHelperProxy helper(server.connection);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, locked.c_str(), IN_DELETE), 0);
    helper.startScanDeletionRequest(1, removed, nullptr, std::nullopt, false, true, 1.0, 1,
                                    [](AdminData, uint64_t, uint64_t, uint64_t, std::vector<AdminDeletionFailure>) {});
    pollfd removal{watch, POLLIN, 0};
    EXPECT_EQ(poll(&removal, 1, 60000), 1) << "the held entry was not removed";
    close(watch);
    server.connection->invalidate();

    std::string lines;
    const std::string realLocked = std::filesystem::canonical(locked).string();
    EXPECT_TRUE(server.readLogUntil(
        "Helper ends with 1 task still under way; folders that may lack the flags it cleared: " + realLocked + ";",
        &lines))
        << lines;
    int status = 0;
    EXPECT_EQ(waitpid(server.pid, &status, WNOHANG), 0) << "the helper ended while root's lock was off";
    uint32_t flags = 0;
    EXPECT_EQ(fs::getFileFlags(locked.c_str(), &flags), 0);
    EXPECT_EQ(flags, 0u);

    // The user lets go: the removal returns, the lock comes back, then the
    // process ends.
    ASSERT_EQ(kill(server.pid, SIGUSR1), 0);
    EXPECT_TRUE(server.readLogUntil("", &lines)) << "the log ends with the process";
    EXPECT_EQ(server.waitForExit(), 0);
    EXPECT_NE(lines.find("Helper stopped 1 task under way; no flag it cleared is left off\n"), std::string::npos)
        << lines;
    EXPECT_EQ(fs::getFileFlags(locked.c_str(), &flags), 0);
    EXPECT_EQ(flags, fs::kFileFlagImmutable) << "the lock root cleared is back";
    fs::setFileFlags(locked.c_str(), 0);
}

// A request runner that keeps blocks, from any thread, until the test runs
// them; those never run go with it.
class HeldRunner {
public:
    AdminHelper::BackgroundRunner runner()
    {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(work));
        };
    }
    void runNext()
    {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
    }
    size_t size() const
    {
        std::lock_guard lock(mutex_);
        return blocks_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> blocks_;
};

TEST(AdminHelperTest, ARestartUnderTheSameIdentifierReplacesAndStopsTheOldRequest)
{
    HeldRunner runner;
    auto helper = std::make_shared<AdminHelper>(runner.runner());
    std::vector<uint64_t> results;
    auto reply = [&](AdminData data, uint64_t, uint64_t result) {
        EXPECT_FALSE(data);
        results.push_back(result);
    };
    helper->startScanRequest(9, "/nonexistent/qv-admin-helper-test", nullptr, 4, false, false, 1.0, reply);
    helper->startScanRequest(9, "/nonexistent/qv-admin-helper-test", nullptr, 1000, false, false, 1.0, reply);
    ASSERT_EQ(runner.size(), 2u);
    EXPECT_EQ(helper->scanRequests().size(), 1u);

    // The old request finishes: the new one stays filed.
    runner.runNext();
    EXPECT_EQ(helper->scanRequests().size(), 1u);
    std::vector<uint64_t> counts;
    std::vector<double> progresses;
    double last = -1;
    helper->getProgressOfScanRequests({9, 10}, [&](std::vector<uint64_t> c, std::vector<double> p, double l) {
        counts = c;
        progresses = p;
        last = l;
    });
    EXPECT_EQ(counts, (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(progresses.size(), 2u);
    EXPECT_GT(last, 0.0); // the new request's own start

    runner.runNext();
    EXPECT_EQ(helper->scanRequests().size(), 0u);
    // The folder is not there: no tree, and no failure of the request's own.
    EXPECT_EQ(results, (std::vector<uint64_t>{0, 0}));

    helper->getProgressOfScanRequests({}, [&](std::vector<uint64_t> c, std::vector<double> p, double l) {
        counts = c;
        progresses = p;
        last = l;
    });
    EXPECT_TRUE(counts.empty());
    EXPECT_TRUE(progresses.empty());
    EXPECT_EQ(last, 0.0);
}

TEST(AdminHelperTest, StopUnfilesAndStopsAndTheReplyStillComes)
{
    HeldRunner runner;
    auto helper = std::make_shared<AdminHelper>(runner.runner());
    int replies = 0;
    helper->startModelDeletionRequest(3, "/srv", std::vector<uint8_t>{}, false, false, 1.0, 8,
                                      [&](AdminData, uint64_t, uint64_t, uint64_t, std::vector<AdminDeletionFailure>) { ++replies; });
    helper->stopModelDeletionRequest(3);
    helper->stopModelDeletionRequest(3); // unknown now: nothing
    EXPECT_EQ(helper->modelDeletionRequests().size(), 0u);
    runner.runNext();
    EXPECT_EQ(replies, 1);
}

// The client's end of a socket pair, written and read frame by frame, as a
// client that may read nothing. Closed with it.
class RawClient {
public:
    explicit RawClient(int fd) : fd_(fd) {}
    ~RawClient() { close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    ::testing::AssertionResult send(const std::vector<uint8_t>& frame)
    {
        if (!writeAll(fd_, frame.data(), frame.size()))
            return ::testing::AssertionFailure() << "the helper's end took no call";
        return ::testing::AssertionSuccess();
    }
    // The next frame; a failure when none comes within `bound`.
    ::testing::AssertionResult next(IpcFrame& frame, std::chrono::milliseconds bound = 60s)
    {
        return test::readFrame(fd_, decoder_, frame, bound);
    }
    // Nothing arrives for a while: a check that something does not happen,
    // which the code that lets it happen fails at once.
    bool nothingComes()
    {
        pollfd reading{fd_, POLLIN, 0};
        return poll(&reading, 1, 500) == 0;
    }
    // Asks for a consent (operation 16 or 17) and reads its answer.
    ::testing::AssertionResult consent(uint32_t operation, const MemoryByteWriter& arguments)
    {
        const uint64_t serial = ++consents_ + 1'000'000;
        if (auto sent = send(encodeIpcFrame(IpcMessageKind::Call, operation, serial,
                                            {arguments.data().begin(),
                                             arguments.data().begin() + std::ptrdiff_t(arguments.position())}));
            !sent)
            return sent;
        IpcFrame frame;
        if (auto read = next(frame); !read)
            return read;
        MemoryByteReader results(frame.payload.data(), frame.payload.size());
        uint32_t answer = 99;
        if (frame.header.serial != serial || !results.readUInt32(answer)
            || AdminAuthorization(answer) != AdminAuthorization::Authorized)
            return ::testing::AssertionFailure() << "the consent was not given";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult consentToScan(const std::string& folder)
    {
        MemoryByteWriter arguments;
        adminwire::writePath(arguments, folder);
        return consent(kAdminAuthorizeOperation, arguments);
    }
    ::testing::AssertionResult consentToDeletion(const std::string& item)
    {
        MemoryByteWriter arguments;
        adminwire::writeDeletionItems(arguments, {{item, 0, true}});
        return consent(kAdminConsentToDeletionOperation, arguments);
    }

private:
    const int fd_;
    IpcFrameDecoder decoder_;
    uint64_t consents_ = 0;
};

// `helper` exported as the helper's service exports it to a checked client
// (the consents' gate before it: AdminHelperService::exportedObject), polkit
// saying yes to every question, to a raw client over a socket pair. Its end,
// however the test ends, ends the connection first: work whose reply waits
// on it is let go, and a failing test ends at once.
class ServedThroughTheGate {
public:
    explicit ServedThroughTheGate(std::shared_ptr<AdminHelper> helper)
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        connection_ = IpcConnection::create(fds[0]);
        client_ = std::make_unique<RawClient>(fds[1]);
        gate_ = AdminHelperService::exportedObject(
            std::move(helper), PolkitSubject{getpid(), 1, getuid()},
            [](const PolkitSubject&, const PolkitQuestion&, PolkitCheck&, std::string*) {
                return AdminAuthorization::Authorized;
            });
        gate_->setConnection(connection_);
        connection_->setExportedObject(gate_);
        connection_->resume();
    }
    ~ServedThroughTheGate()
    {
        connection_->invalidate();
        gate_->cancel();
    }
    IpcConnection& connection() { return *connection_; }
    RawClient& client() { return *client_; }

private:
    std::shared_ptr<IpcConnection> connection_;
    std::unique_ptr<RawClient> client_;
    std::shared_ptr<AuthorizationGate> gate_;
};

// A client that starts many scans of a large folder and reads nothing makes
// the helper begin no more of them than the connection's turns: what it
// holds for that client is what a client of that many scans makes it hold.
// Once the client reads, every scan is made and every tree comes whole.
TEST(AdminHelperTest, ManyScansOfAClientThatReadsNothingBeginNoMoreWorkThanItsTurns)
{
    constexpr uint64_t kScans = 24;
    const TempFolder folder;
    // Each tree larger than the socket takes: an unread reply keeps its turn.
    const std::string longName(120, 'n');
    for (int i = 0; i < 4000; ++i)
        folder.file(longName + std::to_string(i));
    std::atomic<uint64_t> begun{0};
    auto helper = std::make_shared<AdminHelper>([&](std::function<void()> work) {
        ++begun;
        dispatch::Queue::global().async(std::move(work));
    });
    ServedThroughTheGate served(helper);
    IpcConnection& connection = served.connection();
    RawClient& client = served.client();
    ASSERT_TRUE(client.consentToScan(folder.path()));
    for (uint64_t serial = 1; serial <= kScans; ++serial) {
        MemoryByteWriter arguments;
        arguments.writeUInt64(serial);
        adminwire::writePath(arguments, folder.path());
        adminwire::writeFirmLinks(arguments, nullptr);
        arguments.writeUInt64(2);
        adminwire::writeBool(arguments, false);
        adminwire::writeBool(arguments, true);
        adminwire::writeDouble(arguments, 1.0);
        const auto frame = encodeIpcFrame(IpcMessageKind::Call, uint32_t(AdminOperation::StartScanRequest), serial,
                                          {arguments.data().begin(), arguments.data().begin() + std::ptrdiff_t(arguments.position())});
        ASSERT_TRUE(client.send(frame));
    }

    // The turns' scans are made and their trees wait for the client.
    ASSERT_TRUE(test::waitForProgress(
        [&] { return begun.load() >= IpcConnection::kBackgroundCallsLimit && helper->workUnderWay() == 0; },
        [&] { return begun.load(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(begun.load(), IpcConnection::kBackgroundCallsLimit) << "scans begun for a client that reads nothing";
    EXPECT_EQ(connection.backgroundCallsUnderWay(), IpcConnection::kBackgroundCallsLimit);

    std::set<uint64_t> answered;
    while (answered.size() < kScans) {
        IpcFrame frame;
        ASSERT_TRUE(client.next(frame)) << "after " << answered.size() << " replies";
        MemoryByteReader results(frame.payload.data(), frame.payload.size());
        AdminData tree;
        uint64_t count = 0, result = 99;
        ASSERT_TRUE(adminwire::readData(results, tree) && results.readUInt64(count) && results.readUInt64(result));
        EXPECT_EQ(result, 0u);
        ASSERT_TRUE(tree);
        EXPECT_GT(tree->size(), 4000 * longName.size());
        answered.insert(frame.header.serial);
    }
    EXPECT_EQ(begun.load(), kScans);
    EXPECT_TRUE(connection.isValid());
}

// The call frame the application's proxy writes for `call`, under `serial`
// when it awaits a reply.
std::vector<uint8_t> proxyCall(const std::function<void(AdminHelperProxy&)>& call, uint64_t serial)
{
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto connection = IpcConnection::create(fds[0]);
    connection->resume();
    RawClient written(fds[1]);
    AdminHelperProxy proxy(connection);
    call(proxy);
    IpcFrame frame;
    EXPECT_TRUE(written.next(frame, 10s));
    connection->invalidate();
    return encodeIpcFrame(frame.header.kind, frame.header.operation,
                          frame.header.kind == IpcMessageKind::Call ? serial : 0, frame.payload);
}

// Which calls take one of the connection's turns, through the object the
// helper exports: a scan (1), a removal (4) and the deletion requests (5,
// 8) do. While every turn is held by work under way such a call waits,
// unread, until one comes back, and nothing after it is read either. The
// polls, the Stops, the short questions (11-15) and the consents take none:
// they are answered while every turn is held.
TEST(AdminHelperTest, ScansRemovalsAndDeletionRequestsTakeTurnsAndNoOtherCallDoes)
{
    constexpr size_t kLimit = IpcConnection::kBackgroundCallsLimit;
    const TempFolder folder;
    const std::string base = folder.path(), item = base + "/d", file = item + "/f";
    ASSERT_EQ(mkdir(item.c_str(), 0755), 0);
    folder.file("d/f");
    using Call = std::function<void(AdminHelperProxy&)>;
    const auto proxied = [](Call call) { return [call](uint64_t serial) { return proxyCall(call, serial); }; };
    const auto consent = [](uint32_t operation, std::function<void(MemoryByteWriter&)> write) {
        return [operation, write](uint64_t serial) {
            MemoryByteWriter arguments;
            write(arguments);
            return encodeIpcFrame(IpcMessageKind::Call, operation, serial,
                                  {arguments.data().begin(), arguments.data().begin() + std::ptrdiff_t(arguments.position())});
        };
    };
    struct Row {
        uint32_t operation;
        bool takesTurn;
        std::function<std::vector<uint8_t>(uint64_t serial)> frame;
    };
    const std::vector<Row> rows{
        {1, true, proxied([&](AdminHelperProxy& p) { p.startScanRequest(101, base, nullptr, 1, false, true, 1.0, {}); })},
        {2, false, proxied([](AdminHelperProxy& p) { p.stopScanRequest(1); })},
        {3, false, proxied([](AdminHelperProxy& p) { p.getProgressOfScanRequests({1}, {}); })},
        {4, true, proxied([&](AdminHelperProxy& p) {
             p.deleteItemAtPath(file, item, false, false, {0, 0, false, false}, {0, 0, true, false}, {});
         })},
        {5, true, proxied([&](AdminHelperProxy& p) {
             p.startModelDeletionRequest(102, item, std::nullopt, false, true, 1.0, 1, {});
         })},
        {6, false, proxied([](AdminHelperProxy& p) { p.stopModelDeletionRequest(102); })},
        {7, false, proxied([](AdminHelperProxy& p) { p.getProgressOfModelDeletionRequests({102}, {}); })},
        {8, true, proxied([&](AdminHelperProxy& p) {
             p.startScanDeletionRequest(103, item, nullptr, std::nullopt, false, true, 1.0, 1, {});
         })},
        {9, false, proxied([](AdminHelperProxy& p) { p.stopScanDeletionRequest(103); })},
        {10, false, proxied([](AdminHelperProxy& p) { p.getProgressOfScanDeletionRequests({103}, {}); })},
        {11, false, proxied([&](AdminHelperProxy& p) { p.previewItemAtPath(file, AdminRect{}, {}); })},
        {12, false, proxied([](AdminHelperProxy& p) { p.orderFrontPreviewPanel(); })},
        {13, false, proxied([&](AdminHelperProxy& p) { p.getHardLinkCountAtPath(file, {}); })},
        {14, false, proxied([&](AdminHelperProxy& p) { p.getCloneCountAtPath(file, {}); })},
        {15, false, proxied([&](AdminHelperProxy& p) { p.isPackageAtPath(item, {}); })},
        {kAdminAuthorizeOperation, false,
         consent(kAdminAuthorizeOperation, [&](MemoryByteWriter& arguments) { adminwire::writePath(arguments, base); })},
        {kAdminConsentToDeletionOperation, false, consent(kAdminConsentToDeletionOperation, [&](MemoryByteWriter& arguments) {
             adminwire::writeDeletionItems(arguments, {{item, 0, true}});
         })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("operation " + std::to_string(row.operation));
        HeldRunner work;
        auto helper = std::make_shared<AdminHelper>(work.runner(), work.runner());
        ServedThroughTheGate served(helper);
        RawClient& client = served.client();
        ASSERT_TRUE(client.consentToScan(base));
        ASSERT_TRUE(client.consentToDeletion(item));
        // Every turn is held by a scan whose work has not run.
        for (uint64_t serial = 1; serial <= kLimit; ++serial)
            ASSERT_TRUE(client.send(proxyCall(
                [&](AdminHelperProxy& p) { p.startScanRequest(serial, base, nullptr, 1, false, true, 1.0, {}); },
                serial)));
        ASSERT_TRUE(test::waitForProgress([&] { return work.size() == kLimit; }, [&] { return work.size(); }));

        constexpr uint64_t kSerial = 100, kPoll = 101;
        const std::vector<uint8_t> call = row.frame(kSerial);
        ASSERT_TRUE(client.send(call));
        ASSERT_TRUE(client.send(proxyCall([](AdminHelperProxy& p) { p.getProgressOfScanRequests({1}, {}); }, kPoll)));
        IpcFrame frame;
        if (row.takesTurn) {
            EXPECT_TRUE(client.nothingComes()) << "a call after it was read while every turn was held";
            EXPECT_EQ(work.size(), kLimit) << "its work began while every turn was held";
            // A scan's reply, written, gives its turn back: the call is read
            // and its work begins, and then the poll is.
            work.runNext();
            ASSERT_TRUE(client.next(frame));
            EXPECT_EQ(frame.header.serial, 1u);
            ASSERT_TRUE(client.next(frame));
            EXPECT_EQ(frame.header.serial, kPoll);
        } else {
            IpcFrameDecoder decoder;
            decoder.append(call.data(), call.size());
            ASSERT_EQ(decoder.next(frame, nullptr), IpcDecodeStatus::Complete);
            std::set<uint64_t> expected{kPoll};
            if (frame.header.kind == IpcMessageKind::Call)
                expected.insert(kSerial);
            // A consent is answered from a thread of its own: in any order.
            std::set<uint64_t> answered;
            while (answered.size() < expected.size()) {
                ASSERT_TRUE(client.next(frame, 30s)) << "a call that takes no turn waited for one";
                answered.insert(frame.header.serial);
            }
            EXPECT_EQ(answered, expected);
        }
        EXPECT_EQ(work.size(), kLimit);
        EXPECT_EQ(served.connection().backgroundCallsUnderWay(), kLimit);
    }
}

TEST(AdminHelperTest, AClientCannotAskForMoreTasksThanTheLimit)
{
    AdminScanRequest greedy("/", nullptr, false, false, 1.0, 1u << 30);
    EXPECT_EQ(greedy.maxConcurrentTaskCount(), kAdminMaxConcurrentTaskCount);
    AdminScanRequest none("/", nullptr, false, false, 1.0, 0);
    EXPECT_EQ(none.maxConcurrentTaskCount(), 1u);
}

TEST(AdminHelperTest, ShortOperationsAnswerAsRoot)
{
    TempFolder folder;
    const std::string file = folder.file("f");
    ASSERT_EQ(link(file.c_str(), (folder.path() + "/g").c_str()), 0);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    uint64_t count = 99;
    AdminLinkKey key;
    helper->getHardLinkCountAtPath(file, [&](uint64_t c, AdminLinkKey k) {
        count = c;
        key = k;
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(key.identifier, status.st_ino);
    helper->getHardLinkCountAtPath("relative", [&](uint64_t c, AdminLinkKey k) {
        count = c;
        key = k;
    });
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(key, AdminLinkKey{});

    bool shown = true;
    helper->previewItemAtPath(file, AdminRect{}, [&](bool value) { shown = value; });
    EXPECT_FALSE(shown) << "no window as root, and a reply that says so";
    bool package = true;
    helper->isPackageAtPath(folder.path(), [&](bool value) { package = value; });
    EXPECT_FALSE(package);
}

std::string ownExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, size_t(length > 0 ? length : 0));
}

// Why this process cannot be the recorded client of a service in it; empty
// when it can: its program belongs to the user running it and is closed to
// others, and it is sealed. The service checks it as the helper, which runs
// as root, checks its clients: in /proc files that the kernel gives to root
// alone once a process is sealed.
std::string whyNotTheRecordedClient()
{
    if (std::string why = test::whyNotRoot("the helper's check of its client reads a sealed process's /proc files");
        !why.empty())
        return why;
    struct stat status;
    const std::string executable = ownExecutable();
    if (stat(executable.c_str(), &status) != 0 || status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)))
        return "the test program must belong to the user running it and be closed to others";
    return sealClientProcess() ? std::string() : "this process cannot be sealed";
}

TEST(AdminHelperServiceTest, ChecksEachClientServesOneAndExitsWhenItGoes)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient()); // the client is this process
    const std::string executable = ownExecutable();

    TempFolder folder;
    const std::string recordPath = folder.path() + "/client";
    ClientRecord record{getuid(), executable, *sha256HexOfFile(executable)};
    std::string error;
    ASSERT_TRUE(writeProtectedFile(recordPath, record.serialize(), geteuid(), &error)) << error;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    int exitStatus = -1;
    const ScopedLogSink sink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    AdminHelperService service;
    AdminHelperService::Options options;
    options.clientRecordPath = recordPath;
    options.trustedOwner = geteuid();
    options.exitProcess = [&](int value) {
        std::lock_guard lock(mutex);
        exitStatus = value;
        changed.notify_all();
    };
    service.configure(options);

    auto pair = [] {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        return std::make_pair(IpcConnection::create(fds[0]), fds[1]);
    };

    // A record that names another digest: refused, logged, still listening.
    ClientRecord wrong = record;
    wrong.sha256 = std::string(64, 'b');
    ASSERT_TRUE(writeProtectedFile(recordPath, wrong.serialize(), geteuid(), &error));
    auto [refused, refusedPeer] = pair();
    EXPECT_FALSE(service.shouldAcceptNewConnection(refused));
    ASSERT_TRUE(writeProtectedFile(recordPath, record.serialize(), geteuid(), &error));

    auto [served, servedPeer] = pair();
    EXPECT_TRUE(service.shouldAcceptNewConnection(served));
    // A second client is told the helper is busy, in reply to its first call,
    // which its application does not take for a refusal of its own.
    auto [second, secondPeer] = pair();
    auto secondClient = IpcConnection::create(secondPeer);
    secondClient->resume();
    auto told = std::async(std::launch::async, [&] { return AdminAuthorizationRequest(secondClient).run(); });
    EXPECT_FALSE(service.shouldAcceptNewConnection(second)) << "one client at a time";
    second->invalidate();
    EXPECT_EQ(told.get(), AdminAuthorizationOutcome::Busy);
    secondClient->invalidate();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Helper refused to authorize the connection: The client's executable " + executable
                                + " differs from the installed application (SHA-256 mismatch)");
        EXPECT_EQ(lines[1], "Helper refused to authorize the connection: the helper already serves a client");
        EXPECT_EQ(exitStatus, -1);
    }

    close(servedPeer);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return exitStatus != -1; }));
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(lines.back(), "Client app interrupted the xpc connection, exiting");
    lock.unlock();
    close(refusedPeer);
}

// A checked client reaches nothing before polkit's yes: a call of any other
// operation first ends its connection unanswered; after the yes, calls are
// served. polkit is asked about the peer process itself.
TEST(AdminHelperServiceTest, NothingButTheConsentIsTakenBeforePolkitSaysYes)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    const std::string executable = ownExecutable();
    TempFolder folder;
    const std::string recordPath = folder.path() + "/client";
    std::string error;
    ASSERT_TRUE(writeProtectedFile(recordPath, ClientRecord{getuid(), executable, *sha256HexOfFile(executable)}.serialize(),
                                   geteuid(), &error))
        << error;

    for (const bool askFirst : {false, true}) {
        std::mutex mutex;
        std::condition_variable changed;
        int exitStatus = -1;
        std::optional<PolkitSubject> asked;
        AdminHelperService service;
        AdminHelperService::Options options;
        options.clientRecordPath = recordPath;
        options.trustedOwner = geteuid();
        options.exitProcess = [&](int value) {
            std::lock_guard lock(mutex);
            exitStatus = value;
            changed.notify_all();
        };
        options.askPolkit = [&](const PolkitSubject& subject, const PolkitQuestion&, PolkitCheck&, std::string*) {
            std::lock_guard lock(mutex);
            asked = subject;
            return AdminAuthorization::Authorized;
        };
        service.configure(options);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ASSERT_TRUE(service.shouldAcceptNewConnection(IpcConnection::create(fds[0])));
        auto client = IpcConnection::create(fds[1]);
        std::atomic<bool> ended{false};
        client->setInterruptionHandler([&] { ended = true; });
        client->resume();
        AdminHelperProxy proxy(client);
        std::atomic<int> linkCounts{0};
        if (askFirst) {
            EXPECT_EQ(AdminAuthorizationRequest(client, AdminConsentQuestion::scan(folder.path())).run(),
                      AdminAuthorizationOutcome::Authorized);
        }
        proxy.getHardLinkCountAtPath(recordPath, [&](uint64_t count, AdminLinkKey) { linkCounts = int(count); });
        if (askFirst) {
            for (int i = 0; i < 30000 && linkCounts == 0; ++i)
                std::this_thread::sleep_for(1ms);
            EXPECT_EQ(linkCounts, 1);
            std::lock_guard lock(mutex);
            ASSERT_TRUE(asked);
            EXPECT_EQ(asked->pid, getpid());
            EXPECT_EQ(asked->startTime, processStartTime(getpid()));
            EXPECT_EQ(asked->uid, getuid());
        } else {
            // Ended from the call's header on, unanswered, polkit never asked.
            std::unique_lock lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return exitStatus != -1; }));
            EXPECT_FALSE(asked);
            EXPECT_EQ(linkCounts, 0);
        }
        client->invalidate();
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return exitStatus != -1; }));
        EXPECT_EQ(exitStatus, 0);
    }
}

// A client record naming this process, in `folder`.
std::string recordThisProcess(const TempFolder& folder)
{
    const std::string recordPath = folder.path() + "/client";
    const std::string executable = ownExecutable();
    std::string error;
    EXPECT_TRUE(writeProtectedFile(recordPath, ClientRecord{getuid(), executable, *sha256HexOfFile(executable)}.serialize(),
                                   geteuid(), &error))
        << error;
    return recordPath;
}

// A listening socket in `folder`, made as the activator makes the helper's.
struct ListeningSocket {
    explicit ListeningSocket(const TempFolder& folder) : path(folder.path() + "/helper.sock")
    {
        std::string error;
        fd = listenOnUnixSocket(path, 0666, &error);
        EXPECT_GE(fd, 0) << error;
    }
    ~ListeningSocket()
    {
        if (fd >= 0)
            close(fd);
    }
    // A client's end connected to it; -1 when that failed.
    int connect() const
    {
        std::string error;
        const int client = connectToUnixSocket(path, &error);
        EXPECT_GE(client, 0) << error;
        return client;
    }

    std::string path;
    int fd = -1;
};

// A connection anyone may open starts the helper as root: refused clients
// alone never keep it running, nor does a checked client that never asks
// for a consent.
TEST(AdminHelperServiceTest, ExitsWhenNoAuthorisedClientArrives)
{
    for (const bool checked : {false, true}) {
        if (checked) {
            QV_SKIP_WHEN(whyNotTheRecordedClient());
        }
        TempFolder folder;
        const ListeningSocket listening(folder);
        ASSERT_GE(listening.fd, 0);
        auto lines = std::make_shared<std::vector<std::string>>();
        auto mutex = std::make_shared<std::mutex>();
        setLogSink([lines, mutex](LogLevel, const std::string& line) {
            std::lock_guard lock(*mutex);
            lines->push_back(line);
        });
        AdminHelperService service;
        AdminHelperService::Options options;
        // Without a record every client is refused.
        options.clientRecordPath = checked ? recordThisProcess(folder) : folder.path() + "/no-record";
        options.trustedOwner = geteuid();
        auto exits = std::make_shared<std::atomic<int>>(0);
        options.exitProcess = [exits](int value) {
            if (value == 0)
                ++*exits;
        };
        options.idleExit = 200ms;
        options.askPolkit = [](const PolkitSubject&, const PolkitQuestion&, PolkitCheck&, std::string*) {
            ADD_FAILURE() << "polkit asked for a client that never asked";
            return AdminAuthorization::Refused;
        };
        service.configure(options);
        const int client = listening.connect();
        ASSERT_GE(client, 0);

        EXPECT_EQ(service.run(listening.fd), 0);
        // The idle exit shuts a served connection down, whose reading thread
        // then sees it end: one end runs all the same, told by its cause.
        EXPECT_EQ(exits->load(), 1);
        {
            std::lock_guard lock(*mutex);
            ASSERT_GE(lines->size(), 1u);
            if (!checked) {
                EXPECT_EQ(lines->front().rfind("Helper refused to authorize the connection: ", 0), 0u) << lines->front();
                EXPECT_EQ(lines->back(), "No authorised client arrived, exiting");
            } else {
                // Served, not refused, and ended once, by the idle exit.
                EXPECT_EQ(*lines, (std::vector<std::string>{"No authorised client arrived, exiting"}));
            }
        }
        close(client);
        setLogSink(nullptr);
    }
}

// A service in this process serving this process over a socket pair, with
// polkit's answers given in order (Authorized once they run out) and each
// question recorded.
class ServedThisProcess {
public:
    struct Question {
        std::string action, message;
    };

    explicit ServedThisProcess(std::deque<AdminAuthorization> answers = {},
                               std::chrono::milliseconds endWaitBound = HelperEnd::kWaitBound)
        : answers_(std::move(answers))
    {
        AdminHelperService::Options options;
        options.endWaitBound = endWaitBound;
        options.clientRecordPath = recordThisProcess(folder_);
        options.trustedOwner = geteuid();
        EXPECT_EQ(pipe2(endRequests_, O_CLOEXEC), 0);
        options.endRequests = endRequests_[0];
        // A process ends at its first exit: an end of the helper's own also
        // ends the connection, whose handler exits again after it.
        options.exitProcess = [this](int value) {
            std::lock_guard lock(mutex_);
            if (exitStatus_ != -1)
                return;
            if (atExit_)
                atExit_();
            exitStatus_ = value;
            changed_.notify_all();
        };
        options.askPolkit = [this](const PolkitSubject&, const PolkitQuestion& question, PolkitCheck&, std::string*) {
            std::lock_guard lock(mutex_);
            questions_.push_back({question.action, question.message});
            if (answers_.empty())
                return AdminAuthorization::Authorized;
            const AdminAuthorization answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        service_.configure(options);
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        served_ = IpcConnection::create(fds[0]);
        EXPECT_TRUE(service_.shouldAcceptNewConnection(served_));
        client_ = IpcConnection::create(fds[1]);
        client_->resume();
        proxy_ = std::make_shared<AdminHelperProxy>(client_);
    }
    ~ServedThisProcess()
    {
        client_->invalidate();
        // The helper's end of the connection ends on its own thread, which
        // may call exitProcess again (after a helper that was asked to end):
        // that call must be over before the state it locks goes.
        served_->invalidate();
        waitForExit();
        // An end past its bound stops clearing for the process it ends;
        // the next test's helper clears again.
        fs::resumeClearingLocks();
        close(endRequests_[0]);
        close(endRequests_[1]);
    }

    const TempFolder& folder() const { return folder_; }
    AdminHelperProxy& helper() { return *proxy_; }
    // Asks the helper to end, as a signal does, while its listener runs (on
    // a socket nobody else connects to): what the listener answered.
    int askToEnd()
    {
        const ListeningSocket listening(folder_);
        auto listened = listen(listening.fd);
        requestEnd();
        return listened.get();
    }
    // The helper's listener on `fd`, until it returns.
    std::future<int> listen(int fd)
    {
        return std::async(std::launch::async, [this, fd] { return service_.run(fd); });
    }
    // As a signal asks the listener to end.
    void requestEnd() { EXPECT_EQ(write(endRequests_[1], "x", 1), 1); }
    bool hasExited()
    {
        std::lock_guard lock(mutex_);
        return exitStatus_ != -1;
    }
    // Runs as the helper's process would end (its first exit), before its
    // exit status is kept.
    void setAtExit(std::function<void()> look)
    {
        std::lock_guard lock(mutex_);
        atExit_ = std::move(look);
    }
    IpcConnection& connection() { return *client_; }
    AdminAuthorizationOutcome ask(AdminConsentQuestion question)
    {
        return AdminAuthorizationRequest(client_, std::move(question), false).run();
    }
    std::vector<Question> questions()
    {
        std::lock_guard lock(mutex_);
        return questions_;
    }
    int waitForExit()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return exitStatus_ != -1; });
        return exitStatus_;
    }

    // The helper's answers, waited for.
    int remove(const std::string& path, bool isDirectory = false)
    {
        std::promise<int> answer;
        helper().deleteItemAtPath(path, parentPathOf(path), isDirectory, false, {0, 0, isDirectory, false},
                                  {0, 0, true, false}, [&](int error, bool) { answer.set_value(error); });
        return wait(answer);
    }
    uint64_t removeFolderAsModelDeletion(const std::string& path)
    {
        std::promise<uint64_t> answer;
        helper().startModelDeletionRequest(1, path, std::nullopt, false, true, 1.0, 1,
                                           [&](AdminData, uint64_t, uint64_t, uint64_t result,
                                               std::vector<AdminDeletionFailure>) { answer.set_value(result); });
        return wait(answer);
    }
    uint64_t linkCount(const std::string& path)
    {
        std::promise<uint64_t> answer;
        helper().getHardLinkCountAtPath(path, [&](uint64_t count, AdminLinkKey) { answer.set_value(count); });
        return wait(answer);
    }
    uint64_t scan(const std::string& path)
    {
        std::promise<uint64_t> answer;
        helper().startScanRequest(2, path, nullptr, 1, false, true, 1.0,
                                  [&](AdminData, uint64_t, uint64_t result) { answer.set_value(result); });
        return wait(answer);
    }

private:
    template <typename T>
    T wait(std::promise<T>& answer)
    {
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        return future.valid() && future.wait_for(0s) == std::future_status::ready ? future.get() : T(-1);
    }

    TempFolder folder_;
    AdminHelperService service_;
    std::shared_ptr<IpcConnection> served_;
    std::shared_ptr<IpcConnection> client_;
    std::shared_ptr<AdminHelperProxy> proxy_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int exitStatus_ = -1;
    int endRequests_[2] = {-1, -1};
    std::function<void()> atExit_;
    std::deque<AdminAuthorization> answers_;
    std::vector<Question> questions_;
};

// A deletion is consented to by name: polkit's delete action is asked with
// the helper's words for the items, and then only what lies at or below
// those paths is deleted, whatever the client sends; the next consent
// replaces the paths, a refused one leaves none; scans need the scan
// authorisation, which names its folder.
TEST(AdminHelperServiceTest, ADeletionIsServedOnlyAtOrBelowThePathsItsConsentNamed)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    ServedThisProcess served({AdminAuthorization::Authorized, AdminAuthorization::Authorized,
                              AdminAuthorization::Authorized, AdminAuthorization::Dismissed});
    const std::string base = served.folder().path();
    for (const char* name : {"/a", "/c"})
        ASSERT_EQ(mkdir((base + name).c_str(), 0755), 0);
    const std::string ax = served.folder().file("a/x"), ay = served.folder().file("a/y");
    const std::string ab = served.folder().file("ab"), cz = served.folder().file("c/z");

    ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{base + "/a", 1'234'567}, {cz, 34}})),
              AdminAuthorizationOutcome::Authorized);
    auto questions = served.questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].action, "org.quorvanta.varnholt.delete");
    EXPECT_EQ(withoutIsolates(questions[0].message),
              "Delete 2 items (1.2 MB) as administrator:\n" + base + "/a\n" + cz);

    EXPECT_EQ(served.remove(ax), 0);
    EXPECT_FALSE(exists(ax));
    EXPECT_EQ(served.remove(cz), 0);
    EXPECT_FALSE(exists(cz));
    // Beside, above, or only sharing the name's first letters: refused, kept.
    EXPECT_EQ(served.remove(ab), EACCES);
    EXPECT_EQ(served.remove(base + "/c", true), EACCES);
    EXPECT_EQ(served.removeFolderAsModelDeletion(base), kAdminResultRefused);
    EXPECT_TRUE(exists(ab));
    EXPECT_TRUE(exists(base + "/c"));
    // No scan without its own authorisation.
    EXPECT_EQ(served.scan(base), kAdminResultRefused);

    // The next deletion asks again, and replaces what the first named.
    ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{base + "/c", 0}})), AdminAuthorizationOutcome::Authorized);
    EXPECT_EQ(served.remove(ay), EACCES);
    EXPECT_TRUE(exists(ay));
    EXPECT_EQ(served.remove(base + "/c", true), 0);
    EXPECT_FALSE(exists(base + "/c"));

    // The scan authorisation names its folder, and lets scans through.
    ASSERT_EQ(served.ask(AdminConsentQuestion::scan(base)), AdminAuthorizationOutcome::Authorized);
    EXPECT_EQ(served.scan(base), 0u);

    // A dismissed consent leaves the connection, and no deletion consented.
    ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{base + "/a", 0}})), AdminAuthorizationOutcome::Dismissed);
    EXPECT_EQ(served.remove(ay), EACCES);
    EXPECT_TRUE(exists(ay));
    questions = served.questions();
    ASSERT_EQ(questions.size(), 4u);
    EXPECT_EQ(withoutIsolates(questions[1].message), "Delete 1 item (0 B) as administrator:\n" + base + "/c");
    EXPECT_EQ(questions[2].action, "org.quorvanta.varnholt.act");
    EXPECT_EQ(withoutIsolates(questions[2].message), "Scan " + base + " as administrator, reading what only the administrator may read");
    EXPECT_EQ(questions[3].action, "org.quorvanta.varnholt.delete");

    // A consent naming a path that is not clean, or "/", ends the connection
    // unasked.
    EXPECT_EQ(served.ask(AdminConsentQuestion::deletion({{base + "/a/../ab", 0}})),
              AdminAuthorizationOutcome::ConnectionEnded);
    EXPECT_EQ(served.waitForExit(), 0);
    EXPECT_EQ(served.questions().size(), 4u);
}

// Each scan consent names its folder, and the scans and the questions about
// one path are served at or below the folders consented to on the
// connection (they add up), or below a deletion consent's items for the
// questions; elsewhere they are refused as for a path that cannot be read,
// logged. A refused scan consent adds nothing and leaves the connection; one
// naming an unclean folder ends it before polkit is asked.
TEST(AdminHelperServiceTest, AScanIsServedOnlyAtOrBelowTheFoldersItsConsentsNamed)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    std::mutex mutex;
    std::vector<std::string> lines;
    const ScopedLogSink sink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    auto logged = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    {
        ServedThisProcess served({AdminAuthorization::Authorized, AdminAuthorization::Authorized,
                                  AdminAuthorization::Refused, AdminAuthorization::Authorized});
        const std::string base = served.folder().path();
        for (const char* name : {"/a", "/ab", "/b"})
            ASSERT_EQ(mkdir((base + name).c_str(), 0755), 0);
        const std::string af = served.folder().file("a/f"), abf = served.folder().file("ab/f");

        ASSERT_EQ(served.ask(AdminConsentQuestion::scan(base + "/a")), AdminAuthorizationOutcome::Authorized);
        EXPECT_EQ(served.scan(base + "/a"), 0u);
        EXPECT_EQ(served.linkCount(af), 1u);
        for (const std::string& outside : {base + "/ab", base, base + "/b"}) {
            EXPECT_EQ(served.scan(outside), kAdminResultRefused) << outside;
            EXPECT_TRUE(logged("Helper refused to scan " + outside
                               + ": no scan the administrator consented to names it"))
                << outside;
        }
        EXPECT_EQ(served.linkCount(abf), 0u);
        EXPECT_TRUE(logged("Helper refused to count the links of " + abf
                           + ": no consent of the administrator's names it"));

        // A second folder adds to the first.
        ASSERT_EQ(served.ask(AdminConsentQuestion::scan(base + "/b")), AdminAuthorizationOutcome::Authorized);
        EXPECT_EQ(served.scan(base + "/b"), 0u);
        EXPECT_EQ(served.scan(base + "/a"), 0u);
        // A refused one adds nothing, and the connection stays.
        ASSERT_EQ(served.ask(AdminConsentQuestion::scan(base + "/ab")), AdminAuthorizationOutcome::Refused);
        EXPECT_EQ(served.scan(base + "/ab"), kAdminResultRefused);
        // A deletion's items may be asked about, not scanned.
        ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{abf, 1}})), AdminAuthorizationOutcome::Authorized);
        EXPECT_EQ(served.linkCount(abf), 1u);
        EXPECT_EQ(served.scan(base + "/ab"), kAdminResultRefused);

        // An unclean folder ends the connection unasked.
        ASSERT_EQ(served.ask(AdminConsentQuestion::scan(base + "/a/../ab")), AdminAuthorizationOutcome::ConnectionEnded);
        EXPECT_EQ(served.waitForExit(), 0);
        EXPECT_EQ(served.questions().size(), 4u);
        EXPECT_TRUE(logged("Helper refused a scan consent: a scan consent names a folder that is not clean and "
                           "absolute: " + base + "/a/../ab"));
    }
    setLogSink(nullptr);
}

// What a consent covers, as the helper keeps it: "/" is a whole volume.
TEST(HelperConsentTest, ScanFoldersAddUpAndCoverWhatLiesBelowThem)
{
    HelperConsent consent;
    EXPECT_FALSE(consent.scanCovers("/"));
    consent.addScanFolder("/srv/data/");
    consent.addScanFolder("/home/u");
    consent.replaceDeletion({{"/var/cache/x", 0}});
    const struct {
        const char* path;
        bool scan, any;
    } cases[] = {
        {"/srv/data", true, true},  {"/srv/data/a/b", true, true}, {"/srv/database", false, false},
        {"/srv", false, false},     {"/home/u/x", true, true},     {"/var/cache/x/y", false, true},
        {"/var/cache", false, false}, {"/srv/data/../etc", false, false}, {"srv/data", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(consent.scanCovers(c.path), c.scan) << c.path;
        EXPECT_EQ(consent.anyConsentCovers(c.path), c.any) << c.path;
    }
    consent.addScanFolder("/");
    EXPECT_TRUE(consent.scanCovers("/etc/shadow"));
    std::string error;
    EXPECT_TRUE(HelperConsent::checkScanFolder("/", &error)) << error;
    for (const char* folder : {"", "relative", "/a//b", "/a/./b", "/a/.."})
        EXPECT_FALSE(HelperConsent::checkScanFolder(folder, &error)) << folder;
}

// The gate looks at the peer again before each consent call and each
// operation; a peer that no longer passes ends the connection unanswered.
TEST(AuthorizationGateTest, ThePeerIsCheckedBeforeEachConsentCallAndOperation)
{
    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    auto gate = AdminHelperService::exportedObject(
        helper, PolkitSubject{getpid(), 1, getuid()},
        [](const PolkitSubject&, const PolkitQuestion&, PolkitCheck&, std::string*) {
            return AdminAuthorization::Authorized;
        });
    std::atomic<int> checks{0};
    std::atomic<bool> passes{true};
    gate->setPeerCheck([&](std::string* reason) {
        ++checks;
        *reason = "the peer changed";
        return passes.load();
    });
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto server = IpcConnection::create(fds[0]);
    gate->setConnection(server);
    server->setExportedObject(gate);
    std::promise<void> serverEnded;
    server->setInvalidationHandler([&] { serverEnded.set_value(); });
    server->resume();
    auto client = IpcConnection::create(fds[1]);
    client->resume();
    AdminHelperProxy proxy(client);

    ASSERT_EQ(AdminAuthorizationRequest(client, AdminConsentQuestion::scan("/"), false).run(),
              AdminAuthorizationOutcome::Authorized);
    EXPECT_EQ(checks, 1);
    std::promise<uint64_t> count;
    proxy.getHardLinkCountAtPath("/", [&](uint64_t value, AdminLinkKey) { count.set_value(value); });
    auto counted = count.get_future();
    ASSERT_EQ(counted.wait_for(30s), std::future_status::ready);
    EXPECT_GE(counted.get(), 1u);
    EXPECT_EQ(checks, 2);

    passes = false;
    proxy.getHardLinkCountAtPath("/", [&](uint64_t, AdminLinkKey) { ADD_FAILURE() << "answered a changed peer"; });
    EXPECT_EQ(serverEnded.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(checks, 3);
    client->invalidate();
    // Its handlers use what this test holds.
    server->invalidate();
    gate->cancel();
}

// A first answer other than yes closes the connection to every call that
// follows, at once, whatever the connection's end is still waiting for: a
// client that asks again the moment it reads the refusal is never asked
// about a second time, and the log says why it was refused.
TEST(AuthorizationGateTest, ACallAfterARefusalIsRefusedUnasked)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    const ScopedLogSink sink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    const auto call = [](uint64_t serial) {
        return encodeIpcFrame(IpcMessageKind::Call, kAdminAuthorizeOperation, serial, {});
    };
    for (int round = 0; round < 300; ++round) {
        auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
        auto questions = std::make_shared<std::atomic<int>>(0);
        auto gate = AdminHelperService::exportedObject(
            helper, PolkitSubject{getpid(), 1, getuid()},
            [questions](const PolkitSubject&, const PolkitQuestion&, PolkitCheck&, std::string*) {
                ++*questions;
                return AdminAuthorization::Refused;
            });
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto server = IpcConnection::create(fds[0]);
        gate->setConnection(server);
        server->setExportedObject(gate);
        server->resume();

        const auto first = call(1), again = call(2);
        ASSERT_TRUE(writeAll(fds[1], first.data(), first.size()));
        uint8_t reply[IpcFrameHeader::kSize + 4];
        ASSERT_EQ(test::readFully(fds[1], reply, sizeof reply), sizeof reply);
        send(fds[1], again.data(), again.size(), MSG_NOSIGNAL);
        // Until the helper's end closes the connection.
        uint8_t rest[64];
        size_t more = 0;
        for (ssize_t count; (count = read(fds[1], rest, sizeof rest)) > 0;)
            more += size_t(count);
        server->invalidate();
        gate->cancel();
        close(fds[1]);
        EXPECT_EQ(more, 0u) << "round " << round << ": the second call was answered";
        ASSERT_EQ(questions->load(), 1) << "round " << round << ": polkit was asked again";
    }
    setLogSink(nullptr);
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("went away") != std::string::npos; }),
              0);
    // The second call came before the connection's end in some rounds: the
    // refusal this test is about was met.
    EXPECT_GT(std::count(lines.begin(), lines.end(),
                         "Helper refused a call of operation 16: the connection was refused after a first answer"),
              0);
}

std::string utf8(char32_t c)
{
    std::string text;
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
    return text;
}

// The words of a deletion's question: a header with the count and the size,
// then every item on a line of its own, or past the bound every folder
// holding two or more of them with how many are folders and files (as the
// helper finds them, not following links; what is not there counts as a
// folder), an item alone in its folder or directly in "/" still by its path;
// a path never reads as two.
TEST(HelperConsentTest, TheQuestionNamesEveryItemOrItsFolderOneALine)
{
    TempFolder tree;
    const std::string t = tree.path();
    const auto folder = [&](const std::string& name) {
        EXPECT_EQ(mkdir((t + "/" + name).c_str(), 0755), 0) << name;
        return t + "/" + name;
    };
    // d0: 50 files; d1: 49 files and a link to a folder; d2: 10 folders and
    // 40 files; d3: nothing of its 50 items is there.
    std::vector<AdminDeletionItem> spread;
    for (const char* name : {"d0", "d1", "d2", "d3"})
        folder(name);
    for (int i = 0; i < 50; ++i)
        for (int d = 0; d < 4; ++d) {
            const std::string name = "d" + std::to_string(d) + "/i" + std::to_string(i);
            if (d == 2 && i < 10)
                folder(name);
            else if (d == 1 && i == 0)
                EXPECT_EQ(symlink((t + "/d2").c_str(), (t + "/" + name).c_str()), 0);
            else if (d < 3)
                tree.file(name);
            spread.push_back({t + "/" + name, 1000});
        }
    std::vector<AdminDeletionItem> together;
    folder("together");
    for (int i = 0; i < 21; ++i)
        together.push_back({tree.file("together/i" + std::to_string(i)), 1});
    // 20 items in one folder (3 of them folders), a folder beside it, and
    // one directly in "/": each item alone is named.
    std::vector<AdminDeletionItem> beside;
    folder("cache");
    for (int i = 0; i < 20; ++i)
        beside.push_back({i < 3 ? folder("cache/k" + std::to_string(i)) : tree.file("cache/f" + std::to_string(i)),
                          100});
    beside.push_back({folder("z-keys") + "/", 4096});
    beside.push_back({"/etc", 0});
    std::vector<AdminDeletionItem> pair;
    folder("pair");
    for (int i = 0; i < 21; ++i)
        pair.push_back({i < 20 ? "/srv/many/i" + std::to_string(i) : folder("pair/sub"), 1});
    pair.push_back({tree.file("pair/file"), 1});
    const std::string folders = "/" + std::string(150, 'f');
    const std::string longName = std::string(300, 'n');
    const std::string key = "ssh_host_ed25519_key" + std::string(180, '_');
    const std::string alike = std::string(60, 'x');
    struct Case {
        const char* name;
        std::vector<AdminDeletionItem> items;
        std::string message;
    };
    const Case cases[] = {
        {"four items",
         {{"/var/cache/x", 1'000'000'000}, {"/var/a, /x", 200'000'000}, {"/var/a\nb", 0}, {"/var/d/", 0}},
         "Delete 4 items (1.2 GB) as administrator:\n/var/cache/x\n/var/a,\\u{0020}/x\n/var/a\\u{000A}b\n/var/d"},
        {"one item", {{"/h/é", 999}}, "Delete 1 item (999 B) as administrator:\n/h/é"},
        {"one item given twice", {{"/h/x", 5}, {"/h/x/", 5}}, "Delete 1 item (5 B) as administrator:\n/h/x"},
        {"200 items in 4 folders", spread,
         "Delete 200 items (200 KB) as administrator:\n50 files (50 KB) in " + t + "/d0\n50 files (50 KB) in " + t
             + "/d1\n10 folders and 40 files (50 KB) in " + t + "/d2\n50 folders (50 KB) in " + t + "/d3"},
        {"21 items in one folder", together,
         "Delete 21 items (21 B) as administrator:\n21 files (21 B) in " + t + "/together"},
        {"20 items in one folder, one beside it and one in /", beside,
         "Delete 22 items (6.1 KB) as administrator:\n3 folders and 17 files (2 KB) in " + t + "/cache\n" + t
             + "/z-keys\n/etc"},
        {"one folder and one file", pair,
         "Delete 22 items (22 B) as administrator:\n20 folders (20 B) in /srv/many\n1 folder and 1 file "
         "(2 B) in "
             + t + "/pair"},
        {"a path longer than a line", {{folders + "/name.txt", 1500}},
         "Delete 1 item (1.5 KB) as administrator:\n" + folders.substr(0, 91) + "…/name.txt"},
        {"a name longer than a line keeps its folders", {{"/a/" + longName, 0}},
         "Delete 1 item (0 B) as administrator:\n/a/" + longName.substr(0, 48) + "…" + longName.substr(0, 49)},
        {"one long name in two folders", {{"/etc/" + key, 0}, {"/home/u/" + key, 0}},
         "Delete 2 items (0 B) as administrator:\n/etc/" + key.substr(0, 47) + "…" + std::string(48, '_')
             + "\n/home/u/" + key.substr(0, 46) + "…" + std::string(46, '_')},
        {"names whose cuts read alike are shown whole",
         {{"/a/" + alike + "1" + alike, 0}, {"/a/" + alike + "2" + alike, 0}, {"/a/" + longName, 0}},
         "Delete 3 items (0 B) as administrator:\n/a/" + alike + "1" + alike + "\n/a/" + alike + "2" + alike
             + "\n/a/" + longName.substr(0, 48) + "…" + longName.substr(0, 49)},
        {"items in more lines than one question shows", {{"/1/a", 0}, {"/2/a", 0}, {"/3/a", 0}, {"/4/a", 0},
          {"/5/a", 0}, {"/6/a", 0}, {"/7/a", 0}, {"/8/a", 0}, {"/9/a", 0}, {"/10/a", 0}, {"/11/a", 0}, {"/12/a", 0},
          {"/13/a", 0}, {"/14/a", 0}, {"/15/a", 0}, {"/16/a", 0}, {"/17/a", 0}, {"/18/a", 0}, {"/19/a", 0},
          {"/20/a", 0}, {"/21/a", 0}},
         ""},
        {"21 items directly in /", {{"/1", 0}, {"/2", 0}, {"/3", 0}, {"/4", 0}, {"/5", 0}, {"/6", 0}, {"/7", 0},
          {"/8", 0}, {"/9", 0}, {"/10", 0}, {"/11", 0}, {"/12", 0}, {"/13", 0}, {"/14", 0}, {"/15", 0}, {"/16", 0},
          {"/17", 0}, {"/18", 0}, {"/19", 0}, {"/20", 0}, {"/21", 0}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutIsolates(HelperConsent::deletionMessage(c.items)), c.message);
        std::string error;
        // What the question cannot show is never asked about.
        EXPECT_EQ(HelperConsent::checkDeletionItems(c.items, &error), !c.message.empty()) << error;
    }
    // A folder's name cut as the deletion's are.
    EXPECT_EQ(withoutIsolates(HelperConsent::scanMessage("/srv/" + longName)),
              "Scan /srv/" + longName.substr(0, 47) + "…" + longName.substr(0, 48)
                  + " as administrator, reading what only the administrator may read");
    std::string error;
    EXPECT_FALSE(HelperConsent::checkDeletionItems({{"/", 0}}, &error));
    EXPECT_FALSE(HelperConsent::checkDeletionItems({{"relative", 0}}, &error));
    EXPECT_FALSE(HelperConsent::checkDeletionItems({}, &error));
    EXPECT_TRUE(HelperConsent::checkDeletionItems({{"/a/b/", 0}}, &error)) << error;
}

// The question writes a size as the window does, by the window's formatter
// with the application's English texts: the administrator reads "946.2 KB"
// where the user saw "946.2 KB", not "946.2 kB".
TEST(HelperConsentTest, TheQuestionWritesSizesAsTheWindowDoes)
{
    std::optional<TextTable> english = TextTable::load(QV_TEXTS_PATH);
    ASSERT_TRUE(english) << QV_TEXTS_PATH;
    const auto englishTexts = std::make_shared<const TextTable>(std::move(*english));
    for (const uint64_t size : {uint64_t(0), uint64_t(999), uint64_t(1'000), uint64_t(200'000), uint64_t(946'200),
                                uint64_t(999'950), uint64_t(1'234'567'890), UINT64_MAX}) {
        SCOPED_TRACE(size);
        const std::string message = HelperConsent::deletionMessage({{"/srv/x", size}});
        std::string window;
        {
            ScopedTextProvider texts(englishTexts);
            window = SizeFormatter::formatSize(size, 1000).fullString();
        }
        EXPECT_EQ(message.substr(0, message.find('\n')), "Delete 1 item (" + window + ") as administrator:");
    }
    EXPECT_NE(HelperConsent::deletionMessage({{"/srv/x", 946'200}}).find("(946.2 KB)"), std::string::npos);
}

// Each component of a shown path is a directional isolate of its own, so
// that a right-to-left name and a digits-only one are drawn in their order:
// "p/אבג/123" and "p/123/אבג" would otherwise both be laid out as
// "p/123/גבא". A name's own isolate stays an escape inside its component.
TEST(HelperConsentTest, EachComponentOfAShownPathIsAnIsolateOfItsOwn)
{
    const std::string hebrew = "\xd7\x90\xd7\x91\xd7\x92";
    EXPECT_EQ(HelperConsent::deletionMessage({{"/p/" + hebrew + "/123", 1}, {"/p/123/" + hebrew, 2}}),
              "Delete 2 items (3 B) as administrator:\n/" + kIsolate + "p" + kIsolateEnd + "/" + kIsolate + hebrew
                  + kIsolateEnd + "/" + kIsolate + "123" + kIsolateEnd + "\n/" + kIsolate + "p" + kIsolateEnd + "/"
                  + kIsolate + "123" + kIsolateEnd + "/" + kIsolate + hebrew + kIsolateEnd);
    EXPECT_EQ(HelperConsent::scanMessage("/" + hebrew + "/1"),
              "Scan /" + kIsolate + hebrew + kIsolateEnd + "/" + kIsolate + "1" + kIsolateEnd
                  + " as administrator, reading what only the administrator may read");
    EXPECT_EQ(HelperConsent::deletionMessage({{"/a/" + kIsolateEnd + "b", 0}}),
              "Delete 1 item (0 B) as administrator:\n/" + kIsolate + "a" + kIsolateEnd + "/" + kIsolate
                  + "\\u{2069}b" + kIsolateEnd);
}

// Two folders' lines whose folders read alike once cut (they differ only in
// the middle of a long folder name) are two folders, not one told apart by
// its counts: both are shown whole.
TEST(HelperConsentTest, FolderLinesWhoseFoldersReadAlikeAreShownWhole)
{
    const std::string start = "/g" + std::string(120, 'a'), name = std::string(120, 'k');
    const std::string first = start + "1" + std::string(20, 'a') + "/" + name;
    const std::string second = start + "2" + std::string(20, 'a') + "/" + name;
    std::vector<AdminDeletionItem> items;
    for (int i = 0; i < 10; ++i)
        items.push_back({first + "/i" + std::to_string(i), 1});
    for (int i = 0; i < 11; ++i)
        items.push_back({second + "/i" + std::to_string(i), 1});
    EXPECT_EQ(withoutIsolates(HelperConsent::deletionMessage(items, std::vector<CountedEntry>(items.size()))),
              "Delete 21 items (21 B) as administrator:\n10 folders (10 B) in " + first
                  + "\n11 folders (11 B) in " + second);
    // Folders that differ where the cut keeps them stay cut.
    items.clear();
    for (int i = 0; i < 21; ++i)
        items.push_back({"/h" + std::to_string(i % 2) + std::string(150, 'b') + "/i" + std::to_string(i), 1});
    const std::string message = withoutIsolates(HelperConsent::deletionMessage(items, std::vector<CountedEntry>(21)));
    EXPECT_NE(message.find("\n11 folders (11 B) in /h0" + std::string(47, 'b') + "…"), std::string::npos)
        << message;
}

// An item whose contents the scan could not read has no known size: its line
// says so, the header and a folder's line sum only the sizes known and say
// "at least", or that none is known.
TEST(HelperConsentTest, ASizeThatIsNotKnownIsSaidSo)
{
    std::vector<AdminDeletionItem> group;
    for (int i = 0; i < 21; ++i)
        group.push_back({"/g/i" + std::to_string(i), 1000, i >= 2});
    std::vector<AdminDeletionItem> unknown;
    for (int i = 0; i < 21; ++i)
        unknown.push_back({"/u/i" + std::to_string(i), 5, false});
    const struct {
        const char* name;
        std::vector<AdminDeletionItem> items;
        std::string message;
    } cases[] = {
        {"one item", {{"/r/rs", 4096, false}},
         "Delete 1 item (size not known: its contents were not read) as administrator:\n/r/rs (size not known: its "
         "contents were not read)"},
        {"one of two", {{"/r/rs", 4096, false}, {"/r/f", 5000}},
         "Delete 2 items (at least 5 KB; size not known: the contents of 1 were not read) as administrator:\n/r/rs "
         "(size not known: its contents were not read)\n/r/f"},
        {"two of a folder's line", group,
         "Delete 21 items (at least 19 KB; size not known: the contents of 2 were not read) as administrator:\n21 "
         "folders (at least 19 KB; size not known: the contents of 2 were not read) in /g"},
        {"all of a folder's line", unknown,
         "Delete 21 items (size not known: their contents were not read) as administrator:\n21 folders (size not "
         "known: their contents were not read) in /u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutIsolates(HelperConsent::deletionMessage(c.items,
                                                                 std::vector<CountedEntry>(c.items.size()))),
                  c.message);
    }
}

// The kinds a question counts are looked at with the asking user's rights:
// in a folder that user cannot enter, 20 folders and a file read "21
// folders" whether the file is there or not, and what stays there and what
// is missing are alike. Where the user may look, the kinds are told; as
// root only where a scan consent lets root read.
TEST(HelperConsentTest, KindsAreLookedAtWithTheAskingUsersRights)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    const AskerRights asker{nobody->pw_uid, nobody->pw_gid, {}};
    TempFolder tree;
    const std::string closed = tree.path() + "/closed", open = tree.path() + "/open";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    std::vector<AdminDeletionItem> closedItems, openItems;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(mkdir((closed + "/e" + std::to_string(i)).c_str(), 0700), 0);
        ASSERT_EQ(mkdir((open + "/e" + std::to_string(i)).c_str(), 0700), 0);
        closedItems.push_back({closed + "/e" + std::to_string(i), 0});
        openItems.push_back({open + "/e" + std::to_string(i), 0});
    }
    closedItems.push_back({closed + "/secret", 0});
    openItems.push_back({open + "/secret", 0});
    const auto never = [](const std::string&) { return false; };
    const auto words = [&](const std::vector<AdminDeletionItem>& items, const auto& rootMayLook) {
        return withoutIsolates(
            HelperConsent::deletionMessage(items, HelperConsent::countEntries(items, asker, rootMayLook).value()));
    };
    const std::string absent = words(closedItems, never);
    tree.file("closed/secret");
    tree.file("open/secret");
    EXPECT_EQ(words(closedItems, never), absent);
    EXPECT_NE(absent.find("\n21 folders (0 B) in " + closed), std::string::npos) << absent;
    EXPECT_NE(words(openItems, never).find("\n20 folders and 1 file (0 B) in " + open), std::string::npos);
    EXPECT_NE(words(closedItems, [&](const std::string& folder) { return folder == closed; })
                  .find("\n20 folders and 1 file (0 B) in " + closed),
              std::string::npos);
    // Without the user's rights nothing is looked at.
    EXPECT_EQ(withoutIsolates(HelperConsent::deletionMessage(
                  openItems, HelperConsent::countEntries(openItems, std::nullopt, never).value())),
              "Delete 21 items (0 B) as administrator:\n21 folders (0 B) in " + open);
    // What was counted is kept for the paths it saw, and binds below a file.
    const std::vector<CountedEntry> counted = HelperConsent::countEntries(openItems, asker, never).value();
    HelperConsent consent;
    consent.replaceDeletion(openItems, counted);
    struct stat file {};
    ASSERT_EQ(lstat((open + "/secret").c_str(), &file), 0);
    const DeletionGrant secret = consent.deletionGrantAt(open + "/secret");
    EXPECT_EQ(secret.answer, DeletionGrant::Answer::Granted);
    ASSERT_TRUE(secret.counted);
    EXPECT_EQ(secret.counted->kind, CountedEntry::Kind::File);
    EXPECT_EQ(secret.counted->fileID, file.st_ino);
    EXPECT_EQ(consent.deletionGrantAt(open + "/e3").counted->kind, CountedEntry::Kind::Folder);
    EXPECT_EQ(consent.deletionGrantAt(open + "/secret/x/y").answer, DeletionGrant::Answer::BelowCountedFile);
    EXPECT_EQ(consent.deletionGrantAt(open + "/e3/x").answer, DeletionGrant::Answer::Granted);
    EXPECT_FALSE(consent.deletionGrantAt(open + "/e3/x").counted);
    consent.replaceDeletion(closedItems, HelperConsent::countEntries(closedItems, asker, never).value());
    EXPECT_FALSE(consent.deletionGrantAt(closed + "/secret").counted) << "not seen, binds nothing";
}

// In a child of this test only: from now on the system makes this process
// no thread (its user, `user`, may have no more processes than it has).
// false when that could not be set up, or a thread was still made.
bool makeNoMoreThreads(const passwd& user)
{
    const rlimit none{0, 0};
    if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0
        || setrlimit(RLIMIT_NPROC, &none) != 0)
        return false;
    try {
        std::thread([] {}).join();
        return false;
    } catch (const std::system_error&) {
        return true;
    }
}

// Runs `body` in a child process, where a fault that would end the helper
// ends the child, never the test program: the child's exit status (4 for an
// exception out of `body`), or 128 and the signal that ended it.
int inChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        try {
            _exit(body());
        } catch (...) {
            _exit(4);
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A look at the disk as the asking user that cannot be made ends no helper:
// neither a thread the system will not make nor a look-up that throws. The
// look says so, and the question is not put (countEntries gives nothing).
TEST(HelperConsentTest, ALookAsTheUserThatCannotBeMadeEndsNoHelperAndPutsNoQuestion)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    const AskerRights asker{nobody->pw_uid, nobody->pw_gid, {}};
    std::vector<AdminDeletionItem> items; // one folder's line: looked at as the user
    for (size_t i = 0; i <= AdminDeletionQuestion::kMaxLines; ++i)
        items.push_back({"/nowhere/e" + std::to_string(i), 0});
    const auto never = [](const std::string&) { return false; };
    const struct {
        const char* what;
        std::function<int()> body; // 0: the look said it failed, and nothing was counted
    } cases[] = {
        {"the look-up throws",
         [&] { return runWithAskerRights(asker, [] { throw std::runtime_error("a look-up failed"); }) ? 1 : 0; }},
        {"no thread can be made",
         [&] {
             if (!makeNoMoreThreads(*nobody))
                 return 2;
             return HelperConsent::countEntries(items, asker, never) ? 1 : 0;
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inChild(c.body), 0) << c.what;
    // The look that can be made counts.
    EXPECT_TRUE(HelperConsent::countEntries(items, asker, never));
}

// No thread the system refuses (the helper's task limit reached) aborts the
// helper or its client: a consent call is refused unasked (its connection
// then ends), a connection that cannot be read ends as invalidated, parallel
// work runs on the calling thread, and work beside the main loop on the
// main thread.
TEST(AdminHelperTest, AThreadTheSystemRefusesAbortsNothing)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    const struct {
        const char* what;
        std::function<int()> body; // 0: refused, or done, without the thread
    } cases[] = {
        {"the thread that asks polkit",
         [] {
             auto consent = std::make_shared<HelperConsent>();
             auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
             bool asked = false;
             auto gate = std::make_shared<AuthorizationGate>(
                 std::make_shared<AdminHelperExport>(std::make_shared<ConsentedAdminHelper>(helper, consent)),
                 consent, PolkitSubject{getpid(), 1, getuid()},
                 [&](const PolkitSubject&, const PolkitQuestion&, PolkitCheck&, std::string*) {
                     asked = true;
                     return AdminAuthorization::Authorized;
                 });
             MemoryByteReader nothing(nullptr, 0); // a scan consent for no folder
             const bool taken =
                 gate->handleCall(kAdminAuthorizeOperation, nothing, IpcReply({}, kAdminAuthorizeOperation, 1));
             return taken || asked ? 1 : 0;
         }},
        {"the connection's reading thread",
         [] {
             int fds[2];
             if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
                 return 5;
             auto connection = IpcConnection::create(fds[0]);
             bool ended = false;
             connection->setInvalidationHandler([&] { ended = true; });
             const bool resumed = connection->resume();
             close(fds[1]);
             return !resumed && ended && !connection->isValid() ? 0 : 1;
         }},
        {"parallel work",
         [] {
             std::atomic<unsigned> ran{0};
             runOnThreads(2, [&](size_t index) { ran |= 1u << index; });
             return ran == 7u ? 0 : 1;
         }},
        {"work beside the main loop",
         [] {
             bool ran = false;
             dispatch::runWhileMainLoopTurns([&] { ran = true; });
             return ran ? 0 : 1;
         }},
        {"the put-back of what an earlier helper left cleared",
         [] {
             // A record of the child's own, left by a helper that struck
             // nothing; the object's device is mounted nowhere.
             char folder[] = "/tmp/qv-replay-XXXXXX";
             if (!mkdtemp(folder))
                 return 5;
             const std::string path = std::string(folder) + "/record/cleared-flags";
             std::string reason;
             fs::RecordedObject object;
             object.deviceMajor = 4095;
             object.inode = 1;
             object.flags = fs::kFileFlagImmutable;
             object.handle = "handle";
             uint64_t id = 0;
             std::unique_ptr<fs::ClearedFlagsRecord> earlier = fs::ClearedFlagsRecord::open(path, &reason);
             if (!earlier || !earlier->add(object, &id, &reason))
                 return 6;
             earlier.reset();
             std::shared_ptr<fs::ClearedFlagsRecord> record = fs::ClearedFlagsRecord::open(path, &reason);
             if (!record || record->leftOver().size() != 1 || record->leftOver()[0].second != object)
                 return 7;
             bool tried = false;
             setLogSink([&](LogLevel, const std::string& line) {
                 tried = tried || line.find("its device is not mounted") != std::string::npos;
             });
             fs::startReplayingLeftOver(record);
             setLogSink(nullptr);
             std::filesystem::remove_all(folder);
             return tried ? 0 : 1; // done on this thread before the call returned
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inChild([&] { return makeNoMoreThreads(*nobody) ? c.body() : 2; }), 0) << c.what;
}

// A deletion request's reply, as it came.
struct RequestReply {
    bool came = false;
    AdminData data;
    uint64_t count = 0, deletedBytes = 0, result = 0;
    std::vector<AdminDeletionFailure> failures;
};

// The two deletion requests: the named files of a folder and the folder
// once empty (5), or a folder whole (8).
enum class RequestOp { Model = 5, Whole = 8 };

// Starts `op` at `path` through `helper`, naming the files `names` for a
// model deletion; the reply lands in `replied`.
void startRequest(AdminHelperProtocol& helper, RequestOp op, const std::string& path,
                  const std::vector<std::string>& names, RequestReply& replied)
{
    auto reply = [&replied](AdminData data, uint64_t count, uint64_t deletedBytes, uint64_t result,
                            std::vector<AdminDeletionFailure> failures) {
        replied = {true, std::move(data), count, deletedBytes, result, std::move(failures)};
    };
    if (op == RequestOp::Whole) {
        helper.startScanDeletionRequest(1, path, nullptr, std::nullopt, false, true, 1.0, 4, reply);
        return;
    }
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setName("folder");
    for (const std::string& name : names) {
        Ref<Item> file = makeRef<FileItem>();
        file->setName(name);
        root->addObjectToChildItems(std::move(file));
    }
    helper.startModelDeletionRequest(1, path, writeItemStreamOnlyNames(*root), false, true, 1.0, 4, reply);
}

// A removal at a path the consented question counted holds to what it
// counted: a file counted there that is now a folder (or another file), and
// a folder counted there that is now another one, stay, changed since the
// scan; what was counted goes. Below an entry counted as a file nothing is
// touched, by a removal (4) or a request (5, 8).
TEST(AdminHelperTest, ARemovalHoldsToWhatTheQuestionCounted)
{
    TempFolder folder;
    const std::string at = folder.path();
    const auto entryAt = [](const std::string& path) {
        fs::FileStat status;
        EXPECT_EQ(fs::statPath(path.c_str(), &status), 0) << path;
        return CountedEntry::of(status);
    };
    folder.file("counted");
    const CountedEntry countedFile = entryAt(at + "/counted");
    ASSERT_EQ(mkdir((at + "/swapped").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((at + "/other").c_str(), 0755), 0);
    const CountedEntry otherFolder = entryAt(at + "/other");
    folder.file("same");
    for (const char* name : {"samefolder", "samefolder2"}) {
        ASSERT_EQ(mkdir((at + "/" + name).c_str(), 0755), 0);
        folder.file(std::string(name) + "/x");
    }
    // What the consented question counted, item by item.
    const std::vector<std::pair<std::string, CountedEntry>> counted{
        {"swapped", countedFile},
        {"same", entryAt(at + "/same")},
        {"samefolder", entryAt(at + "/samefolder")},
        {"samefolder2", entryAt(at + "/samefolder2")},
        {"counted2", otherFolder},
        {"counted", countedFile}};
    folder.file("counted2");
    auto consent = std::make_shared<HelperConsent>();
    std::vector<AdminDeletionItem> items;
    std::vector<CountedEntry> entries;
    for (const auto& [name, entry] : counted) {
        items.push_back({at + "/" + name, 0});
        entries.push_back(entry);
    }
    consent->replaceDeletion(items, entries);
    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    ConsentedAdminHelper consented(helper, consent);
    const struct {
        const char* name;
        bool isDirectory;
        int expected;
    } removals[] = {{"swapped", true, kAdminDeleteEntryChanged},
                    {"counted2", false, kAdminDeleteEntryChanged},
                    {"same", false, 0}};
    for (const auto& c : removals) {
        int result = -1;
        consented.deleteItemAtPath(at + "/" + c.name, at, c.isDirectory, false, {}, {},
                                   [&](int error, bool) { result = error; });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(exists(at + "/" + c.name), c.expected != 0) << c.name;
    }
    // A folder counted as a file stays, reported, whether its named files
    // (operation 5) or the whole of it (8) are asked for; a folder counted
    // goes.
    const struct {
        RequestOp op;
        const char* name;
        bool kept;
    } requests[] = {{RequestOp::Model, "swapped", true},
                    {RequestOp::Whole, "swapped", true},
                    {RequestOp::Model, "samefolder", false},
                    {RequestOp::Whole, "samefolder2", false}};
    for (const auto& c : requests) {
        SCOPED_TRACE(std::string("operation ") + std::to_string(int(c.op)) + " at " + c.name);
        RequestReply replied;
        startRequest(consented, c.op, at + "/" + c.name, {"x"}, replied);
        ASSERT_TRUE(replied.came);
        EXPECT_EQ(replied.result, c.kept ? kAdminResultRefused : 0u);
        EXPECT_EQ(exists(at + "/" + c.name), c.kept);
        if (c.kept) {
            ASSERT_EQ(replied.failures.size(), 1u);
            EXPECT_EQ(replied.failures[0].kind, uint32_t(DeletionFailureKind::ChangedSinceScan));
            EXPECT_EQ(replied.failures[0].path, "");
        }
    }
    // Below an entry the question counted as a file, now a folder: nothing
    // there is what the question counted, whichever operation asks.
    ASSERT_EQ(unlink((at + "/counted").c_str()), 0);
    ASSERT_EQ(mkdir((at + "/counted").c_str(), 0755), 0);
    folder.file("counted/inner");
    int result = -1;
    consented.deleteItemAtPath(at + "/counted/inner", at + "/counted", false, false, {}, {},
                               [&](int error, bool) { result = error; });
    EXPECT_EQ(result, kAdminDeleteFolderChanged);
    EXPECT_TRUE(exists(at + "/counted/inner"));
    for (const RequestOp op : {RequestOp::Model, RequestOp::Whole}) {
        const std::string name = "counted/below" + std::to_string(int(op)), below = at + "/" + name;
        SCOPED_TRACE(std::string("operation ") + std::to_string(int(op)) + " at " + name);
        ASSERT_EQ(mkdir(below.c_str(), 0755), 0);
        folder.file(name + "/x");
        RequestReply replied;
        startRequest(consented, op, below, {"x"}, replied);
        ASSERT_TRUE(replied.came);
        EXPECT_EQ(replied.result, kAdminResultRefused);
        EXPECT_EQ(replied.count, 0u);
        EXPECT_EQ(replied.deletedBytes, 0u);
        EXPECT_TRUE(exists(below + "/x"));
        EXPECT_EQ(replied.failures.size(), 1u);
        if (replied.failures.size() == 1) {
            EXPECT_EQ(replied.failures[0].kind, uint32_t(DeletionFailureKind::ChangedSinceScan));
            EXPECT_EQ(replied.failures[0].path, "");
        }
    }
}

// A single removal waits on its queue behind others (one held in the file
// system) while the client asks the next question. Whatever that question
// answers, the removal does what its own question allowed: it holds to the
// entry that question counted, and a later no ends it unbegun. Here another
// file of root's took the counted entry's name meanwhile.
TEST(AdminHelperTest, AQueuedRemovalHoldsToTheQuestionItWasReadUnder)
{
    enum class Later { YesElsewhere, YesToTheItemNotSeen, No };
    const struct {
        const char* what;
        Later later; // what the next question answered
        bool swapped; // another object took the counted entry's name
        int expected;
    } cases[] = {
        {"a yes naming another item", Later::YesElsewhere, true, kAdminDeleteEntryChanged},
        {"a yes naming the item, which it could not look at", Later::YesToTheItemNotSeen, true,
         kAdminDeleteEntryChanged},
        {"a no", Later::No, true, EACCES},
        {"a no, the entry as counted", Later::No, false, EACCES},
        {"a yes naming another item, the entry as counted", Later::YesElsewhere, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string at = folder.path(), entry = at + "/counted";
        folder.file("counted");
        folder.file("first");
        folder.file("another");
        fs::FileStat status;
        ASSERT_EQ(fs::statPath(entry.c_str(), &status), 0);
        auto consent = std::make_shared<HelperConsent>();
        consent->replaceDeletion({{entry, 0}, {at + "/first", 0}}, {CountedEntry::of(status), {}});
        HeldRunner removals;
        auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); }, removals.runner());
        ConsentedAdminHelper consented(helper, consent);
        int first = -1, result = -1;
        consented.deleteItemAtPath(at + "/first", at, false, false, {}, {}, [&](int error, bool) { first = error; });
        consented.deleteItemAtPath(entry, at, false, false, {}, {}, [&](int error, bool) { result = error; });
        ASSERT_EQ(removals.size(), 2u) << "both queued";

        if (c.later == Later::YesToTheItemNotSeen)
            consent->replaceDeletion({{entry, 0}}, {CountedEntry{}});
        else if (c.later == Later::YesElsewhere)
            consent->replaceDeletion({{at + "/elsewhere", 0}});
        else
            consent->replaceDeletion({});
        if (c.swapped) {
            ASSERT_EQ(rename((at + "/another").c_str(), entry.c_str()), 0);
        }
        removals.runNext();
        removals.runNext();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(exists(entry), c.expected != 0);
        EXPECT_EQ(first, c.later == Later::No ? EACCES : 0) << "the removal queued ahead holds to its question too";
    }
}

// Every deletion waits for its turn (a request for a worker of the runner,
// a removal on its queue), here behind a busy runner, while the client asks
// the next question. A no there ends it unbegun, whichever operation it is:
// it touches nothing and answers as a refused one. A later yes leaves it to
// its own question.
TEST(AdminHelperTest, ALaterNoEndsEveryQueuedDeletion)
{
    enum class Op { Removal = 4, Model = 5, Whole = 8 };
    for (const Op op : {Op::Removal, Op::Model, Op::Whole}) {
        for (const bool laterNo : {true, false}) {
            SCOPED_TRACE(std::string("operation ") + std::to_string(int(op))
                         + (laterNo ? ", a later no" : ", a later yes"));
            TempFolder folder;
            const std::string at = folder.path(), queued = at + "/queued";
            ASSERT_EQ(mkdir(queued.c_str(), 0755), 0);
            folder.file("queued/x");
            fs::FileStat status;
            ASSERT_EQ(fs::statPath(queued.c_str(), &status), 0);
            auto consent = std::make_shared<HelperConsent>();
            consent->replaceDeletion({{queued, 0}}, {CountedEntry::of(status)});
            HeldRunner runner;
            auto helper = std::make_shared<AdminHelper>(runner.runner());
            ConsentedAdminHelper consented(helper, consent);
            int removal = -1;
            RequestReply replied;
            if (op == Op::Removal)
                consented.deleteItemAtPath(queued + "/x", queued, false, false, {}, {},
                                           [&](int error, bool) { removal = error; });
            else
                startRequest(consented, op == Op::Model ? RequestOp::Model : RequestOp::Whole, queued, {"x"},
                             replied);
            ASSERT_EQ(runner.size(), 1u) << "queued";

            consent->replaceDeletion(laterNo ? std::vector<AdminDeletionItem>{}
                                             : std::vector<AdminDeletionItem>{{at + "/elsewhere", 0}});
            runner.runNext();
            EXPECT_EQ(exists(queued + "/x"), laterNo);
            if (op == Op::Removal) {
                EXPECT_EQ(removal, laterNo ? EACCES : 0);
                continue;
            }
            ASSERT_TRUE(replied.came);
            if (laterNo) {
                EXPECT_EQ(replied.result, kAdminResultRefused);
                EXPECT_FALSE(replied.data);
                EXPECT_EQ(replied.count, 0u);
                EXPECT_EQ(replied.deletedBytes, 0u);
                EXPECT_TRUE(replied.failures.empty()) << "refused as a whole, not for an entry";
            } else {
                EXPECT_EQ(replied.result, 0u);
                EXPECT_FALSE(exists(queued));
            }
        }
    }
}

// A client may write its first call at any time after it connected, also
// while the helper still checks it (after the accept, before it reads the
// connection): its bytes name it as their writer, and it is served, not
// taken for a stranger sharing its connection. The test holds the check
// while it writes.
TEST(AdminHelperServiceTest, AFirstCallWrittenWhileTheClientIsCheckedIsServed)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    TempFolder folder;
    const ListeningSocket listening(folder);
    ASSERT_GE(listening.fd, 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool checking = false, released = false;
    int exitStatus = -1;
    std::vector<std::string> lines;
    const ScopedLogSink sink([&](LogLevel, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    AdminHelperService service;
    AdminHelperService::Options options;
    options.clientRecordPath = recordThisProcess(folder);
    options.trustedOwner = geteuid();
    options.exitProcess = [&](int value) {
        std::lock_guard lock(mutex);
        exitStatus = value;
        changed.notify_all();
    };
    options.askPolkit = [](const PolkitSubject&, const PolkitQuestion&, PolkitCheck&, std::string*) {
        return AdminAuthorization::Authorized;
    };
    options.whileChecking = [&] {
        std::unique_lock lock(mutex);
        checking = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    service.configure(options);

    const int client = listening.connect();
    ASSERT_GE(client, 0);
    const int accepted = accept4(listening.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    auto served = std::async(std::launch::async,
                             [&] { return service.shouldAcceptNewConnection(IpcConnection::create(accepted)); });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return checking; }));
    }
    const auto call = encodeIpcFrame(IpcMessageKind::Call, kAdminAuthorizeOperation, 1, std::vector<uint8_t>{});
    EXPECT_TRUE(writeAll(client, call.data(), call.size()));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(served.get());

    EXPECT_EQ(test::readConsentReply(client, kAdminAuthorizeOperation, 1),
              std::optional<uint32_t>(uint32_t(AdminAuthorization::Authorized)))
        << "the connection ended unanswered";

    close(client);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return exitStatus != -1; }));
    EXPECT_EQ(exitStatus, 0);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    lock.unlock();
    setLogSink(nullptr);
}

// The busy helper's side of a socket pair, told on a thread of its own
// (AdminHelperService::answerBusy); the client has the other end.
class BusyHelperEnd {
public:
    BusyHelperEnd()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client_ = fds[1];
        thread_ = std::thread([helperEnd = fds[0]] {
            AdminHelperService::answerBusy(helperEnd);
            close(helperEnd);
        });
    }
    // Waits for the helper's side to finish; the client's end stays open
    // until then, unless taken.
    ~BusyHelperEnd()
    {
        if (client_ >= 0)
            shutdown(client_, SHUT_WR);
        thread_.join();
        if (client_ >= 0)
            close(client_);
    }
    int client() const { return client_; }
    // The application's connection over the client's end, resumed.
    std::shared_ptr<IpcConnection> connection()
    {
        auto connection = IpcConnection::create(std::exchange(client_, -1));
        connection->resume();
        return connection;
    }

private:
    int client_ = -1;
    std::thread thread_;
};

// A client that comes while another is served sends its first call with its
// payload (the folder to scan, a deletion's items): the busy helper reads
// all of it before it answers Busy, so the client's send completes whatever
// the payload's size, then ends its side cleanly: the client reads the
// answer and then the end, not a reset.
TEST(AdminHelperServiceTest, ABusyHelperReadsTheWholeFirstCallAndAnswersIt)
{
    std::vector<AdminDeletionItem> many;
    for (int i = 0; i < 4000; ++i)
        many.push_back({"/var/cache/" + std::string(200, 'p') + "/item-" + std::to_string(i), uint64_t(i)});
    const struct {
        const char* what;
        AdminConsentQuestion question;
    } rows[] = {
        {"a scan naming no folder", AdminConsentQuestion::scan({})},
        {"a scan naming its folder", AdminConsentQuestion::scan("/var/lib/" + std::string(3000, 'f'))},
        {"a deletion of one item", AdminConsentQuestion::deletion({{"/var/cache/x", 12}})},
        {"a deletion of 4000 items (about 1 MiB)", AdminConsentQuestion::deletion(many)},
    };
    ASSERT_GT(rows[3].question.arguments.size(), size_t(512 * 1024)) << "more than a socket's buffer holds";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            BusyHelperEnd helper;
            const auto call = encodeIpcFrame(IpcMessageKind::Call, row.question.operation, 7, row.question.arguments);
            EXPECT_TRUE(writeAll(helper.client(), call.data(), call.size()))
                << "the call was not read whole: " << strerror(errno);
            EXPECT_EQ(test::readConsentReply(helper.client(), row.question.operation, 7),
                      std::optional<uint32_t>(uint32_t(AdminAuthorization::Busy)));
            char more;
            EXPECT_EQ(read(helper.client(), &more, 1), 0) << "a clean end after the answer";
        }
        // The application's own request takes the same answer.
        BusyHelperEnd helper;
        const auto client = helper.connection();
        EXPECT_EQ(AdminAuthorizationRequest(client, row.question).run(), AdminAuthorizationOutcome::Busy);
        client->invalidate();
    }
}

// A client slower than a second over its first call is still told: the
// busy helper waits for the call within a bound of its own. The pause is
// the case under test (a slow client), not a wait for the helper.
TEST(AdminHelperServiceTest, ABusyHelperAnswersAFirstCallThatComesLate)
{
    BusyHelperEnd helper;
    std::this_thread::sleep_for(1500ms);
    const auto client = helper.connection();
    EXPECT_EQ(AdminAuthorizationRequest(client, AdminConsentQuestion::scan("/var/lib/x")).run(),
              AdminAuthorizationOutcome::Busy);
    client->invalidate();
}

// Every character of the categories Cc, Cf, Zl and Zp, every space but
// U+0020, every default-ignorable character and the blank braille pattern,
// a literal "…", every byte that starts no valid character, and a backslash
// are shown as escapes, and so are a path component's leading and trailing
// spaces, in the deletion's question and the scan's alike; other characters
// as they are.
TEST(HelperConsentTest, TheQuestionShowsInvisibleCharactersAndBadBytesAsEscapes)
{
    struct Case {
        const char* name;
        std::string raw;
        std::string shown;
    };
    std::vector<Case> cases{
        {"C0 control", "\x01", "\\u{0001}"},
        {"escape", "\x1b[31m", "\\u{001B}[31m"},
        {"delete", "\x7f", "\\u{007F}"},
        {"next line (C1)", utf8(0x85), "\\u{0085}"},
        {"control sequence introducer (C1)", utf8(0x9B), "\\u{009B}"},
        {"soft hyphen", utf8(0xAD), "\\u{00AD}"},
        {"Arabic letter mark", utf8(0x61C), "\\u{061C}"},
        {"zero-width space", utf8(0x200B), "\\u{200B}"},
        {"zero-width joiner", utf8(0x200D), "\\u{200D}"},
        {"left-to-right mark", utf8(0x200E), "\\u{200E}"},
        {"right-to-left mark", utf8(0x200F), "\\u{200F}"},
        {"left-to-right embedding", utf8(0x202A), "\\u{202A}"},
        {"right-to-left override", utf8(0x202E) + "txt.exe", "\\u{202E}txt.exe"},
        {"line separator", utf8(0x2028), "\\u{2028}"},
        {"paragraph separator", utf8(0x2029), "\\u{2029}"},
        {"word joiner", utf8(0x2060), "\\u{2060}"},
        {"invisible plus", utf8(0x2064), "\\u{2064}"},
        {"left-to-right isolate", utf8(0x2066), "\\u{2066}"},
        {"pop directional isolate", utf8(0x2069), "\\u{2069}"},
        {"byte order mark", utf8(0xFEFF), "\\u{FEFF}"},
        {"interlinear annotation", utf8(0xFFF9), "\\u{FFF9}"},
        {"Egyptian hieroglyph format", utf8(0x1343F), "\\u{1343F}"},
        {"language tag", utf8(0xE0001), "\\u{E0001}"},
        {"tag", utf8(0xE007F), "\\u{E007F}"},
        {"invalid bytes", "\xff\xfe", "\\x{FF}\\x{FE}"},
        {"a character cut short", "\xe2\x80", "\\x{E2}\\x{80}"},
        {"an overlong slash", "\xc0\xaf", "\\x{C0}\\x{AF}"},
        {"a surrogate", "\xed\xa0\x80", "\\x{ED}\\x{A0}\\x{80}"},
        {"a backslash", "a\\u{202E}", "a\\\\u{202E}"},
        {"variation selector 16", "data" + utf8(0xFE0F), "data\\u{FE0F}"},
        {"variation selector 1", utf8(0xFE00), "\\u{FE00}"},
        {"variation selector 17", utf8(0xE0100), "\\u{E0100}"},
        {"variation selector 256", utf8(0xE01EF), "\\u{E01EF}"},
        {"Mongolian free variation selector", utf8(0x180B), "\\u{180B}"},
        {"combining grapheme joiner", utf8(0x34F), "\\u{034F}"},
        {"Hangul choseong filler", utf8(0x115F), "\\u{115F}"},
        {"Hangul jungseong filler", utf8(0x1160), "\\u{1160}"},
        {"Hangul filler", utf8(0x3164), "\\u{3164}"},
        {"halfwidth Hangul filler", utf8(0xFFA0), "\\u{FFA0}"},
        {"Khmer inherent vowel", utf8(0x17B4), "\\u{17B4}"},
        {"reserved default-ignorable", utf8(0xFFF0), "\\u{FFF0}"},
        {"blank braille pattern", utf8(0x2800), "\\u{2800}"},
        {"no-break space", "a" + utf8(0xA0) + "b", "a\\u{00A0}b"},
        {"Ogham space mark", utf8(0x1680), "\\u{1680}"},
        {"en quad", utf8(0x2000), "\\u{2000}"},
        {"hair space", utf8(0x200A), "\\u{200A}"},
        {"narrow no-break space", utf8(0x202F), "\\u{202F}"},
        {"medium mathematical space", utf8(0x205F), "\\u{205F}"},
        {"ideographic space", utf8(0x3000), "\\u{3000}"},
        {"a literal ellipsis", "cache" + utf8(0x2026), "cache\\u{2026}"},
        {"visible characters stay", "é中 " + utf8(0x1F600) + utf8(0x2801), "é中 " + utf8(0x1F600) + utf8(0x2801)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperConsent::deletionMessage({{"/v/a" + c.raw + "b", 0}}),
                  "Delete 1 item (0 B) as administrator:\n" + isolated("/v/a" + c.shown + "b"));
        EXPECT_EQ(HelperConsent::scanMessage("/v/" + c.raw),
                  "Scan " + isolated("/v/" + c.shown) + " as administrator, reading what only the administrator may read");
    }
    // A component's leading and trailing spaces, not those inside it.
    const struct {
        const char* path;
        const char* shown;
    } spaces[] = {
        {"/v/victim ", "/v/victim\\u{0020}"},
        {"/v/ victim", "/v/\\u{0020}victim"},
        {"/v/  victim  /x", "/v/\\u{0020}\\u{0020}victim\\u{0020}\\u{0020}/x"},
        {"/ /x", "/\\u{0020}/x"},
        {"/v/a b/c  d", "/v/a b/c  d"},
    };
    for (const auto& c : spaces) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(HelperConsent::deletionMessage({{c.path, 0}}),
                  std::string("Delete 1 item (0 B) as administrator:\n") + isolated(c.shown));
        EXPECT_EQ(HelperConsent::scanMessage(c.path),
                  "Scan " + isolated(c.shown) + " as administrator, reading what only the administrator may read");
    }
    // A path whose names hold a "…" (and one cut) reads as cut only where
    // it was.
    const std::string dots = "…";
    EXPECT_EQ(HelperConsent::deletionMessage({{"/cache" + dots + "/nnn" + dots + "/" + std::string(120, 'v'), 0}}),
              "Delete 1 item (0 B) as administrator:\n"
                  + isolated("/cache\\u{2026}/nnn\\u{2026}/" + std::string(43, 'v') + "…" + std::string(44, 'v')));
}

// Before any consent, a frame is judged by its header alone: a Reply (the
// helper awaits none) announcing 511 MiB ends the connection before its
// payload is kept, so the helper stays small whatever follows it. The
// helper runs in a child process, which reports how far its peak memory rose
// above what it started with (the test program's own, which a sanitizer's
// quarantine and earlier tests make large) as it exits.
TEST(AdminHelperServiceTest, AHugeReplyBeforeConsentEndsTheConnectionFromItsHeader)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    TempFolder folder;
    const std::string recordPath = recordThisProcess(folder);
    int fds[2], report[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    test::ForkedChild child;
    ASSERT_GE(child.pid(), 0);
    if (child.isChild()) {
        close(fds[1]);
        close(report[0]);
        const auto statusKiB = [](const char* field) {
            long kiB = -1;
            if (FILE* file = fopen("/proc/self/status", "r")) {
                char line[256];
                while (fgets(line, sizeof line, file))
                    if (strncmp(line, field, strlen(field)) == 0)
                        kiB = std::strtol(line + strlen(field), nullptr, 10);
                fclose(file);
            }
            return kiB;
        };
        // The peak starts again from here (Linux 4.0 and later).
        if (FILE* file = fopen("/proc/self/clear_refs", "w")) {
            fputs("5", file);
            fclose(file);
        }
        const long startKiB = statusKiB("VmRSS:");
        AdminHelperService service;
        AdminHelperService::Options options;
        options.clientRecordPath = recordPath;
        options.trustedOwner = geteuid();
        options.exitProcess = [out = report[1], startKiB, statusKiB](int status) {
            const long peakKiB = statusKiB("VmHWM:");
            const std::string text = peakKiB < 0 || startKiB < 0 ? std::string()
                                                                 : std::to_string(peakKiB - startKiB) + " kB above "
                                                                       + std::to_string(startKiB) + " kB";
            (void)!write(out, text.data(), text.size());
            _exit(status);
        };
        service.configure(options);
        if (!service.shouldAcceptNewConnection(IpcConnection::create(fds[0])))
            _exit(3);
        for (;;)
            pause();
    }
    close(fds[0]);
    close(report[1]);
    const auto header = encodeIpcFrameHeader(IpcMessageKind::Reply, kAdminAuthorizeOperation, 1, 511u << 20);
    ASSERT_TRUE(writeAll(fds[1], header.data(), header.size()));
    // What follows the header goes as far as the helper takes it.
    std::vector<uint8_t> chunk(1 << 20, 0x55);
    size_t sent = 0;
    while (sent < (511u << 20)) {
        const ssize_t count = send(fds[1], chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += size_t(count);
    }
    EXPECT_LT(sent, size_t(511u << 20)) << "the helper read the whole payload";
    char text[128] = {};
    const ssize_t got = read(report[0], text, sizeof text - 1);
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GT(got, 0);
    const long risenKiB = std::strtol(text, nullptr, 10);
    EXPECT_GE(risenKiB, 0) << text;
    EXPECT_LT(risenKiB, 64 * 1024) << "the helper's peak resident memory rose " << text;
    close(fds[1]);
    close(report[0]);
}

// Whatever ends the helper while root deletes inside a folder it unlocked
// (the folder immutable or append-only, the deletion one of a folder that
// holds it), the deletion ends as a Stop ends it: by the time the helper's
// process would end, the folder has its flag back and keeps what was not
// removed, and nothing is removed after. Root's removals in the folder hold
// after the first few until the end has stopped the deletion, so that the
// end comes mid-way however slowly either side runs.
TEST(AdminHelperServiceTest, WhateverEndsTheHelperMidDeletionLeavesTheLockedFolderLocked)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    constexpr size_t kFiles = 200, kRemovalsBeforeTheEnd = 10;
    const auto clientGoes = [](ServedThisProcess& served) {
        served.connection().invalidate();
        return served.waitForExit();
    };
    const auto askedToEnd = [](ServedThisProcess& served) { return served.askToEnd(); };
    const struct {
        const char* how;
        uint32_t flag;
        std::function<int(ServedThisProcess&)> end; // the exit status
    } cases[] = {
        {"the client goes, immutable", fs::kFileFlagImmutable, clientGoes},
        {"the helper is asked to end, append-only", fs::kFileFlagAppendOnly, askedToEnd},
    };
    struct Unhook {
        ~Unhook() { test::g_unlinkat = nullptr; }
    } unhook;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ServedThisProcess served;
        const std::string removed = served.folder().path() + "/rs", locked = removed + "/lk";
        ASSERT_EQ(mkdir(removed.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
        for (size_t i = 0; i < kFiles; ++i) {
            const int fd = open((locked + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        if (fs::setFileFlags(locked.c_str(), c.flag) != 0)
            GTEST_SKIP() << "locking flags need root and a file system that keeps them";
        // The folder's entries (0 once it is gone).
        const auto entries = [locked] {
            std::error_code error;
            size_t count = 0;
            for (std::filesystem::directory_iterator it(locked, error), end; !error && it != end; it.increment(error))
                ++count;
            return count;
        };
        struct AtExit {
            bool seen = false, there = false;
            uint32_t flags = 0;
            size_t left = 0;
        };
        auto atExit = std::make_shared<AtExit>();
        served.setAtExit([atExit, locked, entries] {
            atExit->seen = true;
            atExit->there = exists(locked);
            fs::getFileFlags(locked.c_str(), &atExit->flags);
            atExit->left = atExit->there ? entries() : 0;
        });
        ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{removed, 0}})), AdminAuthorizationOutcome::Authorized);

        // The removal after the first few waits until the end has stopped
        // the deletion's dispatcher; the deletion then looks and ends.
        std::atomic<size_t> removals{0};
        std::atomic<bool> ended{false}; // also when the end never stopped it
        std::promise<void> held;
        test::g_unlinkat = [&](int directoryFD, const char* name, int flags) {
            if (name[0] == 'f' && ++removals == kRemovalsBeforeTheEnd + 1) {
                held.set_value();
                while (!ConcurrentTaskDispatcher::isCurrentBranchStopped() && !ended)
                    std::this_thread::sleep_for(1ms);
            }
            return test::systemUnlinkat(directoryFD, name, flags);
        };
        served.helper().startScanDeletionRequest(1, removed, nullptr, std::nullopt, false, true, 1.0, 1,
                                                 [](AdminData, uint64_t, uint64_t, uint64_t,
                                                    std::vector<AdminDeletionFailure>) {});
        EXPECT_EQ(held.get_future().wait_for(60s), std::future_status::ready) << "root removed too few in the folder";
        EXPECT_EQ(c.end(served), 0);
        ended = true;
        test::g_unlinkat = nullptr;

        ASSERT_TRUE(atExit->seen);
        EXPECT_TRUE(atExit->there);
        EXPECT_EQ(atExit->flags, c.flag) << "the lock root cleared is back before the helper ends";
        EXPECT_GT(atExit->left, 0u);
        EXPECT_LT(atExit->left, kFiles);
        EXPECT_EQ(entries(), atExit->left) << "nothing removed after the end";
        served.setAtExit(nullptr);
        fs::setFileFlags(locked.c_str(), 0);
    }
}

// A client that reads nothing holds neither a lock root cleared nor the
// helper. A scan's reply far larger than the connection holds, left unread,
// fills it; a removal (operation 4) in a locked folder then waits to be
// answered behind it, and its folder has its flag back meanwhile. Asked to
// end (as by SIGTERM), the helper shuts the connection down before it waits
// for its work, so the blocked replies fail and it ends, the flag still on.
TEST(AdminHelperServiceTest, AClientThatReadsNothingHoldsNeitherALockNorTheEnd)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    constexpr size_t kFiles = 20000;
    ServedThisProcess served;
    const std::string many = served.folder().path() + "/many", locked = served.folder().path() + "/u";
    const std::string entry = locked + "/x";
    ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
    for (size_t i = 0; i < kFiles; ++i) {
        const std::string name = many + "/a-file-whose-name-makes-the-reply-long-" + std::to_string(i);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    served.folder().file("u/x");
    served.folder().file("u/y");
    if (fs::setFileFlags(locked.c_str(), fs::kFileFlagImmutable) != 0)
        GTEST_SKIP() << "locking flags need root and a file system that keeps them";
    ASSERT_EQ(served.ask(AdminConsentQuestion::scan(many)), AdminAuthorizationOutcome::Authorized);
    ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{entry, 1}})), AdminAuthorizationOutcome::Authorized);

    // The client stops reading in the handler of its next reply, until the
    // test lets it go (also when it fails, before the connection ends).
    struct Reading {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag once;
        void resume()
        {
            std::call_once(once, [this] { release.set_value(); });
        }
        ~Reading() { resume(); }
    } reading;
    served.helper().getHardLinkCountAtPath(entry, [released = reading.released](uint64_t, AdminLinkKey) {
        released.wait();
    });
    served.helper().startScanRequest(2, many, nullptr, 1, false, true, 1.0, [](AdminData, uint64_t, uint64_t) {});
    // Far more than any short reply: the scan's reply is being written, and
    // stays blocked on the client.
    const auto queued = [&served] {
        int bytes = 0;
        return ioctl(served.connection().descriptor(), FIONREAD, &bytes) == 0 ? bytes : 0;
    };
    for (int i = 0; i < 300000 && queued() < 64 * 1024; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(queued(), 64 * 1024) << "the scan's reply never came";

    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, locked.c_str(), IN_DELETE), 0);
    served.helper().deleteItemAtPath(entry, locked, false, false, {0, 0, false, false}, {0, 0, true, false},
                                     [](int, bool) {});
    pollfd removal{watch, POLLIN, 0};
    EXPECT_EQ(poll(&removal, 1, 60000), 1) << "the entry was not removed";
    close(watch);
    // Its reply waits behind the scan's; the lock comes back as the folder
    // closes, right after the removal.
    uint32_t flags = 0;
    for (int i = 0; i < 30000 && !(fs::getFileFlags(locked.c_str(), &flags) == 0 && flags != 0); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(flags, fs::kFileFlagImmutable) << "the folder is locked again while the removal's reply waits";
    EXPECT_FALSE(exists(entry));

    auto lines = std::make_shared<std::vector<std::string>>();
    auto linesMutex = std::make_shared<std::mutex>();
    setLogSink([lines, linesMutex](LogLevel, const std::string& line) {
        std::lock_guard lock(*linesMutex);
        lines->push_back(line);
    });
    auto atExit = std::make_shared<std::optional<uint32_t>>();
    served.setAtExit([atExit, locked] {
        uint32_t now = 0;
        if (fs::getFileFlags(locked.c_str(), &now) == 0)
            *atExit = now;
    });
    auto ended = std::async(std::launch::async, [&served] { return served.askToEnd(); });
    const bool endedInTime = ended.wait_for(120s) == std::future_status::ready;
    // Otherwise the client reads again, so that the test can end.
    reading.resume();
    EXPECT_TRUE(endedInTime) << "the helper waited for replies its client does not read";
    EXPECT_EQ(ended.get(), 0);
    {
        // Its work ended as the connection did, not at the end's bound.
        std::lock_guard lock(*linesMutex);
        for (const std::string& line : *lines)
            EXPECT_EQ(line.rfind("Helper ends with", 0), std::string::npos) << line;
    }
    setLogSink(nullptr);
    ASSERT_TRUE(atExit->has_value());
    EXPECT_EQ(**atExit, fs::kFileFlagImmutable) << "the lock root cleared is on when the helper ends";
    EXPECT_TRUE(exists(locked + "/y"));
    served.setAtExit(nullptr);
    fs::setFileFlags(locked.c_str(), 0);
}

// The helper's log lines as they come, waited for by what they say.
class LogLines {
public:
    LogLines()
    {
        setLogSink([state = state_](LogLevel, const std::string& line) {
            std::lock_guard lock(state->mutex);
            state->lines.push_back(line);
            state->changed.notify_all();
        });
    }
    ~LogLines() { setLogSink(nullptr); }
    // Whether a line starting with `prefix` came within `limit` (a bound on
    // a hang, not a measure).
    bool waitFor(const std::string& prefix, std::chrono::seconds limit = 120s)
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return countLocked(prefix) > 0; });
    }
    size_t count(const std::string& prefix)
    {
        std::lock_guard lock(state_->mutex);
        return countLocked(prefix);
    }
    std::string all()
    {
        std::lock_guard lock(state_->mutex);
        std::string text;
        for (const std::string& line : state_->lines)
            text += line + "\n";
        return text;
    }

private:
    size_t countLocked(const std::string& prefix) const
    {
        return size_t(std::count_if(state_->lines.begin(), state_->lines.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A removal held inside the file system, as behind an inode lock a user
// holds (a write from a page of the user's own stopped FUSE mount): the
// program's unlinkat of `name`, once its folder is unlocked (or was never
// locked), waits until the test lets it go. Later calls pass.
class HeldRemoval {
public:
    // `firstTry`: held at its first try instead, before its folder's lock
    // is lifted.
    explicit HeldRemoval(std::string name, bool firstTry = false) : name_(std::move(name))
    {
        test::g_unlinkat = [this, firstTry](int directoryFD, const char* name, int flags) {
            uint32_t folderFlags = 0;
            if (name_ == name
                && (firstTry || (fs::getFileFlagsAt(directoryFD, ".", &folderFlags) == 0 && folderFlags == 0))) {
                {
                    std::lock_guard lock(mutex_);
                    reached_ = true;
                }
                changed_.notify_all();
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return released_; });
                }
                const int result = test::systemUnlinkat(directoryFD, name, flags);
                // Told under the lock: the test may end this object as soon
                // as it sees the call returned.
                std::lock_guard lock(mutex_);
                returned_ = true;
                changed_.notify_all();
                return result;
            }
            return test::systemUnlinkat(directoryFD, name, flags);
        };
    }
    ~HeldRemoval()
    {
        release();
        test::g_unlinkat = nullptr;
    }
    bool waitUntilReached()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [this] { return reached_; });
    }
    // The held call returned, once let go.
    bool waitUntilReturned()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [this] { return returned_; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, released_ = false, returned_ = false;
};

// No end gives up a lock root cleared. A removal (operation 4) in root's
// locked folder waits in the file system with the folder unlocked; then the
// helper's end comes, by each of its causes. Past its bound the end names
// the folder and waits on, telling a new client "busy" at once; only when
// the removal returns and the folder is locked again does the process end,
// logged by the cause that ended it, once.
TEST(AdminHelperServiceTest, NoEndGivesUpALockWhileItsRemovalIsHeldInTheFileSystem)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    enum class End { ClientGoes, AskedToEnd, ListenerFails };
    const struct {
        const char* how;
        End end;
        const char* cause;
        int status;
    } cases[] = {
        {"the client goes", End::ClientGoes, "Client app interrupted the xpc connection, exiting", 0},
        {"a signal asks it to end", End::AskedToEnd, "Helper was asked to end, exiting", 0},
        {"its listening socket fails", End::ListenerFails, "Helper cannot listen any more, exiting", 1},
    };
    const std::vector<std::string> causes = {"Client app interrupted", "Client app invalidated", "Helper was asked",
                                             "No authorised client", "Helper cannot listen"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        LogLines lines;
        ServedThisProcess served({}, 50ms);
        const std::string locked = served.folder().path() + "/u", entry = locked + "/x";
        ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
        served.folder().file("u/x");
        served.folder().file("u/y");
        if (fs::setFileFlags(locked.c_str(), fs::kFileFlagImmutable) != 0)
            GTEST_SKIP() << "locking flags need root and a file system that keeps them";
        ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{entry, 1}})), AdminAuthorizationOutcome::Authorized);
        auto atExit = std::make_shared<std::optional<uint32_t>>();
        served.setAtExit([atExit, locked] {
            uint32_t now = 0;
            if (fs::getFileFlags(locked.c_str(), &now) == 0)
                *atExit = now;
        });
        ListeningSocket listening(served.folder());
        auto listened = served.listen(listening.fd);

        HeldRemoval held("x");
        served.helper().deleteItemAtPath(entry, locked, false, false, {0, 0, false, false}, {0, 0, true, false},
                                         [](int, bool) {});
        ASSERT_TRUE(held.waitUntilReached()) << "the removal never reached the file system";
        switch (c.end) {
        case End::ClientGoes: served.connection().invalidate(); break;
        case End::AskedToEnd: served.requestEnd(); break;
        case End::ListenerFails: shutdown(listening.fd, SHUT_RDWR); break;
        }
        ASSERT_TRUE(lines.waitFor("Helper ends with 1 task still under way; folders that may lack the flags it "
                                  "cleared: " + std::filesystem::canonical(locked).string()))
            << lines.all();
        EXPECT_FALSE(served.hasExited()) << "the helper ended while root's lock was off";
        uint32_t flags = 0;
        EXPECT_EQ(fs::getFileFlags(locked.c_str(), &flags), 0);
        EXPECT_EQ(flags, 0u) << "the removal still holds the folder unlocked";
        if (c.end != End::ListenerFails) {
            // A new client is answered at once, not left in silence.
            auto client = IpcConnection::create(listening.connect());
            ASSERT_TRUE(client->resume());
            EXPECT_EQ(AdminAuthorizationRequest(client, AdminConsentQuestion::scan("/var/lib/x")).run(),
                      AdminAuthorizationOutcome::Busy);
            client->invalidate();
        }

        held.release();
        EXPECT_EQ(served.waitForExit(), c.status);
        EXPECT_EQ(listened.get(), c.status);
        ASSERT_TRUE(atExit->has_value());
        EXPECT_EQ(**atExit, fs::kFileFlagImmutable) << "the lock root cleared is back before the process ends";
        EXPECT_FALSE(exists(entry));
        EXPECT_TRUE(exists(locked + "/y"));
        EXPECT_EQ(lines.count(c.cause), 1u) << lines.all();
        size_t causeLines = 0;
        for (const std::string& cause : causes)
            causeLines += lines.count(cause);
        EXPECT_EQ(causeLines, 1u) << "one end runs, logged by what ended the helper:\n" << lines.all();
        EXPECT_EQ(lines.count("Helper stopped 1 task under way; no flag it cleared is left off"), 1u)
            << lines.all();
        served.setAtExit(nullptr);
        fs::setFileFlags(locked.c_str(), 0);
    }
}

// No removal begins once an end has begun. The client sends removals one
// after the other; the first waits in the file system while the others wait
// behind it. The end comes; when the first returns, the others are answered
// ECANCELED and their entries stay, though the connection had read them.
TEST(AdminHelperServiceTest, NoRemovalBeginsOnceTheEndHasBegun)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    constexpr int kQueued = 5;
    ServedThisProcess served({}, 50ms);
    const std::string folder = served.folder().path() + "/rs";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<AdminDeletionItem> items;
    for (int i = 0; i <= kQueued; ++i) {
        served.folder().file("rs/f" + std::to_string(i));
        items.push_back({folder + "/f" + std::to_string(i), 0});
    }
    // Locked, so that the end waits for the first removal, which lifts it.
    if (fs::setFileFlags(folder.c_str(), fs::kFileFlagImmutable) != 0)
        GTEST_SKIP() << "locking flags need root and a file system that keeps them";
    ASSERT_EQ(served.ask(AdminConsentQuestion::deletion(items)), AdminAuthorizationOutcome::Authorized);
    auto answers = std::make_shared<std::vector<int>>();
    auto answersMutex = std::make_shared<std::mutex>();
    HeldRemoval held("f0");
    for (const AdminDeletionItem& item : items)
        served.helper().deleteItemAtPath(item.path, folder, false, false, {0, 0, false, false}, {0, 0, true, false},
                                         [answers, answersMutex](int error, bool) {
                                             std::lock_guard lock(*answersMutex);
                                             answers->push_back(error);
                                         });
    ASSERT_TRUE(held.waitUntilReached());
    // The others were read and wait: a link count asked after them is
    // answered on the connection's own thread only once they were read.
    EXPECT_EQ(served.linkCount(folder + "/f1"), 1u);
    LogLines lines;
    auto ended = std::async(std::launch::async, [&served] { return served.askToEnd(); });
    EXPECT_TRUE(lines.waitFor("Helper ends with 1 task still under way"));
    held.release();
    EXPECT_EQ(ended.get(), 0);
    for (int i = 1; i <= kQueued; ++i)
        EXPECT_TRUE(exists(folder + "/f" + std::to_string(i))) << "removed after the end began: f" << i;
    EXPECT_FALSE(exists(folder + "/f0"));
    EXPECT_TRUE(isImmutable(folder));
    fs::setFileFlags(folder.c_str(), 0);
}

// The end closes its gate before anything of the client's is let go: by the
// time it withdraws the question (its first step that calls out, after the
// connection's shutdown), a removal asked for is answered ECANCELED without
// touching anything. Fails when the gate is left open or closed later.
TEST(HelperEndTest, TheGateClosesBeforeTheConnectionIsShutDown)
{
    char pattern[] = "/tmp/qv-end-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string missing = std::string(pattern) + "/never-made";
    const auto inline_ = [](std::function<void()> work) { work(); };
    const auto helper = std::make_shared<AdminHelper>(inline_, inline_);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const auto connection = IpcConnection::create(fds[0]);
    ASSERT_TRUE(connection->resume());
    // Its shutdown ends its writing at once.
    const auto shutDown = [&connection] { return connection->writingEnded(); };
    std::optional<bool> shutAtWithdrawal;
    std::optional<int> answer;
    HelperEnd end([](int) {});
    end.serve(helper, connection, [&] {
        shutAtWithdrawal = shutDown();
        helper->deleteItemAtPath(missing, std::string(pattern), false, false, {}, {},
                                 [&answer](int error, bool) { answer = error; });
    });
    end.begin(HelperEndCause::AskedToEnd);
    pollfd finished{end.finishedDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&finished, 1, 10000), 1) << "the end never finished";
    ASSERT_TRUE(shutAtWithdrawal.has_value()) << "the question was never withdrawn";
    EXPECT_EQ(answer, std::optional<int>(ECANCELED)) << "a removal began after the end had";
    EXPECT_TRUE(shutDown());
    connection->invalidate();
    close(fds[1]);
    rmdir(pattern);
}

// Clients waiting for their busy answer are held to a cap: past it, each
// new one closes the oldest still waiting, so a flood of silent connections
// costs the helper no more descriptors than that.
TEST(BusyAnswersTest, PastTheCapTheOldestWaitingClientsAreClosed)
{
    const struct {
        size_t clients;
        size_t closed; // the oldest ones
    } cases[] = {
        {BusyAnswers::kMaxClients, 0},
        {BusyAnswers::kMaxClients + 1, 1},
        {BusyAnswers::kMaxClients + 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clients);
        std::vector<int> clients;
        {
            BusyAnswers answers;
            for (size_t i = 0; i < c.clients; ++i) {
                int fds[2];
                ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
                answers.add(fds[0]);
                clients.push_back(fds[1]);
            }
            for (size_t i = 0; i < clients.size(); ++i) {
                pollfd ended{clients[i], POLLIN, 0};
                char byte;
                const bool closed = poll(&ended, 1, 0) == 1 && read(clients[i], &byte, 1) == 0;
                EXPECT_EQ(closed, i < c.closed) << "client " << i;
            }
        }
        for (const int client : clients)
            close(client);
    }
}

// A client that comes while the helper ends is told "busy" at once, also
// when no client was served before (the end begun by a signal): nothing of
// it is checked, and it is never served by a helper on its way out.
TEST(AdminHelperServiceTest, AClientThatComesWhileTheHelperEndsIsToldBusy)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    TempFolder folder;
    const ListeningSocket listening(folder);
    ASSERT_GE(listening.fd, 0);
    int endRequests[2];
    ASSERT_EQ(pipe2(endRequests, O_CLOEXEC), 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool exiting = false, released = false;
    LogLines lines;
    AdminHelperService service;
    AdminHelperService::Options options;
    // This very process is the recorded client: only "busy" keeps it from
    // being served.
    options.clientRecordPath = recordThisProcess(folder);
    options.trustedOwner = geteuid();
    options.endRequests = endRequests[0];
    // The end holds at its exit, as a process still ending.
    options.exitProcess = [&](int) {
        std::unique_lock lock(mutex);
        exiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    options.askPolkit = [](const PolkitSubject&, const PolkitQuestion&, PolkitCheck&, std::string*) {
        return AdminAuthorization::Authorized;
    };
    service.configure(options);
    auto listened = std::async(std::launch::async, [&] { return service.run(listening.fd); });
    ASSERT_EQ(write(endRequests[1], "x", 1), 1);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return exiting; }));
    }

    const int client = listening.connect();
    ASSERT_GE(client, 0);
    const auto call = encodeIpcFrame(IpcMessageKind::Call, kAdminAuthorizeOperation, 1, std::vector<uint8_t>{});
    EXPECT_TRUE(writeAll(client, call.data(), call.size()));
    EXPECT_EQ(test::readConsentReply(client, kAdminAuthorizeOperation, 1),
              std::optional<uint32_t>(uint32_t(AdminAuthorization::Busy)));
    EXPECT_EQ(lines.count("Helper refused to authorize the connection: the helper is ending"), 1u) << lines.all();
    close(client);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_EQ(listened.get(), 0);
    close(endRequests[0]);
    close(endRequests[1]);
}

// Past its bound the end waits on only for work that holds a lock off. A
// removal held in the file system with no lock of root's off (in a folder
// without one, or before it lifted its folder's) keeps the helper no longer:
// it ends, and a lock that removal would lift after the end looked stays on,
// its entry answered as kept by that lock.
TEST(AdminHelperServiceTest, AnEndPastItsBoundWaitsForNoWorkThatHoldsNoLockOff)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    const struct {
        const char* what;
        bool lockedFolder;
    } cases[] = {
        {"a removal in a folder without a lock", false},
        {"a removal held before it lifts its folder's lock", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines lines;
        ServedThisProcess served({}, 50ms);
        const std::string folder = served.folder().path() + "/u", entry = folder + "/x";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        served.folder().file("u/x");
        if (c.lockedFolder && fs::setFileFlags(folder.c_str(), fs::kFileFlagImmutable) != 0)
            GTEST_SKIP() << "locking flags need root and a file system that keeps them";
        ASSERT_EQ(served.ask(AdminConsentQuestion::deletion({{entry, 1}})), AdminAuthorizationOutcome::Authorized);
        HeldRemoval held("x", true);
        served.helper().deleteItemAtPath(entry, folder, false, false, {0, 0, false, false}, {0, 0, true, false},
                                         [](int, bool) {});
        ASSERT_TRUE(held.waitUntilReached()) << "the removal never reached the file system";
        auto ended = std::async(std::launch::async, [&served] { return served.askToEnd(); });
        EXPECT_TRUE(lines.waitFor("Helper ends with 1 task still under way; none holds a lock it cleared off"))
            << lines.all();
        EXPECT_EQ(served.waitForExit(), 0) << "the helper waited for work that holds no lock off";
        EXPECT_TRUE(exists(entry)) << "the process ended while the removal was held";
        // It exits leaving that work: it stopped none, and cleared no flag.
        EXPECT_EQ(lines.count("Helper stopped"), 0u) << lines.all();

        // Let go, the removal goes on (its answer has no connection left to
        // go to): where it would lift a lock, the lock stays.
        held.release();
        EXPECT_EQ(ended.get(), 0);
        ASSERT_TRUE(held.waitUntilReturned());
        if (c.lockedFolder) {
            EXPECT_TRUE(lines.waitFor("Helper left " + entry + " alone: its folder is locked")) << lines.all();
        }
        EXPECT_EQ(exists(entry), c.lockedFolder);
        EXPECT_EQ(isImmutable(folder), c.lockedFolder) << "no lock lifted after the end looked";
        fs::setFileFlags(folder.c_str(), 0);
    }
}

// A client that connects and sends nothing holds nothing: while it is still
// connected and silent, the next client is told "busy" and a signal ends the
// helper. Before, the listener waited for the silent one's first call, up to
// its whole window, before anything else.
TEST(AdminHelperServiceTest, ASilentClientHoldsNeitherTheNextClientNorTheEnd)
{
    QV_SKIP_WHEN(whyNotTheRecordedClient());
    ServedThisProcess served;
    ListeningSocket listening(served.folder());
    auto listened = served.listen(listening.fd);
    const int silent = listening.connect();
    ASSERT_GE(silent, 0);
    auto next = IpcConnection::create(listening.connect());
    ASSERT_TRUE(next->resume());
    EXPECT_EQ(AdminAuthorizationRequest(next, AdminConsentQuestion::scan("/var/lib/x")).run(),
              AdminAuthorizationOutcome::Busy);
    next->invalidate();
    pollfd still{silent, POLLIN, 0};
    EXPECT_EQ(poll(&still, 1, 0), 0) << "the silent client is still waited for, not closed";
    served.requestEnd();
    EXPECT_EQ(listened.get(), 0);
    char byte;
    EXPECT_EQ(read(silent, &byte, 1), 0) << "dropped unanswered as the helper ended";
    close(silent);
}

} // namespace
} // namespace qv
