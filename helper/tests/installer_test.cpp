// The installer program into a staging root: what it writes, with which
// owners and modes, what it refuses, and the removal; and the activator it
// starts there: an install that says it is done can be called at once.
// Needs root.

#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/Sha256.h"
#include "platform/ipc/UnixSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

int run(std::vector<std::string> arguments, const char* pkexecUid = nullptr)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (pkexecUid)
            setenv("PKEXEC_UID", pkexecUid, 1);
        else
            unsetenv("PKEXEC_UID");
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the installer writes root-owned files";
        char pattern[] = "/tmp/qv-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        paths_.root = root_ + "/stage";
        ASSERT_EQ(mkdir(paths_.root.c_str(), 0755), 0);
        app_ = root_ + "/quorvanta";
        const int fd = open(app_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "app", 3), 3);
        close(fd);
    }
    void TearDown() override
    {
        // Also after a failure: no activator outlives its test.
        if (!root_.empty())
            endActivator();
        if (!root_.empty())
            std::system(("rm -rf '" + root_ + "'").c_str());
    }

    void expectRootFile(const std::string& path, mode_t mode)
    {
        struct stat status;
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
    }

    // An install as the installer program makes it, in this process, with
    // the activator from `activator`.
    HelperInstallRequest request(const std::string& activator, std::chrono::milliseconds bound)
    {
        HelperInstallRequest request;
        request.helperSource = QV_VARNHOLT_PATH;
        request.activatorSource = activator;
        request.polkitActionSource = QV_POLKIT_ACTION_PATH;
        request.client = {1000, app_, sha256HexOfFile(app_).value_or("")};
        request.version = "1.0.0";
        request.activatorBound = bound;
        return request;
    }

    // A stand-in for the activator, as a shell script.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = root_ + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        EXPECT_GE(fd, 0) << path;
        const std::string text = "#!/bin/sh\n" + body + "\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        return path;
    }

    // The activator the installation started (the pid file names it), ended
    // and reaped: it is this process's child.
    void endActivator()
    {
        std::string error;
        const auto text = readProtectedFile(paths_.join("run/varnholt/activator.pid"), 0, &error);
        if (!text)
            return;
        const pid_t pid = pid_t(std::atol(text->c_str()));
        if (pid > 1 && kill(pid, SIGTERM) == 0)
            waitpid(pid, nullptr, 0);
    }

    std::string root_, app_;
    HelperPaths paths_;
};

// The thread is blocked in poll: where the installer waits for the
// activator's word.
bool waitsInPoll(pid_t thread)
{
    const int fd = open(("/proc/self/task/" + std::to_string(thread) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[64] = {};
    const ssize_t count = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (count <= 0)
        return false;
    const long number = std::strtol(buffer, nullptr, 10);
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

// No process holds the FIFO at `path` open for reading.
bool nobodyReads(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    return fd < 0 && errno == ENXIO;
}

TEST_F(InstallerTest, InstallsRootOwnedAndRemovesAgain)
{
    ASSERT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1.0.0", "--user", "1000", "--root", paths_.root,
                   "--no-start"}),
              0);
    expectRootFile(paths_.helperExecutable(), 0755);
    expectRootFile(paths_.activatorExecutable(), 0755);
    expectRootFile(paths_.clientRecord(), 0644);
    expectRootFile(paths_.versionFile(), 0644);
    expectRootFile(paths_.socketUnit(), 0644);
    expectRootFile(paths_.serviceUnit(), 0644);
    // Writers named from the first client on: a genuine client writing while
    // the helper checks it is not taken for a stranger.
    std::string error;
    const auto socketUnit = readProtectedFile(paths_.socketUnit(), 0, &error);
    ASSERT_TRUE(socketUnit) << error;
    EXPECT_NE(socketUnit->find("\nPassCredentials=yes\n"), std::string::npos) << *socketUnit;
    // The polkit action the helper asks for, as the build ships it.
    expectRootFile(paths_.polkitAction(), 0644);
    EXPECT_EQ(sha256HexOfFile(paths_.polkitAction()), sha256HexOfFile(QV_POLKIT_ACTION_PATH));
    EXPECT_EQ(sha256HexOfFile(paths_.helperExecutable()), sha256HexOfFile(QV_VARNHOLT_PATH));
    EXPECT_EQ(installedHelperVersion(paths_), std::optional<std::string>("1.0.0"));
    const auto record = readClientRecord(paths_.clientRecord(), 0, &error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(*record, (ClientRecord{1000, app_, *sha256HexOfFile(app_)}));

    // Under pkexec the user is the one pkexec names, whatever --user says.
    ASSERT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1.0.1", "--user", "0", "--root", paths_.root,
                   "--no-start"},
                  "1234"),
              0);
    EXPECT_EQ(readClientRecord(paths_.clientRecord(), 0, &error)->uid, 1234u);
    EXPECT_EQ(installedHelperVersion(paths_), std::optional<std::string>("1.0.1"));

    ASSERT_EQ(run({QV_INSTALLER_PATH, "--uninstall", "--root", paths_.root}), 0);
    for (const auto& path : {paths_.helperExecutable(), paths_.clientRecord(), paths_.versionFile(),
                             paths_.socketUnit(), paths_.serviceUnit(), paths_.polkitAction()}) {
        struct stat status;
        EXPECT_NE(lstat(path.c_str(), &status), 0) << path;
    }
    EXPECT_FALSE(installedHelperVersion(paths_));
}

