// The helper as it runs for real: the activator starts the real Varnholt as
// root on the first connection, and a client process running as an
// unprivileged user (nobody) talks to it from the recorded executable. The
// helper asks a stand-in polkit authority on a private system bus of the
// test's own (dbus-daemon with our configuration; the helper finds it through
// DBUS_SYSTEM_BUS_ADDRESS), which says yes unless a test says otherwise
// (the scratch installation, the bus and the authority: support/ScratchHelper).
// Needs root (CI runs as root); skipped otherwise.

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/tests/support/FolderSizes.h"
#include "helper/HelperConsent.h"
#include "helper/tests/support/ScratchHelper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <regex>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using namespace test;

// What is at `path` now (not following a link): its kind and inode.
std::string kindAndIdentity(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return "none";
    const char* kind = S_ISLNK(status.st_mode) ? "link " : S_ISDIR(status.st_mode) ? "folder " : "file ";
    return kind + std::to_string(status.st_ino);
}

// A path as the helper's question shows it: each component in a directional
// isolate of its own (FSI ... PDI).
std::string isolated(const std::string& shown)
{
    std::string text;
    size_t start = 0;
    for (size_t slash = shown.find('/');; slash = shown.find('/', start)) {
        const std::string component = shown.substr(start, slash == std::string::npos ? slash : slash - start);
        if (!component.empty())
            text += "\xE2\x81\xA8" + component + "\xE2\x81\xA9";
        if (slash == std::string::npos)
            return text;
        text += '/';
        start = slash + 1;
    }
}

std::string deletedLine(uint64_t bytes)
{
    return "result=0 acquisitions=1 users=1\nfreed=" + std::to_string(bytes) + "\n";
}

class VarnholtEndToEnd : public ::testing::Test, protected test::ScratchHelper {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the helper runs as root and the client drops to nobody";
        user_ = nobody();
        if (!user_)
            GTEST_SKIP() << "no user nobody to run the client as";

        install("varnholt-e2e", QV_TEST_CLIENT_PATH, user_->uid);
        if (HasFatalFailure())
            return;
        for (const char* folder : {"/other", "/protected"})
            ASSERT_EQ(mkdir((root_ + folder).c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/secret").c_str(), 0700), 0);
        // The same program at another path.
        otherClient_ = root_ + "/other/quorvanta";
        ASSERT_TRUE(copyFile(QV_TEST_CLIENT_PATH, otherClient_, 0755));

        // A file nobody cannot even see, with a second link.
        secret_ = root_ + "/secret/target";
        writeText(secret_, "secret", 0600);
        ASSERT_EQ(link(secret_.c_str(), (root_ + "/secret/second").c_str()), 0);
        // A root-owned file in a root-owned folder: nobody cannot delete it.
        victim_ = root_ + "/protected/victim";
        writeText(victim_, "victim", 0644);
        setenv("QV_TEST_TEXTS", QV_TEXTS_PATH, 1);
    }

    void TearDown() override { tearDown(); }

    ProcessResult client(const std::string& executable, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{executable, socket_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runAs(argv, user_);
    }

    // tree/shared (readable), tree/locked (root's, 0700) with a, b and a
    // hard link to tree/shared.
    void makeRestrictedTree()
    {
        tree_ = root_ + "/tree";
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tree_ + "/locked").c_str(), 0700), 0);
        writeText(tree_ + "/shared", std::string(300, 's'), 0644);
        writeText(tree_ + "/locked/a", std::string(100, 'a'), 0600);
        writeText(tree_ + "/locked/b", std::string(200, 'b'), 0600);
        ASSERT_EQ(link((tree_ + "/shared").c_str(), (tree_ + "/locked/link").c_str()), 0);
    }

    std::string tree_;
    std::optional<Unprivileged> user_;
    std::string otherClient_, secret_, victim_;
};

