// The helper as it runs for real: the activator starts the real Varnholt as
// root on the first connection, and a client process running as an
// unprivileged user (nobody) talks to it from the recorded executable. The
// helper asks a stand-in polkit authority on a private system bus of the
// test's own (dbus-daemon with our configuration; the helper finds it through
// DBUS_SYSTEM_BUS_ADDRESS), which says yes unless a test says otherwise.
// Needs root (CI runs as root); skipped otherwise.

#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/Sha256.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

struct Unprivileged {
    uid_t uid;
    gid_t gid;
};

std::optional<Unprivileged> nobody()
{
    const passwd* entry = getpwnam("nobody");
    if (!entry)
        return std::nullopt;
    return Unprivileged{entry->pw_uid, entry->pw_gid};
}

struct ProcessResult {
    int status = -1;   // exit status, or 128 + signal
    std::string output;
};

// Runs `argv` as `user` (or as root when none), with its output captured;
// `traced`, under this process's trace, as a debugger would hold it.
ProcessResult runAs(const std::vector<std::string>& arguments, std::optional<Unprivileged> user, bool quiet = false,
                    bool traced = false)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
        }
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0))
            _exit(125);
        if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(124);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    ProcessResult result;
    int status = 0;
    // A traced child is resumed at every stop, with the signals it was sent.
    while (traced) {
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
    char buffer[512];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, size_t(count));
    close(pipeFds[0]);
    if (!traced)
        waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A process started as `user` whose output is read while it runs.
