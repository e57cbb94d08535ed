// AdminController: counting users, installing with consent, cancelled and
// failed consent, and the forced reinstall after the helper went away. The
// helper is a plain listening socket here (support/FakeHelperSocket.h); the
// installer is a fake.

#include "engine/admin/AdminController.h"
#include "engine/admin/AdminDeletionQuestion.h"
#include "engine/admin/AdminFileQueries.h"
#include "engine/admin/FileDeletionAdminHelperGateway.h"
#include "engine/admin/AdminHelperExport.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/admin/PolkitAuthority.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/tests/support/FakeHelperSocket.h"
#include "engine/tests/support/HelperInstallable.h"
#include "engine/tests/support/NullAdminHelper.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "platform/core/Log.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/ipc/ClientRecord.h"
#include "platform/ipc/Sha256.h"
#include "platform/ipc/UnixSocket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <atomic>
#include <climits>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using namespace std::chrono_literals;

using test::answerAuthorization;
using test::FakeHelperSocket;

std::string ownExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, size_t(length > 0 ? length : 0));
}

class AdminControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qv-admin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        paths_.root = root_;
        std::string error;
        ASSERT_EQ(mkdir((root_ + "/run").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(paths_.socketFolder().c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/etc").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(paths_.configurationFolder().c_str(), 0755), 0);
        setLogSink([this](LogLevel, const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
        // What the advice without a polkit authority finds missing.
        setPolkitProbe([this] { return polkitState_; });
    }
    void TearDown() override
    {
        setPolkitProbe({});
        setLogSink(nullptr);
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

    AdminController::Configuration configuration(bool admin)
    {
        AdminController::Configuration configuration;
        configuration.paths = paths_;
        configuration.version = "1.2.3";
        configuration.isCurrentUserAdmin = [admin] { return admin; };
        configuration.runInstaller = [this](const std::vector<std::string>& arguments) {
            ++installerRuns_;
            lastInstallerArguments_ = arguments;
            return AdminController::InstallerRun(installerStatus_, installerErrorOutput_);
        };
        configuration.polkitAuthorityRuns = [this] { return polkitRuns_; };
        return configuration;
    }

    // A helper file the activator runs: root's, in root's folders (needs root).
    void installRunnableHelper()
    {
        std::string error;
        ASSERT_TRUE(ensureRootFolder(paths_.join("usr/local/libexec"), &error)) << error;
        ASSERT_TRUE(writeProtectedFile(paths_.helperExecutable(), "#!/bin/sh\n", 0, &error)) << error;
        ASSERT_EQ(chmod(paths_.helperExecutable().c_str(), 0755), 0);
    }

    // What the installer would have written for this test program (needs root:
    // the files must be root-owned to be believed).
    void installMatchingHelper()
    {
        installRunnableHelper();
        ClientRecord record;
        record.uid = getuid();
        record.executablePath = ownExecutable();
        record.sha256 = *sha256HexOfFile(record.executablePath);
        std::string error;
        ASSERT_TRUE(writeProtectedFile(paths_.clientRecord(), record.serialize(), 0, &error)) << error;
        ASSERT_TRUE(writeProtectedFile(paths_.versionFile(), "1.2.3\n", 0, &error)) << error;
    }

    std::vector<std::string> log()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    std::string root_;
    HelperPaths paths_;
    int installerRuns_ = 0;
    int installerStatus_ = 0;
    std::string installerErrorOutput_;
    bool polkitRuns_ = true;
    // polkitd not installed, the system bus running.
    PolkitState polkitState_{false, true, false};
    std::vector<std::string> lastInstallerArguments_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(AdminControllerTest, CountsUsersAndAskesANonAdministratorEveryTime)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    FakeHelperSocket helper(paths_.socket());
    AdminController controller(configuration(false));

    EXPECT_TRUE(controller.incrementClientCount());
    EXPECT_EQ(installerRuns_, 1);
    EXPECT_EQ(lastInstallerArguments_,
              (std::vector<std::string>{"--client", ownExecutable(), "--version", "1.2.3"}));
    EXPECT_TRUE(controller.isRunning());
    EXPECT_TRUE(controller.helper());

    // A second user does not prompt.
    EXPECT_TRUE(controller.incrementClientCount());
    EXPECT_EQ(installerRuns_, 1);
    controller.decrementClientCount();
    EXPECT_TRUE(controller.isRunning());
    controller.decrementClientCount();
    EXPECT_FALSE(controller.isRunning());
    EXPECT_FALSE(controller.helper());
    controller.decrementClientCount(); // harmless at 0
    EXPECT_EQ(controller.clientCount(), 0u);

    // Not an administrator: the dialog again at the next first use.
    EXPECT_TRUE(controller.incrementClientCount());
    EXPECT_EQ(installerRuns_, 2);
    controller.shutdown();
}

TEST_F(AdminControllerTest, ACancelledDialogAnswersNoAndLogsNothing)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    FakeHelperSocket helper(paths_.socket());
    installerStatus_ = AdminController::kPkexecDismissed;
    AdminController controller(configuration(false));
    EXPECT_FALSE(controller.incrementClientCount());
    EXPECT_TRUE(controller.blessWasCancelled());
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(controller.clientCount(), 0u);
    EXPECT_TRUE(log().empty());
}

TEST_F(AdminControllerTest, AFailedAuthorisationIsLogged)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    installerStatus_ = AdminController::kPkexecNotAuthorized;
    AdminController controller(configuration(false));
    EXPECT_FALSE(controller.incrementClientCount());
    EXPECT_FALSE(controller.blessWasCancelled());
    const auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Admin error: ", 0), 0u);
    EXPECT_EQ(lines[1], "Failed to create XPC connection to the admin helper");
}

// pkexec ends with 127 both when polkit refused and when no polkit authority
// runs: each is told in its own words.
TEST_F(AdminControllerTest, PkexecWithoutAPolkitAuthoritySaysSo)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    test::ScopedEnglishTexts texts;
    installerStatus_ = AdminController::kPkexecNotAuthorized;
    for (const bool runs : {true, false}) {
        SCOPED_TRACE(runs ? "polkit runs" : "no polkit");
        polkitRuns_ = runs;
        AdminController controller(configuration(false));
        EXPECT_FALSE(controller.incrementClientCount());
        EXPECT_FALSE(controller.blessWasCancelled());
        const std::string told = AdminController::describeInstallObstacles(controller.lastInstallObstacles());
        if (runs) {
            EXPECT_EQ(told, "");
            EXPECT_EQ(controller.lastLaunchFailure(), "The administrator authorisation failed or was refused.");
        } else {
            EXPECT_EQ(controller.lastInstallObstacles().authorization, AdminAuthorizationOutcome::NoAuthority);
            EXPECT_EQ(told, "Acting as administrator needs consent, but no polkit authority answers. The Debian "
                            "package polkitd is not installed: install it (sudo apt install polkitd).");
            EXPECT_EQ(controller.lastLaunchFailure(), "");
        }
    }
}

// An install after which nothing answers names what failed and what to do,
// never the bare "could not be reached": the installer's own status for an
// activator that never said it listens, its reason for one that could not
// listen and for an install it refused (each of which the next try meets
// again), and a refusal right after an install that reported success (the
// installer answers 0 only once the socket listens, so that is no passing
// moment). The reason is the last line the installer wrote in its own name,
// whatever pkexec or its usage wrote after it; a sentence ends after it.
TEST_F(AdminControllerTest, AnInstallAfterWhichNothingAnswersSaysWhatFailed)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    test::ScopedEnglishTexts texts;
    const std::string lead = "The privileged helper was installed, but its activator could not listen. The installer "
                             "says: “";
    const std::string tail = "”. Trying again meets the same obstacle until it is removed.";
    const std::string refusedLead = "The privileged helper was not installed. The installer says: “";
    const std::string walk = "/usr/local is writable by others than root";
    const std::string taken = "The activator /usr/local/libexec/varnholt-activator cannot listen: Not a socket, left "
                              "in place: /run/varnholt/varnholt.sock";
    const struct {
        const char* name;
        int status;
        std::string errorOutput;
        std::string told;
    } cases[] = {
        {"the activator never said it listens", kInstallerExitNotReachable,
         "varnholt-install: The activator /usr/local/libexec/varnholt-activator did not say within 5000 ms that it "
         "listens on /run/varnholt/varnholt.sock\n",
         "The privileged helper was installed, but its activator did not say within a few seconds that it listens; "
         "the system log (varnholt-activator) says why. Try again."},
        {"the activator could not listen: its last line, without the program's name", kInstallerExitActivatorFailed,
         "pkexec: a word of its own\nvarnholt-install: " + taken + "\n", lead + taken + tail},
        {"controls and bytes that are no UTF-8 are shown, a long reason is cut", kInstallerExitActivatorFailed,
         "varnholt-install: é\x1b[2J\xff\u202e\\" + std::string(300, 'x'),
         lead + "\\u{00E9}\\u{001B}[2J\\x{FF}\\u{202E}\\\\" + std::string(240 - 35, 'x') + "…" + tail},
        {"the activator could not listen, and nothing said why", kInstallerExitActivatorFailed, "",
         "The helper's installer failed (status 4)."},
        {"pkexec's words after the installer's", kInstallerExitActivatorFailed,
         "varnholt-install: " + taken + "\npkexec: a word of its own\n", lead + taken + tail},
        {"the installer refused: its folder walk", 1, "varnholt-install: " + walk + "\n", refusedLead + walk + tail},
        {"the installer refused an argument: its reason, not its usage", 2,
         "varnholt-install: unknown argument --x\nusage: varnholt-install --client EXECUTABLE --version VERSION\n"
         "       varnholt-install --uninstall [--root DIR]\n",
         refusedLead + "unknown argument --x" + tail},
        {"a failure the installer did not explain", 1, "pkexec: a word of its own\n",
         "The helper's installer failed (status 1)."},
        {"installed, and nothing listens", 0, "",
         "The privileged helper was installed, but nothing answers at " + paths_.socket()
             + ". Try again; the system log (varnholt-activator, or systemd's varnholt.socket) says why."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installerStatus_ = c.status;
        installerErrorOutput_ = c.errorOutput;
        AdminController controller(configuration(false));
        EXPECT_FALSE(controller.incrementClientCount());
        EXPECT_FALSE(controller.blessWasCancelled());
        EXPECT_EQ(controller.lastLaunchFailure(), c.told);
        EXPECT_FALSE(controller.isRunning());
    }
}

// Without a polkit authority the advice names what is missing now: the
// package to install, the system bus or polkitd to start, or nothing when it
// answers by the time the words are asked for.
TEST_F(AdminControllerTest, NoPolkitAuthorityIsToldWithWhatToInstallAndStart)
{
    test::ScopedEnglishTexts texts;
    const std::string lead = "Acting as administrator needs consent, but no polkit authority answers. ";
    const struct {
        const char* what;
        PolkitState state;
        std::string advice;
    } rows[] = {
        {"not installed", {false, true, false},
         "The Debian package polkitd is not installed: install it (sudo apt install polkitd)."},
        {"not installed, no bus", {false, false, false},
         "The Debian package polkitd is not installed and the system bus does not run: install polkitd (sudo apt "
         "install polkitd), then start the system bus (sudo systemctl start dbus)."},
        {"no bus", {true, false, false},
         "polkitd is installed, but the system bus it answers on does not run: start the system bus (sudo systemctl "
         "start dbus)."},
        {"not running", {true, true, false},
         "polkitd is installed and the system bus runs, but polkitd does not: start it (sudo systemctl start "
         "polkit)."},
        {"answers now", {true, true, true}, "polkitd answers now: try again."},
    };
    AdminController::InstallObstacles obstacles;
    obstacles.authorization = AdminAuthorizationOutcome::NoAuthority;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        polkitState_ = row.state;
        EXPECT_EQ(AdminController::describeInstallObstacles(obstacles), lead + row.advice);
    }
    // Other answers never ask.
    int asked = 0;
    setPolkitProbe([&asked] { return ++asked, PolkitState{}; });
    obstacles.authorization = AdminAuthorizationOutcome::Refused;
    AdminController::describeInstallObstacles(obstacles);
    EXPECT_EQ(asked, 0);
}

