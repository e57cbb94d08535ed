// What the running application tells and opens, through the real delegate,
// main window and pages: a refused path in the yellow bar and in the
// hand-over's answer; a launch that comes while the own folder is scanned or
// the window grows toward its report, which still ends the window on the
// launch's folder; the help pages as file URLs with their anchors (a fake
// xdg-open on PATH records what it is given); an alert for a missing help
// folder and for each missing program; Ctrl-click revealing the item through
// a fake org.freedesktop.FileManager1 on a private session bus; the drop area
// naming a read-only volume by its new name after a rename; a cloud row's
// View Log opening the bug report with the row's error; and quitting closing
// the link to the privileged helper (a listening socket that tells when the
// application's end goes).

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QTest>
#include <QFile>
#include <QLabel>
#include <QClipboard>
#include <QKeyEvent>
#include <QTextLayout>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>

#include "app/AppDelegate.h"
#include "app/InstanceHandOver.h"
#include "app/feedback/DFFeedbackWindowController.h"
#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudService.h"
#include "collector/CZDropAreaView.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "engine/admin/AdminController.h"
#include "engine/tests/support/FakeAdminHelper.h"
#include "platform/ipc/HelperInstallation.h"
#include "platform/ipc/UnixSocket.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceController.h"
#include "sources/CloudSourceErrorController.h"
#include "sources/DiskProperties.h"
#include "sources/VolumeSource.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/controls/IXHostProtocol.h"
#include "window/SourceRowView.h"
#include "app/tests/support/CommandFixture.h"
#include "chart/TreePieView.h"
#include "chart/TreePieViewController.h"
#include "engine/items/DirectoryItem.h"
#include "engine/tests/support/ScanFixtures.h"
#include "engine/tests/support/ItemLookup.h"
#include "lists/items/ItemTableView.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/desktop/FileManager.h"
#include "sources/InfoMessageLogic.h"
#include "sources/SourceController.h"
#include "sources/VolumeSourceList.h"
#include "sources/VolumeSpaceSummary.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "platform/dispatch/Clock.h"
#include "uikit/controls/SkinnedAlert.h"
#include "uikit/tests/support/Screenshots.h"
#include "uikit/styles/Command.h"
#include "window/HelpBook.h"
#include "window/MainWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/ScopeBarViewController.h"
#include "window/report/SummaryViewController.h"
#include "window/tests/support/FakeFileManager.h"
#include "window/tests/support/SummaryContextMenu.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

test::SessionBusEnvironment* const sessionBus = test::addSessionBusEnvironment();

QString english(const char* table, const char* key) { return QString::fromStdString(localizedString(table, key)); }

// Runs `react` once, at the first event of `type` that the watched object
// gets while `when` holds.
class OnceAtEvent final : public QObject {
public:
    OnceAtEvent(QObject& watched, QEvent::Type type, std::function<bool()> when, std::function<void()> react)
        : type_(type), when_(std::move(when)), react_(std::move(react))
    {
        watched.installEventFilter(this);
    }
    bool happened() const { return happened_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!happened_ && event->type() == type_ && when_()) {
            happened_ = true;
            react_();
        }
        return false;
    }

private:
    QEvent::Type type_;
    std::function<bool()> when_;
    std::function<void()> react_;
    bool happened_ = false;
};

class PathsAndHelpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureWindowTestApplication(); }

    void SetUp() override
    {
        savedPath_ = qgetenv("PATH");
        bin_ = dir_ / "bin";
        fs::create_directories(bin_);
        record_ = dir_ / "opened";
        // A desktop handler that records its one argument.
        writeScript(bin_ + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record_ + "'\n");
        window::HelpBook::setFolderOverride(qEnvironmentVariable("QV_SOURCE_DIR") + QStringLiteral("/resources/help"));
        window_ = std::make_unique<window::MainWindowController>(std::make_shared<VolumeSourceList>());
        delegate_ = std::make_unique<AppDelegate>(*window_, false);
        delegate_->setQuitHandler([this] { ++quits_; });
        delegate_->applicationWillFinishLaunching();
        window_->window()->resize(960, 640);
        window_->showWindow();
    }

    void TearDown() override
    {
        qputenv("PATH", savedPath_);
        for (const auto& alert : std::vector(SkinnedAlert::globalInstances()))
            alert->cancelSheet(SkinnedAlert::AbortReturn);
        delegate_.reset();
        window_.reset();
        window::HelpBook::setFolderOverride({});
    }

    static void writeScript(const std::string& path, const std::string& body)
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body.c_str());
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Only our fake programs are found.
    void usePathOf(const std::string& folder) { qputenv("PATH", QByteArray::fromStdString(folder)); }

    // Each address the fake handler got, once it got `count`.
    QStringList opened(int count)
    {
        auto lines = [this] {
            QFile file(QString::fromStdString(record_));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                                  : QStringList();
        };
        test::runEventsUntil([&] { return lines().size() >= count; });
        return lines();
    }

    static Item* childNamed(window::ReportPageController& report, const std::string& name)
    {
        return test::childNamed(report.currentDirectory(), name);
    }

    std::vector<QString> alertTitles() const
    {
        std::vector<QString> titles;
        for (const auto& alert : SkinnedAlert::globalInstances())
            titles.push_back(alert->messageText());
        return titles;
    }

    QString sourceBarText() const
    {
        ScopeBar& bar = window_->sourcePageViewController()->errorScopeBar();
        return bar.isShowing() ? bar.runningString().text().text : QString();
    }

    // The folder scanned and its report in front.
    window::ReportPageController* scanAndShowReport(const std::string& folder)
    {
        window_->sourcePageViewController()->tableView()->setAnimationDisabled(true);
        EXPECT_EQ(window_->applicationOpenFile(folder), window::MainWindowController::kOpenFileScan);
        SourceController* controller = window_->sourcePageViewController()->controllerForPath(folder);
        EXPECT_TRUE(controller);
        if (!controller)
            return nullptr;
        EXPECT_TRUE(test::runEventsUntil([&] { return !controller->isScanning() && !controller->isWaiting(); }));
        if (!window_->isShowingReportPage())
            window_->showReportForSourceController(controller, false);
        window_->finishSlide();
        EXPECT_TRUE(window_->isShowingReportPage());
        return window_->reportPageViewController();
    }

    test::PrivateSettings settings_;
    test::TempDir dir_;
    QByteArray savedPath_;
    std::string bin_;
    std::string record_;
    std::unique_ptr<window::MainWindowController> window_;
    std::unique_ptr<AppDelegate> delegate_;
    int quits_ = 0;
};

QString helpURL(const QString& page, const QString& anchor = {})
{
    QUrl url = QUrl::fromLocalFile(window::HelpBook::folder() + QLatin1Char('/') + page);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url.toString(QUrl::FullyEncoded);
}

// ---- Paths handed to the application ----------------------------------------------

