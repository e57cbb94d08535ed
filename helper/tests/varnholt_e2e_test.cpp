// The helper as it runs for real: the activator starts the real Varnholt as
// root on the first connection, and a client process running as an
// unprivileged user (nobody) talks to it from the recorded executable. Needs
// root (CI runs as root); skipped otherwise.

#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/Sha256.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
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

// Runs `argv` as `user` (or as root when none), with its output captured.
ProcessResult runAs(const std::vector<std::string>& arguments, std::optional<Unprivileged> user, bool quiet = false)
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
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    ProcessResult result;
    char buffer[512];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, size_t(count));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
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
        for (const char* folder : {"/app", "/other", "/etc", "/run", "/protected"})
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
        recordPath_ = root_ + "/etc/client";
        writeRecord(record_);

        // A file nobody cannot even see, with a second link.
        secret_ = root_ + "/secret/target";
        writeText(secret_, "secret", 0600);
        ASSERT_EQ(link(secret_.c_str(), (root_ + "/secret/second").c_str()), 0);
        // A root-owned file in a root-owned folder: nobody cannot delete it.
        victim_ = root_ + "/protected/victim";
        writeText(victim_, "victim", 0644);
        socket_ = root_ + "/run/varnholt.sock";
    }

    void TearDown() override
    {
        if (activator_ > 0) {
            kill(activator_, SIGTERM);
            waitpid(activator_, nullptr, 0);
        }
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

    std::optional<Unprivileged> user_;
    std::string logPath_;
    std::string root_, client_, otherClient_, recordPath_, secret_, victim_, socket_;
    ClientRecord record_;
    pid_t activator_ = -1;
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
    ProcessResult result = client(otherClient_, {"delete", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(exists(victim_));

    // The recorded path, but the record names another digest.
    ClientRecord wrongDigest = record_;
    wrongDigest.sha256 = std::string(64, 'a');
    writeRecord(wrongDigest);
    result = client(client_, {"delete", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(exists(victim_));

    // Another user was recorded, and nobody is no administrator.
    ClientRecord otherUser = record_;
    otherUser.uid = user_->uid - 1;
    writeRecord(otherUser);
    result = client(client_, {"delete", victim_, root_ + "/protected"});
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_TRUE(exists(victim_));

    // A record that others could write is not believed either.
    writeRecord(record_);
    ASSERT_EQ(chmod(recordPath_.c_str(), 0666), 0);
    result = client(client_, {"delete", victim_, root_ + "/protected"});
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

} // namespace
} // namespace qv
