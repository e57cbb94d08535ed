// The installer program into a staging root: what it writes, with which
// owners and modes, what it refuses, and the removal; and the activator it
// starts there: an install that says it is done can be called at once.
// Needs root.

#include "platform/ipc/Activator.h"
#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/Sha256.h"
#include "platform/ipc/UnixSocket.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// The installer program, as root, or as pkexec runs it (PKEXEC_UID set): its
// exit status, and in `errors` what it wrote to its standard error. Ended
// after a minute: an installer waits 5 seconds for an activator at most.
int run(std::vector<std::string> arguments, const char* pkexecUid = nullptr, std::string* errors = nullptr)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 2);
        if (pkexecUid)
            setenv("PKEXEC_UID", pkexecUid, 1);
        else
            unsetenv("PKEXEC_UID");
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        said.append(buffer, size_t(count));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (errors)
        *errors = said;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command the installer reads for `client`, as root runs it or as
// pkexec does.
InstallerCommand clientCommand(const std::string& client, bool byPkexec)
{
    InstallerCommand command;
    command.client = client;
    command.version = "1.0.0";
    command.byPkexec = byPkexec;
    return command;
}

// An activator program started as the installer starts it, and its word.
struct StartedActivator {
    pid_t pid = -1;
    int word = -1;    // the reading end of its --ready-fd
    int readyFd = -1; // the writing end's number, in the activator

    ~StartedActivator() { end(); }
    // Killed and reaped: a test's own child never outlives it.
    void end()
    {
        if (word >= 0)
            close(word);
        word = -1;
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // Its one line, without the line break; "(none)" when it said nothing
    // within ten seconds.
    std::string said()
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{word, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0)
                return "(none)";
            char buffer[512];
            const ssize_t count = read(word, buffer, sizeof buffer);
            if (count <= 0)
                break;
            text.append(buffer, size_t(count));
        }
        return text.substr(0, text.find('\n'));
    }
    // Its exit status once it ended by itself within ten seconds; -1 else.
    int status()
    {
        for (int i = 0; i < 10000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
};

// With `fullPipe` its readiness pipe is full but for a few bytes, so that it
// waits in its write of the word until the test reads: held at the moment
// it speaks.
constexpr size_t kPipeFill = 4096 - 5;

void startActivator(StartedActivator& started, const std::string& socket, const std::string& helper,
                    bool fullPipe = false)
{
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    if (fullPipe) {
        ASSERT_EQ(fcntl(ready[1], F_SETPIPE_SZ, 4096), 4096);
        const std::string filler(kPipeFill, '.');
        ASSERT_EQ(write(ready[1], filler.data(), filler.size()), ssize_t(filler.size()));
    }
    started.readyFd = ready[1];
    std::vector<std::string> storage{QV_ACTIVATOR_PATH, "--socket", socket, "--helper", helper,
                                     "--ready-fd", std::to_string(ready[1]), "--once"};
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    started.pid = fork();
    if (started.pid == 0) {
        fcntl(ready[1], F_SETFD, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ready[1]);
    started.word = ready[0];
    ASSERT_GT(started.pid, 0);
}

// `text` in a new file of root's with `mode`.
void writeText(const std::string& path, const std::string& text, mode_t mode)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    EXPECT_EQ(fchmod(fd, mode), 0);
    close(fd);
}

// The umask for a scope, put back at its end, also after a failed assertion.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
    ~ScopedUmask() { umask(previous_); }

private:
    mode_t previous_;
};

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
        // A program, as the installer takes for the application.
        app_ = root_ + "/quorvanta";
        ASSERT_EQ(std::system(("cp /bin/true '" + app_ + "' && chmod 0755 '" + app_ + "'").c_str()), 0);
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

    // The activator the installation started (the pid file names it; the
    // installer program's is no child of ours), and every child of this
    // process still running (one that had not written its pid file yet),
    // killed and reaped: one may be deaf to SIGTERM.
    void endActivator()
    {
        std::vector<pid_t> ended;
        std::string error;
        if (const auto text = readProtectedFile(paths_.join("run/varnholt/activator.pid"), 0, &error))
            ended.push_back(pid_t(std::atol(text->c_str())));
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const pid_t pid = pid_t(std::atol(entry.path().filename().c_str()));
            const int fd = pid > 0 ? open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC) : -1;
            if (fd < 0)
                continue;
            char buffer[512] = {};
            const ssize_t count = read(fd, buffer, sizeof buffer - 1);
            close(fd);
            const char* name = count > 0 ? std::strrchr(buffer, ')') : nullptr;
            char state = 0;
            int parent = 0;
            if (name && std::sscanf(name + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
                ended.push_back(pid);
        }
        for (const pid_t pid : ended)
            if (pid > 1 && kill(pid, SIGKILL) == 0)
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

// Under a umask that closes what it makes (077, as an administrator's may
// be), the folders are still open to every user: the socket's and the
// records' folders must be reachable by the application.
TEST_F(InstallerTest, InstallsRootOwnedAndRemovesAgain)
{
    {
        ScopedUmask closed(077);
        ASSERT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1.0.0", "--user", "1000", "--root",
                       paths_.root, "--no-start"}),
                  0);
    }
    for (const char* folder : {"usr", "usr/local", "usr/local/libexec", "etc", "etc/varnholt", "etc/systemd",
                               "etc/systemd/system", "usr/share", "usr/share/polkit-1", "usr/share/polkit-1/actions"}) {
        struct stat status;
        ASSERT_EQ(lstat(paths_.join(folder).c_str(), &status), 0) << folder;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
        EXPECT_EQ(status.st_uid, 0u) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0755u) << folder;
    }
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

    ASSERT_EQ(run({QV_INSTALLER_PATH, "--uninstall", "--root", paths_.root}), 0);
    for (const auto& path : {paths_.helperExecutable(), paths_.clientRecord(), paths_.versionFile(),
                             paths_.socketUnit(), paths_.serviceUnit(), paths_.polkitAction()}) {
        struct stat status;
        EXPECT_NE(lstat(path.c_str(), &status), 0) << path;
    }
    EXPECT_FALSE(installedHelperVersion(paths_));
}