struct Running {
    pid_t pid = -1;
    int output = -1;
    std::string seen;
    // Reads until `text` appeared in the output; false at its end.
    bool readUntil(const std::string& text)
    {
        char buffer[256];
        while (seen.find(text) == std::string::npos) {
            const ssize_t count = read(output, buffer, sizeof buffer);
            if (count <= 0)
                return false;
            seen.append(buffer, size_t(count));
        }
        return true;
    }
    int finish()
    {
        readUntil(std::string(1, '\0')); // to the end
        close(output);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Reads a whole file; empty when it cannot.
std::string readText(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t count;
    while (fd >= 0 && (count = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(count));
    if (fd >= 0)
        close(fd);
    return text;
}

// The start time of a process (/proc/PID/stat, field 22), as text.
std::string startTimeOf(pid_t pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    size_t at = close + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field)
        at = stat.find(' ', at) + 1;
    return stat.substr(at, stat.find(' ', at) - at);
}

Running startAs(const std::vector<std::string>& arguments, std::optional<Unprivileged> user)
{
    int pipeFds[2];
    Running running;
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return running;
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    running.pid = fork();
    if (running.pid == 0) {
        dup2(pipeFds[1], 1);
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0))
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    running.output = pipeFds[0];
    return running;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = in >= 0 && out >= 0;
    char buffer[65536];
    ssize_t count;
    while (ok && (count = read(in, buffer, sizeof buffer)) > 0)
        ok = write(out, buffer, size_t(count)) == count;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return ok && chmod(to.c_str(), mode) == 0;
}

void writeText(const std::string& path, const std::string& text, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

class VarnholtEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the helper runs as root and the client drops to nobody";
        user_ = nobody();
        if (!user_)
            GTEST_SKIP() << "no user nobody to run the client as";

        char pattern[] = "/tmp/varnholt-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        // The installed layout under root_, so that the application's own
        // controller finds the helper there.
        paths_.root = root_;
        for (const char* folder : {"/app", "/other", "/etc", "/etc/varnholt", "/run", "/run/varnholt", "/protected"})
            ASSERT_EQ(mkdir((root_ + folder).c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/secret").c_str(), 0700), 0);

        // The recorded application: a root-owned copy nobody else can write.
        client_ = root_ + "/app/quorvanta";
        ASSERT_TRUE(copyFile(QV_TEST_CLIENT_PATH, client_, 0755));
        otherClient_ = root_ + "/other/quorvanta";
        ASSERT_TRUE(copyFile(QV_TEST_CLIENT_PATH, otherClient_, 0755));
        const auto digest = sha256HexOfFile(client_);
        ASSERT_TRUE(digest);
        record_.uid = user_->uid;
        record_.executablePath = client_;
        record_.sha256 = *digest;
        recordPath_ = paths_.clientRecord();
        writeRecord(record_);
        std::string error;
        ASSERT_TRUE(writeProtectedFile(paths_.versionFile(), "e2e\n", 0, &error)) << error;

        // A file nobody cannot even see, with a second link.
        secret_ = root_ + "/secret/target";
        writeText(secret_, "secret", 0600);
        ASSERT_EQ(link(secret_.c_str(), (root_ + "/secret/second").c_str()), 0);
        // A root-owned file in a root-owned folder: nobody cannot delete it.
        victim_ = root_ + "/protected/victim";
        writeText(victim_, "victim", 0644);
        socket_ = paths_.socket();
        startSystemBus();
        startAuthority("yes");
        setenv("QV_TEST_TEXTS", QV_TEXTS_PATH, 1);
    }

    // A system bus of our own, open to every user, as the helper's.
    void startSystemBus()
    {
        const std::string config = root_ + "/system-bus.conf";
        const std::string address = "unix:path=" + root_ + "/system_bus_socket";
        writeText(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n  <type>system</type>\n  <listen>" + address + "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                  "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                  "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
                  "  </policy>\n</busconfig>\n",
                  0644);
        bus_ = startAs({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
                       std::nullopt);
        ASSERT_GT(bus_.pid, 0);
        ASSERT_TRUE(bus_.readUntil("\n")) << "dbus-daemon (Debian package dbus-daemon) did not start";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }

    // The stand-in authority, answering as `mode` says (see its program).
    void startAuthority(const std::string& mode)
    {
        stopAuthority();
        authority_ = startAs({QV_STAND_IN_AUTHORITY_PATH, mode}, std::nullopt);
        ASSERT_TRUE(authority_.readUntil("ready\n")) << authority_.seen;
    }

    void stopAuthority()
    {
        if (authority_.pid > 0) {
            kill(authority_.pid, SIGTERM);
            authority_.finish();
            authority_ = {};
        }
    }

    // polkit's own daemon on our bus, with our action where it reads actions
    // (put there for the test when the machine does not have it).
    void startPolkitd()
    {
        stopAuthority();
        const std::string polkitd = "/usr/lib/polkit-1/polkitd";
        ASSERT_EQ(access(polkitd.c_str(), X_OK), 0) << "needs the Debian package polkitd (" << polkitd << ")";
        const std::string action = "/usr/share/polkit-1/actions/org.quorvanta.varnholt.policy";
        if (!exists(action)) {
            ASSERT_TRUE(copyFile(QV_POLKIT_ACTION_PATH, action, 0644));
            installedAction_ = action;
        }
        authority_ = startAs({polkitd, "--no-debug"}, std::nullopt);
        ASSERT_GT(authority_.pid, 0);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const ProcessResult owner = runAs({"/usr/bin/dbus-send", "--system", "--print-reply",
                                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.PolicyKit1"},
                                              std::nullopt, true);
            if (owner.output.find("boolean true") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "polkitd did not take its name on the test's bus";
    }

    void TearDown() override
    {
        if (activator_ > 0) {
            kill(activator_, SIGTERM);
            waitpid(activator_, nullptr, 0);
        }
        stopAuthority();
        if (!installedAction_.empty())
            unlink(installedAction_.c_str());
        if (bus_.pid > 0) {
            kill(bus_.pid, SIGTERM);
            bus_.finish();
        }
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (!root_.empty())
            runAs({"/bin/rm", "-rf", root_}, std::nullopt);
    }

    void writeRecord(const ClientRecord& record)
    {
        std::string error;
        ASSERT_TRUE(writeProtectedFile(recordPath_, record.serialize(), 0, &error)) << error;
    }

    // The activator, as root, once: it ends with the helper's exit status.
    void startActivator()
    {
        const std::vector<std::string> arguments{QV_ACTIVATOR_PATH, "--socket", socket_, "--helper", QV_VARNHOLT_PATH,
                                                 "--once", "--", "--client-record", recordPath_, "--log-to-stderr"};
        std::vector<std::string> storage = arguments;
        std::vector<char*> argv;
        for (auto& argument : storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        logPath_ = root_ + "/helper.log";
        activator_ = fork();
        if (activator_ == 0) {
            const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (log >= 0)
                dup2(log, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Until the socket exists; the activator creates it before anything else.
        for (int i = 0; i < 2000 && !exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(exists(socket_)) << "the activator did not listen";
    }

    int activatorStatus()
    {
        int status = 0;
        EXPECT_EQ(waitpid(activator_, &status, 0), activator_);
        activator_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    ProcessResult client(const std::string& executable, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{executable, socket_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runAs(argv, user_);
    }

    std::string log()
    {
        std::string text;
        const int fd = open(logPath_.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        ssize_t count;
        while (fd >= 0 && (count = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(count));
        if (fd >= 0)
            close(fd);
        return text;
    }

    // The helper the activator started (its child running the helper program).
    pid_t helperPid()
    {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (DIR* proc = opendir("/proc")) {
                while (dirent* entry = readdir(proc)) {
                    const pid_t pid = pid_t(std::atoi(entry->d_name));
                    if (pid <= 0)
                        continue;
                    std::string stat;
                    const int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY);
                    char buffer[512];
                    const ssize_t count = fd >= 0 ? read(fd, buffer, sizeof buffer - 1) : -1;
                    if (fd >= 0)
                        close(fd);
                    if (count <= 0)
                        continue;
                    stat.assign(buffer, size_t(count));
                    const size_t close = stat.rfind(')');
                    if (close == std::string::npos)
                        continue;
                    int parent = 0;
                    char state = 0;
                    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == activator_) {
                        closedir(proc);
                        return pid;
                    }
                }
                closedir(proc);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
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
    HelperPaths paths_;
    std::optional<Unprivileged> user_;
    std::string logPath_;
    std::string root_, client_, otherClient_, recordPath_, secret_, victim_, socket_;
    ClientRecord record_;
    pid_t activator_ = -1;
    Running bus_, authority_;
    std::string installedAction_;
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
    EXPECT_EQ(result.status, 0) << result.output;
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
    EXPECT_TRUE(result.output
                    == "locked size=600 restricted=1\n" + restrictedLines
                        + "  link size=300 restricted=1\nshared size=0 restricted=0\ntotal=600\n"
                || result.output
                    == "locked size=300 restricted=1\n" + restrictedLines
                        + "  link size=0 restricted=1\nshared size=300 restricted=0\ntotal=600\n")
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
    EXPECT_NE(scanned.output.find("total=600\n"), std::string::npos) << scanned.output;
    EXPECT_EQ(activatorStatus(), 0);

    startActivator();
    const ProcessResult deleted = client(client_, {"delete", root_, source, "locked"});
    EXPECT_EQ(deleted.output, "result=0 acquisitions=1 users=1\n") << log();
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

    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked", "closed"});
    EXPECT_EQ(result.status, 0) << result.output << log();
    // The deletion gave its reference back; the source still holds the helper.
    EXPECT_EQ(result.output, "result=0 acquisitions=1 users=1\n") << log();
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

    startActivator();
    const ProcessResult result = client(client_, {"delete", root_, tree_, "locked"});
    EXPECT_EQ(result.output, "result=0 acquisitions=1 users=1\n") << log();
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
               "for this user in this session.\n"},
        {"dismissed", "no helper\nauthorization=dismissed\ntext=Acting as administrator needs consent, and the "
                      "administrator's password was not given.\n"},
        {"nothing", "no helper\nauthorization=noauthority\ntext=Acting as administrator needs consent, but no polkit "
                    "authority is running: install the Debian package polkitd.\n"},
        {"yes", "result=0 acquisitions=1 users=1\n"},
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
    EXPECT_NE(authority_.seen.find("check subject=unix-process pid=" + std::to_string(deletion.pid) + " start-time="
                                   + startTimeOf(deletion.pid) + " uid=" + std::to_string(user_->uid)
                                   + " action=org.quorvanta.varnholt.act flags=1\n"),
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
                             "not allow it for this user in this session.\n")
        << log();
    EXPECT_TRUE(exists(tree_ + "/locked/a"));
    EXPECT_EQ(activatorStatus(), 0);
    EXPECT_NE(log().find("Helper refused to authorize the connection: polkit: refused (not authorised)"),
              std::string::npos)
        << log();
}

} // namespace
} // namespace qv
