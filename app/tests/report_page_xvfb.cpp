// The report page used as a user uses it (run through scripts/with-xvfb.sh
// with openbox as the window manager): xdotool types and clicks into the
// application assembled as main() assembles it, on a scanned folder with a
// package (.git), a folder the scan could not read (sub/locked/) and files.
// - Into the package and up again by each way (Ctrl+Up, Alt+Up, Backspace,
//   Alt+Left, a click on the chart's centre): the package closes and the
//   chart no longer draws its contents.
// - A right click on the summary's title row with nothing selected: Preview,
//   Show in File Manager and Open in Terminal act on the current folder
//   (stand-ins for xdg-open and the terminal record what they were given).
// - A right click on the unreadable folder offers "Rescan “locked” as
//   Administrator"; with a pkexec that refuses (exit 127) the page in front,
//   in a subfolder, says why; its bar closed with × stays closed through
//   leaving the folder and opening it again.
// - Tab starts keyboard navigation (Space no longer previews), a mouse move
//   ends it (Space previews again).
// - The hover follows a still pointer when the chart changes under it after
//   a click (into a folder); after a key (Ctrl+Up) the keys lead, and nothing
//   under the resting pointer is picked up until it moves.
// - Ctrl+A, then a drag of one row onto the collector's ball: every checked
//   row that can be collected is collected.
// - A click on a row far from the one clicked just before, within the
//   double-click interval, counts: the folder opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QStyleHints>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>
#include <functional>
#include <optional>
#include <pwd.h>
#include <set>
#include <unistd.h>

#include "app/tests/support/CommandFixture.h"
#include "app/tests/support/ReportShown.h"
#include "app/tests/support/XvfbApplication.h"
#include "chart/TreePieView.h"
#include "collector/CZDropAreaView.h"
#include "engine/admin/AdminController.h"
#include "engine/items/CanBeCollectedItemVisitor.h"
#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/desktop/PreviewWindow.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/controls/IXButton.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/ScopeBarViewController.h"
#include "window/report/SelectionController.h"
#include "window/report/SummaryView.h"
#include "window/tests/support/SummaryContextMenu.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

using test::runEventsUntil;