// The probe itself: polkitd's program on disk, and a system bus that is not
// there (its socket missing, or nobody listening on it).
TEST_F(AdminControllerTest, ThePolkitProbeLooksForTheProgramAndTheBus)
{
    const std::string program = root_ + "/polkitd";
    std::FILE* file = std::fopen(program.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string deadSocket = root_ + "/run/dead-bus";
    {
        // A socket file that nobody listens on any more.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::snprintf(where.sun_path, sizeof where.sun_path, "%s", deadSocket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        ::close(fd);
    }
    const struct {
        const char* what;
        std::vector<std::string> programs;
        std::string bus;
        PolkitState expected;
    } rows[] = {
        {"installed, no bus socket", {root_ + "/missing", program}, "unix:path=" + root_ + "/run/no-bus",
         {true, false, false}},
        {"not installed, nobody listening", {root_ + "/missing"}, "unix:path=" + deadSocket, {false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PolkitEnvironment environment;
        environment.programPaths = row.programs;
        environment.systemBusAddress = row.bus;
        const PolkitState state = probePolkit(environment);
        EXPECT_EQ(state, row.expected);
        EXPECT_FALSE(state.answers());
    }
}

// The helper's answers for polkit: no link, each told in its own words and
// logged; none forces a reinstall.
TEST_F(AdminControllerTest, TheHelpersRefusalsAreToldEachInItsOwnWords)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    test::ScopedEnglishTexts texts;
    const struct {
        AdminAuthorization answer;
        AdminAuthorizationOutcome outcome;
        const char* text;
    } rows[] = {
        {AdminAuthorization::Refused, AdminAuthorizationOutcome::Refused,
         "Acting as administrator was refused: polkit does not allow it for this user in this session."},
        {AdminAuthorization::Dismissed, AdminAuthorizationOutcome::Dismissed,
         "Acting as administrator needs consent, and the administrator's password was not given."},
        {AdminAuthorization::NoAuthority, AdminAuthorizationOutcome::NoAuthority,
         "Acting as administrator needs consent, but no polkit authority answers. The Debian package polkitd is not "
         "installed: install it (sudo apt install polkitd)."},
        // Another session's application is served: nothing about this one.
        {AdminAuthorization::Busy, AdminAuthorizationOutcome::Busy,
         "The privileged helper is in use by another session; try again once that session is done with it."},
    };
    for (const auto& row : rows) {
        FakeHelperSocket helper(paths_.socket(), row.answer);
        AdminController controller(configuration(false));
        EXPECT_FALSE(controller.incrementClientCount());
        EXPECT_FALSE(controller.isRunning());
        EXPECT_FALSE(controller.blessWasCancelled());
        EXPECT_EQ(controller.lastInstallObstacles().authorization, row.outcome);
        EXPECT_EQ(AdminController::describeInstallObstacles(controller.lastInstallObstacles()), row.text);
        EXPECT_EQ(log().back(), std::string("Admin error: ") + row.text);
        dispatch::MainLoop::drain();
        EXPECT_FALSE(controller.helperNeedsForcedBless());
    }
}

// A wait for the administrator's answer ends when the user stops what
// needed the helper, as a cancelled dialog does.
TEST_F(AdminControllerTest, AWaitForConsentEndsWhenCancelled)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    FakeHelperSocket helper(paths_.socket(), std::nullopt);
    AdminController controller(configuration(false));
    std::thread stopper([&] {
        ASSERT_TRUE(helper.waitForAccepted(1));
        controller.cancelAuthorization();
    });
    EXPECT_FALSE(controller.incrementClientCount());
    stopper.join();
    EXPECT_TRUE(controller.blessWasCancelled());
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(controller.clientCount(), 0u);
}

TEST_F(AdminControllerTest, AnInstalledMatchingHelperIsUsedAsItIsUntilItBreaks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the installed version and client record must be root-owned";
    installMatchingHelper();
    FakeHelperSocket helper(paths_.socket());
    AdminController controller(configuration(true));
    EXPECT_FALSE(controller.helperNeedsBless());
    EXPECT_TRUE(controller.incrementClientCount());
    EXPECT_EQ(installerRuns_, 0);

    // The helper goes away: the handlers drop the connection on the main queue.
    ASSERT_TRUE(helper.waitForAccepted(1));
    helper.dropAll();
    EXPECT_TRUE(dispatch::MainLoop::runUntil([&] { return controller.helperNeedsForcedBless(); }, 30s));
    EXPECT_FALSE(controller.isRunning());
    // Its user still holds its reference.
    EXPECT_EQ(controller.clientCount(), 1u);

    // The next user reinstalls although the versions match.
    EXPECT_TRUE(controller.incrementClientCount());
    EXPECT_EQ(installerRuns_, 1);
    EXPECT_FALSE(controller.helperNeedsForcedBless());
    controller.shutdown();
}

// The helper's client check refused this process (the connection ended
// without an answer). A reinstall is forced only when the installation no
// longer names this application: when the root-owned record and version
// file name this executable, its digest and our version, the refusal is
// about the process, and a reinstall would ask for the password in vain.
TEST_F(AdminControllerTest, ARefusalForcesAReinstallOnlyWhenTheInstallationNoLongerNamesUs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the installed version and client record must be root-owned";
    for (const bool installedNamesUs : {true, false}) {
        SCOPED_TRACE(installedNamesUs ? "the installation names this application" : "another version is installed");
        installMatchingHelper();
        if (!installedNamesUs) {
            std::string error;
            ASSERT_TRUE(writeProtectedFile(paths_.versionFile(), "1.2.4\n", 0, &error)) << error;
        }
        // The helper's refusal: the consent call read, the connection closed.
        std::string error;
        const int listening = listenOnUnixSocket(paths_.socket(), 0666, &error);
        ASSERT_GE(listening, 0) << error;
        std::thread refusing([listening] {
            const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            uint8_t header[IpcFrameHeader::kSize];
            if (fd >= 0)
                test::readFully(fd, header, sizeof header);
            close(fd);
        });
        AdminController controller(configuration(true));
        EXPECT_FALSE(controller.incrementClientCount());
        refusing.join();
        close(listening);
        dispatch::MainLoop::drain();
        EXPECT_EQ(controller.lastInstallObstacles().authorization, AdminAuthorizationOutcome::ConnectionEnded);
        EXPECT_EQ(controller.helperNeedsForcedBless(), !installedNamesUs);
    }
}

// The gateway's helper as a deletion's task asks for it, off the main thread,
// while the main loop turns (the consent's answer comes there).
std::shared_ptr<AdminHelperProtocol> acquireInTaskThread(FileDeletionAdminHelperGateway& gateway, bool* canceled)
{
    std::atomic<bool> done{false};
    std::shared_ptr<AdminHelperProtocol> got;
    std::thread task([&] {
        got = gateway.acquireAdminInTaskThread(canceled);
        done = true;
    });
    EXPECT_TRUE(dispatch::MainLoop::runUntil([&] { return done.load(); }, 30s));
    task.join();
    return got;
}

// A deletion whose helper was reached and refused this application (its
// client check ended the new link before any answer) is told apart from one
// whose helper could not be had: neither is the user's choice. A link that
// ends so because the activator refuses to run the installed helper (a link
// where the helper goes) is no refusal of the helper's: it is told in words
// of its own, and forces a reinstall, which puts the helper back.
TEST_F(AdminControllerTest, ADeletionTellsAHelperThatRefusedThisApplicationApart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper the activator runs must be root's";
    test::ScopedEnglishTexts texts;
    const struct {
        const char* name;
        bool listens;
        bool helperIsALink;
        AdminAuthorizationOutcome outcome;
        bool refusedThisApplication;
        std::string told;
    } cases[] = {
        {"the helper refuses this application", true, false, AdminAuthorizationOutcome::ConnectionEnded, true,
         "The privileged helper refused this process; the system log says why."},
        {"the activator refuses to run the helper", true, true, AdminAuthorizationOutcome::HelperNotStarted, false,
         "The privileged helper was not started: its activator refuses to run it (“" + paths_.helperExecutable()
             + " is a symbolic link, not a regular file”). Trying again installs it anew."},
        {"nothing answers after the install", false, false, AdminAuthorizationOutcome::Authorized, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installRunnableHelper();
        if (c.helperIsALink) {
            const std::string real = paths_.helperExecutable() + "-real";
            ASSERT_EQ(rename(paths_.helperExecutable().c_str(), real.c_str()), 0);
            ASSERT_EQ(symlink(real.c_str(), paths_.helperExecutable().c_str()), 0);
        }
        int listening = -1;
        std::thread refusing;
        if (c.listens) {
            std::string error;
            listening = listenOnUnixSocket(paths_.socket(), 0666, &error);
            ASSERT_GE(listening, 0) << error;
            // The refusal: the consent call read, the connection closed.
            refusing = std::thread([listening] {
                const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
                uint8_t header[IpcFrameHeader::kSize];
                if (fd >= 0)
                    test::readFully(fd, header, sizeof header);
                close(fd);
            });
        }
        AdminController controller(configuration(false));
        FileDeletionAdminHelperGateway gateway(controller);
        gateway.setDeletionItems({{"/var/cache/x", 1200}});
        bool canceled = true;
        const std::shared_ptr<AdminHelperProtocol> got = acquireInTaskThread(gateway, &canceled);
        if (refusing.joinable())
            refusing.join();
        if (listening >= 0)
            close(listening);
        ::unlink(paths_.socket().c_str());
        ::unlink(paths_.helperExecutable().c_str());
        ::unlink((paths_.helperExecutable() + "-real").c_str());
        EXPECT_EQ(got, nullptr);
        EXPECT_FALSE(canceled);
        EXPECT_EQ(gateway.helperRefusedThisApplication(), c.refusedThisApplication);
        EXPECT_EQ(controller.lastInstallObstacles().authorization, c.outcome);
        if (c.listens) {
            EXPECT_EQ(AdminController::describeInstallObstacles(controller.lastInstallObstacles()),
                      c.told);
            // Nothing installed names this test program, so either forces one.
            EXPECT_TRUE(controller.helperNeedsForcedBless());
        }
        gateway.releaseAdminInMainThread();
        dispatch::MainLoop::drain();
    }
}

// A source holds the helper when the link breaks; a deletion then connects
// anew. The source giving its reference back must not close the deletion's
// link: the link closes with its last user.
TEST_F(AdminControllerTest, AUserOfABrokenLinkNeverClosesANewerOne)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    FakeHelperSocket helper(paths_.socket());
    AdminController controller(configuration(false));
    ASSERT_TRUE(controller.incrementClientCount()); // the source, in administrator mode
    ASSERT_TRUE(helper.waitForAccepted(1));
    helper.dropAll();
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return !controller.isRunning(); }, 30s));
    dispatch::MainLoop::drain();

    ASSERT_TRUE(controller.incrementClientCount()); // the deletion connects anew
    EXPECT_TRUE(controller.isRunning());
    const auto deletionsHelper = controller.helper();
    controller.decrementClientCount(); // the source leaves administrator mode
    EXPECT_TRUE(controller.isRunning());
    EXPECT_EQ(controller.helper(), deletionsHelper);
    controller.decrementClientCount(); // the deletion reports
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(controller.clientCount(), 0u);
}

