// The administrator's scan through the real privileged helper, as a user
// meets it in the application main() assembles: nobody opens a folder it may
// not read (mode 000) from the command line; the scan marks it restricted and
// its row offers the administrator's scan; chosen from the menu that a click
// on the row's button opens, the application asks pkexec to install (a
// stand-in that consents: the helper is in place already), connects to
// Varnholt, which checks this very program and asks polkit (a stand-in that
// says yes), and the helper reads the folder as root: the tree then holds its
// contents with their sizes, and the row offers the scan as the normal user
// instead. (What the helper read stays marked restricted, as every folder
// read as root: only the helper may delete there.)
//
// The helper runs as root and the application as nobody: as root, the test
// installs the helper into a scratch root (support/ScratchHelper, as the
// helper's own end-to-end test installs it) with a root-owned copy of this
// test program as the recorded client, and runs that copy as nobody, which
// does the user's part. Needs root; skipped otherwise.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/InstanceHandOver.h"
#include "app/tests/support/CommandFixture.h"
#include "app/tests/support/XvfbApplication.h"
#include "engine/admin/AdminController.h"
#include "engine/items/DirectoryItem.h"
#include "engine/tests/support/ScanFixtures.h"
#include "helper/tests/support/ScratchHelper.h"
#include "platform/core/LocalizedText.h"
#include "sources/DirectorySource.h"
#include "sources/SourceController.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/SourceRowView.h"

namespace qv::app {
namespace {

// Set for the run as nobody: the scratch root the helper is installed in,
// and the sizes on disk of the closed folder's files as root measured them
// ("a.bin=4096 b.bin=4096 inner/c.bin=8192").
constexpr const char* kRootVariable = "QV_ADMIN_SCAN_ROOT";
constexpr const char* kSizesVariable = "QV_ADMIN_SCAN_SIZES";
constexpr const char* kPicture = "admin_scan_e2e_report.png";

// What the closed folder holds, by path below it, with each file's length.
const std::map<std::string, size_t> kContents{{"a.bin", 1000}, {"b.bin", 3000}, {"inner/c.bin", 50000}};

std::string closedFolderIn(const std::string& root) { return root + "/tree/closed"; }

// The item at `path` ("inner/c.bin") below `top`; null when there is none.
const Item* itemAt(const Item& top, const std::string& path)
{
    const Item* item = &top;
    for (size_t from = 0; item && from < path.size();) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string name = path.substr(from, slash - from);
        const Item* found = nullptr;
        for (const auto& child : item->childItems())
            if (child->name() == name)
                found = child.get();
        item = found;
        from = slash + 1;
    }
    return item;
}

QStringList shownEntries(QMenu& menu)
{
    QStringList shown;
    for (QAction* action : menu.actions())
        if (action->isVisible() && !action->isSeparator())
            shown << action->text();
    return shown;
}

QString sourceMenuText(const char* key) { return QString::fromStdString(localizedString("SourcePageView", key)); }

// The user's part, as nobody.
void scanAsAdministrator(const std::string& root, const std::string& sizes)
{
    const std::string folder = closedFolderIn(root);
    ASSERT_NE(::access(folder.c_str(), R_OK), 0) << "the folder must be closed to this user";
    app::Application* application = nullptr;
    std::unique_ptr<app::AssembledApplication> assembled(test::assembleApplicationInTemporaryHome(application));
    // Where the helper is installed; everything else as the application has it.
    AdminController::Configuration configuration;
    configuration.paths.root = root;
    AdminController::singleton().configure(configuration);
    window::MainWindowController& main = assembled->mainWindow();
    main.window()->resize(1000, 700);
    main.showWindow();

    // From the command line.
    ASSERT_EQ(assembled->delegate().openArguments({QString::fromStdString(folder)}), InstanceHandOver::kReplyTaken);
    window::SourcePageController& page = *main.sourcePageViewController();
    SourceController* controller = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] { return (controller = page.controllerForPath(folder)) != nullptr; }))
        << "the folder became no source";
    ASSERT_TRUE(test::runEventsUntil([&] {
        return !controller->isScanning() && !controller->isWaiting() && controller->source()->topmostDirectory();
    })) << "the scan did not finish";
    DirectoryItem* top = controller->source()->topmostDirectory();
    EXPECT_TRUE(top->isRestricted()) << "the scan could not read the folder";
    EXPECT_TRUE(top->childItems().empty());
    auto* source = dynamic_cast<DirectorySource*>(controller->source());
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(test::runEventsUntil([&] { return source->isRestricted() || source->isFullyRestricted(); }))
        << "the row is not marked restricted";

    // The row's menu, opened by a click on its button on the source page,
    // offers the administrator's scan.
    if (main.isShowingReportPage())
        main.showSourcePage();
    ASSERT_TRUE(test::runEventsUntil([&] { return !main.isShowingReportPage() && !main.isSlidingPages(); }));
    window::SourceRowView* row = page.rowViewForController(controller);
    ASSERT_NE(row, nullptr);
    IXButton* button = row->buttonFor(controller->overviewButton().get());
    ASSERT_TRUE(button && button->host() && button->segments().size() == 2);
    IXHostProtocol& host = *button->host();
    // The button's second segment, the arrow that opens the menu.
    const QRectF arrowFrame = button->segments()[1]->frame();
    const QPoint arrow =
        host.coordinateTransformer().rootRectFromViewRect(arrowFrame, button->layer(), true).center().toPoint();
    QTest::mouseMove(host.view(), arrow);
    QTest::mouseClick(host.view(), Qt::LeftButton, {}, arrow);
    QMenu* menu = nullptr;
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5000))
        << "the row's button opened no menu";
    QAction* scan = nullptr;
    for (QAction* action : menu->actions())
        for (const char* key : {"Source_Menu_ScanAsAdmin", "Source_Menu_RescanAsAdminQuick"})
            if (action->isVisible() && action->text() == sourceMenuText(key))
                scan = action;
    const QStringList shown = shownEntries(*menu);
    ASSERT_NE(scan, nullptr) << shown.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(scan->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(scan).center());

    // The helper reads the folder as root; its contents join the tree.
    AdminController& admin = AdminController::singleton();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return controller->isAdmin() && !controller->isScanning() && !controller->isWaiting(); }, 60000))
        << "no administrator's scan: " << admin.lastLaunchFailure()
        << AdminController::describeInstallObstacles(admin.lastInstallObstacles());
    EXPECT_TRUE(admin.isRunning()) << "the source holds the helper while it scans as administrator";
    top = controller->source()->topmostDirectory();
    ASSERT_NE(top, nullptr);
    std::string read;
    for (const auto& [path, length] : kContents) {
        const Item* item = itemAt(*top, path);
        ASSERT_NE(item, nullptr) << path << " is not in the tree";
        read += (read.empty() ? "" : " ") + path + "=" + std::to_string(item->sizeInBytes());
    }
    EXPECT_EQ(read, sizes) << "the sizes on disk, as root measured them";
    EXPECT_EQ(top->childItems().size(), 3u) << "a.bin, b.bin and inner";
    // Scanned as administrator, the row offers the normal user's scan.
    menu = row->menuFor(controller->overviewButtonMenu());
    const QStringList after = shownEntries(*menu);
    EXPECT_TRUE(after.contains(sourceMenuText("Source_Menu_RescanAsNormalUser"))) << after.join(" | ").toStdString();
    for (const char* key : {"Source_Menu_ScanAsAdmin", "Source_Menu_RescanAsAdminQuick"})
        EXPECT_FALSE(after.contains(sourceMenuText(key))) << key;
    EXPECT_FALSE(main.sourcePageViewController()->errorScopeBar().isShowing());
    test::runEventsUntil([] { return false; }, 500);
    test::saveScreenshot(main.window()->grab().toImage(), QString::fromLatin1(kPicture));
}