// The client recorded must be a program only root can change, which every
// user may run: anything else is refused, with the reason as the last line,
// and nothing is installed. Root's own runs may name any such program.
TEST_F(InstallerTest, RefusesAClientThatIsNoInstalledProgram)
{
    const std::string secret = root_ + "/secret";
    const std::string script = root_ + "/script";
    const std::string link = root_ + "/link";
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string client;
        std::string reason;
    } cases[] = {
        {"others could change it", [&] { ASSERT_EQ(chmod(app_.c_str(), 0777), 0); }, app_,
         app_ + " is writable by others than root"},
        {"a user's", [&] { ASSERT_EQ(chown(app_.c_str(), 1000, 1000), 0); }, app_,
         app_ + " belongs to user 1000, not to root"},
        {"a file closed to other users (its digest would be told to all)",
         [&] { writeText(secret, "root:x:", 0600); },
         secret, secret + " is not readable and executable by every user"},
        {"a script", [&] { writeText(script, "#!/bin/sh\n", 0755); },
         script, script + " is not an executable program (ELF)"},
        {"a link to the program", [&] { ASSERT_EQ(symlink(app_.c_str(), link.c_str()), 0); }, link,
         link + " is a symbolic link, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::string errors;
        EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", c.client, "--version", "1.0.0", "--user", "1000", "--root",
                       paths_.root, "--no-start"},
                      nullptr, &errors),
                  1);
        EXPECT_NE(errors.find("varnholt-install: " + c.reason + "\n"), std::string::npos) << errors;
        EXPECT_FALSE(installedHelperVersion(paths_));
        ASSERT_EQ(chmod(app_.c_str(), 0755), 0);
        ASSERT_EQ(chown(app_.c_str(), 0, 0), 0);
    }
    // Bad arguments: a relative client, a version with a line break, no user.
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", "quorvanta", "--version", "1", "--user", "1", "--root", paths_.root}), 2);
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1\nuid=0", "--user", "1", "--root", paths_.root}), 2);
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1", "--root", paths_.root}), 2);
}