TEST_F(AdminControllerTest, AnotherVersionOrAnotherApplicationNeedsAnInstall)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the installed version and client record must be root-owned";
    installMatchingHelper();
    AdminController controller(configuration(true));
    EXPECT_FALSE(controller.helperNeedsBless());
    std::string error;
    ASSERT_TRUE(writeProtectedFile(paths_.versionFile(), "1.2.4\n", 0, &error));
    EXPECT_TRUE(controller.helperNeedsBless());
    ASSERT_TRUE(writeProtectedFile(paths_.versionFile(), "1.2.3\n", 0, &error));
    ClientRecord record = *readClientRecord(paths_.clientRecord(), 0, &error);
    record.sha256 = std::string(64, '0');
    ASSERT_TRUE(writeProtectedFile(paths_.clientRecord(), record.serialize(), 0, &error));
    EXPECT_TRUE(controller.helperNeedsBless());
}

// Serves AdminHelperProtocol with a target that answers link counts, or
// never answers at all.
class ServingHelperSocket {
public:
    ServingHelperSocket(const std::string& path, bool answers) : answers_(answers)
    {
        std::string error;
        listening_ = listenOnUnixSocket(path, 0666, &error);
        thread_ = std::thread([this] {
            const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            answerAuthorization(fd, AdminAuthorization::Authorized);
            connection_ = IpcConnection::create(fd);
            connection_->setExportedObject(std::make_shared<AdminHelperExport>(std::make_shared<Target>(answers_)));
            connection_->resume();
        });
    }
    ~ServingHelperSocket()
    {
        thread_.join();
        if (connection_)
            connection_->invalidate();
        close(listening_);
    }
    void drop()
    {
        thread_.join();
        connection_->invalidate();
        thread_ = std::thread([] {});
    }

private:
    class Target final : public test::NullAdminHelper {
    public:
        explicit Target(bool answers) : answers_(answers) {}
        void getHardLinkCountAtPath(const std::string& path, LinkCountReply reply) override
        {
            if (answers_)
                reply(path == "/secret/f" ? 3 : 0, AdminLinkKey{77, 5});
        }
        void getCloneCountAtPath(const std::string&, LinkCountReply reply) override
        {
            if (answers_)
                reply(1, {});
        }
        void isPackageAtPath(const std::string&, BoolReply reply) override
        {
            if (answers_)
                reply(false);
        }

