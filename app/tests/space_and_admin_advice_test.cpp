// What the application, as it is assembled at start-up (the real AppDelegate,
// main window and pages over a volume list discovered from a fake desktop's
// disks), tells a user about space and about acting as administrator:
// - the "/" row says the space its user can still write (statvfs's f_bavail,
//   as df and the file managers say), not the free blocks root keeps back;
// - with no polkit authority answering, the report page's bar names what to
//   install and what to start, from what is missing (the real probe, pointed
//   at a program path and a bus of the test's own).
// Pictures go to build/screenshots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "app/AppDelegate.h"
#include "engine/admin/AdminController.h"
#include "engine/admin/PolkitAuthority.h"
#include "engine/tests/support/ScanFixtures.h"
#include "lists/sources/QVSTGaugePart.h"
#include "lists/sources/QVSTItemState.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/disks/DiskEnvironment.h"
#include "platform/disks/tests/support/FakeDiskSystem.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/SourceCommands.h"
#include "sources/SourceController.h"
#include "sources/VolumeSourceList.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageController.h"
#include "window/report/ScopeBarViewController.h"
#include "window/tests/support/PrivateSessionBus.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

// statvfs of the fake desktop's volumes, in 4 KiB blocks: "/" is a 500 GB
// ext4 whose root reserve is larger than what its user may still write (free
// 242 GB, available 74.7 GB), every other volume 100 GB with 40 GB free and
// no reserve.
constexpr uint64_t kBlock = 4096;
constexpr uint64_t kRootBlocks = 122'070'312;    // 500.0 GB
constexpr uint64_t kRootFree = 59'082'031;       // 242.0 GB
constexpr uint64_t kRootAvailable = 18'237'304;  // 74.7 GB

int fakeStatvfs(const std::string& path, struct statvfs& figures)
{
    figures = {};
    figures.f_bsize = figures.f_frsize = kBlock;
    if (path == "/") {
        figures.f_blocks = kRootBlocks;
        figures.f_bfree = kRootFree;
        figures.f_bavail = kRootAvailable;
    } else {
        figures.f_blocks = 100'000'000'000 / kBlock;
        figures.f_bfree = figures.f_bavail = 40'000'000'000 / kBlock;
    }
    return 0;
}

std::string english(const char* table, const char* key) { return localizedString(table, key); }

class SpaceAndAdminAdviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureWindowTestApplication(); }

    void SetUp() override
    {
        disks_.buildStandardDesktop();
        DiskEnvironment environment = disks_.environment();
        environment.probeDevices = false;
        environment.statvfs = fakeStatvfs;
        DiskEnvironment::setCurrent(environment);
        auto volumes = std::make_shared<VolumeSourceList>();
        volumes->discoverSources();
        window_ = std::make_unique<window::MainWindowController>(volumes, clock_);
        delegate_ = std::make_unique<AppDelegate>(*window_, false);
        delegate_->setQuitHandler([] {});
        delegate_->applicationWillFinishLaunching();
        window_->window()->resize(1100, 720);
        window_->showWindow();
    }

    void TearDown() override
    {
        setPolkitProbe({});
        AdminController::singleton().configure({});
        delegate_.reset();
        window_.reset();
        DiskEnvironment::resetToSystem();
    }

    // Turns the event loop and the main queue, stepping the window's clock a
    // little each turn, until `done`; false when a bound of turns passed first.
    bool runUntil(const std::function<bool()>& done, int turns = 4000)
    {
        for (int i = 0; i < turns && !done(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            dispatch::MainLoop::drain();
            if (i % 4 == 3)
                clock_.advance(dispatch::fromSeconds(0.05));
            else
                ::usleep(2000);
        }
        return done();
    }

    window::SourcePageController& sourcePage() const { return *window_->sourcePageViewController(); }

    test::PrivateSettings settings_;
    test::FakeDiskSystem disks_;
    dispatch::ManualClock clock_;
    std::unique_ptr<window::MainWindowController> window_;
    std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(SpaceAndAdminAdviceTest, TheStartupRowSaysTheSpaceItsUserCanWrite)
{
    SourceController* controller = sourcePage().controllerForPath("/");
    ASSERT_NE(controller, nullptr);
    lists::QVSTItemView* row = sourcePage().rowForController(controller);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runUntil([&] { return row->overviewState()->gauge() && row->overviewState()->gauge()->capacityBytes(); }))
        << "the volume's figures never arrived";
    QVSTGaugePart& gauge = *row->overviewState()->gauge();
    EXPECT_EQ(gauge.freeText().toStdString(), "74.7 GB available") << "f_bavail, as df says";
    EXPECT_EQ(gauge.freeBytes(), kRootAvailable * kBlock);
    EXPECT_EQ(gauge.reservedBytes(), (kRootFree - kRootAvailable) * kBlock) << "root's reserve is its own part of the bar";
    EXPECT_EQ(gauge.usedText().toStdString(), "258 GB used");
    EXPECT_EQ(gauge.usedBytes() + gauge.reservedBytes() + gauge.freeBytes(), gauge.capacityBytes());

    // A volume without a reserve says the same figure as before.
    SourceController* data = sourcePage().controllerForPath("/mnt/data");
    ASSERT_NE(data, nullptr);
    QVSTGaugePart* dataGauge = sourcePage().rowForController(data)->overviewState()->gauge();
    ASSERT_TRUE(runUntil([&] { return dataGauge && dataGauge->capacityBytes(); }));
    EXPECT_EQ(dataGauge->freeText().toStdString(), "40 GB available");
    EXPECT_EQ(dataGauge->reservedBytes(), 0u);

    runUntil([] { return false; }, 40);
    test::saveScreenshot(window_->window()->grab().toImage(), QStringLiteral("source_page_available_space.png"));
}

