// The report page's pointer and selection in the assembled application
// (offscreen): the real AppDelegate, main window and pages on a scanned folder
// (keep/ with two files, junk/ with 1 MB, sub/deeper/).
// - A segment hovered in the chart previews its children in the list; the
//   preview ends however the pointer leaves the segment, by events posted as
//   Qt delivers them after a fast flick: a Leave to the chart alone, a move
//   over the list with no Leave before it, the window's deactivation. Back
//   over the segment, the preview comes again, and ends again. While the
//   chart's context menu is open, the hover stays for its commands.
// - Select All (Ctrl+A) checks the rows that can be collected and acted on,
//   never the space rows (Free, Hidden, Reserved), and the menu
//   offers it only where such a row is.
// - A double click on a folder's row or segment opens that folder, one
//   level: its own first row and segment, which take its place under the
//   pointer, are not opened by the second click.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/tests/support/CommandFixture.h"
#include "app/tests/support/MainWindowKeys.h"
#include "chart/TreePieView.h"
#include "chart/TreePieViewController.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "platform/layers/UserInputBlocker.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "sources/VolumeSourceList.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageController.h"
#include "window/report/SelectionController.h"
#include "window/report/SummaryView.h"
#include "window/report/SummaryViewController.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

using test::runEventsUntil;

class ReportPointerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureWindowTestApplication(); }

    void SetUp() override
    {
        fixture_ = dir_ / "Fixture";
        makeFixture(fixture_);
        window_ = std::make_unique<window::MainWindowController>(std::make_shared<VolumeSourceList>());
        delegate_ = std::make_unique<AppDelegate>(*window_, false);
        delegate_->setQuitHandler([] {});
        delegate_->applicationWillFinishLaunching();
        window_->window()->resize(1000, 680);
        window_->showWindow();
        window_->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_->window()));
        ASSERT_EQ(window_->applicationOpenFile(fixture_), window::MainWindowController::kOpenFileScan);
        ASSERT_TRUE(runEventsUntil([&] { return window_->isShowingReportPage() && current(); }));
        window_->finishSlide();
        QCoreApplication::processEvents();
        ASSERT_TRUE(runEventsUntil([&] { return !controller()->isScanning(); }));
    }

    void TearDown() override
    {
        delegate_.reset();
        window_.reset();
    }

    virtual void makeFixture(const std::string& path) { test::makeCommandFixture(path); }

    window::ReportPageController& report() { return *window_->reportPageViewController(); }
    SourceController* controller() { return window_->sourcePageViewController()->controllerForPath(fixture_); }
    DirectoryItem* current() { return report().currentDirectory(); }
    SelectionController& selection() { return *report().selectionController(); }
    TreePieView& chart() { return *report().treePieViewController()->treePieView(); }
    SummaryView& list() { return *report().summaryViewController()->summaryView(); }

    Item* child(const std::string& name)
    {
        for (const auto& each : current()->childItems())
            if (each->name() == name)
                return each.get();
        return nullptr;
    }

    // A move as the window system delivers it, the pointer put there first
    // (the page asks where it is for the moves it makes itself).
    static void move(QWidget& widget, QPointF at)
    {
        QCursor::setPos(widget.mapToGlobal(at.toPoint()));
        QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // The pointer over a segment, then the list previewing its children.
    void hover(Item* item)
    {
        move(chart(), chart().segmentCenterForItem(item));
        EXPECT_TRUE(runEventsUntil([&] { return selection().titleSummaryItem() == item; }, 10000))
            << "the list previews the hovered segment";
    }

    bool previewEnded()
    {
        return runEventsUntil([&] { return selection().titleSummaryItem() == current(); }, 10000);
    }

    test::PrivateSettings settings_;
    test::TempDir dir_;
    std::string fixture_;
    std::unique_ptr<window::MainWindowController> window_;
    std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(ReportPointerTest, TheHoverPreviewEndsWhicheverWayThePointerLeaves)
{
    Item* junk = child("junk");
    ASSERT_NE(junk, nullptr);
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Way> ways = {
        {"a Leave to the chart alone",
         [this] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(&chart(), &leave);
         }},
        {"a move over the list with no Leave before it",
         [this] { move(list(), QPointF(list().width() / 2.0, list().height() - 4.0)); }},
        {"the window's deactivation",
         [this] {
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(window_->window(), &deactivate);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Twice: a preview that ended comes again when the pointer is back.
        for (int round = 0; round < 2; ++round) {
            hover(junk);
            ASSERT_EQ(selection().selectedTreePieItem(), junk);
            way.leave();
            EXPECT_TRUE(previewEnded()) << "round " << round;
            EXPECT_NE(selection().selectedTreePieItem(), junk);
            window_->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_->window()));
        }
    }
}