    private:
        bool answers_;
    };

    bool answers_;
    int listening_ = -1;
    std::shared_ptr<IpcConnection> connection_;
    std::thread thread_;
};

TEST_F(AdminControllerTest, UnreadablePathsAreAskedOfTheRunningHelper)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    ServingHelperSocket helper(paths_.socket(), true);
    AdminController controller(configuration(false));
    AdminFileQueries queries(controller);
    EXPECT_FALSE(queries.isRunning());
    EXPECT_EQ(queries.hardLinkCountAtPath("/secret/f", nullptr, nullptr), 0u) << "no helper, no answer";

    ASSERT_TRUE(controller.incrementClientCount());
    uint64_t fileID = 0;
    uint32_t deviceID = 0;
    EXPECT_EQ(queries.hardLinkCountAtPath("/secret/f", &fileID, &deviceID), 3u);
    EXPECT_EQ(fileID, 77u);
    EXPECT_EQ(deviceID, 5u);
    controller.shutdown();
}

TEST_F(AdminControllerTest, AWaitForTheHelperEndsWhenItGoes)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    ServingHelperSocket helper(paths_.socket(), false);
    AdminController controller(configuration(false));
    AdminFileQueries queries(controller);
    ASSERT_TRUE(controller.incrementClientCount());
    std::thread dropper([&] {
        // The query is waiting by now or soon; either way it must end.
        helper.drop();
    });
    EXPECT_EQ(queries.hardLinkCountAtPath("/secret/f", nullptr, nullptr), 0u);
    dropper.join();
    EXPECT_FALSE(controller.isRunning());
    controller.shutdown();
}

