// The collector with a real pointer on a private X display (run through
// scripts/with-xvfb.sh): the report page of a scanned temporary folder in a
// window; xdotool presses junk's summary row, drags it onto the collector's
// ball and lets go; Delete counts down on the real clock and deletes junk/
// and nothing else (keep/, its files and a symbolic link loop stay as they
// were). A second drag released outside the window moves nothing, and a
// collector row dragged out of the drawer leaves the collector. Drawer rows
// released on the ball or on the drawer stay collected in place; mid-drag the
// image's hot point sits under the pointer and a capture of the screen equals
// the one before the drag outside the image, with and without a compositing
// manager; resting on the ball, the dragged label lies on the collector's
// bar and the hint gives way to it; a slide ends on its target's icon centre;
// a page unbound during the drag changes no collector. The real pointer is needed: without xdotool the
// tests skip.

#include "collector/CZBar.h"
#include "collector/CZDropAreaStates.h"
#include "collector/CZDropAreaView.h"
#include "collector/DragPlane.h"
#include "lists/items/ItemsDragImageProvider.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "engine/items/Collector.h"
#include "engine/tests/support/ItemLookup.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "uikit/controls/IXButton.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineF>
#include <QScreen>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"

namespace qv::window {
namespace {

using namespace qv::test;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "window_collector_drag_xvfb";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}


struct FileRecord {
    ino_t inode = 0;
    QByteArray contents;
};

FileRecord recordOf(const std::string& path)
{
    FileRecord record;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        record.inode = info.st_ino;
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly))
        record.contents = file.readAll();
    return record;
}

class CollectorDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            GTEST_SKIP() << "xdotool is missing: these drags need the real pointer";
        binding = std::make_unique<MainQueueQtBinding>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, xdg.path());
        qputenv("XDG_CACHE_HOME", (xdg.path() + "/cache").toUtf8());
        qputenv("XDG_CONFIG_HOME", (xdg.path() + "/config").toUtf8());
        makeDirectory(dir / "keep");
        writeFile(dir / "keep/a.txt", 3000);
        writeFile(dir / "keep/b.txt", 7000);
        std::filesystem::create_directory_symlink("..", dir / "keep/loop");
        makeDirectory(dir / "junk");
        writeFile(dir / "junk/large.bin", 2'000'000);
        for (int i = 0; i < 200; ++i)
            writeFile(dir / ("junk/small" + std::to_string(i)), 64, false);
        keepA = recordOf(dir / "keep/a.txt");
        keepB = recordOf(dir / "keep/b.txt");

        source = CollectorTestSource::create(dir.path());
        controller = std::make_shared<CollectorTestController>();
        controller->bindToModel(source, &rowView);
        controller->useRealDeletion = true;
        controller->allowedRoot = std::filesystem::canonical(dir.path()).string();
        controller->scanSourceAsNormalUser();
        ASSERT_TRUE(waitUntil([&] { return !controller->isScanning(); }, 60000));
        ASSERT_TRUE(source->topmostDirectory());

        page = std::make_unique<ReportPageController>();
        QWidget* view = page->view();
        view->setWindowTitle(QStringLiteral("collector drag"));
        view->setGeometry(40, 40, 1000, 700);
        // Standing alone, the page takes the window's background, as in the application.
        view->setAutoFillBackground(true);
        {
            QPalette palette = view->palette();
            palette.setColor(QPalette::Window, CommonStylesShared()->backgroundColor());
            view->setPalette(palette);
        }
        page->setViewHidden(false);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }, 10000));
        page->setSourceController(controller.get());
        page->updateLayoutWithResizeAxis(0, true);
        page->didSlide(true);
        waitUntil([] { return false; }, 1200); // the chart's opening
        collecting = page->collecting();
    }

    void TearDown() override
    {
        if (compositor.state() != QProcess::NotRunning) {
            compositor.kill();
            compositor.waitForFinished(3000);
        }
        desktop.reset();
        page.reset();
        controller.reset();
    }

    Item* child(const std::string& name) const { return test::childNamed(source->topmostDirectory(), name); }

    QPoint global(const QPointF& windowPoint) const
    {
        return page->view()->window()->mapToGlobal(windowPoint.toPoint());
    }

    QPoint ballCentre() const
    {
        CZDropAreaView* area = collecting->dropArea();
        return area->mapToGlobal(QPoint(12 + 25, 25));
    }

    // Presses at `from`, moves to `to` in steps and lets go, with the real
    // pointer when xdotool is there.
    void drag(const QPoint& from, const QPoint& to)
    {
        if (!xdotool.isEmpty()) {
            QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2",
                             "mousedown", "1", "sleep", "0.2"};
            for (int i = 1; i <= 8; ++i) {
                const QPoint at = from + (to - from) * i / 8;
                args << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.08";
            }
            args << "sleep" << "0.3" << "mouseup" << "1";
            QProcess process;
            process.start(xdotool, args);
            ASSERT_TRUE(process.waitForStarted(5000));
            ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
            ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            usedRealPointer = true;
        }
        waitUntil([&] { return page->draggingItemsMode() == 0; }, 5000);
        waitUntil([] { return false; }, 600); // slides and fades
    }

    void shoot(const char* name)
    {
        saveScreenshot(page->view()->grab().toImage(), QStringLiteral("xvfb_collector_%1.png").arg(name));
    }

    // A drag with the real pointer that holds at its resting point until
    // release() lets it go on to its end and let go there. The caller runs the
    // event loop (a drag runs its own inside it), so what waits for the rest
    // (a probe on a timer) releases it once it has seen what it waited for,
    // however long a loaded machine takes to get there. A probe that never
    // sees it releases it after a limit, and the test then fails on what it
    // did not see.
    class PausedDrag {
    public:
        PausedDrag(const QString& xdotool, const QPoint& from, const QPoint& rest, const QPoint& to)
            : xdotool_(xdotool)
        {
            QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2",
                             "mousedown", "1", "sleep", "0.2"};
            moves(args, from, rest);
            moves(onward_, rest, to);
            onward_ << "sleep" << "0.3" << "mouseup" << "1";
            limit_.setSingleShot(true);
            limit_.setInterval(60000);
            QObject::connect(&limit_, &QTimer::timeout, [this] { release(); });
            limit_.start();
            toRest_.start(xdotool_, args);
            EXPECT_TRUE(toRest_.waitForStarted(5000));
        }
        void release()
        {
            if (released_)
                return;
            released_ = true;
            limit_.stop();
            onwardProcess_.start(xdotool_, onward_);
        }
        bool released() const { return released_; }
        bool ended() const
        {
            return toRest_.state() == QProcess::NotRunning && released_
                   && onwardProcess_.state() == QProcess::NotRunning;
        }

    private:
        static void moves(QStringList& args, const QPoint& a, const QPoint& b)
        {
            for (int i = 1; i <= 6; ++i) {
                const QPoint at = a + (b - a) * i / 6;
                args << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.08";
            }
        }

        QString xdotool_;
        QStringList onward_;
        QProcess toRest_;
        QProcess onwardProcess_;
        QTimer limit_;
        bool released_ = false;
    };

    void finish(PausedDrag& drag)
    {
        EXPECT_TRUE(waitUntil([&] { return drag.ended(); }, 60000));
        waitUntil([&] { return page->draggingItemsMode() == 0; }, 5000);
        waitUntil([] { return false; }, 600);
    }

    // The desktop's pattern, which no window draws: 16-pixel squares.
    static QColor desktopColour(int x, int y)
    {
        return x % 32 < 16 && y % 32 < 16 ? QColor(0x40, 0x90, 0x70) : QColor(0xD8, 0xC0, 0x60);
    }

    // A window under everything with the desktop's pattern, over the whole screen.
    void showDesktop()
    {
        desktop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        desktop->setAutoFillBackground(true);
        QPalette palette;
        QImage tile(32, 32, QImage::Format_RGB32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                tile.setPixelColor(x, y, desktopColour(x, y));
        palette.setBrush(QPalette::Window, QBrush(tile));
        desktop->setPalette(palette);
        desktop->setGeometry(QGuiApplication::primaryScreen()->geometry());
        desktop->show();
        waitUntil([&] { return desktop->windowHandle() && desktop->windowHandle()->isExposed(); }, 5000);
        page->view()->window()->raise();
    }

    // The X screen as a monitor shows it (Xvfb's frame buffer, through
    // qv-screenshot): GetImage of the root can answer stale pixels for a
    // window of ours mapped over another one (docs/BLACK_WINDOWS.md). A
    // capture that fails fails the test and answers a null image.
    static QImage captureScreen()
    {
        const QString file =
            QDir::temp().filePath(QStringLiteral("qv-drag-screen-%1.png").arg(QCoreApplication::applicationPid()));
        EXPECT_EQ(captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file), "");
        const QImage image(file);
        QFile::remove(file);
        return image;
    }

    static bool inAny(const std::vector<QRect>& rects, int x, int y)
    {
        return std::any_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); });
    }

    // The pixels in which two captures differ outside the rectangles.
    static int differingOutside(const QImage& a, const QImage& b, const std::vector<QRect>& skipped)
    {
        if (a.size() != b.size())
            return a.width() * a.height();
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y) && !inAny(skipped, x, y);
        return differing;
    }

    // Xvfb draws the pointer into its frame buffer: the square it may take
    // around the pointer's hot spot, whatever the shape a drag gives it, is
    // not the screen's to compare.
    static QRect pointerSprite()
    {
        constexpr int kReach = 48;
        return QRect(QCursor::pos() - QPoint(kReach, kReach), QSize(2 * kReach, 2 * kReach));
    }

    // The pixels outside the rectangles that are not showDesktop()'s pattern.
    static int offDesktop(const QImage& screen, const std::vector<QRect>& skipped)
    {
        int off = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                off += screen.pixel(x, y) != desktopColour(x, y).rgb() && !inAny(skipped, x, y);
        return off;
    }

    // The screen once the desktop shows outside the rectangles in captures
    // in a row: a compositing manager just started, and the desktop's window,
    // paint late on a loaded machine. After a generous bound, the last
    // capture, which the caller's assertion then shows.
    static QImage screenOnceTheDesktopShows(std::vector<QRect> skipped)
    {
        skipped.push_back(pointerSprite());
        QImage screen;
        QElapsedTimer timer;
        timer.start();
        for (int shown = 0; shown < 3 && timer.elapsed() < 60000;) {
            screen = captureScreen();
            shown = !screen.isNull() && offDesktop(screen, skipped) == 0 ? shown + 1 : 0;
            if (shown < 3)
                waitUntil([] { return false; }, 100);
        }
        return screen;
    }

    std::string state() const { return dropAreaStateName(*collecting->dropArea()); }

    QTemporaryDir xdg;
    ScopedEnglishTexts texts;
    TempDir dir;
    std::unique_ptr<MainQueueQtBinding> binding;
    RecordingView rowView;
    std::shared_ptr<CollectorTestSource> source;
    std::shared_ptr<CollectorTestController> controller;
    std::unique_ptr<ReportPageController> page;
    ReportPageCollecting* collecting = nullptr;
    std::unique_ptr<QWidget> desktop;
    QProcess compositor;
    FileRecord keepA;
    FileRecord keepB;
    bool usedRealPointer = false;
    QString xdotool;
};