// pkexec's caller is no administrator: what it names as the client must be
// the application that lies beside the installer (an installed prefix's bin/,
// or a build tree's app/ beside its bin/), not another program root owns (an
// interpreter would make every script of the caller's the application), nor
// another file. Judged by the check alone: an installer run by pkexec writes
// to the system's own folders.
TEST_F(InstallerTest, UnderPkexecTheClientIsTheApplicationBesideTheInstaller)
{
    const std::string prefix = root_ + "/prefix", tree = root_ + "/tree";
    for (const std::string& folder : {prefix, prefix + "/bin", tree, tree + "/bin", tree + "/app"})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    for (const std::string& program : {prefix + "/bin/quorvanta", tree + "/app/quorvanta", prefix + "/bin/python3"})
        ASSERT_EQ(std::system(("cp /bin/true '" + program + "' && chmod 0755 '" + program + "'").c_str()), 0);
    const struct {
        const char* name;
        std::string client;
        std::string installerFolder; // empty: root's own run
        std::string refusal;         // empty: taken
    } cases[] = {
        {"the installed application", prefix + "/bin/quorvanta", prefix + "/bin", ""},
        {"the build tree's application", tree + "/app/quorvanta", tree + "/bin", ""},
        {"another program beside the installer", prefix + "/bin/python3", prefix + "/bin",
         prefix + "/bin/python3 is not the application installed with this installer (" + prefix + "/bin/quorvanta)"},
        {"another installation's application", tree + "/app/quorvanta", prefix + "/bin",
         tree + "/app/quorvanta is not the application installed with this installer (" + prefix + "/bin/quorvanta)"},
        {"a root's run names any program", prefix + "/bin/python3", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(clientToRecord(clientCommand(c.client, !c.installerFolder.empty()), c.installerFolder, &error)
                      .has_value(),
                  c.refusal.empty())
            << error;
        EXPECT_EQ(error, c.refusal);
    }
    // What the checks of any client refuse is refused under pkexec as well.
    ASSERT_EQ(chmod((prefix + "/bin/quorvanta").c_str(), 0700), 0);
    std::string error;
    EXPECT_FALSE(clientToRecord(clientCommand(prefix + "/bin/quorvanta", true), prefix + "/bin", &error));
    EXPECT_EQ(error, prefix + "/bin/quorvanta is not readable and executable by every user");
}

// Under pkexec the refusal names the one application the installer takes:
// for an installer in a build tree's bin/, which holds no quorvanta, the
// tree's app/quorvanta. The caller's path is compared as written: another
// spelling of the same file is not the application. An installer that
// cannot read its own path cannot tell which application it ships, and
// refuses rather than take any program root owns.
TEST_F(InstallerTest, UnderPkexecTheRefusalNamesTheApplicationTakenAndNoFolderTakesNone)
{
    const std::string tree = root_ + "/tree";
    for (const std::string& folder : {tree, tree + "/bin", tree + "/app"})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    const std::string application = tree + "/app/quorvanta";
    ASSERT_EQ(std::system(("cp /bin/true '" + application + "' && chmod 0755 '" + application + "'").c_str()), 0);
    const struct {
        const char* name;
        std::string client;
        std::string installerFolder;
        std::string refusal; // empty: taken
    } cases[] = {
        {"the tree's application", application, tree + "/bin", ""},
        {"another program, from a build tree's installer", app_, tree + "/bin",
         app_ + " is not the application installed with this installer (" + application + ")"},
        {"the tree's application spelt otherwise", tree + "/bin/../app/quorvanta", tree + "/bin",
         tree + "/bin/../app/quorvanta is not the application installed with this installer (" + application + ")"},
        {"an installer that cannot read its own path", application, "",
         "The installer cannot read its own path (/proc/self/exe), so it cannot tell which application it ships"},
        {"an installer with a relative path", application, "tree/bin",
         "The installer cannot read its own path (/proc/self/exe), so it cannot tell which application it ships"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto recorded = clientToRecord(clientCommand(c.client, true), c.installerFolder, &error);
        EXPECT_EQ(recorded.has_value(), c.refusal.empty()) << error;
        EXPECT_EQ(error, c.refusal);
        if (recorded) {
            EXPECT_EQ(*recorded, application);
        }
    }
}

// A program started from `path` (its arguments after it), killed and reaped
// at the end of its scope, also after a failed assertion.
struct RunningProgram {
    pid_t pid = -1;
    RunningProgram(std::string path, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), path);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }
    ~RunningProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The path the helper compares with the record: its /proc/PID/exe as
    // the system names it, once the program runs (its exec is done).
    std::string executable() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string forked = systemPathOf("/proc/self/exe").value_or("");
        for (;;) {
            const auto named = systemPathOf("/proc/" + std::to_string(pid) + "/exe");
            if ((named && *named != forked) || std::chrono::steady_clock::now() > deadline)
                return named.value_or("(none)");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Root may name the client by any path that leads to it through root's
// folders: the record holds it as the system names it, which is how the
// helper sees the application run, whichever way it was started. A record
// of the path as written ("//", "." or "..") would pass the install and
// then turn the application away at every connection.
TEST_F(InstallerTest, RootsClientIsRecordedAsTheSystemNamesIt)
{
    const std::string tree = root_ + "/tree";
    for (const std::string& folder : {tree, tree + "/bin", tree + "/app"})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    const std::string application = tree + "/app/quorvanta";
    ASSERT_EQ(std::system(("cp /bin/sleep '" + application + "' && chmod 0755 '" + application + "'").c_str()), 0);
    for (const std::string& written : {tree + "/bin/../app/quorvanta", tree + "/app//quorvanta",
                                       tree + "/./app/quorvanta", application}) {
        SCOPED_TRACE(written);
        std::string errors;
        ASSERT_EQ(run({QV_INSTALLER_PATH, "--client", written, "--version", "1.0.0", "--user", "1000", "--root",
                       paths_.root, "--no-start"},
                      nullptr, &errors),
                  0)
            << errors;
        std::string error;
        const auto record = readClientRecord(paths_.clientRecord(), 0, &error);
        ASSERT_TRUE(record) << error;
        EXPECT_EQ(record->executablePath, application);
        const RunningProgram started(written, {"60"});
        ASSERT_GT(started.pid, 0);
        EXPECT_EQ(started.executable(), record->executablePath);
    }
    // The walk still refuses a link on the way, however the path is spelt.
    ASSERT_EQ(symlink("app", (tree + "/alias").c_str()), 0);
    std::string errors;
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", tree + "/alias/../app/quorvanta", "--version", "1.0.0", "--user",
                   "1000", "--root", paths_.root, "--no-start"},
                  nullptr, &errors),
              1);
    EXPECT_NE(errors.find("varnholt-install: " + tree + "/alias is a symbolic link, not a folder\n"), std::string::npos)
        << errors;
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
    // Opened for reading too, so that the open never waits for a reader: an
    // install that failed before it started the activator has none. Kept
    // open until the install returned, so that the word waits in the FIFO
    // for an activator that opens it later.
    const int gateFd = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(gateFd, 0);
    EXPECT_EQ(gateFd >= 0 ? write(gateFd, "go\n", 3) : -1, 3);
    installer.join();
    if (gateFd >= 0)
        close(gateFd);
    ASSERT_EQ(outcome, HelperInstallOutcome::Installed) << error;
    if (connection < 0)
        connection = connectToUnixSocket(paths_.socket(), &connectError);
    EXPECT_GE(connection, 0) << connectError;
    if (connection >= 0)
        close(connection);
}