// Tasks of one deletion ask from worker threads at once: the main thread
// connects once (one prompt, run off the main thread while its queue keeps
// turning), everyone gets that answer, and the deletion's reference is given
// back only by the deletion that took it.
TEST_F(AdminControllerTest, ADeletionAsksTheMainThreadOnceAndReturnsOnlyWhatItTook)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    struct Case {
        const char* name;
        int installerStatus;
        bool acquired;
        bool canceled;
    };
    for (const Case& c : {Case{"connected", 0, true, false},
                          Case{"prompt dismissed", AdminController::kPkexecDismissed, false, true},
                          Case{"not authorised", AdminController::kPkexecNotAuthorized, false, false}}) {
        SCOPED_TRACE(c.name);
        FakeHelperSocket helper(paths_.socket());
        installerRuns_ = 0;
        installerStatus_ = c.installerStatus;
        AdminController controller(configuration(false));
        std::atomic<int> offMainInstalls{0};
        std::atomic<bool> mainTurnedDuringInstall{false};
        std::atomic<bool> nestedAcquired{true};
        auto config = configuration(false);
        config.runInstaller = [&, run = config.runInstaller](const std::vector<std::string>& arguments) {
            if (!dispatch::isMainThread())
                ++offMainInstalls;
            // The password prompt keeps the installer waiting: the main
            // queue still runs what is posted to it meanwhile.
            // What runs meanwhile and wants the helper too goes without,
            // rather than ask a second time.
            auto ran = std::make_shared<std::atomic<bool>>(false);
            dispatch::Queue::main().async([ran, &controller, &nestedAcquired] {
                nestedAcquired = controller.incrementClientCount();
                *ran = true;
            });
            for (int i = 0; i < 2000 && !*ran; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mainTurnedDuringInstall = ran->load();
            return run(arguments);
        };
        controller.configure(config);

        FileDeletionAdminHelperGateway gateway(controller);
        gateway.setDeletionItems({{"/var/cache/x", 1200}});
        std::atomic<int> answered{0};
        std::atomic<int> withHelper{0};
        std::atomic<int> canceled{0};
        std::vector<std::thread> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.emplace_back([&] {
                bool wasCanceled = false;
                if (gateway.acquireAdminInTaskThread(&wasCanceled))
                    ++withHelper;
                if (wasCanceled)
                    ++canceled;
                ++answered;
            });
        ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return answered == 3; }, std::chrono::seconds(20)));
        for (auto& task : tasks)
            task.join();
        EXPECT_EQ(withHelper, c.acquired ? 3 : 0);
        EXPECT_EQ(canceled, c.canceled ? 3 : 0);
        EXPECT_EQ(installerRuns_, 1);
        EXPECT_EQ(offMainInstalls, 1);
        EXPECT_TRUE(mainTurnedDuringInstall);
        EXPECT_FALSE(nestedAcquired);
        EXPECT_EQ(controller.lastInstallObstacles().use, AdminUse::Deletion);
        EXPECT_EQ(controller.clientCount(), c.acquired ? 1u : 0u);
        EXPECT_EQ(gateway.isRunning(), c.acquired);

        // Meanwhile another user holds the helper too: what the deletion
        // gives back is its own reference, once.
        installerStatus_ = 0;
        ASSERT_TRUE(controller.incrementClientCount());
        const uint64_t held = controller.clientCount();
        gateway.releaseAdminInMainThread();
        EXPECT_EQ(controller.clientCount(), c.acquired ? held - 1 : held);
        gateway.releaseAdminInMainThread();
        EXPECT_EQ(controller.clientCount(), c.acquired ? held - 1 : held);
        EXPECT_TRUE(controller.isRunning());
        controller.shutdown();
    }
}