TEST_F(PathsAndHelpTest, ARefusedPathIsToldInTheBarAndAnsweredOnlyOnceHandled)
{
    const std::string good = dir_ / "good";
    fs::create_directories(good);
    test::writeFile(dir_ / "plain", 10);
    const QString base = QString::fromStdString(dir_.path());
    struct Case {
        QString argument;
        uint8_t reply;
        QString shown; // the path the bar names
        const char* reasonKey;
    } cases[] = {
        {base + "/missing", uint8_t(window::PathRefusal::NoSuchFolder), base + "/missing",
         "Main_PathRefused_NoSuchFolder"},
        {base + "/plain", uint8_t(window::PathRefusal::NotAFolder), base + "/plain", "Main_PathRefused_NotAFolder"},
        {base + "/plain/below", uint8_t(window::PathRefusal::NotAFolder), base + "/plain/below",
         "Main_PathRefused_NotAFolder"},
        {"quorvanta:scan?path=" + base + "/gone", uint8_t(window::PathRefusal::NoSuchFolder), base + "/gone",
         "Main_PathRefused_NoSuchFolder"},
        {"quorvanta:erase?path=" + base, uint8_t(window::PathRefusal::UnknownCommand),
         "quorvanta:erase?path=" + base, "Main_PathRefused_UnknownCommand"},
        {QString::fromStdString(good), InstanceHandOver::kReplyTaken, {}, nullptr},
    };
    // Through the real socket, as a second launch hands its arguments over.
    // In a folder of this user's alone, as the hand-over requires.
    const std::string run = dir_ / "run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    const QString socket = QString::fromStdString(run + "/handover.socket");
    InstanceHandOver server(socket);
    ASSERT_EQ(server.start({}), InstanceHandOver::Result::Listening);
    delegate_->serveHandOver(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        window_->sourcePageViewController()->hideErrorScopeBar();
        auto launch = std::async(std::launch::async, [socket, &c] {
            InstanceHandOver second(socket);
            const auto result = second.start({c.argument}, 10000);
            return std::make_pair(result, second.refusalReply());
        });
        ASSERT_TRUE(test::runEventsUntil([&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const auto [result, reply] = launch.get();
        if (!c.reasonKey) {
            EXPECT_EQ(result, InstanceHandOver::Result::HandedOver);
            EXPECT_TRUE(window_->sourcePageViewController()->controllerForPath(c.argument.toStdString()));
            continue;
        }
        EXPECT_EQ(result, InstanceHandOver::Result::Refused);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(sourceBarText(), QStringLiteral("Cannot scan “%1”: %2.").arg(c.shown, english("MainWindow", c.reasonKey)));
    }
    EXPECT_EQ(window_->sourcePageViewController()->rowCount(), 1u) << "only the good folder became a source";
}

TEST_F(PathsAndHelpTest, ARefusedPathShowsInTheReportPageWhenThatIsInFront)
{
    const std::string folder = dir_ / "scanned";
    fs::create_directories(folder + "/sub");
    test::writeFile(folder + "/sub/data", 4096);
    window::ReportPageController* report = scanAndShowReport(folder);
    ASSERT_TRUE(report);
    const QString missing = QString::fromStdString(dir_ / "missing");
    EXPECT_NE(delegate_->openArguments({missing}), InstanceHandOver::kReplyTaken);
    ScopeBar& bar = report->scopeBarViewController()->errorScopeBar();
    EXPECT_TRUE(bar.isShowing());
    EXPECT_TRUE(bar.runningString().text().text.contains(missing));
    EXPECT_TRUE(sourceBarText().isEmpty()) << "the page behind says nothing";
}

// A later launch that comes after the instance's window is up and its own
// folder's scan has begun: while that scan runs (made as the instance's own
// folder is opened), or once it ended, while the window grows on its way to
// that report (the loop turns meanwhile). The launch is answered once its
// folder is taken, and the window ends on it, the folder asked for last.
TEST_F(PathsAndHelpTest, ALaunchAfterTheInstanceOpenedItsOwnFolderEndsTheWindowOnTheLaunchsFolder)
{
    const std::string run = dir_ / "run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    const QString socket = QString::fromStdString(run + "/handover.socket");
    window::ReportPageController& report = *window_->reportPageViewController();
    window::SourcePageController& sources = *window_->sourcePageViewController();
    struct Case {
        const char* name;
        bool whileGrowing;
    };
    for (const Case& each : {Case{"while the own folder is scanned", false},
                             Case{"while the window grows toward the own folder's report", true}}) {
        SCOPED_TRACE(each.name);
        const std::string cases = dir_ / (each.whileGrowing ? "growing" : "scanning");
        const std::string first = cases + "/first";
        const std::string last = cases + "/last";
        for (const std::string& folder : {first, last}) {
            fs::create_directories(folder + "/inner");
            test::writeFile(folder + "/inner/data", 4096);
        }
        InstanceHandOver server(socket);
        ASSERT_EQ(server.start({QString::fromStdString(first)}), InstanceHandOver::Result::Listening);
        delegate_->serveHandOver(server);
        int launch = -1;
        const auto makeLaunch = [&] {
            std::string error;
            launch = connectToUnixSocket(socket.toStdString(), &error);
            const QByteArray frame = InstanceHandOver::encodeFrame({QString::fromStdString(last)});
            EXPECT_TRUE(launch >= 0 && writeAll(launch, frame.constData(), size_t(frame.size()))) << error;
        };
        // Its report set, the page not yet changed: the window grows toward it.
        const OnceAtEvent growing(
            *window_->window(), QEvent::Resize,
            [&] { return each.whileGrowing && report.sourceController() && window_->isShowingSourceListPage(); },
            makeLaunch);
        const QMetaObject::Connection opened =
            QObject::connect(&server, &InstanceHandOver::ownArgumentsHandled, [&] {
                if (!each.whileGrowing)
                    makeLaunch();
            });
        ASSERT_TRUE(test::runEventsUntil([&] { return launch >= 0; })) << "no launch was made";
        QObject::disconnect(opened);
        if (each.whileGrowing) {
            EXPECT_EQ(report.sourceController(), sources.controllerForPath(first));
        } else {
            SourceController* own = sources.controllerForPath(first);
            EXPECT_TRUE(own && (own->isScanning() || own->isWaiting()));
        }

        int answer = -1;
        ASSERT_TRUE(test::runEventsUntil([&] {
            uint8_t byte = 0;
            while (answer < 0 && ::recv(launch, &byte, 1, MSG_DONTWAIT) == 1)
                if (byte != InstanceHandOver::kReplyWorking)
                    answer = byte;
            return answer >= 0;
        }));
        ::close(launch);
        EXPECT_EQ(answer, int(InstanceHandOver::kReplyTaken));
        SourceController* asked = nullptr;
        EXPECT_TRUE(test::runEventsUntil([&] {
            asked = sources.controllerForPath(last);
            return asked && !asked->isScanning() && !asked->isWaiting() && window_->isShowingReportPage()
                   && !window_->isSlidingPages() && report.sourceController() == asked;
        })) << "the window ended on "
            << (report.sourceController() ? report.sourceController()->source()->path() : std::string("no report"));
        // The next case starts on the source page, as a new instance does.
        window_->showSourcePage();
        ASSERT_TRUE(test::runEventsUntil([&] { return !window_->isSlidingPages(); }));
    }
}

// ---- Help -------------------------------------------------------------------------

TEST_F(PathsAndHelpTest, EveryHelpCommandOpensItsLocalPageAndAnchor)
{
    usePathOf(bin_);
    window::ReportPageController* report = window_->reportPageViewController();
    struct Case {
        const char* name;
        std::function<void()> run;
        QString url;
    };
    auto moreInfo = [report](uint64_t action, bool menuEntry) {
        return [report, action, menuEntry] {
            const auto button = report->specialItemButtonDescription(action, std::string("Item"), menuEntry, nullptr);
            ASSERT_TRUE(button && button->command());
            button->command()->executeWithSender(nullptr, false);
        };
    };
    std::vector<Case> cases = {
        {"Help menu", [this] { delegate_->showHelp(nullptr); }, helpURL("index.html")},
        {"Home Page", [this] { delegate_->openProductHomePage(nullptr); }, helpURL("home.html")},
        {"Terms", [this] { delegate_->openProductTermsOfUse(nullptr); }, helpURL("terms.html")},
        {"Privacy", [this] { delegate_->openProductPrivacyPolicy(nullptr); }, helpURL("privacy.html")},
        {"How to Enable", [this] { delegate_->openHelp("EnableAdmin", {}, "Source"); },
         helpURL("index.html", "EnableAdmin")},
        {"collector", [report] { report->openHelpForDeletion(nullptr); }, helpURL("index.html", "Restricted")},
    };
    const std::pair<uint64_t, QString> topics[] = {
        {kSpecialActionMoreAboutHidden, "StillHiddenSpace"}, {kSpecialActionMoreAboutRestricted, "Restricted"},
        {kSpecialActionMoreAboutPurgeable, "PurgeableSpace"}, {kSpecialActionMoreAboutReserved, "ReservedSpace"},
        {kSpecialActionMoreAboutSnapshots, "Snapshots"},
    };
    for (const auto& [action, anchor] : topics) {
        // Reserved space has no button, only its menu entry (below).
        if (action != kSpecialActionMoreAboutReserved)
            cases.push_back({"More Info button", moreInfo(action, false), helpURL("index.html", anchor)});
    }
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (" " + c.url.toStdString()));
        c.run();
        const QStringList got = opened(++count);
        ASSERT_EQ(got.size(), count);
        EXPECT_EQ(got.back(), c.url);
    }
    // Every anchor the pages are opened at exists in them.
    QFile index(window::HelpBook::folder() + QStringLiteral("/index.html"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(index.readAll());
    for (const char* anchor : {"HiddenSpace", "StillHiddenSpace", "Restricted", "PurgeableSpace", "ReservedSpace",
                               "Snapshots", "EnableAdmin"})
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(anchor)))) << anchor;
    EXPECT_TRUE(alertTitles().empty());
}