TEST_F(InstallerTest, RefusesAnApplicationOthersCouldChange)
{
    ASSERT_EQ(chmod(app_.c_str(), 0777), 0);
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1.0.0", "--user", "1000", "--root", paths_.root,
                   "--no-start"}),
              1);
    ASSERT_EQ(chmod(app_.c_str(), 0755), 0);
    ASSERT_EQ(chown(app_.c_str(), 1000, 1000), 0);
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1.0.0", "--user", "1000", "--root", paths_.root,
                   "--no-start"}),
              1);
    EXPECT_FALSE(installedHelperVersion(paths_));
    // Bad arguments: a relative client, a version with a line break, no user.
    ASSERT_EQ(chown(app_.c_str(), 0, 0), 0);
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", "quorvanta", "--version", "1", "--user", "1", "--root", paths_.root}), 2);
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1\nuid=0", "--user", "1", "--root", paths_.root}), 2);
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1", "--root", paths_.root}), 2);
}

// The activator starts slowly (it waits at a gate the test opens once the
// install is under way): the install reports success only once its socket
// listens, and the first call, made at once, reaches it. The gate opens only
// once the installer waits for the activator's word, or after the install
// returned, so an install that does not wait returns while nothing listens.
TEST_F(InstallerTest, AnInstallThatSaysItIsDoneCanBeCalledAtOnce)
{
    const std::string gate = root_ + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const std::string slow = script("slow-activator", "read go < '" + gate + "'\nexec '" QV_ACTIVATOR_PATH "' \"$@\"");

    std::atomic<pid_t> installing{0};
    std::atomic<bool> returned{false};
    HelperInstallOutcome outcome = HelperInstallOutcome::Failed;
    std::string error;
    std::thread installer([&] {
        installing = pid_t(syscall(SYS_gettid));
        outcome = installHelper(paths_, request(slow, std::chrono::seconds(60)), &error);
        returned = true;
    });
    for (int i = 0; i < 60000 && !returned && !(installing && waitsInPoll(installing)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string connectError;
    int connection = -1;
    if (returned)
        connection = connectToUnixSocket(paths_.socket(), &connectError);
    const int gateFd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(gateFd, 0);
    ASSERT_EQ(write(gateFd, "go\n", 3), 3);
    close(gateFd);
    installer.join();
    ASSERT_EQ(outcome, HelperInstallOutcome::Installed) << error;
    if (connection < 0)
        connection = connectToUnixSocket(paths_.socket(), &connectError);
    EXPECT_GE(connection, 0) << connectError;
    if (connection >= 0)
        close(connection);
}

// An activator that never says its socket listens fails the install once the
// bound passed, with the reason, and is ended; one that ends without a word,
// or says why it cannot listen, fails it with that.
TEST_F(InstallerTest, AnActivatorThatDoesNotSayItListensFailsTheInstallWithItsReason)
{
    const std::string gate = root_ + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string activator;
        std::chrono::milliseconds bound;
        bool socketPathTaken; // a plain file where the socket goes
        std::string reason;
    } cases[] = {
        {"never says", script("silent-activator", "read go < '" + gate + "'"), std::chrono::milliseconds(200), false,
         "did not say within 200 ms that it listens on " + paths_.socket()},
        {"ends without a word", script("ending-activator", "exit 3"), std::chrono::seconds(60), false,
         "exited with status 3 before it listened on " + paths_.socket()},
        {"cannot listen", QV_ACTIVATOR_PATH, std::chrono::seconds(60), true,
         "cannot listen: Not a socket, left in place: " + paths_.socket()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.socketPathTaken) {
            std::string error;
            ASSERT_TRUE(ensureRootFolder(paths_.socketFolder(), &error)) << error;
            const int fd = open(paths_.socket().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        std::string error;
        EXPECT_EQ(installHelper(paths_, request(c.activator, c.bound), &error), HelperInstallOutcome::NotReachable);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Ended, never left to come up later.
        EXPECT_TRUE(nobodyReads(gate));
        if (c.socketPathTaken) {
            unlink(paths_.socket().c_str());
        }
    }
}

// A reinstall waits until the earlier activator has ended, one that does not
// end at the first signal included, before the new one takes the socket.
TEST_F(InstallerTest, AReinstallEndsTheEarlierActivatorBeforeTheNewOneListens)
{
    // The earlier activator ignores SIGTERM: an ignored signal stays ignored
    // across the installer's fork and exec.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGTERM, &ignore, &previous), 0);
    std::string error;
    const HelperInstallOutcome first = installHelper(paths_, request(QV_ACTIVATOR_PATH, std::chrono::seconds(3)), &error);
    sigaction(SIGTERM, &previous, nullptr);
    ASSERT_EQ(first, HelperInstallOutcome::Installed) << error;
    const auto text = readProtectedFile(paths_.join("run/varnholt/activator.pid"), 0, &error);
    ASSERT_TRUE(text) << error;
    const pid_t earlier = pid_t(std::atol(text->c_str()));
    ASSERT_GT(earlier, 1);

    ASSERT_EQ(installHelper(paths_, request(QV_ACTIVATOR_PATH, std::chrono::seconds(3)), &error),
              HelperInstallOutcome::Installed)
        << error;
    int status = 0;
    const pid_t ended = waitpid(earlier, &status, WNOHANG);
    EXPECT_EQ(ended, earlier) << "the earlier activator still runs";
    if (ended != earlier) {
        kill(earlier, SIGKILL);
        waitpid(earlier, nullptr, 0);
    }
    const int connection = connectToUnixSocket(paths_.socket(), &error);
    EXPECT_GE(connection, 0) << error;
    if (connection >= 0)
        close(connection);
}

} // namespace
} // namespace qv