// A deletion during an administrator scan is consented to on the scan's
// link: asked there, once per deletion. A dismissed or refused consent is
// the user's choice for that deletion (its items stay, reported), leaves the
// link to the scan, and forces no reinstall; a link opened for a deletion
// alone is asked for the scan authorisation when a scan needs it.
TEST_F(AdminControllerTest, EachDeletionIsConsentedToOnTheLinkThatIsUp)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    for (const auto answer : {AdminAuthorization::Authorized, AdminAuthorization::Dismissed,
                              AdminAuthorization::Refused}) {
        SCOPED_TRACE(int(answer));
        FakeHelperSocket helper(paths_.socket(), AdminAuthorization::Authorized, answer);
        AdminController controller(configuration(false));
        ASSERT_TRUE(controller.incrementClientCount("/var/lib")); // the source scans as administrator
        const auto link = controller.helper();
        for (int deletion = 0; deletion < 2; ++deletion) {
            FileDeletionAdminHelperGateway gateway(controller);
            gateway.setDeletionItems({{"/var/lib/x", 10}});
            bool canceled = false;
            const std::shared_ptr<AdminHelperProtocol> got = acquireInTaskThread(gateway, &canceled);
            EXPECT_EQ(got != nullptr, answer == AdminAuthorization::Authorized);
            EXPECT_EQ(canceled, answer != AdminAuthorization::Authorized);
            EXPECT_EQ(controller.helper(), link) << "the scan's link stays";
            EXPECT_EQ(controller.clientCount(), answer == AdminAuthorization::Authorized ? 2u : 1u);
            gateway.releaseAdminInMainThread();
        }
        EXPECT_FALSE(controller.helperNeedsForcedBless());
        controller.shutdown();
    }

    // A link a deletion opened is asked for the scans when one comes.
    FakeHelperSocket helper(paths_.socket());
    AdminController controller(configuration(false));
    ASSERT_TRUE(controller.incrementClientCountForDeletion({{"/var/lib/x", 10}}));
    ASSERT_TRUE(helper.waitForAccepted(1));
    ASSERT_TRUE(controller.incrementClientCount("/var/lib"));
    EXPECT_EQ(controller.clientCount(), 2u);
    // Nothing a deletion cannot name is put to the administrator: no item,
    // or items in more folders than one question shows (the helper answers
    // yes to whatever reaches it).
    EXPECT_FALSE(controller.incrementClientCountForDeletion({}));
    std::vector<AdminDeletionItem> spread;
    for (size_t folder = 0; folder <= AdminDeletionQuestion::kMaxLines; ++folder)
        spread.push_back({"/var/lib/d" + std::to_string(folder) + "/x", 10});
    EXPECT_FALSE(controller.incrementClientCountForDeletion(spread));
    spread.pop_back();
    EXPECT_TRUE(controller.incrementClientCountForDeletion(spread));
    EXPECT_EQ(controller.clientCount(), 3u);
    controller.shutdown();
}

