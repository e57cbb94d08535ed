// The installer program into a staging root: what it writes, with which
// owners and modes, what it refuses, and the removal. Needs root.

#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/Sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

    std::string root_, app_;
    HelperPaths paths_;
};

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

} // namespace
} // namespace qv