// An activator that never says its socket listens fails the install once the
// bound passed, with the reason, and is ended; one that ends without a word,
// or says why it cannot listen, fails it with that, told apart: trying again
// meets the same obstacle.
TEST_F(InstallerTest, AnActivatorThatDoesNotSayItListensFailsTheInstallWithItsReason)
{
    const std::string gate = root_ + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string activator;
        std::chrono::milliseconds bound;
        bool socketPathTaken; // a plain file where the socket goes
        HelperInstallOutcome outcome;
        std::string reason;
    } cases[] = {
        {"never says", script("silent-activator", "read go < '" + gate + "'"), std::chrono::milliseconds(200), false,
         HelperInstallOutcome::NotReachable, "did not say within 200 ms that it listens on " + paths_.socket()},
        {"ends without a word", script("ending-activator", "exit 3"), std::chrono::seconds(60), false,
         HelperInstallOutcome::ActivatorFailed, "exited with status 3 before it listened on " + paths_.socket()},
        {"cannot listen", QV_ACTIVATOR_PATH, std::chrono::seconds(60), true, HelperInstallOutcome::ActivatorFailed,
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
        EXPECT_EQ(installHelper(paths_, request(c.activator, c.bound), &error), c.outcome);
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

// The installer program's statuses for an activator that did not listen,
// which the application turns into its words, with the reason as the last
// line of its standard error: 3 when it did not say so in time (a kit whose
// activator never speaks), 4 when it could not (the socket's path taken).
TEST_F(InstallerTest, TheInstallerProgramTellsAnActivatorThatDidNotListenByItsStatus)
{
    const std::string kit = root_ + "/kit";
    for (const char* folder : {"", "/bin", "/share", "/share/polkit-1", "/share/polkit-1/actions"})
        ASSERT_EQ(mkdir((kit + folder).c_str(), 0755), 0);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{QV_INSTALLER_PATH, "/bin/varnholt-install"},
                                   {QV_VARNHOLT_PATH, "/bin/varnholt"},
                                   {QV_POLKIT_ACTION_PATH, "/share/polkit-1/actions/org.quorvanta.varnholt.policy"}})
        ASSERT_EQ(std::system(("cp '" + from + "' '" + kit + to + "'").c_str()), 0) << from;
    const std::string silent = script("silent-activator", "exec sleep 30");
    ASSERT_EQ(rename(silent.c_str(), (kit + "/bin/varnholt-activator").c_str()), 0);

    const struct {
        const char* name;
        std::string installer;
        bool socketPathTaken;
        int status;
        std::string reason;
    } cases[] = {
        {"never says", kit + "/bin/varnholt-install", false, kInstallerExitNotReachable,
         "did not say within 5000 ms that it listens on " + paths_.socket()},
        {"cannot listen", QV_INSTALLER_PATH, true, kInstallerExitActivatorFailed,
         "cannot listen: Not a socket, left in place: " + paths_.socket()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(ensureRootFolder(paths_.socketFolder(), &error)) << error;
        if (c.socketPathTaken) {
            const int fd = open(paths_.socket().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        std::string errors;
        EXPECT_EQ(run({c.installer, "--client", app_, "--version", "1.0.0", "--user", "1000", "--root", paths_.root},
                      nullptr, &errors),
                  c.status)
            << errors;
        while (!errors.empty() && errors.back() == '\n')
            errors.pop_back();
        const std::string last = errors.substr(errors.rfind('\n') + 1);
        EXPECT_EQ(last.rfind("varnholt-install: ", 0), 0u) << errors;
        EXPECT_NE(last.find(c.reason), std::string::npos) << errors;
        unlink(paths_.socket().c_str());
    }
}

// Through pkexec, the caller names no place: a root of theirs (a link they
// re-point once an activator runs there) is refused, as is the removal
// there, and nothing is written or started.
TEST_F(InstallerTest, UnderPkexecARootIsRefusedAndNothingStarts)
{
    ASSERT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1.0.0", "--user", "1000", "--root", paths_.root,
                   "--no-start"}),
              0);
    std::string errors;
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--client", app_, "--version", "1.0.1", "--root", paths_.root}, "1234", &errors),
              2);
    EXPECT_NE(errors.find("--root is not taken under pkexec"), std::string::npos) << errors;
    EXPECT_EQ(run({QV_INSTALLER_PATH, "--uninstall", "--root", paths_.root}, "1234"), 2);
    std::string error;
    EXPECT_EQ(installedHelperVersion(paths_), std::optional<std::string>("1.0.0"));
    const auto record = readClientRecord(paths_.clientRecord(), 0, &error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->uid, 1000u);
    struct stat status;
    EXPECT_NE(lstat(paths_.join("run/varnholt/activator.pid").c_str(), &status), 0) << "an activator was started";
    EXPECT_NE(lstat(paths_.socket().c_str(), &status), 0) << "something listens";
}