TEST_F(VarnholtEndToEnd, ServesTheRecordedClientAsRootAndExitsWhenItCloses)
{
    // Nobody alone can do neither.
    EXPECT_EQ(runAs({"/bin/rm", "-f", victim_}, user_, true).status, 1);
    ASSERT_TRUE(exists(victim_));

    startActivator();
    struct stat secretStatus;
    ASSERT_EQ(stat(secret_.c_str(), &secretStatus), 0);
    const ProcessResult result = client(client_, {"session", secret_, victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "linkcount=2 fileid=" + std::to_string(secretStatus.st_ino) + "\ndelete=0 unlocked=0\n");
    EXPECT_FALSE(exists(victim_));
    // The client closed: the helper exited on its own, with status 0.
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_NE(log().find("Client app interrupted the xpc connection, exiting"), std::string::npos) << log();
}

TEST_F(VarnholtEndToEnd, RefusesOtherExecutablesDigestsAndUsersAndKeepsListening)
{
    // Refused clients keep the helper no longer than its idle time from its
    // start, which five clients may take on a busy machine: this one is
    // about the refusals, so the helper waits long enough for all of them.
    startActivator(std::chrono::minutes(10));

    // The same program at another path.
    ProcessResult result = client(otherClient_, {"remove", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(exists(victim_));

    // The recorded path, but the record names another digest.
    ClientRecord wrongDigest = record_;
    wrongDigest.sha256 = std::string(64, 'a');
    writeRecord(wrongDigest);
    result = client(client_, {"remove", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(exists(victim_));

    // Another user was recorded, and nobody is no administrator.
    ClientRecord otherUser = record_;
    otherUser.uid = user_->uid - 1;
    writeRecord(otherUser);
    result = client(client_, {"remove", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(exists(victim_));

    // A record that others could write is not believed either.
    writeRecord(record_);
    ASSERT_EQ(chmod(recordPath_.c_str(), 0666), 0);
    result = client(client_, {"remove", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(exists(victim_));
    ASSERT_EQ(chmod(recordPath_.c_str(), 0644), 0);

    // The helper is still there for the right client.
    result = client(client_, {"linkcount", secret_});
    EXPECT_EQ(result.status, 0) << result.output << log();
    EXPECT_EQ(result.output.rfind("linkcount=2 ", 0), 0u) << result.output;
    EXPECT_EQ(activatorStatus(), 0);

    const std::string lines = log();
    for (const std::string& reason :
         {"Helper refused to authorize the connection: The client runs " + otherClient_ + ", not the application "
              + client_,
          std::string("Helper refused to authorize the connection: The client's executable ") + client_
              + " differs from the installed application (SHA-256 mismatch)",
          "Helper refused to authorize the connection: The client's user " + std::to_string(user_->uid)
              + " is neither the installing user nor an administrator",
          "Helper refused to authorize the connection: " + recordPath_ + " is not a regular file owned by uid 0"})
        EXPECT_NE(lines.find(reason), std::string::npos) << reason << "\nin\n" << lines;
}

TEST_F(VarnholtEndToEnd, AMalformedFrameClosesTheConnectionWithoutACrash)
{
    startActivator();
    const ProcessResult result = client(client_, {"malformed"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "closed=1\n");
    // Its one client is gone: the helper exits normally, not by a signal.
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_TRUE(exists(victim_));
    EXPECT_NE(log().find("Helper connection closed: Frame does not start with the magic number"), std::string::npos)
        << log();
}

TEST_F(VarnholtEndToEnd, ARestrictedFolderIsScannedAsRootAndMergedIntoTheTree)
{
    makeRestrictedTree();
    // Nobody alone cannot read the folder.
    EXPECT_NE(runAs({"/bin/ls", tree_ + "/locked"}, user_, true).status, 0);

    startActivator();
    const ProcessResult result = client(client_, {"scan", tree_});
    EXPECT_EQ(result.status, 0) << result.output;
    // The folder's children with their sizes, every one marked restricted;
    // the file shared through the hard link counts once in the total, through
    // whichever of its two links the link table chose.
    const std::string restrictedLines = "  a size=100 restricted=1\n"
                                        "  b size=200 restricted=1\n";
    const uint64_t locked = folderBytes({tree_ + "/locked"});
    const std::string total = "total=" + std::to_string(600 + locked + folderBytes({tree_})) + "\n";
    EXPECT_TRUE(result.output
                    == "locked size=" + std::to_string(600 + locked) + " restricted=1\n" + restrictedLines
                        + "  link size=300 restricted=1\nshared size=0 restricted=0\n" + total
                || result.output
                    == "locked size=" + std::to_string(300 + locked) + " restricted=1\n" + restrictedLines
                        + "  link size=0 restricted=1\nshared size=300 restricted=0\n" + total)
        << result.output << log();
    EXPECT_EQ(activatorStatus(), 0);
}

// The user chose the source through a symbolic link of their own on the way
// to it (the source itself is a folder): the scan
// and the deletion hand the helper the link-free path, which it accepts, so
// the closed folder is read with its sizes and deleted.
TEST_F(VarnholtEndToEnd, ASourceReachedThroughALinkIsScannedAndDeletedAsRoot)
{
    makeRestrictedTree();
    ASSERT_EQ(symlink(root_.c_str(), (root_ + "/via").c_str()), 0);
    const std::string source = root_ + "/via/tree";
    startActivator();
    const ProcessResult scanned = client(client_, {"scan", source});
    EXPECT_EQ(scanned.status, 0) << scanned.output;
    EXPECT_NE(scanned.output.find("  a size=100 restricted=1\n  b size=200 restricted=1\n"), std::string::npos)
        << scanned.output << log();
    const uint64_t locked = folderBytes({tree_ + "/locked"});
    EXPECT_NE(scanned.output.find("total=" + std::to_string(600 + locked + folderBytes({tree_})) + "\n"),
              std::string::npos)
        << scanned.output;
    EXPECT_EQ(activatorStatus(), 0);

    startActivator();
    const ProcessResult deleted = client(client_, {"delete", root_, source, "locked"});
    EXPECT_EQ(deleted.output, deletedLine(300 + locked)) << log();
    EXPECT_FALSE(exists(tree_ + "/locked"));
    EXPECT_TRUE(exists(tree_ + "/shared"));
    EXPECT_EQ(activatorStatus(), 0);
}

TEST_F(VarnholtEndToEnd, ARestrictedFolderTheUserCollectedIsDeletedAsRoot)
{
    makeRestrictedTree();
    writeText(root_ + "/tree-x", "beside", 0644);
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked"});
    EXPECT_EQ(result.status, 0) << result.output << log();
    EXPECT_EQ(result.output.rfind("result=0 ", 0), 0u) << result.output << log();
    EXPECT_EQ(result.output.find("survived"), std::string::npos) << result.output;
    EXPECT_FALSE(exists(tree_ + "/locked"));
    // The other link of the file inside, and what lies beside, stay.
    EXPECT_TRUE(exists(tree_ + "/shared"));
    EXPECT_TRUE(exists(root_ + "/tree-x"));
}

// A closed folder of more entries than one helper request may name
// (kAdminMaxNamedItems): the model deletion leaves it to the rescan, which
// sends no names and has the helper read it as it finds it; all of it goes,
// and the bytes counted as freed are its one file with data and the folder's
// own. About a minute
// (most of it making and removing the million files).
TEST_F(VarnholtEndToEnd, AClosedFolderOfMoreEntriesThanOneRequestNamesIsDeletedAsRoot)
{
    makeRestrictedTree();
    const std::string big = tree_ + "/big";
    ASSERT_EQ(mkdir(big.c_str(), 0700), 0);
    const int folder = open(big.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    constexpr uint64_t kEntries = 1'000'001;
    static_assert(kEntries > kAdminMaxNamedItems);
    char name[32];
    for (uint64_t i = 0; i < kEntries; ++i) {
        std::snprintf(name, sizeof name, "%llu", (unsigned long long)i);
        const int fd = openat(folder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
        if (i == 0) {
            ASSERT_EQ(write(fd, std::string(1000, 'x').data(), 1000), 1000);
        }
        close(fd);
    }
    close(folder);

    const uint64_t bigFolder = folderBytes({big});
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "big"});
    EXPECT_EQ(result.output, deletedLine(1000 + bigFolder)) << log();
    EXPECT_FALSE(exists(big));
    EXPECT_TRUE(exists(tree_ + "/locked/a"));
    EXPECT_EQ(activatorStatus(), 0);
}

// The application's whole path: its controller connects, the source holds
// the helper for an administrator scan, and a deletion of two collected
// folders nobody cannot read (one holding a hard link to a file outside and
// a closed subfolder) removes both, going to the main thread for the helper
// once.
TEST_F(VarnholtEndToEnd, CollectedRestrictedFoldersAreDeletedAsRootWithOneAcquisition)
{
    makeRestrictedTree();
    ASSERT_EQ(mkdir((tree_ + "/locked/deeper").c_str(), 0700), 0);
    writeText(tree_ + "/locked/deeper/d", "d", 0600);
    ASSERT_EQ(mkdir((tree_ + "/closed").c_str(), 0700), 0);
    writeText(tree_ + "/closed/c", "c", 0600);
    writeText(tree_ + "/kept", "kept", 0644);

    const uint64_t folders = folderBytes({tree_ + "/locked", tree_ + "/locked/deeper", tree_ + "/closed"});
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked", "closed"});
    EXPECT_EQ(result.status, 0) << result.output << log();
    // The deletion gave its reference back; the source still holds the helper.
    EXPECT_EQ(result.output, deletedLine(302 + folders)) << log();
    EXPECT_FALSE(exists(tree_ + "/locked"));
    EXPECT_FALSE(exists(tree_ + "/closed"));
    // Only what was collected went: the other name of the linked file stays.
    EXPECT_TRUE(exists(tree_ + "/shared"));
    EXPECT_TRUE(exists(tree_ + "/kept"));
    EXPECT_EQ(activatorStatus(), 0);
}

TEST_F(VarnholtEndToEnd, AnImmutableFileInARestrictedFolderIsUnlockedAndDeleted)
{
    makeRestrictedTree();
    const std::string frozen = tree_ + "/locked/frozen";
    writeText(frozen, "frozen", 0600);
    const int fd = open(frozen.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool locked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
                        && (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    close(fd);
    if (!locked)
        GTEST_SKIP() << "this file system cannot make a file immutable: " << std::strerror(errno);
    // Root itself cannot delete it as it is.
    ASSERT_NE(unlink(frozen.c_str()), 0);
    struct stat frozenStatus;
    ASSERT_EQ(stat(frozen.c_str(), &frozenStatus), 0);

    const uint64_t folder = folderBytes({tree_ + "/locked"});
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked"});
    EXPECT_EQ(result.output, deletedLine(306 + folder)) << log();
    EXPECT_FALSE(exists(frozen));
    EXPECT_FALSE(exists(tree_ + "/locked"));
    EXPECT_EQ(activatorStatus(), 0);

    // The helper wrote the lock down before it cleared it, and struck it once
    // its object was gone: its record, root's alone, where it was told.
    const std::string record = root_ + "/var/lib/varnholt/cleared-flags";
    struct stat status;
    ASSERT_EQ(lstat(record.c_str(), &status), 0) << "the helper opened no record of cleared flags\n" << log();
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, 0u);
    ASSERT_EQ(lstat((root_ + "/var/lib/varnholt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    const std::regex cleared("cleared ([0-9]+) " + std::to_string(major(frozenStatus.st_dev)) + ":"
                             + std::to_string(minor(frozenStatus.st_dev)) + " "
                             + std::to_string(frozenStatus.st_ino) + " ");
    const std::string lines = readText(record);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(lines, found, cleared)) << lines;
    EXPECT_NE(lines.find("back " + found[1].str() + "\n"), std::string::npos) << lines;
}

TEST_F(VarnholtEndToEnd, NamesThatClimbOutOfTheFolderAreRefused)
{
    makeRestrictedTree();
    // A names-only stream "D" "locked" { "F" "../shared" } "^", written by
    // hand: a name is a length byte (with the NUL) and the bytes.
    auto name = [](const std::string& text) {
        std::string hex;
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", unsigned(text.size() + 1));
        hex += byte;
        for (const unsigned char c : text) {
            std::snprintf(byte, sizeof byte, "%02x", c);
            hex += byte;
        }
        return hex + "00";
    };
    const std::string names = "44" + name("locked") + "46" + name("../shared") + "5e";
    startActivator();
    const ProcessResult result = client(client_, {"names", tree_ + "/locked", names});
    EXPECT_EQ(result.status, 0) << result.output;
    // A refusal of its own, never "done".
    EXPECT_EQ(result.output, "data=0 deleted=0 result=6\n") << log();
    EXPECT_TRUE(exists(tree_ + "/shared"));
    EXPECT_TRUE(exists(tree_ + "/locked/a"));
    EXPECT_NE(log().find("AdminModelDeletionError: names refused"), std::string::npos) << log();
}

TEST_F(VarnholtEndToEnd, AHelperKilledWhileARestrictedScanWaitsEndsTheScanWithResult4)
{
    makeRestrictedTree();
    startActivator();
    const std::string go = root_ + "/go";
    Running scan = startAs({client_, socket_, "scanhold", tree_, go}, user_);
    ASSERT_TRUE(scan.readUntil("ready\n")) << scan.seen;
    // The helper serves the client; held, it cannot answer the scan.
    const pid_t helper = helperPid();
    ASSERT_GT(helper, 0);
    ASSERT_EQ(kill(helper, SIGSTOP), 0);
    writeText(go, "", 0644);
    ASSERT_TRUE(scan.readUntil("waiting\n")) << scan.seen;
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(helper, SIGKILL), 0);
    EXPECT_EQ(scan.finish(), 0) << scan.seen;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_NE(scan.seen.find("result=4\n"), std::string::npos) << scan.seen;
    EXPECT_LT(seconds, 2.5);
    activatorStatus();
}

// Code of the user's choosing inside the genuine, recorded application: the
// client check passes (right user, right file), but the helper refuses the
// process, touches nothing, logs why, and keeps listening.
TEST_F(VarnholtEndToEnd, AClientWithInjectedCodeOrATracerIsRefused)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitized client dies before it connects: its runtime must be the
    // first library loaded (not so with a preloaded one) and its leak check
    // cannot run under a tracer. The plain build runs this case.
    GTEST_SKIP() << "a sanitized client cannot start preloaded or traced";
#endif
    const std::string library = root_ + "/inject.so";
    ASSERT_TRUE(copyFile(QV_TEST_PRELOAD_PATH, library, 0755));
    startActivator();
    const struct {
        const char* variable;
        std::string value;
    } injections[] = {{"LD_PRELOAD", library}, {"LD_AUDIT", library}, {"LD_LIBRARY_PATH", root_}};
    for (const auto& injection : injections) {
        setenv(injection.variable, injection.value.c_str(), 1);
        const ProcessResult result = client(client_, {"remove", victim_, root_ + "/protected"});
        unsetenv(injection.variable);
        EXPECT_EQ(result.status, 3) << injection.variable << ": " << result.output;
        EXPECT_EQ(result.output, "authorization=connectionended\n") << injection.variable;
        EXPECT_TRUE(exists(victim_)) << injection.variable;
        EXPECT_NE(log().find(std::string(" was started with ") + injection.variable + " set"), std::string::npos)
            << log();
    }

    // A process left dumpable: another of its user's could attach to it.
    const ProcessResult unsealed = client(client_, {"unsealed"});
    EXPECT_EQ(unsealed.output, "authorization=connectionended\n");
    EXPECT_NE(log().find(" is dumpable: another process of its user could enter it"), std::string::npos) << log();

    const ProcessResult traced = runAs({client_, socket_, "remove", victim_, root_ + "/protected"}, *user_, false, true);
    EXPECT_EQ(traced.status, 3) << traced.output;
    EXPECT_EQ(traced.output, "authorization=connectionended\n");
    EXPECT_TRUE(exists(victim_));
    EXPECT_NE(log().find(" is traced by process " + std::to_string(getpid())), std::string::npos) << log();

    // The same program, run plainly, is served.
    const ProcessResult plain = client(client_, {"remove", victim_, root_ + "/protected"});
    EXPECT_EQ(plain.output, "delete=0 unlocked=0\n") << log();
    EXPECT_FALSE(exists(victim_));
    EXPECT_EQ(activatorStatus(), 0);
}

// The routes by which code of the user's gets into the genuine, recorded
// application, or by which another process speaks through its connection,
// with an authority that says yes to everything: each is refused, the
// root-owned file in its root-owned folder stays, and the log names why.
// The client is no Qt program, so a library it loads from a path its
// environment names stands for a Qt plugin named by QT_PLUGIN_PATH (the
// application clears those variables itself: ProcessSeal), and one it loads
// from a file in memory before it connects stands for what a debugger
// attached before the seal would load; both meet the rule that judges every
// executable mapping, whoever made it.
TEST_F(VarnholtEndToEnd, CodeOfTheUsersOrAChangedProcessIsRefusedThoughTheAuthoritySaysYes)
{
    const std::string own = root_ + "/nobody";
    const std::string library = own + "/libinject.so";
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_TRUE(copyFile(QV_TEST_PRELOAD_PATH, library, 0755));
    ASSERT_EQ(chown(own.c_str(), user_->uid, user_->gid), 0);
    ASSERT_EQ(chown(library.c_str(), user_->uid, user_->gid), 0);
    const std::string parent = root_ + "/protected";
    const std::string fromUsersFile = " runs code from " + library + ", a file that is not root's or that others may write";
    const struct Row {
        const char* route;
        std::vector<std::pair<const char*, std::string>> environment;
        std::vector<std::string> arguments;
        std::string output, reason;
        // Refused at a call, not at the accept: the connection, and with it
        // the helper, ends.
        bool endsHelper;
    } rows[] = {
        {"a preloaded library that hides itself",
         {{"LD_PRELOAD", library}, {"QV_TEST_PRELOAD_HIDES", "1"}},
         {"remove", victim_, parent},
         "authorization=connectionended\n",
         fromUsersFile,
         false},
        {"a plugin named by the environment", {{"QV_TEST_LOAD", library}}, {"remove", victim_, parent},
         "authorization=connectionended\n", fromUsersFile, false},
        {"a library loaded from memory before the connection",
         {{"QV_TEST_LOAD_MEMFD", library}},
         {"remove", victim_, parent},
         "authorization=connectionended\n",
         " runs code from a file in memory (/memfd:payload (deleted))",
         false},
        {"another program executed after the check", {}, {"handover", "exec", victim_, parent, otherClient_},
         "closed=1\n", " runs another program than the one that was checked", true},
        {"the same program executed anew after the check", {}, {"handover", "exec", victim_, parent, client_},
         "closed=1\n", " has started a program anew since it was checked", true},
        {"the socket handed to a child", {}, {"handover", "child", victim_, parent}, "closed=1\n",
         " shares its connection with process ", true},
    };
    bool listening = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.route);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer's runtime must be the first library loaded.
        if (!row.environment.empty() && std::string(row.environment[0].first) == "LD_PRELOAD")
            continue;
#endif
        if (!listening)
            startActivator();
        listening = true;
        for (const auto& [name, value] : row.environment)
            setenv(name, value.c_str(), 1);
        const ProcessResult result = client(client_, row.arguments);
        for (const auto& variable : row.environment)
            unsetenv(variable.first);
        EXPECT_EQ(result.output, row.output) << log();
        EXPECT_TRUE(exists(victim_));
        if (row.endsHelper) {
            EXPECT_EQ(activatorStatus(), 0);
            listening = false;
        }
        const std::string lines = log();
        const size_t refusal = lines.rfind("Helper refused to authorize the connection: The client process ");
        EXPECT_NE(refusal, std::string::npos) << lines;
        if (refusal != std::string::npos) {
            EXPECT_NE(lines.find(row.reason, refusal), std::string::npos) << row.reason << "\nin\n" << lines;
        }
    }

    // The same way of handing over, with nothing changed, is served.
    if (!listening)
        startActivator();
    const ProcessResult plain = client(client_, {"handover", "self", victim_, parent});
    EXPECT_EQ(plain.output, "delete=0 unlocked=0\n") << log();
    EXPECT_FALSE(exists(victim_));
    EXPECT_EQ(activatorStatus(), 0);
}

// polkit's four answers as the application's controller gets them, with
// the words its window shows (naming the folder the scan asked for); only a
// yes lets anything be deleted.
TEST_F(VarnholtEndToEnd, PolkitsAnswerDecidesAndTheWindowSaysWhichItWas)
{
    makeRestrictedTree();
    const struct {
        const char* answer;
        std::string output;
    } rows[] = {
        {"no", "no helper\nauthorization=refused\ntext=Scanning “" + tree_
                   + "” as administrator was refused: polkit does not allow it for this user in this "
                     "session.\nreinstall=0\n"},
        {"dismissed", "no helper\nauthorization=dismissed\ntext=Scanning “" + tree_
                          + "” as administrator needs consent, and the administrator's password was not "
                            "given.\nreinstall=0\n"},
        // The client finds no polkitd program, and the test's bus runs.
        {"nothing", "no helper\nauthorization=noauthority\ntext=Acting as administrator needs consent, but no polkit "
                    "authority answers. The Debian package polkitd is not installed: install it (sudo apt install "
                    "polkitd).\nreinstall=0\n"},
        {"yes", deletedLine(300 + folderBytes({tree_ + "/locked"}))},
    };
    for (const auto& row : rows) {
        startAuthority(row.answer);
        startActivator();
        const ProcessResult result = client(client_, {"delete", root_, tree_, "locked"});
        EXPECT_EQ(result.output, row.output) << row.answer << "\n" << log();
        EXPECT_EQ(exists(tree_ + "/locked"), std::string(row.answer) != "yes") << row.answer;
        EXPECT_EQ(activatorStatus(), 0) << row.answer;
        EXPECT_TRUE(authority_.readUntil("action=org.quorvanta.varnholt.act flags=1\n"))
            << row.answer << ": " << authority_.seen;
    }
}

// Two clients at once: the second, the application's controller, is told
// the helper is busy, says so in the window's words, and asks for no
// reinstall; the first is served on. So are ten launches more, each first
// call with its payload (a folder, or a deletion's 3,000 items, more than a
// socket's buffer holds): none is taken for a refusal.
TEST_F(VarnholtEndToEnd, ASecondClientIsToldTheHelperIsBusy)
{
    makeRestrictedTree();
    startActivator();
    const std::string go = root_ + "/go";
    Running first = startAs({client_, socket_, "scanhold", tree_, go}, user_);
    ASSERT_TRUE(first.readUntil("ready\n")) << first.seen;
    const ProcessResult second = client(client_, {"delete", root_, tree_, "locked"});
    EXPECT_EQ(second.output, "no helper\nauthorization=busy\ntext=The privileged helper is in use by another session; "
                             "try again once that session is done with it.\nreinstall=0\n")
        << log();
    const ProcessResult launches = client(client_, {"launches", root_, tree_ + "/locked", "10"});
    std::string everyLaunch;
    for (int i = 0; i < 10; ++i)
        everyLaunch += "launch " + std::to_string(i) + ": authorization=busy reinstall=0\n";
    EXPECT_EQ(launches.output, everyLaunch) << log();
    EXPECT_TRUE(exists(tree_ + "/locked/a"));
    writeText(go, "", 0644);
    EXPECT_EQ(first.finish(), 0) << first.seen;
    EXPECT_NE(first.seen.find("total=" + std::to_string(600 + folderBytes({tree_, tree_ + "/locked"})) + "\n"),
              std::string::npos)
        << first.seen;
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_NE(log().find("Helper refused to authorize the connection: the helper already serves a client"),
              std::string::npos)
        << log();
}

// Each deletion through the application's own gateway is put to the
// administrator by name: polkit's delete action, with the helper's words for
// the collected folder (its path and the size the scan counted: a, b and
// the hard link inside, 600 bytes) as the
// dialog's message; a second deletion asks again, naming its own.
TEST_F(VarnholtEndToEnd, EachDeletionIsPutToTheAdministratorByItsPathsAndSize)
{
    makeRestrictedTree();
    ASSERT_EQ(mkdir((tree_ + "/closed").c_str(), 0700), 0);
    writeText(tree_ + "/closed/c", std::string(1500, 'c'), 0600);
    const uint64_t locked = folderBytes({tree_ + "/locked"}), closed = folderBytes({tree_ + "/closed"});
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked", "then", "closed"});
    EXPECT_EQ(result.output, deletedLine(300 + locked) + deletedLine(1500 + closed)) << log();
    EXPECT_FALSE(exists(tree_ + "/locked"));
    EXPECT_FALSE(exists(tree_ + "/closed"));
    EXPECT_TRUE(exists(tree_ + "/shared"));
    EXPECT_EQ(activatorStatus(), 0);
    ASSERT_TRUE(authority_.readUntil("as administrator:\n" + isolated(tree_ + "/closed") + "\n")) << authority_.seen;
    const std::string& seen = authority_.seen;
    // The scan's authorisation first, then one question per deletion, with
    // the sizes the scan counted (the folders' own blocks too).
    const size_t scan = seen.find("action=org.quorvanta.varnholt.act flags=1\n");
    const size_t first = seen.find("action=org.quorvanta.varnholt.delete flags=1\ndetail polkit.message="
                                   + HelperConsent::deletionMessage({{tree_ + "/locked", 600 + locked}}) + "\n");
    const size_t second = seen.find("action=org.quorvanta.varnholt.delete flags=1\ndetail polkit.message="
                                    + HelperConsent::deletionMessage({{tree_ + "/closed", 1500 + closed}}) + "\n");
    EXPECT_NE(scan, std::string::npos) << seen;
    EXPECT_NE(first, std::string::npos) << seen;
    EXPECT_NE(second, std::string::npos) << seen;
    EXPECT_LT(scan, first) << seen;
    EXPECT_LT(first, second) << seen;
}

// The administrator reads every item a deletion's consent covers, one a line,
// through the application's own deletion path and the real wire: four items
// each by its path (one in a folder "a, ", whose trailing space is shown
// escaped, one whose name holds a right-to-left override and a line feed,
// shown escaped), and 200 files in five folders by those folders with their
// counts. The deletion that follows
// removes those items and nothing else beside them.
TEST_F(VarnholtEndToEnd, TheQuestionNamesEveryItemOrItsFolderOneALine)
{
    // Two deletions of one administrator scan, one after the other.
    struct Deletion {
        // Root's files below the scanned folder, collected by the user.
        std::vector<std::string> collected;
        std::string header;
        // The question's lines after its header ("@": the scanned folder).
        std::vector<std::string> lines;
    };
    const std::string rlo = "\xe2\x80\xae";
    std::vector<std::string> spread;
    for (int i = 0; i < 40; ++i)
        for (int folder = 0; folder < 5; ++folder)
            spread.push_back("spread/d" + std::to_string(folder) + "/f" + std::to_string(i));
    const Deletion deletions[] = {
        {{"a-cache", "b-cache", "a, /x", "z" + rlo + "etc\nkeys"},
         "Delete 4 items (40 B) as administrator:",
         {"@/a-cache", "@/b-cache", "@/a,\\u{0020}/x", "@/z\\u{202E}etc\\u{000A}keys"}},
        {spread, "Delete 200 items (2 KB) as administrator:",
         {"40 files (400 B) in @/spread/d0", "40 files (400 B) in @/spread/d1",
          "40 files (400 B) in @/spread/d2", "40 files (400 B) in @/spread/d3",
          "40 files (400 B) in @/spread/d4"}},
    };
    const std::string folder = root_ + "/question";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/spread").c_str(), 0755), 0);
    std::vector<std::string> arguments{"delete", root_, folder};
    std::vector<std::string> kept{folder + "/keep", folder + "/spread/keep"};
    std::string expectedOutput;
    for (const Deletion& deletion : deletions) {
        if (arguments.size() > 3)
            arguments.push_back("then");
        for (const std::string& item : deletion.collected) {
            const std::string holder = folder + "/" + item.substr(0, item.rfind('/'));
            if (item.find('/') != std::string::npos && !exists(holder)) {
                ASSERT_EQ(mkdir(holder.c_str(), 0755), 0);
                kept.push_back(holder + "/keep");
            }
            writeText(folder + "/" + item, std::string(10, 'x'), 0644);
            arguments.push_back(item);
        }
        expectedOutput += deletedLine(10 * deletion.collected.size());
    }
    for (const std::string& keep : kept)
        writeText(keep, "keep", 0644);

    startActivator();
    const ProcessResult result = client(client_, arguments);
    // Without the deletions, the authority has no question to show.
    ASSERT_EQ(result.output, expectedOutput) << log();
    EXPECT_EQ(activatorStatus(), 0);
    // What the questions named went, and nothing beside it.
    for (const Deletion& deletion : deletions)
        for (const std::string& item : deletion.collected)
            EXPECT_FALSE(exists(folder + "/" + item)) << item;
    for (const std::string& keep : kept)
        EXPECT_TRUE(exists(keep)) << keep;
    for (const Deletion& deletion : deletions) {
        std::string lines;
        for (const std::string& line : deletion.lines) {
            const size_t at = line.find('@');
            lines += "\n" + line.substr(0, at) + isolated(folder + line.substr(at + 1));
        }
        EXPECT_TRUE(authority_.readUntil("detail polkit.message=" + deletion.header + lines + "\n"))
            << authority_.seen;
    }
}

// A pattern matching `text` as it stands.
std::string literally(const std::string& text)
{
    std::string pattern;
    for (const char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Past the line bound, through the application's deletion path: 20 items in
// one folder (3 of them folders) and a folder beside it. The folder's line
// says how many of its items are folders and how many files, and the folder
// beside it, alone in its own folder, is named itself, not counted as "1
// item" of that folder; all of them go, and nothing beside them.
TEST_F(VarnholtEndToEnd, TheQuestionNamesAnItemAloneAndSaysWhatAFolderLineHolds)
{
    const std::string folder = root_ + "/question";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/cache").c_str(), 0755), 0);
    std::vector<std::string> arguments{"delete", root_, folder};
    std::vector<std::string> folders;
    for (int i = 0; i < 20; ++i) {
        const std::string name = i < 3 ? "cache/k" + std::to_string(i) : "cache/f" + std::to_string(i);
        if (i < 3) {
            ASSERT_EQ(mkdir((folder + "/" + name).c_str(), 0755), 0);
            writeText(folder + "/" + name + "/inner", std::string(10, 'x'), 0644);
            folders.push_back(folder + "/" + name);
        } else {
            writeText(folder + "/" + name, std::string(10, 'x'), 0644);
        }
        arguments.push_back(name);
    }
    ASSERT_EQ(mkdir((folder + "/z-keys").c_str(), 0755), 0);
    writeText(folder + "/z-keys/key", std::string(10, 'k'), 0600);
    arguments.push_back("z-keys");
    writeText(folder + "/keep", "keep", 0644);
    writeText(folder + "/cache/keep", "keep", 0644);
    const uint64_t cacheBytes = 20 * 10 + folderBytes(folders);
    const uint64_t bytes = cacheBytes + 10 + folderBytes({folder + "/z-keys"});

    startActivator();
    const ProcessResult result = client(client_, arguments);
    ASSERT_EQ(result.output, deletedLine(bytes)) << log();
    EXPECT_EQ(activatorStatus(), 0);
    for (size_t i = 3; i < arguments.size(); ++i)
        EXPECT_FALSE(exists(folder + "/" + arguments[i])) << arguments[i];
    EXPECT_TRUE(exists(folder + "/keep"));
    EXPECT_TRUE(exists(folder + "/cache/keep"));
    ASSERT_TRUE(authority_.readUntil("\n" + isolated(folder + "/z-keys") + "\n")) << authority_.seen;
    // The sizes are the scan's (folders' own blocks too), in the dialog's units.
    const std::string size = "([0-9]+ B|[0-9]+(\\.[0-9])? KB)";
    EXPECT_TRUE(std::regex_search(authority_.seen,
                                  std::regex("detail polkit.message=Delete 21 items \\(" + size
                                             + "\\) as administrator:\n3 folders and 17 files \\(" + size
                                             + "\\) in " + literally(isolated(folder + "/cache")) + "\n"
                                             + literally(isolated(folder + "/z-keys"))
                                             + "\n")))
        << authority_.seen;
}

// An item directly in "/" is named on a line of its own whatever the line
// bound, over the real wire: the first call names 20 items in one folder, a
// folder beside it and "/etc" (its size 0, the client's word). The
// administrator refuses, and nothing is touched.
TEST_F(VarnholtEndToEnd, AnItemDirectlyInTheRootIsNamedOnALineOfItsOwn)
{
    const std::string folder = root_ + "/question";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/cache").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/z-keys").c_str(), 0755), 0);
    std::vector<std::string> arguments{"consent"};
    for (int i = 0; i < 20; ++i) {
        const std::string path = folder + "/cache/" + (i < 3 ? "k" : "f") + std::to_string(i);
        if (i < 3)
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else
            writeText(path, "x", 0644);
        arguments.push_back(path);
    }
    arguments.push_back(folder + "/z-keys");
    arguments.push_back("/etc");
    startAuthority("no");
    startActivator();
    const ProcessResult result = client(client_, arguments);
    EXPECT_EQ(result.output, "authorization=refused\n") << log();
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_TRUE(authority_.readUntil("detail polkit.message=Delete 22 items (0 B) as administrator:\n3 folders "
                                     "and 17 files (0 B) in "
                                     + isolated(folder + "/cache") + "\n" + isolated(folder + "/z-keys") + "\n"
                                     + isolated("/etc") + "\n"))
        << authority_.seen;
    for (size_t i = 1; i + 1 < arguments.size(); ++i)
        EXPECT_TRUE(exists(arguments[i])) << arguments[i];
}

// No two items of one question read alike, through the application's
// deletion path: one long name (200 bytes) in two folders gives two lines
// that show their folders, and names that differ from others only by an
// invisible character, a space that is not U+0020, a trailing space or a
// literal "…" are shown with escapes. All of them go, and only they.
TEST_F(VarnholtEndToEnd, NoTwoItemsOfAQuestionReadAlike)
{
    const std::string folder = root_ + "/question";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string name = "ssh_host_ed25519_key" + std::string(180, '_');
    ASSERT_EQ(name.size(), 200u);
    for (const char* sub : {"/s1", "/s2"})
        ASSERT_EQ(mkdir((folder + sub).c_str(), 0755), 0);
    // Each collected name, and how its line shows it after the folder.
    const std::pair<std::string, std::string> alike[] = {
        {"data", "/data"},
        {"data\xef\xb8\x8f", "/data\\u{FE0F}"},
        {"a\xc2\xa0" "b", "/a\\u{00A0}b"},
        {"a\xe3\x85\xa4", "/a\\u{3164}"},
        {"victim", "/victim"},
        {"victim ", "/victim\\u{0020}"},
        {"cache\xe2\x80\xa6", "/cache\\u{2026}"},
    };
    std::vector<std::string> arguments{"delete", root_, folder, "s1/" + name, "s2/" + name};
    for (const auto& [item, shown] : alike)
        arguments.push_back(item);
    for (size_t i = 3; i < arguments.size(); ++i)
        writeText(folder + "/" + arguments[i], std::string(10, 'x'), 0644);
    writeText(folder + "/s1/keep", "keep", 0644);

    startActivator();
    const ProcessResult result = client(client_, arguments);
    ASSERT_EQ(result.output, deletedLine(10 * (arguments.size() - 3))) << log();
    EXPECT_EQ(activatorStatus(), 0);
    for (size_t i = 3; i < arguments.size(); ++i)
        EXPECT_FALSE(exists(folder + "/" + arguments[i])) << arguments[i];
    EXPECT_TRUE(exists(folder + "/s1/keep"));

    std::string tail;
    for (const auto& [item, shown] : alike)
        tail += "\n" + isolated(folder + shown);
    ASSERT_TRUE(authority_.readUntil(tail + "\n")) << authority_.seen;
    const std::string header = "detail polkit.message=Delete 9 items (90 B) as administrator:\n";
    const size_t start = authority_.seen.find(header);
    ASSERT_NE(start, std::string::npos) << authority_.seen;
    const size_t end = authority_.seen.find(tail + "\n", start);
    ASSERT_NE(end, std::string::npos) << authority_.seen;
    // The two long names' lines, between the header and the others.
    const std::string longLines = authority_.seen.substr(start + header.size(), end - start - header.size());
    const size_t newline = longLines.find('\n');
    ASSERT_NE(newline, std::string::npos) << longLines;
    const std::string first = longLines.substr(0, newline), second = longLines.substr(newline + 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(isolated(folder + "/s1/") + "\xE2\x81\xA8" + name.substr(0, 20), 0), 0u) << first;
    EXPECT_EQ(second.rfind(isolated(folder + "/s2/") + "\xE2\x81\xA8" + name.substr(0, 20), 0), 0u) << second;
    EXPECT_EQ(second.find('\n'), std::string::npos) << second;
}

// 25 files collected in 25 folders, the first 20 the user's own, the last 5
// root's, through the application's own deletion path and the real wire:
// the user's own process deletes its twenty, and the one question names only
// the five root's files, which then go.
TEST_F(VarnholtEndToEnd, OnlyTheItemsTheUserCannotDeleteArePutToTheAdministrator)
{
    const std::string folder = root_ + "/mixed";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<std::string> arguments{"delete", root_, folder};
    std::vector<AdminDeletionItem> roots;
    uint64_t total = 0;
    for (int i = 0; i < 25; ++i) {
        const std::string holder = folder + "/p" + std::to_string(i);
        ASSERT_EQ(mkdir(holder.c_str(), 0755), 0);
        writeText(holder + "/f", std::string(size_t(10 + i), 'x'), 0644);
        total += uint64_t(10 + i);
        if (i >= 20) {
            roots.push_back({holder + "/f", uint64_t(10 + i)});
        } else {
            ASSERT_EQ(chown(holder.c_str(), user_->uid, user_->gid), 0);
            ASSERT_EQ(chown((holder + "/f").c_str(), user_->uid, user_->gid), 0);
        }
        arguments.push_back("p" + std::to_string(i) + "/f");
    }
    startActivator();
    const ProcessResult result = client(client_, arguments);
    EXPECT_EQ(result.output, deletedLine(total)) << log();
    EXPECT_EQ(activatorStatus(), 0);
    for (int i = 0; i < 25; ++i)
        EXPECT_FALSE(exists(folder + "/p" + std::to_string(i) + "/f")) << i;
    ASSERT_TRUE(authority_.readUntil("detail polkit.message=" + HelperConsent::deletionMessage(roots) + "\n"))
        << authority_.seen;
    size_t questions = 0;
    for (size_t at = authority_.seen.find("action=org.quorvanta.varnholt.delete"); at != std::string::npos;
         at = authority_.seen.find("action=org.quorvanta.varnholt.delete", at + 1))
        ++questions;
    EXPECT_EQ(questions, 1u) << authority_.seen;
}

// A single file and a single folder collected inside a folder only root
// may enter (the administrator's scan read it): the helper removes them,
// holding what the scan read, and the deletion counts what the scan counted,
// though the user's process cannot measure them there.
TEST_F(VarnholtEndToEnd, SingleItemsOfAClosedFolderTheHelperRemovesFreeWhatTheScanCounted)
{
    tree_ = root_ + "/tree";
    const std::string closed = tree_ + "/rs";
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    writeText(closed + "/file", std::string(5'000'000, 'f'), 0600);
    ASSERT_EQ(mkdir((closed + "/folder").c_str(), 0700), 0);
    for (const char* name : {"/a", "/b", "/c"})
        writeText(closed + "/folder" + name, std::string(1'000'000, name[1]), 0600);
    writeText(closed + "/stays", "never collected", 0600);
    const uint64_t folder = 3'000'000 + folderBytes({closed + "/folder"});
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "rs/file", "rs/folder"});
    EXPECT_EQ(result.output, deletedLine(5'000'000 + folder)) << log();
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_FALSE(exists(closed + "/file"));
    EXPECT_FALSE(exists(closed + "/folder"));
    EXPECT_TRUE(exists(closed + "/stays"));
}

// While the administrator reads the question, a process of the user's puts
// a symbolic link in the place of the collected closed folder: the folder
// stays, reported as no longer the folder the scan found (not as refused).
TEST_F(VarnholtEndToEnd, AFolderReplacedByALinkWhileTheAdministratorIsAskedStaysChangedSinceTheScan)
{
    tree_ = root_ + "/tree";
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    ASSERT_EQ(chown(tree_.c_str(), user_->uid, user_->gid), 0);
    ASSERT_EQ(mkdir((tree_ + "/locked").c_str(), 0700), 0);
    writeText(tree_ + "/locked/a", std::string(100, 'a'), 0600);
    startAuthority("hold-deletions");
    startActivator();
    Running deletion = startAs({client_, socket_, "delete", root_, tree_, "locked"}, user_);
    ASSERT_TRUE(authority_.readUntil("action=org.quorvanta.varnholt.delete flags=1\n")) << authority_.seen;
    ASSERT_EQ(runAs({"/bin/mv", tree_ + "/locked", tree_ + "/away"}, user_).status, 0);
    ASSERT_EQ(runAs({"/bin/ln", "-s", "away", tree_ + "/locked"}, user_).status, 0);
    ASSERT_EQ(kill(authority_.pid, SIGUSR1), 0);
    ASSERT_TRUE(authority_.readUntil("released\n")) << authority_.seen;

    EXPECT_EQ(deletion.finish(), 0) << deletion.seen << log();
    EXPECT_EQ(deletion.seen.rfind("result=0 acquisitions=1 users=1\nfreed=0\n", 0), 0u) << deletion.seen << log();
    EXPECT_NE(deletion.seen.find("reason changed-since-scan " + tree_ + "/locked\n"), std::string::npos)
        << deletion.seen << log();
    EXPECT_TRUE(exists(tree_ + "/away/a"));
    EXPECT_EQ(activatorStatus(), 0);
}

// Whatever a client sends after the consent, the helper deletes nothing its
// question did not name: a root-owned file outside stays, the refusal logged.
TEST_F(VarnholtEndToEnd, ADeletionOutsideWhatTheAdministratorConsentedToIsRefused)
{
    startActivator();
    const ProcessResult result = client(client_, {"outside", root_ + "/protected/other", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "delete=13 unlocked=0\n") << log();
    EXPECT_TRUE(exists(victim_));
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_NE(log().find("Helper refused to delete " + victim_
                         + ": no deletion the administrator consented to names it"),
              std::string::npos)
        << log();
    EXPECT_TRUE(authority_.readUntil("detail polkit.message=Delete 1 item (0 B) as administrator:\n"
                                     + isolated(root_ + "/protected/other") + "\n"))
        << authority_.seen;
}

// A scan consent covers the folder it named and what lies below it, and no
// more: a scan of any other folder (one beside it, one whose name only
// begins alike, the folder above) gets no names, and the questions about one
// path tell nothing of it, as for a path that cannot be read; each refusal is
// logged. Below the items a deletion consent named, those questions answer
// (a deletion consent lets no scan through); a consent that names no folder
// covers none.
TEST_F(VarnholtEndToEnd, AScanConsentCoversTheFolderItNamedAndOnlyIt)
{
    makeRestrictedTree();
    ASSERT_EQ(mkdir((tree_ + "-x").c_str(), 0700), 0);
    const std::string secret = root_ + "/secret";
    const std::string refused = "scan=0/6\nlinkcount=0 fileid=0\nclonecount=0\n";
    auto answered = [](bool scanned, const std::string& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return std::string(scanned ? "scan=1/0\n" : "scan=0/6\n") + "linkcount=" + std::to_string(status.st_nlink)
               + " fileid=" + std::to_string(status.st_ino) + "\nclonecount=1\n";
    };
    const struct Row {
        const char* what;
        std::string scanFolder, deletionPath, path, output;
        // What the helper logs for a refusal ("" for none).
        std::string scanRefusal, questionRefusal;
    } rows[] = {
        {"the folder itself", tree_, "-", tree_, answered(true, tree_), "", ""},
        {"a folder below it", tree_, "-", tree_ + "/locked", answered(true, tree_ + "/locked"), "", ""},
        {"a folder beside it", tree_, "-", secret, refused, secret, secret},
        {"a folder whose name begins alike", tree_, "-", tree_ + "-x", refused, tree_ + "-x", tree_ + "-x"},
        {"the folder above", tree_, "-", root_, refused, root_, root_},
        {"a consent that names no folder", "-", "-", tree_, refused, tree_, tree_},
        {"below a deletion's item", "-", secret, secret_, answered(false, secret_), secret_, ""},
        {"beside a deletion's item", "-", secret_, tree_ + "/locked/a", refused, tree_ + "/locked/a",
         tree_ + "/locked/a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        startActivator();
        const ProcessResult result = client(client_, {"ask", row.scanFolder, row.deletionPath, row.path});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, row.output) << log();
        EXPECT_EQ(activatorStatus(), 0);
        const std::string lines = log();
        const std::string scanLine =
            "Helper refused to scan " + row.scanRefusal + ": no scan the administrator consented to names it";
        const std::string linkLine =
            "Helper refused to count the links of " + row.questionRefusal + ": no consent of the administrator's names it";
        EXPECT_EQ(lines.find(scanLine) != std::string::npos, !row.scanRefusal.empty()) << lines;
        EXPECT_EQ(lines.find(linkLine) != std::string::npos, !row.questionRefusal.empty()) << lines;
    }
}

// A scan consent must name a clean absolute folder, as the scans read it: a
// relative or unclean one ends the connection before polkit is asked, and
// the refusal is logged.
TEST_F(VarnholtEndToEnd, AScanConsentNamingARelativeOrUncleanFolderIsRefusedUnasked)
{
    makeRestrictedTree();
    for (const std::string& folder : {std::string("tree"), tree_ + "/../secret", tree_ + "//locked",
                                      tree_ + "/./locked"}) {
        SCOPED_TRACE(folder);
        startActivator();
        const ProcessResult result = client(client_, {"ask", folder, "-", root_ + "/secret"});
        EXPECT_EQ(result.status, 3) << result.output;
        EXPECT_EQ(result.output, "authorization=connectionended\n") << log();
        EXPECT_EQ(activatorStatus(), 0);
        EXPECT_NE(log().find("Helper refused a scan consent: a scan consent names a folder that is not clean and "
                             "absolute: " + folder),
                  std::string::npos)
            << log();
    }
    // A clean one is asked; none of those before reached the authority.
    startActivator();
    const ProcessResult result = client(client_, {"ask", tree_, "-", tree_});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(activatorStatus(), 0);
    ASSERT_TRUE(authority_.readUntil("detail polkit.message=Scan " + isolated(tree_) + " as administrator"))
        << authority_.seen;
    EXPECT_EQ(authority_.seen.find("polkit.message=Scan tree "), std::string::npos) << authority_.seen;
    EXPECT_EQ(authority_.seen.find("polkit.message=Scan " + isolated(tree_) + "/"), std::string::npos)
        << authority_.seen;
}

// The user stops the deletion while polkit's dialog is up: the wait ends,
// the question is withdrawn, nothing is deleted. The question named the
// client process itself.
TEST_F(VarnholtEndToEnd, AStopWhileTheAdministratorIsAskedEndsTheWaitAndTheDeletion)
{
    makeRestrictedTree();
    startAuthority("hold");
    startActivator();
    const std::string stop = root_ + "/stop";
    Running deletion = startAs({client_, socket_, "deletestop", root_, tree_, stop, "locked"}, user_);
    ASSERT_TRUE(authority_.readUntil(" flags=1\n")) << authority_.seen;
    // A deletion alone asks for its own consent as the connection's first call.
    EXPECT_NE(authority_.seen.find("check subject=unix-process pid=" + std::to_string(deletion.pid) + " start-time="
                                   + startTimeOf(deletion.pid) + " uid=" + std::to_string(user_->uid)
                                   + " action=org.quorvanta.varnholt.delete flags=1\n"),
              std::string::npos)
        << authority_.seen;

    writeText(stop, "", 0644);
    EXPECT_EQ(deletion.finish(), 0) << deletion.seen;
    EXPECT_NE(deletion.seen.find("stopping\n"), std::string::npos) << deletion.seen;
    EXPECT_NE(deletion.seen.find("authorization=cancelled\n"), std::string::npos) << deletion.seen;
    EXPECT_TRUE(exists(tree_ + "/locked/a"));
    EXPECT_TRUE(authority_.readUntil("cancelled varnholt-")) << authority_.seen;
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_NE(log().find("The client went away while polkit was asked"), std::string::npos) << log();
}

// While the administrator reads the question for out/obj.o, another process
// of the user renames folders inside its own: nobody's "home" holds root's
// "out" and "keep", each with a root-owned obj.o that nobody cannot remove;
// out is renamed away and keep renamed to out before the administrator says
// yes. Root leaves alone keep's obj.o, which nobody named, and the scanned
// one with it: the deletion reports the named file changed since the scan
// and frees nothing.
TEST_F(VarnholtEndToEnd, AFolderRenamedWhileTheAdministratorIsAskedKeepsBothEntries)
{
    const std::string home = root_ + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    for (const char* folder : {"/out", "/keep"}) {
        ASSERT_EQ(mkdir((home + folder).c_str(), 0755), 0);
        writeText(home + folder + "/obj.o", std::string(13, folder[1]), 0644);
    }
    ASSERT_EQ(chown(home.c_str(), user_->uid, user_->gid), 0);
    struct stat scanned {};
    ASSERT_EQ(stat((home + "/out/obj.o").c_str(), &scanned), 0);

    startAuthority("hold-deletions");
    startActivator();
    Running deletion = startAs({client_, socket_, "delete", root_, home, "out/obj.o"}, user_);
    ASSERT_TRUE(authority_.readUntil("action=org.quorvanta.varnholt.delete flags=1\n")) << authority_.seen;
    // The dialog is up: a second process of the user swaps the folders.
    ASSERT_EQ(runAs({"/bin/mv", home + "/out", home + "/away"}, user_).status, 0);
    ASSERT_EQ(runAs({"/bin/mv", home + "/keep", home + "/out"}, user_).status, 0);
    ASSERT_EQ(kill(authority_.pid, SIGUSR1), 0);
    ASSERT_TRUE(authority_.readUntil("released\n")) << authority_.seen;

    EXPECT_EQ(deletion.finish(), 0) << deletion.seen << log();
    EXPECT_EQ(deletion.seen.rfind("result=0 acquisitions=1 users=1\nfreed=0\n", 0), 0u) << deletion.seen << log();
    EXPECT_NE(deletion.seen.find("reason changed-since-scan " + home + "/out/obj.o\n"), std::string::npos)
        << deletion.seen << log();
    EXPECT_EQ(readText(home + "/out/obj.o"), std::string(13, 'k')) << "never named";
    struct stat kept {};
    EXPECT_EQ(stat((home + "/away/obj.o").c_str(), &kept), 0) << "the scanned file";
    EXPECT_EQ(kept.st_ino, scanned.st_ino);
    EXPECT_EQ(activatorStatus(), 0);
}

// Single items of a closed folder that the administrator's scan read are
// collected; while the administrator is asked, each is replaced: a link in
// a file's place, a file made again (ext4 gives it the freed inode), another
// file moved over one, a folder in a file's place, a file in a folder's. Each
// stays, reported changed since the scan at the item's own path, and nothing
// is counted as freed.
TEST_F(VarnholtEndToEnd, SingleItemsOfAClosedFolderReplacedSinceTheScanStay)
{
    tree_ = root_ + "/tree";
    const std::string closed = tree_ + "/rs";
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    for (const char* name : {"link", "again", "over", "tofolder", "other"})
        writeText(closed + "/" + name, "scanned", 0600);
    ASSERT_EQ(mkdir((closed + "/tofile").c_str(), 0700), 0);
    writeText(closed + "/tofile/x", "x", 0600);
    struct stat again {};
    ASSERT_EQ(stat((closed + "/again").c_str(), &again), 0);

    const struct {
        const char* name;
        std::function<void(const std::string& path)> replace;
    } rows[] = {
        {"link", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); ASSERT_EQ(symlink("other", path.c_str()), 0); }},
        {"again",
         [&](const std::string& path) {
             // Made again until it has the inode the scan read: ext4 hands out
             // the lowest free inode of the folder's group, so each file that
             // got a lower one is kept aside (filling that hole) and the name
             // made again, within a bound. Another process of the machine may
             // take the freed inode first: then the file is another one made
             // under the name, which must stay all the same.
             ASSERT_EQ(unlink(path.c_str()), 0);
             writeText(path, "made again", 0600);
             struct stat made {};
             ASSERT_EQ(stat(path.c_str(), &made), 0);
             for (int attempt = 0; attempt < 1000 && made.st_ino != again.st_ino; ++attempt) {
                 ASSERT_EQ(rename(path.c_str(), (path + "-aside-" + std::to_string(attempt)).c_str()), 0);
                 writeText(path, "made again", 0600);
                 ASSERT_EQ(stat(path.c_str(), &made), 0);
             }
             if (made.st_ino != again.st_ino)
                 std::printf("note: the freed inode went elsewhere; \"again\" is a file made again with another\n");
         }},
        {"over", [&](const std::string& path) { ASSERT_EQ(rename((closed + "/other").c_str(), path.c_str()), 0); }},
        {"tofolder", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
        {"tofile",
         [](const std::string& path) {
             ASSERT_EQ(unlink((path + "/x").c_str()), 0);
             ASSERT_EQ(rmdir(path.c_str()), 0);
             writeText(path, "a file now", 0600);
         }},
    };
    startAuthority("hold-deletions");
    startActivator();
    std::vector<std::string> arguments{client_, socket_, "delete", root_, tree_};
    for (const auto& row : rows)
        arguments.push_back(std::string("rs/") + row.name);
    Running deletion = startAs(arguments, user_);
    ASSERT_TRUE(authority_.readUntil("action=org.quorvanta.varnholt.delete flags=1\n")) << authority_.seen;
    for (const auto& row : rows)
        row.replace(closed + "/" + row.name);
    std::map<std::string, std::string> replaced;
    for (const auto& row : rows)
        replaced[row.name] = kindAndIdentity(closed + "/" + row.name);
    ASSERT_EQ(kill(authority_.pid, SIGUSR1), 0);
    ASSERT_TRUE(authority_.readUntil("released\n")) << authority_.seen;

    EXPECT_EQ(deletion.finish(), 0) << deletion.seen << log();
    EXPECT_EQ(deletion.seen.rfind("result=0 acquisitions=1 users=1\nfreed=0\n", 0), 0u) << deletion.seen << log();
    for (const auto& row : rows) {
        EXPECT_NE(deletion.seen.find("reason changed-since-scan " + closed + "/" + row.name + "\n"), std::string::npos)
            << row.name << "\n" << deletion.seen << log();
        EXPECT_EQ(kindAndIdentity(closed + "/" + row.name), replaced[row.name]) << row.name << " stays as it was made";
    }
    EXPECT_EQ(deletion.seen.find(closed + "/tofile/x"), std::string::npos) << "a path that does not exist";
    EXPECT_EQ(activatorStatus(), 0);
}

// A folder's line counts kinds that bind what root removes, timed by the
// questions themselves: question 1 names twenty root files (a line each),
// question 2 21 root-only folders in the user's own folder g (one line).
// While question 1 is open the user renames 17 of them aside and puts files
// of its own under their names, so question 2 counts 4 folders and 17 files;
// while question 2 is open it puts the folders back (the same inodes). The
// administrator's yes removes the 4 folders the line counted, and the 17
// stay with all they hold, changed since the scan.
TEST_F(VarnholtEndToEnd, AFolderLineBindsTheKindsItCounted)
{
    tree_ = root_ + "/tree";
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    std::vector<std::string> arguments{client_, socket_, "delete", root_, tree_};
    for (int i = 0; i < 20; ++i) {
        const std::string holder = tree_ + "/r" + std::to_string(i);
        ASSERT_EQ(mkdir(holder.c_str(), 0755), 0);
        writeText(holder + "/f", "root's", 0644);
        arguments.push_back("r" + std::to_string(i) + "/f");
    }
    const std::string g = tree_ + "/g";
    ASSERT_EQ(mkdir(g.c_str(), 0755), 0);
    ASSERT_EQ(chown(g.c_str(), user_->uid, user_->gid), 0);
    std::vector<std::string> folders, scanned;
    for (int i = 1; i <= 21; ++i) {
        const std::string name = std::string(i < 10 ? "d0" : "d") + std::to_string(i);
        const std::string folder = g + "/" + name;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        writeText(folder + "/file", std::string(1000, 'x'), 0600);
        ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
        folders.push_back(folder);
        scanned.push_back(kindAndIdentity(folder));
        arguments.push_back("g/" + name);
    }
    std::string aside, back;
    for (int i = 0; i < 17; ++i) {
        aside += "mv '" + folders[i] + "' '" + folders[i] + ".aside' && echo mine > '" + folders[i] + "' && ";
        back += "rm '" + folders[i] + "' && mv '" + folders[i] + ".aside' '" + folders[i] + "' && ";
    }
    startAuthority("hold-deletions");
    startActivator();
    Running deletion = startAs(arguments, user_);
    ASSERT_TRUE(authority_.readUntil("Delete 20 items (")) << authority_.seen;
    ASSERT_EQ(runAs({"/bin/sh", "-c", aside + "true"}, user_).status, 0);
    ASSERT_EQ(kill(authority_.pid, SIGUSR1), 0);
    ASSERT_TRUE(authority_.readUntil("Delete 21 items (")) << authority_.seen << deletion.seen;
    ASSERT_TRUE(authority_.readUntil(isolated(g) + "\n")) << authority_.seen;
    EXPECT_NE(authority_.seen.find("\n4 folders and 17 files ("), std::string::npos) << authority_.seen;
    ASSERT_EQ(runAs({"/bin/sh", "-c", back + "true"}, user_).status, 0);
    ASSERT_EQ(kill(authority_.pid, SIGUSR1), 0);

    EXPECT_EQ(deletion.finish(), 0) << deletion.seen << log();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(exists(tree_ + "/r" + std::to_string(i) + "/f")) << i;
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i < 17) {
            EXPECT_EQ(kindAndIdentity(folders[i]), scanned[i]) << folders[i];
            EXPECT_TRUE(exists(folders[i] + "/file") && exists(folders[i] + "/sub")) << folders[i];
            EXPECT_NE(deletion.seen.find("reason changed-since-scan " + folders[i] + "\n"), std::string::npos)
                << folders[i] << "\n" << deletion.seen << log();
        } else {
            EXPECT_FALSE(exists(folders[i])) << folders[i] << "\n" << deletion.seen << log();
        }
    }
    EXPECT_EQ(activatorStatus(), 0);
}

// The question's words tell nothing the user cannot see: 21 entries named in
// a folder only root may enter read "21 folders" whether one of them is a
// file that exists or it is not there at all, looked at with the user's
// rights before polkit is asked.
TEST_F(VarnholtEndToEnd, AQuestionReadsTheSameWhetherAnEntryTheUserCannotSeeExists)
{
    const std::string closed = root_ + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    std::vector<std::string> arguments{"consent"};
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(mkdir((closed + "/e" + std::to_string(i)).c_str(), 0700), 0);
        arguments.push_back(closed + "/e" + std::to_string(i));
    }
    arguments.push_back(closed + "/id_rsa");
    std::vector<std::string> messages;
    for (const bool there : {false, true}) {
        if (there)
            writeText(closed + "/id_rsa", "key", 0600);
        startAuthority("no");
        startActivator();
        const ProcessResult result = client(client_, arguments);
        EXPECT_EQ(result.output, "authorization=refused\n") << log();
        EXPECT_EQ(activatorStatus(), 0);
        ASSERT_TRUE(authority_.readUntil(isolated(closed) + "\n")) << authority_.seen;
        messages.push_back(authority_.seen.substr(authority_.seen.find("detail polkit.message=")));
    }
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_NE(messages[1].find("Delete 21 items (0 B) as administrator:\n21 folders (0 B) in "
                               + isolated(closed) + "\n"),
              std::string::npos)
        << messages[1];
}

// A root-only folder that the user's scan could not read, collected without
// an administrator scan: the question says its size is not known (the 5 MB
// inside were never counted) rather than the folder's own 4 kB; the yes then
// removes it.
TEST_F(VarnholtEndToEnd, AnUnreadFolderIsAskedWithItsSizeUnknown)
{
    tree_ = root_ + "/tree";
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree_ + "/rs").c_str(), 0700), 0);
    writeText(tree_ + "/rs/big", std::string(5'000'000, 'b'), 0600);
    startActivator();
    const ProcessResult result = client(client_, {"deletestop", root_, tree_, root_ + "/never", "rs"});
    EXPECT_EQ(result.status, 0) << result.output << log();
    const std::string unknown = "size not known: its contents were not read";
    ASSERT_TRUE(authority_.readUntil("detail polkit.message=Delete 1 item (" + unknown + ") as administrator:\n"
                                     + isolated(tree_ + "/rs") + " (" + unknown + ")\n"))
        << authority_.seen;
    EXPECT_FALSE(exists(tree_ + "/rs")) << result.output << log();
    EXPECT_EQ(activatorStatus(), 0);
}

// polkit itself, with our action's defaults: a process outside any login
// session (as the test's client is) may not act as administrator.
TEST_F(VarnholtEndToEnd, PolkitdRefusesAClientOutsideAnySession)
{
    makeRestrictedTree();
    startPolkitd();
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked"});
    EXPECT_EQ(result.output, "no helper\nauthorization=refused\ntext=Scanning “" + tree_
                                 + "” as administrator was refused: polkit does not allow it for this user in "
                                   "this session.\nreinstall=0\n")
        << log();
    EXPECT_TRUE(exists(tree_ + "/locked/a"));
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_NE(log().find("Helper refused to authorize the connection: polkit: refused (not authorised)"),
              std::string::npos)
        << log();
}

} // namespace
} // namespace qv