// The helper scans only what a scan consent named: each folder scanned as
// administrator is put to the administrator by its link-free path, unless a
// folder the running link was consented to holds it (reached through a link
// too). A refused question counts nothing in and leaves the link to its
// users; a new link starts with no folder consented to.
TEST_F(AdminControllerTest, EachFolderScannedAsAdministratorIsAskedForUnlessAConsentedOneHoldsIt)
{
    QV_SKIP_WHEN(test::whyTheHelperCannotBeInstalled());
    test::ScopedEnglishTexts texts;
    for (const char* folder : {"/data", "/data/a", "/data/b", "/other", "/refused"})
        ASSERT_EQ(mkdir((root_ + folder).c_str(), 0755), 0);
    ASSERT_EQ(symlink((root_ + "/data").c_str(), (root_ + "/via").c_str()), 0);
    const std::string data = LinkFreeFolderPath(root_ + "/data"), other = LinkFreeFolderPath(root_ + "/other");
    const std::string refused = LinkFreeFolderPath(root_ + "/refused");
    FakeHelperSocket helper(paths_.socket());
    AdminController controller(configuration(false));

    ASSERT_TRUE(controller.incrementClientCount(root_ + "/data"));
    const auto link = controller.helper();
    // Below it, the same folder written otherwise, or reached through a link
    // (on the way, or its own name): nothing more is asked.
    for (const std::string& below : {root_ + "/data/a", root_ + "/data/", root_ + "/via/b", root_ + "/via"})
        EXPECT_TRUE(controller.incrementClientCount(below)) << below;
    EXPECT_EQ(helper.scanFolders(), std::vector<std::string>{data});

    // Another folder is asked for on the same link.
    ASSERT_TRUE(controller.incrementClientCount(root_ + "/other"));
    EXPECT_EQ(helper.scanFolders(), (std::vector<std::string>{data, other}));
    EXPECT_EQ(controller.helper(), link);
    EXPECT_EQ(controller.clientCount(), 6u);

    // A refusal leaves the link to its users, and is told with its folder.
    helper.answerScansWith(AdminAuthorization::Refused);
    EXPECT_FALSE(controller.incrementClientCount(root_ + "/refused"));
    EXPECT_EQ(helper.scanFolders(), (std::vector<std::string>{data, other, refused}));
    EXPECT_EQ(controller.clientCount(), 6u);
    EXPECT_TRUE(controller.isRunning());
    EXPECT_EQ(controller.helper(), link);
    EXPECT_EQ(controller.lastInstallObstacles().authorization, AdminAuthorizationOutcome::Refused);
    EXPECT_EQ(controller.lastInstallObstacles().scanFolder, refused);
    EXPECT_TRUE(controller.incrementClientCount(root_ + "/data/b"));
    EXPECT_EQ(helper.scanFolders().size(), 3u);

    // A folder that has no link-free path is not put to the administrator.
    EXPECT_FALSE(controller.incrementClientCount("relative/folder"));
    EXPECT_EQ(helper.scanFolders().size(), 3u);
    EXPECT_TRUE(controller.isRunning());

    // A new link is asked afresh, for the folder its first user scans.
    controller.shutdown();
    helper.answerScansWith(AdminAuthorization::Authorized);
    ASSERT_TRUE(controller.incrementClientCount(root_ + "/data/a"));
    ASSERT_TRUE(controller.incrementClientCount(root_ + "/data"));
    EXPECT_EQ(helper.scanFolders(), (std::vector<std::string>{data, other, refused, data + "/a", data}));
    controller.shutdown();
}