TEST_F(CollectorDragTest, DragJunkOntoTheCollectorDeleteItAndDragBackOut)
{
    Item* junk = child("junk");
    Item* keep = child("keep");
    ASSERT_TRUE(junk && keep);
    SummaryViewController* summary = page->summaryViewController();
    shoot("before");

    // Released outside the window: nothing moves.
    const auto keepRow = summary->windowLocationOfItem(keep, false);
    ASSERT_TRUE(keepRow);
    drag(global(*keepRow), QPoint(1270, 790));
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_FALSE(keep->isCollected());
    EXPECT_EQ(state(), "empty");

    // Onto the ball: junk is collected.
    const auto junkRow = summary->windowLocationOfItem(junk, false);
    ASSERT_TRUE(junkRow);
    drag(global(*junkRow), ballCentre());
    ASSERT_EQ(source->collector().collectedItems().size(), 1u) << "real pointer: " << usedRealPointer;
    EXPECT_TRUE(junk->isCollected());
    EXPECT_EQ(state(), "full");
    shoot("full");

    // Delete on the real clock: countdown, deletion, empty.
    std::vector<std::string> seen;
    CZDropAreaView& area = *collecting->dropArea();
    area.barButtonDidClick(*area.bar());
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string now = state();
            if (seen.empty() || seen.back() != now)
                seen.push_back(now);
            if (now == "countdown" && seen.size() == 1)
                shoot("countdown");
            return !controller->isCountingDown() && !controller->isDeleting() && now == "empty";
        },
        30000));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "countdown");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "empty"), seen.end());
    EXPECT_FALSE(std::filesystem::exists(dir / "junk"));
    const FileRecord a = recordOf(dir / "keep/a.txt");
    const FileRecord b = recordOf(dir / "keep/b.txt");
    EXPECT_EQ(a.inode, keepA.inode);
    EXPECT_EQ(a.contents, keepA.contents);
    EXPECT_EQ(b.inode, keepB.inode);
    EXPECT_EQ(b.contents, keepB.contents);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "keep/loop"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "keep/loop"), std::filesystem::path(".."));
    EXPECT_EQ(child("junk"), nullptr);
    for (Item* row : summary->allCheckableItems())
        EXPECT_NE(row->name(), "junk");
    shoot("after_deletion");

    // A collector row dragged out of the open drawer leaves the collector.
    keep = child("keep");
    collecting->moveItemToCollector(keep, summary);
    waitUntil([] { return false; }, 800);
    ASSERT_TRUE(keep->isCollected());
    collecting->collector().setCollectorDrawerExpanded(true, false);
    waitUntil([] { return false; }, 600);
    // The row's name: the selected row's icon carries its take-out button.
    const auto frame = collecting->collector().windowFrameOfItem(keep, false, false);
    ASSERT_TRUE(frame);
    const std::optional<QPointF> row = frame->center();
    shoot("drawer");
    ASSERT_EQ(QApplication::widgetAt(global(*row)), collecting->drawer());
    drag(global(*row), global(QPointF(300, 150)));
    EXPECT_FALSE(keep->isCollected());
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(dir / "keep/a.txt"));
}