// A volume's special items on the report page: the entry "More about …" of
// the menu a right click on the item's row opens shows the item's help page.
TEST_F(PathsAndHelpTest, ASpecialItemsMenuEntryOpensItsHelp)
{
    usePathOf(bin_);
    const std::string folder = dir_ / "volume";
    fs::create_directories(folder + "/data");
    test::writeFile(folder + "/data/file", 40000);
    auto volume = test::makeVolume(folder, HardDiskSolidState, DiskTypeLocal, "nvme7n1");
    dispatch::ManualClock clock;
    auto controller = std::make_shared<test::TestFolderController>(clock);
    test::RecordingView row;
    controller->bindToModel(volume, &row);
    controller->scanSourceAsNormalUser();
    ASSERT_TRUE(test::runEventsUntil([&] {
        clock.advance(dispatch::fromSeconds(SourceController::kScanProgressInterval));
        return !controller->isScanning();
    }));
    volume->setSpaceSummary(
        std::make_shared<const VolumeSpaceSummary>(8'000'000'000, 3'000'000'000, 200'000'000, 100'000'000));
    window_->showReportForSourceController(controller.get(), false);
    window_->finishSlide();
    window::ReportPageController* report = window_->reportPageViewController();
    ASSERT_EQ(report->sourceController(), controller.get());
    struct Case {
        SpecialType type;
        QString entry;
        QString anchor;
    } cases[] = {
        {SpecialType::ReservedSpace, QStringLiteral("More about “Reserved Space”"), QStringLiteral("ReservedSpace")},
        {SpecialType::PurgeableSpace, QStringLiteral("More about “Purgeable Space”"), QStringLiteral("PurgeableSpace")},
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        Item* item = volume->specialItem(c.type);
        ASSERT_TRUE(item);
        // Its row is in the folder that holds it (the spaces a volume holds
        // apart lie in its hidden space; the reserved space, in no folder, on
        // the topmost one).
        report->setCurrentDirectory(item->parentDirectory() ? item->parentDirectory() : volume->topmostDirectory());
        ASSERT_TRUE(test::runEventsUntil([&] { return !report->isUserInputBlocked(); }));
        QMenu* menu = test::openSummaryContextMenu(*report, item);
        ASSERT_TRUE(menu) << "no menu on the row";
        QAction* entry = test::shownMenuEntry(*menu, c.entry);
        ASSERT_TRUE(entry);
        entry->trigger();
        menu->close();
        const QStringList got = opened(++count);
        ASSERT_EQ(got.size(), count);
        EXPECT_EQ(got.back(), helpURL("index.html", c.anchor));
    }
    window_->showSourcePage();
    window_->finishSlide();
}

