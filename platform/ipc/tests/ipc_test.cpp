// The operating-system side of the helper link: the client record and the
// files root believes, the client check against this very process, socket
// activation and the unit files.

#include "platform/ipc/Activator.h"
#include "platform/ipc/ClientCheck.h"
#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/PeerWatch.h"
#include "platform/ipc/Sha256.h"
#include "platform/ipc/SocketActivation.h"
#include "platform/ipc/UnixSocket.h"
#include "platform/core/tests/support/ForkedChild.h"
#include "platform/core/tests/support/RootOnly.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <optional>
#include <poll.h>
#include <sys/un.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

std::string ownExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, size_t(length > 0 ? length : 0));
}

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/qv-ipc-XXXXXX";
        path_ = mkdtemp(pattern);
        chmod(path_.c_str(), 0755);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(ClientRecordTest, SerialisesAndParsesBack)
{
    ClientRecord record{1000, "/usr/local/bin/quorvanta with space=and equals", std::string(64, 'f')};
    std::string error;
    const auto parsed = ClientRecord::parse(record.serialize(), &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(*parsed, record);
}

TEST(ClientRecordTest, RefusesMalformedRecords)
{
    const std::string digest(64, 'a');
    const char* const cases[] = {
        "uid=1000\nexecutable=/a\n",                                   // no digest
        "uid=-1\nexecutable=/a\nsha256=",                               // negative uid
        "uid=1000\nuid=0\nexecutable=/a\nsha256=",                      // repeated key
        "uid=1000\nexecutable=relative\nsha256=",                       // relative path
        "uid=1000\nexecutable=/a\nsha256=ABC",                          // short digest
        "uid=1000\nexecutable=/a\nshell=/bin/sh\nsha256=",              // unknown key
        "uid=1000\nexecutable=/a\njunk\nsha256=",                       // line without '='
        "uid=4294967295\nexecutable=/a\nsha256=",                       // the invalid uid
    };
    for (const char* text : cases) {
        std::string full = text;
        if (full.size() >= 7 && full.compare(full.size() - 7, 7, "sha256=") == 0)
            full += digest;
        std::string error;
        EXPECT_FALSE(ClientRecord::parse(full, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ProtectedFileTest, OnlyFilesThatNobodyElseCanChangeAreBelieved)
{
    TempFolder folder;
    const uid_t owner = geteuid();
    const std::string path = folder.path() + "/record";
    std::string error;
    ASSERT_TRUE(writeProtectedFile(path, "content\n", owner, &error)) << error;
    EXPECT_EQ(readProtectedFile(path, owner, &error), std::optional<std::string>("content\n")) << error;

    // Another owner is asked for.
    EXPECT_FALSE(readProtectedFile(path, owner + 1, &error));

    // Writable by the group.
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    EXPECT_FALSE(readProtectedFile(path, owner, &error));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);

    // A symbolic link to it.
    const std::string link = folder.path() + "/link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_FALSE(readProtectedFile(link, owner, &error));

    // A folder others may write: they could swap the file.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    EXPECT_FALSE(readProtectedFile(path, owner, &error));
    EXPECT_NE(error.find("writable by others"), std::string::npos) << error;
}

// The kernel gives a sealed process's /proc files to root alone: the helper,
// which checks its clients there, runs as root.
const char* const kReadsASealedProcess = "the check reads a sealed process's /proc files, which only root may";

TEST(ClientCheckTest, AcceptsThisProcessOnlyAsRecorded)
{
    QV_SKIP_WHEN(test::whyNotRoot(kReadsASealedProcess));
    // As the application does before it connects; the helper refuses a
    // client that is still dumpable.
    ASSERT_TRUE(sealClientProcess());
    const std::string executable = ownExecutable();
    struct stat status;
    ASSERT_EQ(stat(executable.c_str(), &status), 0);
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        GTEST_SKIP() << "the test program is writable by others here";
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);

    ClientCheckOptions options;
    options.record = {getuid(), executable, *sha256HexOfFile(executable)};
    options.executableOwner = status.st_uid;
    std::string error;
    EXPECT_TRUE(checkClient(fds[0], options, &error)) << error;

    auto refused = [&](ClientCheckOptions changed, const std::string& expected) {
        std::string why;
        EXPECT_FALSE(checkClient(fds[0], changed, &why)) << expected;
        EXPECT_NE(why.find(expected), std::string::npos) << why;
    };
    ClientCheckOptions otherPath = options;
    otherPath.record.executablePath = "/usr/bin/env";
    refused(otherPath, "not the application /usr/bin/env");
    ClientCheckOptions otherDigest = options;
    otherDigest.record.sha256 = std::string(64, '0');
    refused(otherDigest, "SHA-256 mismatch");
    ClientCheckOptions otherOwner = options;
    otherOwner.executableOwner = status.st_uid + 1;
    refused(otherOwner, "is not owned by root or is writable by others");
    if (!isAdministrator(getuid())) {
        ClientCheckOptions otherUser = options;
        otherUser.record.uid = getuid() + 1;
        refused(otherUser, "is neither the installing user nor an administrator");
    }
    close(fds[0]);
    close(fds[1]);
}

TEST(ClientCheckTest, StartTimeNamesOneProcess)
{
    const auto mine = processStartTime(getpid());
    ASSERT_TRUE(mine);
    EXPECT_EQ(processStartTime(getpid()), mine);
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status;
    waitpid(child, &status, 0);
    EXPECT_FALSE(processStartTime(child));
}

// Code this process maps from what only root may change passes; every other
// origin of executable memory refuses it, named, and the process passes
// again once the mapping is gone. Run by another user, whose build maps the
// test program from that user's file, that user is trusted as root is.
TEST(ClientCheckTest, EveryExecutableMappingMustComeFromAFileOnlyRootChanges)
{
    const uid_t trusted = geteuid();
    std::string error;
    ASSERT_TRUE(checkClientMappings(getpid(), trusted, &error)) << error;
    // Anonymous executable memory is the libraries' own (closures, compiled
    // code) and passes.
    void* anonymous = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anonymous, MAP_FAILED);
    EXPECT_TRUE(checkClientMappings(getpid(), trusted, &error)) << error;
    munmap(anonymous, 4096);

    TempFolder folder;
    const std::string open = folder.path() + "/open-to-all";
    {
        const int fd = ::open(open.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        fchmod(fd, 0666);
        close(fd);
    }
    const int openFile = ::open(open.c_str(), O_RDONLY | O_CLOEXEC);
    const int memory = int(memfd_create("payload", MFD_CLOEXEC));
    ASSERT_GE(openFile, 0);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(ftruncate(memory, 4096), 0);
    const struct {
        const char* what;
        int fd;
        std::string reason;
    } rows[] = {
        {"a file others may write", openFile, " runs code from " + open + ", a file that is not root's or that others may write"},
        {"a file in memory", memory, " runs code from a file in memory (/memfd:payload (deleted))"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        void* code = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, row.fd, 0);
        if (code == MAP_FAILED)
            GTEST_SKIP() << "this system maps no executable " << row.what << ": " << std::strerror(errno);
        EXPECT_FALSE(checkClientMappings(getpid(), trusted, &error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        munmap(code, 4096);
        EXPECT_TRUE(checkClientMappings(getpid(), trusted, &error)) << error;
    }
    close(openFile);
    close(memory);
}

// The watch over a served client sees it run another program and end.
TEST(PeerWatchTest, AnExecAndTheEndOfTheProcessAreChanges)
{
    QV_SKIP_WHEN(test::whyNotRoot(kReadsASealedProcess));
    // The child waits for a byte, then runs another program; its end of a
    // close-on-exec pipe tells when the exec happened. It holds no writing
    // end of its own pipe: a test that returns early ends its read.
    int go[2], executed[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(executed, O_CLOEXEC), 0);
    test::ForkedChild child;
    ASSERT_GE(child.pid(), 0);
    if (child.isChild()) {
        char byte;
        close(go[1]);
        close(executed[0]);
        if (read(go[0], &byte, 1) == 1)
            execl("/bin/sleep", "sleep", "60", nullptr);
        _exit(1);
    }
    close(go[0]);
    close(executed[1]);
    PeerCredentials peer{child.pid(), getuid(), getgid()};
    std::string error;
    const auto watch = PeerWatch::start(peer, getuid(), &error);
    ASSERT_TRUE(watch) << error;
    EXPECT_TRUE(watch->check(&error)) << error;

    ASSERT_EQ(write(go[1], "x", 1), 1);
    char byte;
    EXPECT_EQ(read(executed[0], &byte, 1), 0); // the exec closed it
    EXPECT_FALSE(watch->check(&error));
    EXPECT_NE(error.find(" runs another program than the one that was checked"), std::string::npos) << error;

    child.end();
    EXPECT_FALSE(watch->check(&error));
    EXPECT_NE(error.find(" has ended"), std::string::npos) << error;
    close(go[1]);
    close(executed[0]);
}

TEST(SocketActivationTest, TakesOnlyDescriptorsMeantForThisProcess)
{
    // In a child: fd 3 must be ours to replace.
    const pid_t child = fork();
    if (child == 0) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0 || dup2(fds[0], 3) < 0)
            _exit(10);
        setenv("LISTEN_FDS", "1", 1);
        setenv("LISTEN_PID", "1", 1); // another process's
        if (!takeActivationDescriptors().empty() || getenv("LISTEN_FDS"))
            _exit(11);
        setenv("LISTEN_FDS", "1", 1);
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        const auto taken = takeActivationDescriptors();
        if (taken != std::vector<int>{3} || !(fcntl(3, F_GETFD) & FD_CLOEXEC) || getenv("LISTEN_PID"))
            _exit(12);
        setenv("LISTEN_FDS", "1x", 1);
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        if (!takeActivationDescriptors().empty())
            _exit(13);
        // The activator's side: fd 3 and the variables for the child it starts.
        if (!prepareActivationInChild(fds[1]) || takeActivationDescriptors() != std::vector<int>{3})
            _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HelperInstallationTest, UnitsStartTheInstalledHelperOnTheSocket)
{
    HelperPaths installed;
    EXPECT_EQ(installed.socket(), "/run/varnholt/varnholt.sock");
    EXPECT_NE(socketUnitText(installed).find("ListenStream=/run/varnholt/varnholt.sock\n"), std::string::npos);
    EXPECT_NE(socketUnitText(installed).find("SocketMode=0666\n"), std::string::npos);
    EXPECT_NE(socketUnitText(installed).find("\nPassCredentials=yes\n"), std::string::npos);
    EXPECT_NE(serviceUnitText(installed).find("ExecStart=/usr/local/libexec/varnholt\n"), std::string::npos);
    HelperPaths staged{"/tmp/stage/"};
    EXPECT_EQ(staged.clientRecord(), "/tmp/stage/etc/varnholt/client");
}

// A reinstall (another session's, or after an update) must never end a
// helper that serves a client: the service does not require its socket, so
// the socket's stop or restart leaves it be, and the installer stops nothing.
TEST(HelperInstallationTest, AReinstallNeverEndsAServingHelper)
{
    const std::string service = serviceUnitText(HelperPaths{});
    for (const char* binding : {"\nRequires=", "\nBindsTo=", "\nPartOf=", "\nRequisite="})
        EXPECT_EQ(service.find(binding), std::string::npos) << binding;
    EXPECT_NE(service.find("\nWants=varnholt.socket\n"), std::string::npos);
    const auto commands = systemdInstallCommands();
    ASSERT_FALSE(commands.empty());
    for (const auto& command : commands) {
        ASSERT_FALSE(command.empty());
        for (const char* verb : {"stop", "restart", "try-restart", "reload-or-restart", "kill", "disable", "mask"})
            EXPECT_NE(command.front(), verb);
        for (const std::string& argument : command)
            EXPECT_NE(argument, "--now") << "enable --now restarts nothing, but disable --now would stop";
    }
    EXPECT_EQ(commands.back(), (std::vector<std::string>{"start", "varnholt.socket"}));
}

// The helper's listening socket names the writer of every byte from its
// first client on: bytes written before the accept, and after it while
// nothing has yet been set on the accepted socket (the helper checks the
// client then), carry the client's credentials.
TEST(UnixSocketTest, EveryByteNamesItsWriterFromTheFirstConnectionOn)
{
    TempFolder folder;
    std::string error;
    const int listening = listenOnUnixSocket(folder.path() + "/helper.sock", 0666, &error);
    ASSERT_GE(listening, 0) << error;
    int on = 0;
    socklen_t length = sizeof on;
    ASSERT_EQ(getsockopt(listening, SOL_SOCKET, SO_PASSCRED, &on, &length), 0);
    EXPECT_EQ(on, 1);

    const int client = connectToUnixSocket(folder.path() + "/helper.sock", &error);
    ASSERT_GE(client, 0) << error;
    ASSERT_TRUE(writeAll(client, "before", 6));
    const int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    char bytes[16];
    pid_t writer = -1;
    EXPECT_EQ(readSomeFromWriter(accepted, bytes, sizeof bytes, &writer), 6);
    EXPECT_EQ(writer, getpid()) << "written before the accept";
    ASSERT_TRUE(writeAll(client, "after", 5));
    writer = -1;
    EXPECT_EQ(readSomeFromWriter(accepted, bytes, sizeof bytes, &writer), 5);
    EXPECT_EQ(writer, getpid()) << "written after the accept, before anything was set on the accepted socket";
    close(accepted);
    close(client);
    close(listening);
}

// The activator listens with the flag set before a client can connect, so
// that a client may connect and write before the helper even runs.
TEST(ActivatorTest, ListensWithTheWritersNamed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the socket's folder must be root's";
    TempFolder folder;
    const std::string socketPath = folder.path() + "/run/helper.sock";
    ASSERT_EQ(mkdir((folder.path() + "/run").c_str(), 0755), 0);
    ActivatorOptions options;
    options.socketPath = socketPath;
    options.helperPath = "/usr/bin/true";
    options.once = true;
    std::thread activator([&] { EXPECT_EQ(runActivator(options), 0); });
    // The socket file is put in place once the activator listens; its
    // descriptor here is the socket bound under the socket's path (or the
    // name it had before it was moved into place).
    struct stat status;
    for (int i = 0; i < 30000 && lstat(socketPath.c_str(), &status) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int passesCredentials = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_un address{};
        socklen_t size = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sun_family != AF_UNIX
            || std::string(address.sun_path).rfind(socketPath, 0) != 0)
            continue;
        int on = 0;
        socklen_t length = sizeof on;
        if (getsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, &length) == 0)
            passesCredentials = on;
    }
    // A client ends the activator's one run.
    std::string error;
    const int client = connectToUnixSocket(socketPath, &error);
    EXPECT_GE(client, 0) << error;
    activator.join();
    close(client);
    EXPECT_EQ(passesCredentials, 1) << "-1: the activator's listening socket was not found";
}

// runProgram with its standard error kept, run in a child of the test: one
// that does not return fails the test (it is ended after a minute) rather
// than holding it. Its status and what it kept; nothing when it hung.
struct KeptRun {
    int status = -1;
    std::string errorOutput;
};

std::optional<KeptRun> runShellKeepingErrors(const std::string& script)
{
    int result[2];
    if (pipe2(result, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        std::string kept;
        const int status = runProgram("/bin/sh", {"-c", script}, &kept);
        const std::string reply = std::to_string(status) + "\n" + kept;
        for (size_t done = 0; done < reply.size();) {
            const ssize_t count = write(result[1], reply.data() + done, reply.size() - done);
            if (count <= 0)
                _exit(1);
            done += size_t(count);
        }
        _exit(0);
    }
    close(result[1]);
    std::string reply;
    bool whole = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{result[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t count = read(result[0], buffer, sizeof buffer);
        if (count <= 0) {
            whole = count == 0;
            break;
        }
        reply.append(buffer, size_t(count));
    }
    close(result[0]);
    // Ended either way: its pipe's reader goes with it, so a descendant that
    // writes to it ends too.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const size_t line = reply.find('\n');
    if (!whole || line == std::string::npos)
        return std::nullopt;
    return KeptRun{std::atoi(reply.substr(0, line).c_str()), reply.substr(line + 1)};
}

// The installer's reason is the last thing it writes: past the bound of what
// is kept, the end is kept, not the start. The program's status is what
// counts: a descendant that keeps its standard error busy after it ended
// (faster than it is read) holds no one.
TEST(RunProgramTest, KeepsTheEndOfTheStandardErrorAndReturnsOnceTheProgramEnded)
{
    const std::string noise = "i=0; while [ $i -lt 400 ]; do echo \"line $i of what a program says before its "
                              "reason, long enough to pass the bound\" >&2; i=$((i+1)); done; ";
    const struct {
        const char* name;
        std::string script;
        int status;
        std::string end; // what the kept output ends with
    } cases[] = {
        {"quiet", "exit 3", 3, ""},
        {"a reason alone", "echo 'varnholt-install: why' >&2; exit 1", 1, "varnholt-install: why\n"},
        {"400 lines, then the reason", noise + "echo 'varnholt-install: why' >&2; exit 1", 1,
         "varnholt-install: why\n"},
        {"a descendant writes on", "echo 'varnholt-install: why' >&2; cat /dev/zero >&2 & exit 4", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runShellKeepingErrors(c.script);
        ASSERT_TRUE(run) << "runProgram did not return";
        EXPECT_EQ(run->status, c.status);
        EXPECT_LE(run->errorOutput.size(), kErrorOutputKept);
        EXPECT_GE(run->errorOutput.size(), c.end.size());
        EXPECT_EQ(run->errorOutput.substr(run->errorOutput.size() - std::min(run->errorOutput.size(), c.end.size())),
                  c.end);
    }
    // Past the bound, exactly the bound is kept.
    const auto run = runShellKeepingErrors(noise + "exit 0");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->errorOutput.size(), kErrorOutputKept);
    EXPECT_NE(run->errorOutput.find("line 399 of what"), std::string::npos);
}

TEST(Sha256Test, DigestsAFile)
{
    TempFolder folder;
    const std::string path = folder.path() + "/abc";
    std::string error;
    ASSERT_TRUE(writeProtectedFile(path, "abc", geteuid(), &error));
    EXPECT_EQ(sha256HexOfFile(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(sha256HexOfFile(folder.path() + "/missing"));
}

} // namespace
} // namespace qv