TEST_F(CollectorDragTest, DrawerRowsReleasedOnTheBallOrTheDrawerStayCollectedInPlace)
{
    Item* junk = child("junk");
    Item* keep = child("keep");
    SummaryViewController* summary = page->summaryViewController();
    collecting->moveItemToCollector(junk, summary);
    waitUntil([] { return false; }, 800);
    collecting->moveItemToCollector(keep, summary);
    waitUntil([] { return false; }, 800);
    ASSERT_EQ(source->collector().collectedItems().size(), 2u);
    CollectorViewController& collector = collecting->collector();
    const auto rowsOf = [&] {
        std::vector<std::string> names;
        for (Item* row : collector.allCheckableItems())
            names.push_back(row->name());
        return names;
    };
    for (const char* target : {"ball", "drawer"}) {
        SCOPED_TRACE(target);
        collector.setCollectorDrawerExpanded(true, false);
        waitUntil([] { return false; }, 600);
        const std::vector<std::string> rows = rowsOf();
        ASSERT_EQ(rows.size(), 2u);
        const auto frame = collector.windowFrameOfItem(keep, false, false);
        ASSERT_TRUE(frame);
        const QPoint drop = std::string(target) == "ball"
                                ? ballCentre()
                                : collecting->drawer()->mapToGlobal(collecting->drawer()->rect().center());
        drag(global(frame->center()), drop);
        EXPECT_TRUE(keep->isCollected());
        EXPECT_TRUE(junk->isCollected());
        EXPECT_EQ(source->collector().collectedItems().size(), 2u);
        collector.setCollectorDrawerExpanded(true, false);
        waitUntil([] { return false; }, 600);
        EXPECT_EQ(rowsOf(), rows) << "the row is back in its place";
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "keep/a.txt"));
}

