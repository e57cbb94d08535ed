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
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using namespace test;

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
    startActivator();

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
        if (i == 0)
            ASSERT_EQ(write(fd, std::string(1000, 'x').data(), 1000), 1000);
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

    const uint64_t folder = folderBytes({tree_ + "/locked"});
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked"});
    EXPECT_EQ(result.output, deletedLine(306 + folder)) << log();
    EXPECT_FALSE(exists(frozen));
    EXPECT_FALSE(exists(tree_ + "/locked"));
    EXPECT_EQ(activatorStatus(), 0);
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
        if (refusal != std::string::npos)
            EXPECT_NE(lines.find(row.reason, refusal), std::string::npos) << row.reason << "\nin\n" << lines;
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
// the words its window shows; only a yes lets anything be deleted.
TEST_F(VarnholtEndToEnd, PolkitsAnswerDecidesAndTheWindowSaysWhichItWas)
{
    makeRestrictedTree();
    const struct {
        const char* answer;
        std::string output;
    } rows[] = {
        {"no", "no helper\nauthorization=refused\ntext=Acting as administrator was refused: polkit does not allow it "
               "for this user in this session.\nreinstall=0\n"},
        {"dismissed", "no helper\nauthorization=dismissed\ntext=Acting as administrator needs consent, and the "
                      "administrator's password was not given.\nreinstall=0\n"},
        {"nothing", "no helper\nauthorization=noauthority\ntext=Acting as administrator needs consent, but no polkit "
                    "authority is running: install the Debian package polkitd.\nreinstall=0\n"},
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
// reinstall; the first is served on.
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
    ASSERT_TRUE(authority_.readUntil("as administrator:\n" + tree_ + "/closed\n")) << authority_.seen;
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
// each by its path (one whose path holds ", /x", one whose name holds a
// right-to-left override and a line feed, shown escaped), and 200 items in
// five folders by those folders with their counts. The deletion that follows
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
         "Delete 4 items (40 bytes) as administrator:",
         {"@/a-cache", "@/b-cache", "@/a, /x", "@/z\\u{202E}etc\\u{000A}keys"}},
        {spread, "Delete 200 items (2.0 kB) as administrator, in these 5 folders:",
         {"40 items (400 bytes) in @/spread/d0", "40 items (400 bytes) in @/spread/d1",
          "40 items (400 bytes) in @/spread/d2", "40 items (400 bytes) in @/spread/d3",
          "40 items (400 bytes) in @/spread/d4"}},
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
            lines += "\n" + line.substr(0, at) + folder + line.substr(at + 1);
        }
        EXPECT_TRUE(authority_.readUntil("detail polkit.message=" + deletion.header + lines + "\n"))
            << authority_.seen;
    }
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
    EXPECT_TRUE(authority_.readUntil("detail polkit.message=Delete 1 item (0 bytes) as administrator:\n" + root_
                                     + "/protected/other\n"))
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

// polkit itself, with our action's defaults: a process outside any login
// session (as the test's client is) may not act as administrator.
TEST_F(VarnholtEndToEnd, PolkitdRefusesAClientOutsideAnySession)
{
    makeRestrictedTree();
    startPolkitd();
    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked"});
    EXPECT_EQ(result.output, "no helper\nauthorization=refused\ntext=Acting as administrator was refused: polkit does "
                             "not allow it for this user in this session.\nreinstall=0\n")
        << log();
    EXPECT_TRUE(exists(tree_ + "/locked/a"));
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_NE(log().find("Helper refused to authorize the connection: polkit: refused (not authorised)"),
              std::string::npos)
        << log();
}

} // namespace
} // namespace qv