// What the installer takes from its command line, run by root or by pkexec.
TEST(InstallerArguments, UnderPkexecTheUserIsPkexecsAndNoRootIsTaken)
{
    const std::vector<std::string> install{"--client", "/opt/quorvanta/bin/quorvanta", "--version", "1.0.0"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = install;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* pkexecUid;
        std::optional<uid_t> user; // nullopt: refused
        std::string root;
        std::string refusal;
    } cases[] = {
        {"root names the user", with({"--user", "1000"}), nullptr, 1000u, "/", ""},
        {"pkexec names the user, whatever --user says", with({"--user", "0"}), "1234", 1234u, "/", ""},
        {"root may stage", with({"--user", "1000", "--root", "/srv/stage"}), nullptr, 1000u, "/srv/stage", ""},
        {"pkexec's caller may not", with({"--root", "/home/u/L/srv"}), "1234", std::nullopt, "",
         "--root is not taken under pkexec"},
        {"nor for a removal", {"--uninstall", "--root", "/home/u/L/srv"}, "1234", std::nullopt, "",
         "--root is not taken under pkexec"},
        {"no user", install, nullptr, std::nullopt, "", "--user must name"},
        {"a pkexec user that is no number", install, "12a", std::nullopt, "", "PKEXEC_UID"},
        {"a relative client", {"--client", "quorvanta", "--version", "1", "--user", "1"}, nullptr, std::nullopt, "",
         "--client"},
        {"an unknown argument", with({"--user", "1", "--helper", "/tmp/x"}), nullptr, std::nullopt, "",
         "unknown argument --helper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto command = parseInstallerArguments(c.arguments, c.pkexecUid, &error);
        ASSERT_EQ(command.has_value(), c.user.has_value()) << error;
        if (!command) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(command->user, *c.user);
        EXPECT_EQ(command->paths.root, c.root);
        EXPECT_EQ(command->byPkexec, c.pkexecUid != nullptr);
    }
}

// Every folder from "/" down is checked, not only the last: a folder of
// another user's, or open to other writers, or a link anywhere on the way,
// could be swapped under what root writes or runs. Nothing is made below a
// folder that fails.
TEST_F(InstallerTest, FoldersAreRootsAllTheWayDown)
{
    // What is made is 0755 whatever the umask: under 077 it would otherwise
    // be closed to the users who must reach the socket in it.
    ScopedUmask closed(077);
    const std::string base = root_ + "/base";
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string path;
        std::string refusal; // empty: accepted
    } cases[] = {
        {"made where missing", [] {}, base + "/a/b", ""},
        {"below a folder a user owns", [&] { ASSERT_EQ(chown(base.c_str(), 65534, 65534), 0); }, base + "/a/b",
         base + " belongs to user 65534, not to root"},
        {"below a folder its group may write", [&] { ASSERT_EQ(chmod(base.c_str(), 0775), 0); }, base + "/a/b",
         base + " is writable by others than root"},
        {"through a link to a root folder", [&] { ASSERT_EQ(symlink(root_.c_str(), (base + "/l").c_str()), 0); },
         base + "/l/a", base + "/l is a symbolic link, not a folder"},
        {"below a sticky folder: its root-owned entries stay root's",
         [&] { ASSERT_EQ(chmod(base.c_str(), 01777), 0); }, base + "/a", ""},
        {"a sticky folder itself", [&] { ASSERT_EQ(chmod(base.c_str(), 01777), 0); }, base,
         base + " is writable by others than root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + base + "'").c_str());
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        c.prepare();
        std::string error;
        EXPECT_EQ(ensureRootFolder(c.path, &error), c.refusal.empty()) << error;
        EXPECT_EQ(error, c.refusal);
        struct stat status;
        if (!c.refusal.empty())
            EXPECT_NE(lstat((base + "/a").c_str(), &status), 0) << "made below a folder that failed";
        else
            EXPECT_TRUE(lstat(c.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == 0
                        && (status.st_mode & 07777) == 0755);
    }

    // The installer run by root through such a link fails, and writes nothing.
    std::system(("rm -rf '" + base + "'").c_str());
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(symlink(root_.c_str(), (base + "/l").c_str()), 0);
    HelperPaths linked;
    linked.root = base + "/l/stage";
    std::string error;
    EXPECT_EQ(installHelper(linked, request(QV_ACTIVATOR_PATH, std::chrono::seconds(3)), &error),
              HelperInstallOutcome::Failed);
    EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
    EXPECT_FALSE(installedHelperVersion(paths_));
}

// The activator runs as root whatever lies at the helper's path: it runs
// only a file only root can change, in folders only root can change, checked
// when it starts (it says why it will not, and ends) and again at each
// connection (the client's connection ends, nothing runs).
TEST_F(InstallerTest, TheActivatorRunsOnlyAHelperThatOnlyRootCanChange)
{
    const std::string libexec = root_ + "/libexec";
    const std::string ran = root_ + "/ran";
    const std::string socket = root_ + "/run/helper.sock";
    ASSERT_EQ(mkdir((root_ + "/run").c_str(), 0755), 0);
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string helper;
        std::string reason;
    } cases[] = {
        {"below a folder a user owns", [&] { ASSERT_EQ(chown(libexec.c_str(), 65534, 65534), 0); },
         libexec + "/helper", libexec + " belongs to user 65534, not to root"},
        {"below a folder others may write", [&] { ASSERT_EQ(chmod(libexec.c_str(), 0777), 0); }, libexec + "/helper",
         libexec + " is writable by others than root"},
        {"through a link", [&] { ASSERT_EQ(symlink(libexec.c_str(), (root_ + "/link").c_str()), 0); },
         root_ + "/link/helper", root_ + "/link is a symbolic link, not a folder"},
        {"a file a user owns", [&] { ASSERT_EQ(chown((libexec + "/helper").c_str(), 65534, 65534), 0); },
         libexec + "/helper", libexec + "/helper belongs to user 65534, not to root"},
        {"a file others may write", [&] { ASSERT_EQ(chmod((libexec + "/helper").c_str(), 0757), 0); },
         libexec + "/helper", libexec + "/helper is writable by others than root"},
        // A link of root's to root's own helper: what it names can change
        // without anything on the path changing.
        {"the helper itself a link",
         [&] {
             ASSERT_EQ(rename((libexec + "/helper").c_str(), (libexec + "/real").c_str()), 0);
             ASSERT_EQ(symlink("real", (libexec + "/helper").c_str()), 0);
         },
         libexec + "/helper", libexec + "/helper is a symbolic link, not a regular file"},
    };
    auto freshHelper = [&] {
        std::system(("rm -rf '" + libexec + "' '" + root_ + "/link' '" + ran + "'").c_str());
        ASSERT_EQ(mkdir(libexec.c_str(), 0755), 0);
        const int fd = open((libexec + "/helper").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        ASSERT_GE(fd, 0);
        const std::string text = "#!/bin/sh\ntouch '" + ran + "'\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
    };
    struct stat status;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshHelper();
        c.prepare();
        StartedActivator activator;
        startActivator(activator, socket, c.helper);
        EXPECT_EQ(activator.said(), "refuses to run the helper: " + c.reason);
        EXPECT_EQ(activator.status(), 1);
        EXPECT_NE(lstat(socket.c_str(), &status), 0) << "it listens";
    }

    SCOPED_TRACE("changed after the start");
    freshHelper();
    StartedActivator activator;
    startActivator(activator, socket, libexec + "/helper");
    ASSERT_EQ(activator.said(), kActivatorListening);
    ASSERT_EQ(chown(libexec.c_str(), 65534, 65534), 0);
    std::string error;
    const int client = connectToUnixSocket(socket, &error);
    ASSERT_GE(client, 0) << error;
    pollfd ended{client, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 10000), 1) << "the connection stays open";
    char byte;
    EXPECT_EQ(read(client, &byte, 1), 0);
    close(client);
    EXPECT_EQ(activator.status(), 1);
    EXPECT_NE(lstat(ran.c_str(), &status), 0) << "the helper ran";
}