// The administrator's rescan of a folder meets pkexec's "not authorised"
// (127); whether a polkit authority answered, and if not what is missing, is
// what the real probe finds in the place it is pointed at.
TEST_F(SpaceAndAdminAdviceTest, WithoutAPolkitAuthorityTheBarSaysWhatToInstallAndStart)
{
    test::PrivateSessionBus bus(QStringLiteral("qv-polkit-bus"));
    test::TempDir dir;
    const std::string program = dir / "polkitd";
    std::ofstream(program).put('\n');
    // A pkexec on the path, as on a desktop; the injected installer stands
    // for it and answers as pkexec does when nobody authorised.
    const std::string programs = dir / "bin";
    fs::create_directories(programs);
    std::ofstream(programs + "/pkexec").put('\n');
    fs::permissions(programs + "/pkexec", fs::perms::owner_all);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(programs) + ":" + savedPath);
    struct RestorePath {
        QByteArray path;
        ~RestorePath() { qputenv("PATH", path); }
    } restorePath{savedPath};
    AdminController::Configuration admin;
    admin.paths.root = dir / "helper-root";
    admin.applicationExecutable = "/bin/sh"; // root-owned: installed for all users
    admin.runsAsRoot = [] { return false; };
    admin.isCurrentUserAdmin = [] { return false; };
    int asked = 0;
    admin.runInstaller = [&asked](const std::vector<std::string>&) {
        ++asked;
        return AdminController::kPkexecNotAuthorized;
    };
    AdminController::singleton().configure(admin);

    const std::string folder = dir / "data";
    test::makeDirectory(folder);
    test::makeDirectory(folder + "/sub");
    test::writeFile(folder + "/sub/file", 4096);
    ASSERT_EQ(window_->applicationOpenFile(folder), window::MainWindowController::kOpenFileScan);
    SourceController* controller = sourcePage().controllerForPath(folder);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(runUntil([&] { return window_->isShowingReportPage() && !controller->isScanning(); }));
    window_->finishSlide();
    window::ReportPageController& report = *window_->reportPageViewController();
    ScopeBar& bar = report.scopeBarViewController()->errorScopeBar();

    const std::string lead = english("Admin", "Admin_Consent_NoAuthority") + " ";
    const std::string noBus = "unix:path=" + (dir / "no-bus");
    struct Case {
        const char* what;
        bool installed;
        bool busRuns;
        bool authorityOwnsItsName;
        std::string told;
    };
    const Case cases[] = {
        {"polkitd not installed", false, true, false, lead + english("Admin", "Admin_Consent_NoAuthority_NotInstalled")},
        {"polkitd not installed, no system bus", false, false, false,
         lead + english("Admin", "Admin_Consent_NoAuthority_NotInstalledNoBus")},
        {"no system bus", true, false, false, lead + english("Admin", "Admin_Consent_NoAuthority_NoBus")},
        {"polkitd does not run", true, true, false, lead + english("Admin", "Admin_Consent_NoAuthority_NotRunning")},
        // It answers: pkexec's 127 was polkit's refusal, said as such.
        {"polkitd runs", true, true, true, english("Admin", "Admin_Failure_NotAuthorized")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.busRuns && !bus.isConnected()) {
            ADD_FAILURE() << "no dbus-daemon to stand for the system bus";
            continue;
        }
        PolkitEnvironment environment;
        environment.programPaths = {dir / "missing"};
        if (c.installed)
            environment.programPaths.push_back(program);
        environment.systemBusAddress = c.busRuns ? bus.address().toStdString() : noBus;
        setPolkitProbe([environment] { return probePolkit(environment); });
        QDBusConnection authority = bus.serverConnection();
        if (c.authorityOwnsItsName) {
            ASSERT_TRUE(authority.registerService(QStringLiteral("org.freedesktop.PolicyKit1")));
        }

        report.scopeBarViewController()->hideErrorScopeBar();
        const int before = asked;
        ASSERT_TRUE(controller->performAction(SourceAction::RescanSourceAsAdmin));
        ASSERT_TRUE(runUntil([&] { return asked > before && !controller->isScanning() && !controller->isWaiting(); }));
        ASSERT_TRUE(runUntil([&] { return bar.isShowing(); })) << "the page says nothing";
        const std::string shown = bar.runningString().text().text.toStdString();
        EXPECT_NE(shown.find(c.told), std::string::npos) << shown;
        if (c.authorityOwnsItsName) {
            EXPECT_EQ(shown.find(lead), std::string::npos) << "no advice while polkit answers: " << shown;
            authority.unregisterService(QStringLiteral("org.freedesktop.PolicyKit1"));
        }
        if (std::string(c.what) == "polkitd does not run") {
            runUntil([] { return false; }, 40);
            test::saveScreenshot(window_->window()->grab().toImage(), QStringLiteral("report_page_no_polkit.png"));
        }
    }
}

} // namespace
} // namespace qv::app