// Before pkexec runs, what is missing is found and told; nothing is started
// then. The installer is found beside the application, else in the build
// tree's bin/ (the application is <build>/app/quorvanta there).
TEST_F(AdminControllerTest, WhatStandsInTheWayIsToldBeforeAnythingStarts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the copies must be owned by root and by another user";
    auto write = [](const std::string& path, const std::string& text, mode_t mode) {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fputs(text.c_str(), file);
        std::fclose(file);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    auto folders = [](const std::string& path) { std::system(("mkdir -p '" + path + "'").c_str()); };
    // A pkexec on PATH that only records that it ran.
    const std::string withPkexec = root_ + "/path-with", without = root_ + "/path-without";
    folders(withPkexec);
    folders(without);
    const std::string ran = root_ + "/pkexec-ran";
    write(withPkexec + "/pkexec", "#!/bin/sh\necho \"$@\" > '" + ran + "'\n", 0755);
    // Installed for all users: owned by root, closed to other writers.
    folders(root_ + "/opt/bin");
    write(root_ + "/opt/bin/quorvanta", "x", 0755);
    write(root_ + "/opt/bin/varnholt-install", "#!/bin/sh\n", 0755);
    // A build tree of another user, and an unpacked copy of another user.
    folders(root_ + "/build/app");
    folders(root_ + "/build/bin");
    write(root_ + "/build/CMakeCache.txt", "", 0644);
    write(root_ + "/build/app/quorvanta", "x", 0755);
    write(root_ + "/build/bin/varnholt-install", "#!/bin/sh\n", 0755);
    folders(root_ + "/copy/bin");
    write(root_ + "/copy/bin/quorvanta", "x", 0755);
    write(root_ + "/copy/bin/varnholt-install", "#!/bin/sh\n", 0755);
    for (const char* path : {"/build/app/quorvanta", "/copy/bin/quorvanta"})
        ASSERT_EQ(chown((root_ + path).c_str(), 65534, 65534), 0);

    struct Case {
        const char* name;
        std::string path;
        std::string executable;
        bool injectInstaller;
        bool started;
        std::vector<std::string> told;
        std::string installer;
    } cases[] = {
        {"pkexec missing", without, root_ + "/opt/bin/quorvanta", false, false,
         {"the Debian package pkexec", "sudo apt install pkexec"}, root_ + "/opt/bin/varnholt-install"},
        {"the build tree", withPkexec, root_ + "/build/app/quorvanta", false, false,
         {"This copy is not installed for all users",
          "sudo cmake --install " + root_ + "/build --prefix /opt/quorvanta"},
         root_ + "/build/bin/varnholt-install"},
        {"not owned by root", withPkexec, root_ + "/copy/bin/quorvanta", false, false,
         {"This copy is not installed for all users", "pkexec " + root_ + "/copy/bin/quorvanta-move-install"},
         root_ + "/copy/bin/varnholt-install"},
        {"all in place", withPkexec, root_ + "/opt/bin/quorvanta", true, true, {}, {}},
    };
    test::ScopedEnglishTexts texts;
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    FakeHelperSocket helper(paths_.socket());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("PATH", c.path.c_str(), 1);
        unlink(ran.c_str());
        installerRuns_ = 0;
        AdminController::Configuration settings = configuration(false);
        settings.applicationExecutable = c.executable;
        settings.runsAsRoot = [] { return false; };
        if (!c.injectInstaller)
            settings.runInstaller = nullptr;
        AdminController controller(settings);
        EXPECT_EQ(controller.incrementClientCount(), c.started);
        EXPECT_EQ(installerRuns_, c.started ? 1 : 0);
        EXPECT_FALSE(std::filesystem::exists(ran)) << "pkexec ran";
        const std::string message =
            AdminController::describeInstallObstacles(controller.lastInstallObstacles());
        for (const std::string& words : c.told)
            EXPECT_NE(message.find(words), std::string::npos) << message;
        EXPECT_EQ(message.empty(), c.told.empty()) << message;
        // Never the refused authorisation: nothing was asked.
        EXPECT_FALSE(controller.blessWasCancelled());
        if (!c.installer.empty()) {
            EXPECT_EQ(controller.installObstacles().installerPath, c.installer);
        }
        // A deletion that needs the helper is told what stands in its way in
        // its own words, never as a scan.
        if (!c.started) {
            EXPECT_FALSE(controller.incrementClientCountForDeletion({{"/srv/x", 0}}));
            const std::string deletion =
                AdminController::describeInstallObstacles(controller.lastInstallObstacles());
            EXPECT_EQ(controller.lastInstallObstacles().use, AdminUse::Deletion);
            EXPECT_EQ(deletion.rfind("Deleting these items needs the privileged helper", 0), 0u) << deletion;
            EXPECT_EQ(deletion.find("Scanning"), std::string::npos) << deletion;
            EXPECT_NE(deletion.find(c.told.back()), std::string::npos) << deletion;
        }
        controller.shutdown();
    }
    setenv("PATH", savedPath.c_str(), 1);
}

} // namespace
} // namespace qv