TEST_F(CollectorDragTest, MidDragTheHotPointIsUnderThePointerAndTheScreenAroundTheImageIsUntouched)
{
    const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    DragPlaneController& plane = DragPlaneController::singleton();
    showDesktop();
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositing manager");
        if (composited) {
            if (xcompmgr.isEmpty()) {
                ADD_FAILURE() << "xcompmgr is missing (scripts/packages.txt lists it)";
                break;
            }
            compositor.start(xcompmgr, {});
            ASSERT_TRUE(compositor.waitForStarted(5000));
            ASSERT_TRUE(waitUntil([] { return DragPlaneController::isCompositingManagerRunning(); }, 5000));
        } else {
            EXPECT_FALSE(DragPlaneController::isCompositingManagerRunning());
        }
        Item* keep = child("keep");
        const auto row = page->summaryViewController()->windowLocationOfItem(keep, false);
        ASSERT_TRUE(row);
        const QRect window = page->view()->window()->frameGeometry();
        const QRect pointerBefore = pointerSprite();
        const QImage before = screenOnceTheDesktopShows({window});
        ASSERT_FALSE(before.isNull());
        ASSERT_EQ(offDesktop(before, {window, pointerBefore}), 0) << "the desktop shows around the page's window before the drag";
        // Resting over the desktop, away from the page's window.
        const QPoint rest(1160, 330);
        QImage midway;
        QImage previous;
        QRect imageRect;
        QRect pointerMidway;
        QPointF hotPoint;
        QTimer probe;
        probe.setInterval(40);
        int stillTicks = 0;
        PausedDrag* pausedDrag = nullptr;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!midway.isNull() || QCursor::pos() != rest || !plane.window() || !plane.window()->isVisible()) {
                stillTicks = 0;
                previous = QImage();
                return;
            }
            if (++stillTicks < 8)
                return;
            // Captured once the drag image shows in its place and the screen
            // around it stays the same from one capture to the next (the
            // image's window maps and paints late on a loaded machine).
            const QRect at = plane.window()->frameGeometry();
            const QImage now = captureScreen();
            const bool shows = !now.isNull() && differingOutside(before.copy(at), now.copy(at), {}) > 0;
            const bool still = !previous.isNull() && differingOutside(previous, now, {window, pointerSprite()}) == 0;
            previous = now;
            if (!shows || !still)
                return;
            imageRect = at;
            pointerMidway = pointerSprite();
            hotPoint = QPointF(plane.window()->pos()) + plane.hotSpot();
            midway = now;
            pausedDrag->release();
        });
        PausedDrag drag(xdotool, global(*row), rest, QPoint(1200, 760));
        pausedDrag = &drag;
        probe.start();
        finish(drag);
        probe.stop();
        ASSERT_FALSE(midway.isNull()) << "no capture of the drag image while the pointer rested";
        EXPECT_LE(std::abs(hotPoint.x() - rest.x()), 1.0);
        EXPECT_LE(std::abs(hotPoint.y() - rest.y()), 1.0);
        EXPECT_EQ(plane.fades(), composited);
        const int differing = differingOutside(before, midway, {imageRect, window, pointerBefore, pointerMidway});
        EXPECT_EQ(differing, 0) << "pixels changed outside the drag image";
        if (differing != 0) {
            saveScreenshot(before, composited ? QStringLiteral("xvfb_drag_before_compositing_failed.png")
                                              : QStringLiteral("xvfb_drag_before_no_compositing_failed.png"));
            saveScreenshot(midway, composited ? QStringLiteral("xvfb_drag_midway_compositing_failed.png")
                                              : QStringLiteral("xvfb_drag_midway_no_compositing_failed.png"));
        }
        EXPECT_FALSE(imageRect.contains(window.center()));
        saveScreenshot(midway, composited ? QStringLiteral("xvfb_drag_midway_compositing.png")
                                          : QStringLiteral("xvfb_drag_midway_no_compositing.png"));
        EXPECT_FALSE(keep->isCollected()) << "dropped on the desktop: nothing moves";
    }
}