// Whether `pid` waits in a write to its descriptor `fd`.
bool writesTo(pid_t pid, int fd)
{
    const int file = open(("/proc/" + std::to_string(pid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char buffer[128] = {};
    const ssize_t count = read(file, buffer, sizeof buffer - 1);
    close(file);
    char* rest = nullptr;
    return count > 0 && std::strtol(buffer, &rest, 10) == SYS_write && std::strtol(rest, nullptr, 16) == fd;
}

// The activator's word comes once its socket is in place: held in its write
// of the word, it already takes a client.
TEST_F(InstallerTest, TheActivatorSaysListeningOnlyOnceAClientCanConnect)
{
    ASSERT_EQ(mkdir((root_ + "/run").c_str(), 0755), 0);
    const std::string socket = root_ + "/run/helper.sock";
    StartedActivator activator;
    startActivator(activator, socket, "/usr/bin/true", true);
    bool speaking = false;
    for (int i = 0; i < 10000 && !(speaking = writesTo(activator.pid, activator.readyFd)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(speaking) << "the activator did not come to its word";
    std::string error;
    const int client = connectToUnixSocket(socket, &error);
    EXPECT_GE(client, 0) << error;
    if (client >= 0)
        close(client);
    std::string filler(kPipeFill, '\0');
    ASSERT_EQ(read(activator.word, filler.data(), filler.size()), ssize_t(filler.size()));
    EXPECT_EQ(activator.said(), kActivatorListening);
}

// The pid file may name a process that is no activator by now (the earlier
// one died and its number was reused): a reinstall leaves it alone.
TEST_F(InstallerTest, AReinstallLeavesAProcessThatIsNoActivatorAlone)
{
    const pid_t bystander = fork();
    if (bystander == 0) {
        for (;;)
            pause();
    }
    ASSERT_GT(bystander, 0);
    std::string error;
    ASSERT_TRUE(ensureRootFolder(paths_.socketFolder(), &error)) << error;
    ASSERT_TRUE(writeProtectedFile(paths_.join("run/varnholt/activator.pid"), std::to_string(bystander) + "\n", 0,
                                   &error))
        << error;
    EXPECT_EQ(installHelper(paths_, request(QV_ACTIVATOR_PATH, std::chrono::seconds(3)), &error),
              HelperInstallOutcome::Installed)
        << error;
    int status = 0;
    EXPECT_EQ(waitpid(bystander, &status, WNOHANG), 0) << "the process named by the pid file was ended";
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
}

} // namespace
} // namespace qv