// The chart's context menu acts on the hovered item: the pointer going over
// the open menu ends nothing.
TEST_F(ReportPointerTest, TheHoverStaysWhileTheChartsMenuIsOpen)
{
    Item* junk = child("junk");
    ASSERT_NE(junk, nullptr);
    hover(junk);
    const QPointF at = chart().segmentCenterForItem(junk);
    QMenu* menu = chart().menuForEventAt(at, true);
    ASSERT_NE(menu, nullptr);
    menu->popup(chart().mapToGlobal(at.toPoint()));
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activePopupWidget() == menu; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart(), &leave);
    move(*menu, QPointF(4, 4));
    QCoreApplication::processEvents();
    EXPECT_EQ(selection().selectedTreePieItem(), junk);
    EXPECT_EQ(selection().titleSummaryItem(), junk);
    menu->close();
    ASSERT_TRUE(runEventsUntil([] { return !QApplication::activePopupWidget(); }));
    // Once it is closed, the pointer elsewhere ends the hover.
    move(list(), QPointF(list().width() / 2.0, list().height() - 4.0));
    EXPECT_TRUE(previewEnded());
}

TEST_F(ReportPointerTest, SelectAllChecksWhatCanBeActedOnAndTheMenuOffersItOnlyThen)
{
    // The space rows of a volume, as its figures arrive.
    Source* source = controller()->source();
    DirectoryItem* top = source->topmostDirectory();
    ASSERT_EQ(top, current());
    const uint64_t used = top->sizeInBytes();
    // (The list shows free or available space, never both.)
    std::vector<Ref<SpecialItem>> spaces = {SpecialItemFactory::factoryFreeSpaceItem(),
                                            SpecialItemFactory::factoryHiddenSpaceItem(),
                                            SpecialItemFactory::factoryReservedSpaceItem()};
    {
        const auto change = source->treeChange();
        for (const auto& space : spaces) {
            space->setFixedSizeInBytes(used / 2);
            top->insertObject(space, 0);
        }
        top->calculateSizeInBytesRecursively();
    }
    window_->showSourcePage();
    ASSERT_TRUE(runEventsUntil([&] { return window_->isShowingSourceListPage() && !window_->isSlidingPages(); }));
    controller()->viewScanWithExpandedCollector(false);
    ASSERT_TRUE(runEventsUntil([&] { return window_->isShowingReportPage() && !window_->isSlidingPages(); }));
    const std::vector<Item*> rows = report().summaryViewController()->allCheckableItems();
    for (const auto& space : spaces)
        ASSERT_NE(std::find(rows.begin(), rows.end(), space.get()), rows.end()) << space->displayName();

    QAction* selectAll = delegate_->mainMenu()->itemForAction("selectAll");
    ASSERT_TRUE(selectAll);
    auto offered = [&] {
        for (QMenu* each : delegate_->mainMenu()->menus())
            if (each->actions().contains(selectAll)) {
                emit each->aboutToShow();
                emit each->aboutToHide();
            }
        return selectAll->isEnabled();
    };
    EXPECT_TRUE(offered());
    test::pressInMainWindow(window_->window(), QKeySequence(Qt::CTRL | Qt::Key_A));
    std::set<std::string> checked;
    for (const auto& each : selection().checkedSummaryItems())
        checked.insert(each->name());
    EXPECT_EQ(checked, (std::set<std::string>{"junk", "keep", "sub"}));
    for (const auto& space : spaces)
        for (const auto& each : selection().checkedSummaryItems())
            EXPECT_NE(each.get(), space.get()) << space->displayName();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    test::saveScreenshot(window_->window()->grab().toImage(), QStringLiteral("app_select_all_with_space_rows.png"));

    // An empty folder has no row to check: the menu does not offer it.
    report().setCurrentDirectory(static_cast<DirectoryItem*>(child("sub")));
    ASSERT_TRUE(runEventsUntil([&] { return current()->name() == "sub"; }));
    report().setCurrentDirectory(static_cast<DirectoryItem*>(child("deeper")));
    ASSERT_TRUE(runEventsUntil([&] { return current()->name() == "deeper"; }));
    EXPECT_FALSE(offered());
}