class ReportPageXvfbTest : public test::XvfbApplicationTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool is missing";
        fs::create_directories(dir_ / "bin");
        // Stand-ins that record their arguments (and the terminal its folder).
        standIn("xdg-open", "printf '%s\\n' \"$@\" >> '" + record("xdg-open") + "'");
        standIn("x-terminal-emulator", "pwd >> '" + record("terminal") + "'");
        standIn("pkexec", "exit 127");
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(dir_ / "bin") + ":" + savedPath_);

        fixture_ = dir_ / "Fixture";
        test::makeCommandFixture(fixture_);
        test::makeDirectory(fixture_ + "/.git");
        test::makeDirectory(fixture_ + "/.git/objects");
        test::writeFile(fixture_ + "/.git/objects/pack", 300000);
        test::writeFile(fixture_ + "/.git/HEAD", 100);
        test::makeDirectory(fixture_ + "/sub/locked");
        test::writeFile(fixture_ + "/sub/locked/secret", 5000);
        fs::permissions(fixture_ + "/sub/locked", fs::perms::none);

        window().window()->resize(1100, 720);
        window().showWindow();
        ASSERT_EQ(window().applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
        // The test before left its report showing: that is no sign of this scan's end.
        ASSERT_TRUE(test::waitForReportOf(window(), fixture_)) << "the report of " << fixture_ << " never showed";
        ASSERT_EQ(current(), top());
        settle();
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath_);
        // Open again, so that the fixture can be removed.
        std::error_code ignored;
        fs::permissions(fixture_ + "/sub/locked", fs::perms::owner_all, ignored);
        AdminController::singleton().configure({});
    }

    // Makes `path` (a folder, or else an empty file) nobody's, for a run as
    // nobody to fill.
    static void handToNobody(const std::string& path)
    {
        if (!fs::is_directory(path)) {
            QFile file(QString::fromStdString(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path;
        }
        const passwd* nobody = getpwnam("nobody");
        ASSERT_TRUE(nobody) << "no user 'nobody'";
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
    }
    std::string record(const char* name) { return dir_ / (std::string(name) + ".record"); }
    void standIn(const char* name, const std::string& body)
    {
        QFile script(QString::fromStdString(dir_ / ("bin/" + std::string(name))));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray::fromStdString("#!/bin/sh\n" + body + "\n"));
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList recorded(const char* name)
    {
        QFile file(QString::fromStdString(record(name)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    window::MainWindowController& window() { return assembled_->mainWindow(); }
    window::ReportPageController& report() { return *window().reportPageViewController(); }
    DirectoryItem* current() { return report().currentDirectory(); }
    DirectoryItem* top() { return controller()->source()->topmostDirectory(); }
    SourceController* controller() { return window().sourcePageViewController()->controllerForPath(fixture_); }
    // The folder `name` in `parent`; null, and a failure, without `parent`.
    DirectoryItem* child(DirectoryItem* parent, const std::string& name)
    {
        if (!parent) {
            ADD_FAILURE() << "no folder to look for " << name << " in";
            return nullptr;
        }
        for (const auto& each : parent->childItems())
            if (each->name() == name && each->isDirectory())
                return static_cast<DirectoryItem*>(each.get());
        return nullptr;
    }

    // Shows `directory` as the page's current folder, as the user's way there would.
    void open(DirectoryItem* directory)
    {
        report().setCurrentDirectory(directory);
        settle();
        ASSERT_EQ(current(), directory) << "the page did not open " << directory->name();
    }

    // As a user waits for the chart to settle: input is held back while it moves.
    void settle()
    {
        runEventsUntil([&] { return !application_->isUserInputBlocked() && !report().isUserInputBlocked(); }, 5000);
        QDeadlineTimer pause(300);
        while (!pause.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void activate()
    {
        QWidget* target = window().window();
        if (QApplication::activeWindow() == target)
            return;
        target->activateWindow();
        target->raise();
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(target->winId())});
        runEventsUntil([&] { return QApplication::activeWindow() == target; }, 5000);
    }
    void xdotool(const QStringList& arguments)
    {
        QProcess::execute(QStringLiteral("xdotool"), arguments);
        // The X server delivers the input to this process: let it arrive.
        QDeadlineTimer settleInput(400);
        while (!settleInput.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void key(const char* keys)
    {
        settle();
        activate();
        xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
        settle();
    }
    void moveTo(QPoint global)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    }
    // Where the X server has the window's client area; Qt learns of a move
    // from the window manager later, and on a loaded machine much later.
    static QPoint xOrigin(QWidget* target)
    {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(target->winId())});
        info.waitForFinished(10000);
        const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
        auto field = [&](const char* name) {
            const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral(R"(:\s*(-?\d+))"));
            return pattern.match(text).captured(1).toInt();
        };
        return QPoint(field("Absolute upper-left X"), field("Absolute upper-left Y"));
    }
    // Points are taken from Qt's idea of the window: the pointer lands where
    // meant only once that idea is the X server's.
    void waitForPlace()
    {
        QWidget* target = window().window();
        runEventsUntil([&] { return xOrigin(target) == target->mapToGlobal(QPoint(0, 0)); }, 10000);
    }
    void click(QPoint global, int button = 1)
    {
        settle();
        activate();
        waitForPlace();
        moveTo(global);
        xdotool({QStringLiteral("click"), QString::number(button)});
    }
    // Presses at `from`, moves to `to` in steps and lets go there. The
    // pointer runs on its own while this process runs the drag's loop.
    void dragTo(QPoint from, QPoint to)
    {
        settle();
        activate();
        waitForPlace();
        QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                         QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"),
                         QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.2")};
        for (int i = 1; i <= 8; ++i) {
            const QPoint at = from + (to - from) * i / 8;
            args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
                 << QStringLiteral("sleep") << QStringLiteral("0.08");
        }
        args << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
        QProcess pointer;
        pointer.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(pointer.waitForStarted(5000));
        ASSERT_TRUE(runEventsUntil([&] { return pointer.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(pointer.exitCode(), 0) << pointer.readAllStandardError().toStdString();
        EXPECT_TRUE(runEventsUntil([&] { return report().draggingItemsMode() == 0; }, 10000)) << "the drag never ended";
        settle();
    }
    // The list shows the current folder's rows: the pointer leaves the
    // chart, whose hover would show a segment's children there instead.
    void showCurrentFoldersRows()
    {
        activate();
        waitForPlace();
        moveTo(summaryTitle());
        report().selectionController()->unselectItemToCurrentDirectory(current());
        settle();
    }
    // The middle of the collector's ball, on screen.
    QPoint ballCentre()
    {
        CZDropAreaView* area = report().collecting()->dropArea();
        return area->mapToGlobal(QPoint(12 + 25, 25));
    }
    QPoint globalOfWindowPoint(QPointF point) { return window().window()->mapToGlobal(point.toPoint()); }
    // The row of `item` in the summary, on screen, once the summary lists it:
    // a page that has just changed folder fills its rows after the settle on
    // a loaded machine. None when it never does.
    std::optional<QPoint> rowOf(Item* item)
    {
        std::optional<QPointF> location;
        runEventsUntil([&] {
            location = report().summaryViewController()->windowLocationOfItem(item, false);
            return location.has_value();
        });
        return location ? std::optional(globalOfWindowPoint(*location)) : std::nullopt;
    }
    QPoint summaryTitle()
    {
        QWidget* summary = report().summaryViewController()->view();
        return summary->mapToGlobal(QPoint(summary->width() / 2, 8));
    }
    // The menu the last click opened, once it is on screen.
    QMenu* openMenu()
    {
        QMenu* menu = nullptr;
        runEventsUntil(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            },
            10000);
        return menu;
    }
    QAction* entry(QMenu* menu, const QString& text) { return test::shownMenuEntry(*menu, text); }
    QStringList shownEntries(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            if (action->isVisible())
                texts << action->text();
        return texts;
    }
    void choose(QMenu* menu, QAction* action)
    {
        click(menu->mapToGlobal(menu->actionGeometry(action).center()));
        settle();
    }
    void shoot(const QString& name)
    {
        test::saveScreenshot(window().window()->grab().toImage(), name);
    }

    test::TempDir dir_;
    std::string fixture_;
    QByteArray savedPath_;
};

TEST_F(ReportPageXvfbTest, APackageLeftUpwardsClosesByEveryWay)
{
    auto* git = child(top(), ".git");
    ASSERT_TRUE(git && git->isPackage());
    DirectoryItem* objects = child(git, "objects");
    ASSERT_TRUE(objects);
    TreePieView* chart = report().treePieViewController()->treePieView();
    const auto drawsInside = [&] {
        for (const auto& segment : chart->segments())
            if (segment->item() && segment->item()->isDescendentOf(git))
                return true;
        return false;
    };
    const auto centre = [&] { return chart->mapToGlobal(chart->calculateCenterPoint().toPoint()); };
    struct Way {
        const char* name;
        std::function<void()> up;
    } ways[] = {
        // Going up moves the list's title first, then the folder.
        {"Ctrl+Up", [&] { for (int i = 0; i < 4 && current() != top(); ++i) key("ctrl+Up"); }},
        {"Alt+Up", [&] { for (int i = 0; i < 4 && current() != top(); ++i) key("alt+Up"); }},
        {"Backspace", [&] { key("BackSpace"); }},
        {"Alt+Left", [&] { key("alt+Left"); }},
        {"the chart's centre", [&] { click(centre()); settle(); click(centre()); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_NO_FATAL_FAILURE(open(top()));
        ASSERT_NO_FATAL_FAILURE(open(objects));
        ASSERT_TRUE(git->isPackageExpanded()) << "open on the way in";
        way.up();
        settle();
        ASSERT_EQ(current(), top());
        EXPECT_FALSE(git->isPackageExpanded());
        EXPECT_FALSE(drawsInside()) << "the chart still draws the package's contents";
    }
    shoot(QStringLiteral("report_page_package_closed.png"));
}

TEST_F(ReportPageXvfbTest, TheTitleRowsMenuActsOnTheCurrentFolder)
{
    DirectoryItem* sub = child(top(), "sub");
    ASSERT_TRUE(sub);
    ASSERT_NO_FATAL_FAILURE(open(sub));
    report().selectionController()->unselectItemToCurrentDirectory(sub);
    ASSERT_EQ(report().selectionController()->anySelectedItem(), nullptr);

    const auto titleMenu = [&] {
        click(summaryTitle(), 3);
        return openMenu();
    };
    QMenu* menu = titleMenu();
    ASSERT_TRUE(menu) << "no menu on the title row";
    const QStringList shown = shownEntries(menu);
    for (const char* expected : {"Preview", "Show in File Manager", "Open in Terminal", "Rescan Current Folder",
                                 "Enclosing Folder"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected << " not in " << shown.join(", ").toStdString();
    shoot(QStringLiteral("report_page_title_row_menu.png"));

    choose(menu, entry(menu, QStringLiteral("Show in File Manager")));
    EXPECT_TRUE(runEventsUntil([&] { return !recorded("xdg-open").isEmpty(); }, 10000));
    const QString folder = QString::fromStdString(fs::canonical(fixture_ + "/sub").string());
    const QString parent = QString::fromStdString(fs::canonical(fixture_).string());
    // The file manager shows the folder selected in its parent, or opens it.
    EXPECT_TRUE(recorded("xdg-open").contains(folder) || recorded("xdg-open").contains(parent))
        << recorded("xdg-open").join(", ").toStdString();

    menu = titleMenu();
    ASSERT_TRUE(menu);
    choose(menu, entry(menu, QStringLiteral("Open in Terminal")));
    EXPECT_TRUE(runEventsUntil([&] { return !recorded("terminal").isEmpty(); }, 10000));
    EXPECT_EQ(recorded("terminal").value(0), folder);

    menu = titleMenu();
    ASSERT_TRUE(menu);
    QAction* preview = entry(menu, QStringLiteral("Preview"));
    ASSERT_TRUE(preview);
    if (preview->isEnabled()) {
        choose(menu, preview);
        PreviewWindow& window = PreviewWindow::singleton();
        EXPECT_TRUE(runEventsUntil([&] { return window.isVisible(); }, 5000));
        EXPECT_EQ(QFileInfo(window.path()).canonicalFilePath(), folder);
        window.closePreview();
    } else {
        menu->close();
    }
}

TEST_F(ReportPageXvfbTest, AnUnreadableFolderOffersTheAdministratorRescanAndTheRefusalIsSaid)
{
    // Root reads every folder: as root the case runs again as nobody, in a
    // fixture of nobody's own, with a session folder of its own (the X
    // display's socket is open to every user), writing its pictures into
    // files made over to nobody here.
    test::TempDir runtime;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    struct Restore {
        QByteArray runtime;
        ~Restore() { qputenv("XDG_RUNTIME_DIR", runtime); }
    } restore{savedRuntime};
    if (geteuid() == 0) {
        for (const char* name :
             {"report_page_restricted_menu.png", "report_page_admin_refused.png", "report_page_admin_bar_closed.png"})
            handToNobody(test::screenshotPath(QString::fromLatin1(name)).toStdString());
        handToNobody(runtime.path());
        fs::permissions(runtime.path(), fs::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));
    }
    QV_CONTINUE_UNPRIVILEGED();
    DirectoryItem* sub = child(top(), "sub");
    ASSERT_TRUE(sub);
    DirectoryItem* locked = child(sub, "locked");
    ASSERT_TRUE(locked);
    // The refusing pkexec is reached as an ordinary user reaches it.
    AdminController::Configuration configuration;
    configuration.paths.root = dir_ / "helper-root";
    configuration.applicationExecutable = "/bin/sh";
    configuration.installerPath = "/bin/true";
    configuration.runsAsRoot = [] { return false; };
    configuration.isCurrentUserAdmin = [] { return false; };
    // polkit runs, and it is the one that refuses.
    configuration.polkitAuthorityRuns = [] { return true; };
    AdminController::singleton().configure(configuration);
    ASSERT_TRUE(controller()->canBeAdmin()) << "the folder's source may be scanned as administrator";

    // In the subfolder, as the user browses.
    ASSERT_NO_FATAL_FAILURE(open(sub));
    activate();
    const std::optional<QPoint> lockedRow = rowOf(locked);
    ASSERT_TRUE(lockedRow) << "locked has no row";
    moveTo(*lockedRow);
    settle();
    ASSERT_TRUE(locked->isRestricted()) << "the scan read the closed folder";
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    QAction* rescan = entry(menu, QStringLiteral("Rescan “locked” as Administrator"));
    ASSERT_TRUE(rescan) << shownEntries(menu).join(", ").toStdString();
    EXPECT_TRUE(rescan->isEnabled());
    shoot(QStringLiteral("report_page_restricted_menu.png"));
    choose(menu, rescan);
    ScopeBar& bar = report().scopeBarViewController()->errorScopeBar();
    EXPECT_TRUE(runEventsUntil([&] { return bar.isShowing(); }, 10000)) << "the page says nothing";
    EXPECT_TRUE(window().isShowingReportPage());
    EXPECT_EQ(current(), sub) << "said where it was asked";
    EXPECT_TRUE(bar.runningString().text().text.contains(
        QStringLiteral("The administrator authorisation failed or was refused.")))
        << bar.runningString().text().text.toStdString();
    settle();
    shoot(QStringLiteral("report_page_admin_refused.png"));

    // Closed with its ×, the bar stays closed for what it said, through
    // leaving the folder (Ctrl+Up) and opening it again.
    ScopeBarHostView& host = *report().scopeBarViewController()->scopeBarHost();
    IXButton& close = bar.closeButton();
    click(host.mapToGlobal(
        close.layer()->convertRectTo(close.layer()->bounds(), host.rootLayer().get()).center().toPoint()));
    EXPECT_TRUE(runEventsUntil([&] { return !bar.isShowing(); }, 10000)) << "the × did not close the bar";
    activate();
    key("ctrl+Up");
    EXPECT_TRUE(runEventsUntil([&] { return current() == top(); }, 10000)) << "Ctrl+Up did not leave the folder";
    settle();
    EXPECT_FALSE(bar.isShowing()) << "the closed bar came back on leaving the folder";
    ASSERT_NO_FATAL_FAILURE(open(sub));
    EXPECT_FALSE(bar.isShowing()) << "the closed bar came back on opening a folder";
    shoot(QStringLiteral("report_page_admin_bar_closed.png"));
}

TEST_F(ReportPageXvfbTest, TabStartsKeyboardNavigationAndAMouseMoveEndsIt)
{
    DirectoryItem* keep = child(top(), "keep");
    ASSERT_TRUE(keep);
    ASSERT_FALSE(keep->childItems().empty()) << "keep has no files";
    ASSERT_NO_FATAL_FAILURE(open(keep));
    Item* file = keep->childItems().front().get();
    const std::optional<QPoint> row = rowOf(file);
    ASSERT_TRUE(row) << file->name() << " has no row";
    click(*row);
    settle();
    ASSERT_EQ(report().selectionController()->anySelectedItem(), file);
    window::ReportPageCollecting& collecting = *report().collecting();
    PreviewWindow& preview = PreviewWindow::singleton();

    key("Tab");
    EXPECT_TRUE(collecting.isWaitingMouseMoveAfterTab()) << "Tab starts keyboard navigation";
    key("space");
    EXPECT_FALSE(preview.isVisible()) << "Space previews during keyboard navigation";

    const std::optional<QPoint> over = rowOf(file);
    ASSERT_TRUE(over) << file->name() << " has no row";
    moveTo(*over + QPoint(5, 2));
    moveTo(*over + QPoint(25, 3));
    settle();
    EXPECT_FALSE(collecting.isWaitingMouseMoveAfterTab()) << "a mouse move ends keyboard navigation";
    key("space");
    EXPECT_TRUE(runEventsUntil([&] { return preview.isVisible(); }, 5000)) << "Space previews again";
    preview.closePreview();
    settle();
}

TEST_F(ReportPageXvfbTest, TheHoverFollowsAStillPointerUntilTheKeysLead)
{
    DirectoryItem* junk = child(top(), "junk");
    ASSERT_TRUE(junk);
    TreePieView* chart = report().treePieViewController()->treePieView();
    // A point well inside junk's segment: the middle one of those that hit it.
    std::vector<QPoint> onJunk;
    for (int y = 0; y < chart->height(); y += 4)
        for (int x = 0; x < chart->width(); x += 4)
            if (const TPSegmentRef segment = chart->hitTestPoint(QPointF(x, y)); segment && segment->item() == junk)
                onJunk.emplace_back(x, y);
    ASSERT_FALSE(onJunk.empty()) << "junk has no segment";
    const QPoint at = onJunk[onJunk.size() / 2];

    click(chart->mapToGlobal(at));
    settle();
    ASSERT_EQ(current(), junk) << "a click on a folder's segment goes into it";
    const TPSegmentRef under = chart->hitTestPoint(at);
    ASSERT_TRUE(under && under->item()->parentDirectory() == junk) << "junk's contents lie under the pointer";
    Item* const hovered = under->item();
    SelectionController& selection = *report().selectionController();
    EXPECT_TRUE(runEventsUntil([&] { return selection.anySelectedItem() == hovered; }, 5000))
        << "the hover follows the still pointer into the folder";

    // Up again with the keys while the pointer rests: the chart changes under
    // it, but the keys lead, so nothing under the pointer is picked up.
    for (int i = 0; i < 4 && current() != top(); ++i)
        key("ctrl+Up");
    ASSERT_EQ(current(), top());
    const TPSegmentRef atTop = chart->hitTestPoint(at);
    ASSERT_TRUE(atTop) << "the pointer rests on the chart";
    settle();
    EXPECT_NE(selection.anySelectedItem(), atTop->item()) << "the refresh after a key replaced the keys' choice";
    // The pointer moves: the hover takes over again.
    moveTo(chart->mapToGlobal(at + QPoint(1, 1)));
    settle();
    const TPSegmentRef moved = chart->hitTestPoint(at + QPoint(1, 1));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(runEventsUntil([&] { return selection.anySelectedItem() == moved->item(); }, 5000))
        << "the hover follows the pointer once it moves";
    shoot(QStringLiteral("report_page_keys_lead.png"));
}

TEST_F(ReportPageXvfbTest, SelectAllThenADragOfOneRowCollectsEveryRow)
{
    SelectionController& selection = *report().selectionController();
    showCurrentFoldersRows();
    key("ctrl+a");
    std::vector<Item*> checked;
    for (const auto& each : selection.checkedSummaryItems())
        checked.push_back(each.get());
    ASSERT_GE(checked.size(), 3u) << "Ctrl+A checks the rows";
    // What may be collected of them, as the page judges it.
    std::set<Item*> collectable;
    CanBeCollectedItemVisitor visitor;
    visitor.setCurrentDirectory(Ref<DirectoryItem>(top()));
    for (Item* item : checked) {
        visitor.reset();
        item->acceptVisitor(visitor);
        if (visitor.collectableStatus() == CollectableStatus::Collectable)
            collectable.insert(item);
    }
    ASSERT_GE(collectable.size(), 2u);
    DirectoryItem* junk = child(top(), "junk");
    ASSERT_TRUE(junk && collectable.count(junk));

    const std::optional<QPoint> row = rowOf(junk);
    ASSERT_TRUE(row) << "junk has no row";
    ASSERT_NO_FATAL_FAILURE(dragTo(*row, ballCentre()));
    Collector& collector = controller()->source()->collector();
    std::set<Item*> collected;
    for (const auto& each : collector.collectedItems())
        collected.insert(each.get());
    EXPECT_EQ(collected, collectable) << collected.size() << " collected of " << collectable.size();
    for (Item* item : checked)
        EXPECT_EQ(item->isCollected(), collectable.count(item) == 1) << item->name();
    EXPECT_TRUE(selection.checkedSummaryItems().empty()) << "collected rows stay checked";
    shoot(QStringLiteral("report_page_select_all_collected.png"));
}

TEST_F(ReportPageXvfbTest, AClickOnAFarRowSoonAfterAnotherCounts)
{
    // The package's row only zooms when clicked; junk's row opens junk.
    DirectoryItem* git = child(top(), ".git");
    DirectoryItem* junk = child(top(), "junk");
    ASSERT_TRUE(git && junk);
    showCurrentFoldersRows();
    const std::optional<QPoint> gitRow = rowOf(git);
    const std::optional<QPoint> junkRow = rowOf(junk);
    ASSERT_TRUE(gitRow && junkRow);
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    ASSERT_GT(std::abs(gitRow->y() - junkRow->y()), distance) << "the rows lie within the double-click distance";
    // An interval no loaded machine outlasts between two clicks of one
    // xdotool run: the second click comes within it.
    struct Interval {
        int saved = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        ~Interval() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(saved); }
    } restore;
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(20000);
    settle();
    activate();
    waitForPlace();
    xdotool({QStringLiteral("mousemove"), QString::number(gitRow->x()), QString::number(gitRow->y()),
             QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(junkRow->x()),
             QString::number(junkRow->y()), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(runEventsUntil([&] { return current() == junk; }, 10000)) << "the click on junk's row was dropped";
    settle();
}

} // namespace
} // namespace qv::app