TEST_F(PathsAndHelpTest, HelpOpensOnlyWebPagesAndItsOwnFolder)
{
    const QString outside = QString::fromStdString(dir_ / "page.html");
    QFile(outside).open(QIODevice::WriteOnly);
    struct Case {
        QUrl url;
        bool allowed;
    } cases[] = {
        {QUrl(helpURL("index.html", "Snapshots")), true},
        {QUrl(QStringLiteral("https://example.org/help")), true},
        {QUrl(QStringLiteral("http://example.org/")), true},
        {QUrl::fromLocalFile(outside), false},
        {QUrl(QStringLiteral("file:///etc/passwd")), false},
        {QUrl(QStringLiteral("ftp://example.org/")), false},
        {QUrl(QStringLiteral("javascript:alert(1)")), false},
        {QUrl(QStringLiteral("https:///nohost")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window::HelpBook::mayOpen(c.url), c.allowed) << c.url.toString().toStdString();
    // A link out of the folder is judged by where it leads.
    fs::create_directories(dir_ / "help");
    fs::copy_file(qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/help/index.html",
                  dir_ / "help/index.html");
    fs::create_symlink(outside.toStdString(), dir_ / "help/out.html");
    window::HelpBook::setFolderOverride(QString::fromStdString(dir_ / "help"));
    EXPECT_FALSE(window::HelpBook::mayOpen(QUrl::fromLocalFile(QString::fromStdString(dir_ / "help/out.html"))));
    EXPECT_TRUE(window::HelpBook::mayOpen(QUrl::fromLocalFile(QString::fromStdString(dir_ / "help/index.html"))));
}

TEST_F(PathsAndHelpTest, AMissingHelpFolderGivesAnAlert)
{
    usePathOf(bin_);
    window::HelpBook::setFolderOverride(QString::fromStdString(dir_ / "no-help-here"));
    delegate_->showHelp(nullptr);
    ASSERT_EQ(alertTitles().size(), 1u);
    EXPECT_EQ(alertTitles().front(), english("ExternalPrograms", "External_NoHelp_Title"));
    EXPECT_TRUE(SkinnedAlert::globalInstances().front()->informativeText().contains(
        QString::fromStdString(dir_ / "no-help-here")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(record_))) << "nothing was opened";
}

// ---- Missing programs ------------------------------------------------------------

TEST_F(PathsAndHelpTest, EachCommandWhoseProgramIsMissingSaysWhatItLookedFor)
{
    const std::string folder = dir_ / "scanned";
    fs::create_directories(folder + "/sub");
    test::writeFile(folder + "/sub/data", 4096);
    window::ReportPageController* report = scanAndShowReport(folder);
    ASSERT_TRUE(report);
    Item* sub = childNamed(*report, "sub");
    ASSERT_TRUE(sub);
    // No disk tool, terminal, xdg-open, nor file manager on the bus.
    usePathOf(dir_ / "empty");
    fs::create_directories(dir_ / "empty");
    auto missing = [](const char* whatKey) {
        return QString::fromStdString(
            insertIntoFormat(localizedString("ExternalPrograms", "External_Missing_Title"),
                             localizedString("ExternalPrograms", whatKey)));
    };
    // What can be installed: a file manager's package, never a bus name.
    const QString kFileManagers
        = QStringLiteral("a file manager (such as the Debian package nautilus), xdg-open (Debian package xdg-utils)");
    struct Case {
        const char* name;
        std::function<void()> run;
        QString title;
        QString named; // what the alert says it looked for
        // What it says to install: one program is "it", several "one of them".
        QString install = QStringLiteral("Install one of them, then try again.");
    } cases[] = {
        {"disk tool", [this] { delegate_->launchDiskUtility(nullptr); }, missing("External_DiskTool"),
         "gnome-disks (Debian package gnome-disk-utility)",
         "Install it, then try again."},
        {"terminal",
         [report, sub] {
             report->selectionController()->selectItemFromSummary(sub, false);
             report->collecting()->openInTerminal();
         },
         missing("External_Terminal"), "x-terminal-emulator, gnome-terminal (Debian package gnome-terminal)"},
        {"reveal",
         [report, sub] {
             report->selectionController()->selectItemFromSummary(sub, false);
             report->collecting()->showInFileManager();
         },
         missing("External_FileManager"), kFileManagers},
        // The source row's menu, through the application's delegate.
        {"source row, show",
         [report] { report->sourceController()->performAction(SourceAction::ShowSourceInFinder); },
         missing("External_FileManager"), kFileManagers},
        {"source row, info",
         [report] { report->sourceController()->performAction(SourceAction::GetSourceInfo); },
         missing("External_FileManager"), kFileManagers},
        {"web page", [this] { delegate_->openProductHomePage(nullptr); }, missing("External_UrlHandler"),
         "It looked for: xdg-open (Debian package xdg-utils).", "Install it, then try again."},
        {"update feed", [this] { delegate_->checkForUpdates(nullptr); },
         english("ExternalPrograms", "External_NoUpdateFeed_Title"), "Updater_feedURL", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& alert : std::vector(SkinnedAlert::globalInstances()))
            alert->cancelSheet(SkinnedAlert::AbortReturn);
        c.run();
        ASSERT_TRUE(test::runEventsUntil([] { return !SkinnedAlert::globalInstances().empty(); }, 5000));
        const auto& alert = SkinnedAlert::globalInstances().front();
        EXPECT_EQ(alert->messageText(), c.title);
        // Names are shown with non-breaking hyphens, read here as typed.
        const QString read = QString(alert->informativeText()).replace(QChar(0x2011), QLatin1Char('-'));
        EXPECT_TRUE(read.contains(c.named)) << read.toStdString();
        EXPECT_TRUE(read.endsWith(c.install)) << read.toStdString();
        EXPECT_FALSE(read.contains(QStringLiteral("org.freedesktop"))) << "a bus name is nothing to install";
    }
}

// In a window of the smallest size the alert wraps its words, but never
// inside a package's or a command's name: "gnome-disk-utility" stays whole
// on one line, as the user types it.
TEST_F(PathsAndHelpTest, AMissingProgramsAlertKeepsEachNameWholeOnOneLine)
{
    usePathOf(dir_ / "empty");
    fs::create_directories(dir_ / "empty");
    window_->window()->resize(window::MainWindowLayoutController::kMinWindowSize);
    QCoreApplication::processEvents();
    delegate_->launchDiskUtility(nullptr);
    ASSERT_TRUE(test::runEventsUntil([] { return !SkinnedAlert::globalInstances().empty(); }, 5000));
    const auto& alert = SkinnedAlert::globalInstances().front();
    ASSERT_TRUE(test::runEventsUntil([&] { return alert->window() && alert->window()->isVisible(); }, 5000));
    QLabel* shown = nullptr;
    for (QLabel* label : alert->window()->findChildren<QLabel*>())
        if (label->text().replace(QChar(0x2011), QLatin1Char('-')) == alert->informativeText())
            shown = label;
    ASSERT_TRUE(shown);
    test::saveScreenshot(alert->window()->grab().toImage(), QStringLiteral("missing_disk_tool_smallest.png"));

    // The lines as the label breaks its text at its width.
    QTextLayout layout(shown->text(), shown->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(shown->contentsRect().width());
        lines << shown->text().mid(line.textStart(), line.textLength()).replace(QChar(0x2011), QLatin1Char('-'));
    }
    layout.endLayout();
    EXPECT_GT(lines.size(), 1) << "a window this narrow wraps the alert's words";
    for (const char* name : {"gnome-disks", "gnome-disk-utility"})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& line) { return line.contains(QLatin1String(name)); }))
            << name << " is broken across lines:\n" << lines.join('\n').toStdString();

    // What the user copies from the alert works where it is pasted: the
    // names as typed, not as kept whole.
    shown->setSelection(0, int(shown->text().size()));
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(shown, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), alert->informativeText().toStdString());
    const int at = int(shown->text().indexOf(QStringLiteral("gnome")));
    ASSERT_GE(at, 0);
    shown->setSelection(at, 11);
    QCoreApplication::sendEvent(shown, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "gnome-disks");
}