TEST(AdminScanEndToEnd, AFolderClosedToTheUserIsScannedAsAdministratorThroughTheHelper)
{
    if (const char* root = std::getenv(kRootVariable)) {
        scanAsAdministrator(root, qEnvironmentVariable(kSizesVariable).toStdString());
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper runs as root and the application drops to nobody";
    const auto user = test::nobody();
    if (!user)
        GTEST_SKIP() << "no user nobody to run the application as";

    test::ScratchHelper helper;
    helper.install("admin-scan-e2e", "/proc/self/exe", user->uid);
    ASSERT_FALSE(HasFatalFailure());
    const std::string root = helper.root();
    // The installer lies beside the application, as installed.
    ASSERT_TRUE(test::copyFile(QV_INSTALLER_PATH, root + "/app/varnholt-install", 0755));
    // The administrator consents at pkexec's dialog; what it was asked to
    // run is recorded (the helper is in place already).
    ASSERT_EQ(::mkdir((root + "/bin").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/user").c_str(), 0700), 0);
    ASSERT_EQ(::chown((root + "/user").c_str(), user->uid, user->gid), 0);
    test::writeText(root + "/bin/pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + root + "/user/pkexec.args'\n", 0755);

    // The closed folder, root's with mode 000, in a folder nobody may enter.
    ASSERT_EQ(::mkdir((root + "/tree").c_str(), 0755), 0);
    const std::string folder = closedFolderIn(root);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/inner").c_str(), 0755), 0);
    std::string sizes;
    for (const auto& [path, length] : kContents) {
        test::writeFile(folder + "/" + path, length);
        struct stat status {};
        ASSERT_EQ(::stat((folder + "/" + path).c_str(), &status), 0);
        sizes += (sizes.empty() ? "" : " ") + path + "=" + std::to_string(uint64_t(status.st_blocks) * 512);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);

    // The picture is written by nobody into a file made over to it here.
    const std::string picture = test::screenshotPath(QString::fromLatin1(kPicture)).toStdString();
    test::writeText(picture, "", 0644);
    ASSERT_EQ(::chown(picture.c_str(), user->uid, user->gid), 0);

    helper.startActivator();
    ASSERT_FALSE(HasFatalFailure());
    // This test again, in the copy, as nobody.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    setenv("PATH", (root + "/bin:" + path).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/user").c_str(), 1);
    setenv(kRootVariable, root.c_str(), 1);
    setenv(kSizesVariable, sizes.c_str(), 1);
    test::Running run = test::startAs({helper.client(), filter}, *user);
    const int status = run.finish();
    unsetenv(kRootVariable);
    unsetenv(kSizesVariable);
    setenv("PATH", path.c_str(), 1);
    if (runtime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(status, 0) << run.seen << "\nhelper:\n" << helper.log();
    EXPECT_NE(run.seen.find("[  PASSED  ] 1 test"), std::string::npos) << run.seen;
    // The application asked for the install of its own executable.
    EXPECT_EQ(test::readText(root + "/user/pkexec.args")
                  .rfind(root + "/app/varnholt-install\n--client\n" + helper.client() + "\n--version\n", 0),
              0u)
        << test::readText(root + "/user/pkexec.args");
    // The application's end closed its connection: the helper exited, and
    // with it the activator.
    if (status == 0) {
        EXPECT_EQ(helper.activatorStatus(), 0) << helper.log();
    }
}

} // namespace
} // namespace qv::app