// Over the collector the dragged picture and its label lie on the bar: the
// hint, shown while the drag is elsewhere, gives way. The picture is Xvfb's
// frame buffer (qv-screenshot): GetImage of the root can answer stale pixels
// for the drag's window mapped over the page's (docs/BLACK_WINDOWS.md).
TEST_F(CollectorDragTest, OverTheCollectorTheHintGivesWayToTheDraggedLabel)
{
    Item* junk = child("junk");
    const auto row = page->summaryViewController()->windowLocationOfItem(junk, false);
    ASSERT_TRUE(row);
    DragPlaneController& plane = DragPlaneController::singleton();
    CZDropAreaView& area = *collecting->dropArea();
    const QPoint ball = ballCentre();
    const QRect areaOnScreen(area.mapToGlobal(QPoint(0, 0)), area.size());
    const QString file =
        QDir::temp().filePath(QStringLiteral("qv-drag-%1.png").arg(QCoreApplication::applicationPid()));
    // Sampled while the drag is away from the collector; a slow machine can
    // move the pointer onto it before the first sample.
    std::optional<QString> hintAway;
    QString hintOver;
    std::string capture = "no capture while the pointer rested on the ball";
    QRect imageRect;
    int stillTicks = 0;
    PausedDrag* pausedDrag = nullptr;
    QTimer probe;
    probe.setInterval(40);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!plane.window() || !plane.window()->isVisible() || state() != "dragging")
            return;
        if (!areaOnScreen.contains(QCursor::pos())) {
            hintAway = dropAreaBarText(area);
            stillTicks = 0;
            return;
        }
        if (QCursor::pos() != ball || ++stillTicks != 8)
            return;
        hintOver = dropAreaBarText(area);
        imageRect = plane.window()->frameGeometry();
        capture = captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file);
        pausedDrag->release();
    });
    PausedDrag drag(xdotool, global(*row), ball, ball);
    pausedDrag = &drag;
    probe.start();
    finish(drag);
    probe.stop();
    ASSERT_EQ(capture, "");
    if (hintAway) {
        EXPECT_FALSE(hintAway->isEmpty()) << "away from the collector the hint says where to drop";
    }
    EXPECT_EQ(hintOver, QString()) << "over it the hint gives way to the dragged label";
    EXPECT_TRUE(imageRect.intersects(areaOnScreen)) << "the dragged picture lies on the collector";
    const QImage screen(file);
    ASSERT_FALSE(screen.isNull());
    const QRect window = page->view()->window()->frameGeometry();
    saveScreenshot(screen.copy(window.united(imageRect).intersected(screen.rect())),
                   QStringLiteral("xvfb_drag_over_collector.png"));
    QFile::remove(file);
    EXPECT_TRUE(junk->isCollected()) << "released on the ball";
}