// The folder `a` is the first row and the biggest segment, and once open its
// folder `a2` is both, at the same spots: Fixture/{a/a2/a3/big.bin, b.txt}.
class ReportDoubleClickTest : public ReportPointerTest {
protected:
    void makeFixture(const std::string& path) override
    {
        test::makeDirectory(path);
        test::makeDirectory(path + "/a");
        test::makeDirectory(path + "/a/a2");
        test::makeDirectory(path + "/a/a2/a3");
        test::writeFile(path + "/a/a2/a3/big.bin", 1 << 20);
        test::writeFile(path + "/b.txt", 1000);
    }

    // A move, press or release as the window system hands it to Qt, at the
    // window point and time (ms) given.
    void send(QEvent::Type type, QPointF inWindow, int time)
    {
        QWindow* window = window_->window()->windowHandle();
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        qt_handleMouseEvent(window, inWindow, window->mapToGlobal(inWindow), held, button, type, Qt::NoModifier,
                            time);
    }

    // A double click at one spot, its second press 120 ms after the first.
    // The window system hands the second click over once the page takes
    // input again, after the first click's folder is shown: Qt still sees a
    // double click by the time stamps.
    void doubleClick(QPointF inWindow)
    {
        DirectoryItem* before = current();
        time_ += 10'000;
        send(QEvent::MouseMove, inWindow, time_);
        send(QEvent::MouseButtonPress, inWindow, time_ + 1);
        send(QEvent::MouseButtonRelease, inWindow, time_ + 60);
        ASSERT_TRUE(runEventsUntil([&] { return current() != before && idle(); })) << "the first click opens";
        send(QEvent::MouseButtonPress, inWindow, time_ + 121);
        send(QEvent::MouseButtonRelease, inWindow, time_ + 180);
    }

    // The page and its chart agree on the folder shown, and the page takes
    // input (a navigation blocks it between its phases).
    bool idle()
    {
        const bool done = current() && chart().currentDirectory() == current() && !UserInputBlocker::isBlocking();
        if (done)
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
        return done && !UserInputBlocker::isBlocking();
    }

    int time_ = 1'000'000;
};

TEST_F(ReportDoubleClickTest, ADoubleClickOpensTheFolderItPointsAtOnly)
{
    DirectoryItem* top = current();
    ASSERT_NE(top, nullptr);
    Item* a = child("a");
    ASSERT_NE(a, nullptr);
    struct Way {
        const char* name;
        std::function<std::optional<QPointF>()> pointInWindow;
    };
    const std::vector<Way> ways = {
        {"a row of the list",
         [&] { return report().summaryViewController()->windowLocationOfItem(a, false); }},
        {"a segment of the chart",
         [&]() -> std::optional<QPointF> {
             const QPointF at = chart().segmentCenterForItem(a);
             return QPointF(chart().mapTo(window_->window(), at.toPoint()));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        report().setCurrentDirectory(top);
        ASSERT_TRUE(runEventsUntil([&] { return current() == top && idle(); }));
        std::optional<QPointF> at;
        ASSERT_TRUE(runEventsUntil([&] { return (at = way.pointInWindow()).has_value(); })) << "a has no place";
        doubleClick(*at);
        ASSERT_TRUE(runEventsUntil([&] { return idle(); }));
        EXPECT_EQ(current()->name(), "a");
    }
}

} // namespace
} // namespace qv::app