// ---- Ctrl-click ------------------------------------------------------------------

TEST_F(PathsAndHelpTest, CtrlClickOnTheChartOrTheListRevealsThatItem)
{
    if (!sessionBus->isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    test::RecordingFileManager fake(sessionBus->bus->address());
    ASSERT_TRUE(fake.isRegistered());

    const std::string folder = dir_ / "scanned";
    fs::create_directories(folder + "/sub");
    test::writeFile(folder + "/sub/data", 40960);
    test::writeFile(folder + "/top.bin", 20480);
    window::ReportPageController* report = scanAndShowReport(folder);
    ASSERT_TRUE(report);
    Item* sub = childNamed(*report, "sub");
    Item* top = childNamed(*report, "top.bin");
    ASSERT_TRUE(sub && top);
    auto uri = [](Item* item) {
        return QUrl::fromLocalFile(QString::fromStdString(item->fullPath())).toString(QUrl::FullyEncoded);
    };
    // As the views report a Ctrl-click on a segment and on a row.
    TreePieViewController* chart = report->treePieViewController();
    chart->treePieViewUserDidCommandClickItem(chart->treePieView(), sub);
    ASSERT_TRUE(test::runEventsUntil([&] { return !fake.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fake.shown, QStringList{uri(sub)});
    fake.shown.clear();
    SummaryViewController* summary = report->summaryViewController();
    summary->itemTableViewUserDidCommandClickItem(summary->itemTable(), top);
    ASSERT_TRUE(test::runEventsUntil([&] { return !fake.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fake.shown, QStringList{uri(top)});
    fake.shown.clear();

    // A collected item, Ctrl-clicked in the collector's table.
    report->selectionController()->selectItemFromSummary(sub, false);
    report->collecting()->moveToCollector();
    ASSERT_TRUE(sub->isCollected());
    CollectorViewController& collector = report->collecting()->collector();
    ASSERT_TRUE(collector.collectorItemTable());
    collector.itemTableViewUserDidCommandClickItem(*collector.collectorItemTable(), sub);
    ASSERT_TRUE(test::runEventsUntil([&] { return !fake.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fake.shown, QStringList{uri(sub)});
}

// ---- Restart ---------------------------------------------------------------------

TEST_F(PathsAndHelpTest, RestartQuitsAndStartsTheProgramAgainOnlyWhenQuittingGoesAhead)
{
    std::vector<std::vector<std::string>> started;
    delegate_->setRelauncher([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    });
    delegate_->relaunch();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(quits_, 1);
    const std::vector<std::string>& argv = started.front();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], QCoreApplication::applicationFilePath().toStdString());
    EXPECT_EQ(argv[1], "--relaunch-after-pid");
    EXPECT_EQ(argv[2], std::to_string(QCoreApplication::applicationPid()));
}

// ---- Renames, errors and quitting ------------------------------------------------------

// A volume mounted read-only is renamed (its mount moves) while its report is
// in front: the drop area, which says why nothing can be collected, names it
// by its new name.
TEST_F(PathsAndHelpTest, TheDropAreaNamesAReadOnlyVolumeByItsNameAfterARename)
{
    const std::string before = dir_ / "Backup A";
    const std::string after = dir_ / "Backup B";
    test::makeCommandFixture(before);
    auto volume = test::makeVolume(before, HardDiskSolidState, DiskTypeLocal, "sdq");
    volume->diskProperties()->setReadOnly(true);
    VolumeSourceList& volumes = window_->sourcePageViewController()->catalog().volumeSourceList();
    volumes.insertSource(volume, VolumeSourceList::NotFound);
    SourceController* controller = nullptr;
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return (controller = window_->sourcePageViewController()->controllerForPath(before)) != nullptr; }));
    controller->enqueueScanAsAdmin(false);
    ASSERT_TRUE(test::runEventsUntil([&] {
        return !controller->isScanning() && !controller->isWaiting() && volume->topmostDirectory();
    }));
    if (!window_->isShowingReportPage())
        window_->showReportForSourceController(controller, false);
    window_->finishSlide();
    ASSERT_EQ(window_->reportPageViewController()->sourceController(), controller);
    const CZDropAreaView& area = *window_->reportPageViewController()->collecting()->dropArea();
    ASSERT_EQ(test::dropAreaStateName(area), "readonly");
    EXPECT_TRUE(test::dropAreaBarText(area).contains(QStringLiteral("Backup A"))) << test::dropAreaBarText(area).toStdString();

    // The mount table tells of the move as the volume list hears it.
    fs::rename(before, after);
    volumes.renameSourceAtPath(before, after);
    EXPECT_TRUE(test::runEventsUntil([&] { return test::dropAreaBarText(area).contains(QStringLiteral("Backup B")); }));
    EXPECT_EQ(volume->displayName(), "Backup B");
    EXPECT_EQ(test::dropAreaStateName(area), "readonly");
    const QString text = test::dropAreaBarText(area);
    EXPECT_TRUE(text.contains(QStringLiteral("Backup B"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Backup A"))) << text.toStdString();
    window_->showSourcePage();
    window_->finishSlide();
}

// A cloud account whose service answered in a way it does not explain: its
// row shows the error with View Log, which opens the bug report holding that
// error's own words.
TEST_F(PathsAndHelpTest, ACloudRowsViewLogOpensTheBugReportWithTheRowsError)
{
    CSAccountList accounts(std::make_unique<test::SilentReachabilityProvider>());
    auto account = std::make_shared<test::FakeServiceAccount>();
    account->name = QStringLiteral("Box");
    account->setUserID(QStringLiteral("jane-id"));
    account->setUserName(QStringLiteral("jane@example.com"));
    account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a", "r"));
    accounts.addAccount(account);
    auto cloud = CloudSource::create(account);
    auto cloudController = std::make_shared<CloudSourceController>();
    cloudController->setAccountList(&accounts);
    // The row as the cloud sources' factory makes it; it goes with the window
    // before the account list it reads.
    window::SourcePageController::setCloudRowFactory([&](CloudSource* added) {
        window::SourcePageController::CloudRow row;
        if (added == cloud.get()) {
            row.source = cloud;
            row.controller = cloudController;
        }
        return row;
    });
    struct AtEnd {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } windowFirst{[this] {
        delegate_.reset();
        window_.reset();
        window::SourcePageController::setCloudRowFactory({});
    }};
    window::SourcePageController& page = *window_->sourcePageViewController();
    page.sourceCatalogDidAddCloudSource(cloud.get());
    ASSERT_EQ(page.controllerForPath(cloud->path()), cloudController.get());

    const auto error = std::make_shared<RequestError>(
        RequestError{"BoxAPIError", 17, "The listing of /Photos answered an unknown entry kind"});
    auto* errors = dynamic_cast<CloudSourceErrorController*>(cloudController->errorController());
    ASSERT_NE(errors, nullptr);
    errors->apiErrorDidHappen(error);
    // The row shows the button once it has heard of the error.
    const auto shownButton = [&]() -> IXButton* {
        window::SourceRowView* row = page.rowViewForController(cloudController.get());
        IXButton* shown = row && cloudController->errorButton() ? row->buttonFor(cloudController->errorButton().get())
                                                                : nullptr;
        return shown && shown->host() && !shown->segments().empty() ? shown : nullptr;
    };
    EXPECT_TRUE(test::runEventsUntil([&] { return shownButton() != nullptr; }));
    ASSERT_NE(page.rowViewForController(cloudController.get()), nullptr);
    ASSERT_TRUE(cloudController->errorButton());
    IXButton* button = shownButton();
    ASSERT_TRUE(button) << "the row shows no error button";
    EXPECT_EQ(button->segments()[0]->label(), english("SourcePageView", "Source_Button_ViewLog"));

    // A click on it, as the user clicks.
    IXHostProtocol& host = *button->host();
    const QPoint centre = host.coordinateTransformer()
                              .rootRectFromViewRect(button->segments()[0]->frame(), button->layer(), true)
                              .center()
                              .toPoint();
    QTest::mouseMove(host.view(), centre);
    QTest::mouseClick(host.view(), Qt::LeftButton, {}, centre);
    DFFeedbackWindowController& feedback = DFFeedbackWindowController::singleton();
    ASSERT_TRUE(test::runEventsUntil([&] { return feedback.window() && feedback.window()->isVisible(); }, 10000))
        << "View Log opened nothing";
    const QString message = feedback.message();
    EXPECT_TRUE(message.contains(QString::fromStdString(error->message))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("(BoxAPIError 17)"))) << message.toStdString();
    feedback.window()->hide();
}

// Quitting lets the privileged helper go: the application's end of the link
// closes, so the helper (which ends with its last link) is not left serving a
// process that has gone.
TEST_F(PathsAndHelpTest, QuittingClosesTheLinkToThePrivilegedHelper)
{
    test::ScopedFakeAdminHelper fake(dir_ / "helper-root");
    AdminController& admin = fake.controller();
    test::FakeHelperSocket& helper = fake.helper();
    // A user of the link, as a source scanning as administrator holds it.
    ASSERT_TRUE(admin.incrementClientCount()) << admin.lastLaunchFailure();
    ASSERT_TRUE(helper.waitForAccepted(1));
    ASSERT_TRUE(admin.isRunning());

    // Quit with nothing at work: at once, and what the application does as it
    // goes (its aboutToQuit) closes the link.
    delegate_->terminate();
    ASSERT_EQ(quits_, 1);
    delegate_->applicationWillTerminate();
    EXPECT_TRUE(helper.waitForClosed(1)) << "the helper still holds the application's link";
    EXPECT_FALSE(admin.isRunning());
    EXPECT_EQ(admin.clientCount(), 0u);
}

} // namespace
} // namespace qv::app