TEST_F(CollectorDragTest, SlidesEndOnTheirTargetsIconCentre)
{
    Item* keep = child("keep");
    SummaryViewController* summary = page->summaryViewController();
    DragPlaneController& plane = DragPlaneController::singleton();
    const ItemsDragImageProvider provider(keep, 1000, ItemsDragImageStylesShared());
    const QPointF icon = provider.iconFrame().center();
    auto endOfSlide = [&] {
        EXPECT_TRUE(waitUntil([&] { return !plane.isSliding(); }, 5000));
        return plane.location() + icon;
    };
    collecting->moveItemToCollector(keep, summary);
    const QPointF inCollector = endOfSlide();
    const auto target = collecting->collector().windowLocationOfItem(keep, false);
    ASSERT_TRUE(target);
    EXPECT_LE(QLineF(inCollector, QPointF(global(*target))).length(), 1.5);

    collecting->removeItemFromCollector(keep);
    const QPointF inSummary = endOfSlide();
    const auto row = summary->windowLocationOfItem(keep, false);
    ASSERT_TRUE(row);
    EXPECT_LE(QLineF(inSummary, QPointF(global(*row))).length(), 1.5);
}

TEST_F(CollectorDragTest, APageUnboundDuringTheDragTouchesNoCollector)
{
    Item* junk = child("junk");
    const auto row = page->summaryViewController()->windowLocationOfItem(junk, false);
    ASSERT_TRUE(row);
    bool unbound = false;
    QTimer unbind;
    unbind.setInterval(30);
    QObject::connect(&unbind, &QTimer::timeout, [&] {
        if (!unbound && page->draggingItemsMode() == ReportPageCollecting::DraggingToCollect) {
            page->setSourceController(nullptr);
            unbound = true;
        }
    });
    unbind.start();
    drag(global(*row), ballCentre());
    unbind.stop();
    ASSERT_TRUE(unbound) << "the drag never started";
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_FALSE(junk->isCollected()) << "the item's flags are back";
    EXPECT_EQ(page->draggingItemsMode(), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "junk/large.bin"));
}

// A double click on Stop with the real pointer, 120 ms between the clicks:
// the first stops the countdown, the second lands on Delete, which took
// Stop's place, and starts nothing.
TEST_F(CollectorDragTest, ADoubleClickOnStopStartsNoNewCountdown)
{
    Item* junk = child("junk");
    ASSERT_TRUE(junk);
    collecting->moveItemToCollector(junk, page->summaryViewController());
    ASSERT_TRUE(waitUntil([&] { return state() == "full"; }, 5000));
    CZDropAreaView& area = *collecting->dropArea();
    area.barButtonDidClick(*area.bar());
    ASSERT_TRUE(controller->isCountingDown());
    ASSERT_TRUE(waitUntil([&] { return state() == "countdown"; }, 5000));
    waitUntil([] { return false; }, 300); // the bar's change of button

    // The releases the drop area sees, to know when both clicks have landed.
    int releases = 0;
    struct ReleaseCounter : QObject {
        int* count;
        explicit ReleaseCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonRelease)
                ++*count;
            return false;
        }
    } counter(&releases);
    area.installEventFilter(&counter);
    IXButton& button = area.bar()->button();
    const QPoint centre = area.mapToGlobal(
        button.layer()->convertRectTo(button.layer()->bounds(), area.rootLayer().get()).center().toPoint());
    QProcess process;
    process.start(xdotool, {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep", "0.3",
                            "click", "--repeat", "2", "--delay", "120", "1"});
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning && releases >= 2; }, 20000));
    area.removeEventFilter(&counter);
    // The buttons' commands come through the event loop.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_FALSE(controller->isCountingDown()) << "the second click starts no countdown";
    EXPECT_FALSE(controller->isDeleting());
    EXPECT_EQ(state(), "full");
    EXPECT_TRUE(junk->isCollected());
    EXPECT_TRUE(std::filesystem::exists(dir / "junk/large.bin"));
}

} // namespace
} // namespace qv::window
