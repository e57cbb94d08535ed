// The main window's frame as a window manager shows it (run through
// scripts/with-xvfb.sh with openbox): the application as main() assembles it,
// its frame read back from the X server with xwininfo after each step. The
// source page is as tall as its rows; a scan grows the window to the normal
// height, top edge kept, before the slide, and a capture mid-grow shows the
// strip it uncovered in the page's colour, not the frame's white; Back slides and collapses it again;
// a drag on the source page changes only the width, one on the report page
// ends inside the content aspects [a, 1.07 a]; maximised, the summary takes
// the full-screen share, and full screen entered and left from there ends
// maximised again, in the maximised frame; F11 enters full screen and leaves
// it for the saved corner and size; closing on the source page saves the
// normal size. Then activation: a folder removed while another X client had
// the focus shows as gone the moment the window is active again, and Delete
// is disabled. A window tiled to a screen edge keeps the window manager's
// size on both pages and, let go, comes back to its own. On a 1600x1000
// screen a window made as wide as the screen lies wholly on it.
// Pictures of the X screen go to build/screenshots/.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qpa/qwindowsysteminterface.h>

#include <filesystem>

#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/Application.h"
#include "app/MainMenuActionProxy.h"
#include "app/StartUp.h"
#include "app/tests/support/CommandFixture.h"
#include "app/tests/support/ReportShown.h"
#include "app/tests/support/XvfbApplication.h"
#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "engine/tests/support/ScanFixtures.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/dispatch/tests/support/ProgressWait.h"
#include "sources/DirectorySource.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/ScopeBar.h"
#include "window/SourcePageController.h"
#include "window/report/ReportPageController.h"
#include "window/report/ScopeBarViewController.h"
#include "window/report/SelectionController.h"
#include "window/report/SummaryViewController.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

using test::runEventsUntil;

// How long a wait on the window lets nothing move (its frame, its states)
// before it gives up: a sanitized build on a loaded machine answers a state
// change after several seconds; a state that never comes still fails.
constexpr int kStateChangeMs = 15000;

void settle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The client window's place and size as the X server has them.
QRect xFrame(QWidget* window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    auto field = [&](const char* name) {
        const QRegularExpression pattern(QString::fromLatin1(name) + QStringLiteral(R"(:\s*(-?\d+))"));
        return pattern.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

class WindowFrameTest : public test::XvfbApplicationTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
            GTEST_SKIP() << "xdotool, xwininfo or wmctrl is missing";
    }

    void TearDown() override
    {
        if (history_)
            win()->removeEventFilter(history_.get());
    }

    window::MainWindowController& main() { return assembled_->mainWindow(); }
    QWidget* win() { return main().window(); }
    window::MainWindowLayoutController& layout() { return main().layoutController(); }
    window::SourcePageController& sources() { return *main().sourcePageViewController(); }
    window::ReportPageController& report() { return *main().reportPageViewController(); }

    // The window as the X server, the window manager and Qt have it, read
    // at most every 100 ms (a reading runs two programs).
    QString windowReading()
    {
        if (!readingAge_.isValid() || readingAge_.hasExpired(100)) {
            const QRect frame = xFrame(win());
            reading_ = QStringLiteral("%1,%2 %3x%4 %5 %6")
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height())
                           .arg(int(win()->windowState()))
                           .arg(windowManagerState());
            readingAge_.start();
        }
        return reading_;
    }
    // Waits until done() holds while the window keeps moving: false only once
    // neither its frame nor its states changed for kStateChangeMs. A wait
    // counted from its start ended while a loaded machine was still
    // answering; one counted from the last change ends only when it stopped.
    bool waitForWindow(const std::function<bool()>& done)
    {
        return test::waitWhileProgressing(
            done, [this] { return windowReading(); },
            [](const std::function<bool()>& condition, std::chrono::milliseconds bound) {
                return runEventsUntil(condition, int(bound.count()));
            },
            std::chrono::milliseconds(kStateChangeMs));
    }
    // Waits until the X server has the window at the size (the window
    // manager answers asynchronously) and returns its frame.
    QRect frameOnceSized(QSize size)
    {
        QRect frame;
        waitForWindow([&] {
            frame = xFrame(win());
            return frame.size() == size;
        });
        return frame;
    }
    // The frame once the X server's and Qt's sizes agree and stayed the same
    // for half a second: the application's animation and the window
    // manager's answers have ended.
    QRect frameOnceStill()
    {
        QRect last;
        QElapsedTimer since;
        waitForWindow([&] {
            const QRect now = xFrame(win());
            if (!since.isValid() || now != last || win()->size() != now.size()) {
                last = now;
                since.start();
                return false;
            }
            return since.hasExpired(500);
        });
        return last;
    }
    // Moves the frame's corner to `corner` and waits until the X server has
    // the client area there (offset by the window manager's frame).
    void moveFrameTo(QPoint corner)
    {
        const QPoint client = corner + (win()->geometry().topLeft() - win()->frameGeometry().topLeft());
        win()->move(corner);
        waitForWindow([&] { return xFrame(win()).topLeft() == client; });
        frameOnceStill();
    }
    QRect frameOnceSettled()
    {
        waitForWindow([&] { return !main().isSlidingPages(); });
        return frameOnceStill();
    }
    int collapsedHeight() { return int(std::lround(sources().collapsedWindowHeight())); }
    int normalHeight() { return layout().normalWindowSize().height(); }

    void activate(QWidget* target)
    {
        target->activateWindow();
        target->raise();
        // Always through the window manager: after a state change its focus
        // may lag behind Qt's idea of the active window.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                      QString::number(target->winId())});
        // A key goes to the window the X server focuses, and Qt takes a
        // window's shortcuts only while it has it active: both, before a key.
        waitForWindow([&] { return QApplication::activeWindow() == target && xActiveWindow() == target->winId(); });
        settle(200);
    }
    // The window the window manager has active (_NET_ACTIVE_WINDOW), 0 for none.
    WId xActiveWindow()
    {
        const QString active =
            run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        const QRegularExpression id(QStringLiteral("window id # (0x[0-9a-fA-F]+)"));
        return WId(id.match(active).captured(1).toULongLong(nullptr, 16));
    }
    void key(const char* keys)
    {
        // As a user waits for the chart to settle: input is held back while it moves.
        waitForWindow([&] { return !application_->isUserInputBlocked() && !report().isUserInputBlocked(); });
        activate(win());
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
        settle(400);
    }
    // What a drag of the window's corner depends on, for a failure's message:
    // the limits Qt and the window manager have, and what it allows.
    std::string dragState()
    {
        const QString hints = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(win()->winId()),
                                                           QStringLiteral("WM_NORMAL_HINTS"),
                                                           QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
        return QStringLiteral("Qt's limits %1x%2..%3x%4, sliding %5; ")
                   .arg(win()->minimumWidth())
                   .arg(win()->minimumHeight())
                   .arg(win()->maximumWidth())
                   .arg(win()->maximumHeight())
                   .arg(main().isSlidingPages() ? QLatin1String("yes") : QLatin1String("no"))
                   .toStdString()
            + hints.simplified().toStdString()
            + "; " + keyState();
    }
    // The window's resizes while it is watched, for a failure's message:
    // each new size, and whether the window system or the application made it.
    class Resizes : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Resize) {
                const QSize size = static_cast<QResizeEvent*>(event)->size();
                entries << QStringLiteral("%1x%2 by the %3")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(event->spontaneous() ? QLatin1String("window system")
                                                         : QLatin1String("application"));
            }
            return false;
        }
        QStringList entries;
    };
    // Alt and the right button drag a window's nearest corner in openbox.
    // Answers what the drag depended on and what the window went through,
    // for a failure's message.
    std::string dragCorner(QPoint from, QPoint to)
    {
        const QRect before = xFrame(win());
        std::string state = "before the drag: " + dragState();
        Resizes resizes;
        win()->installEventFilter(&resizes);
        const auto number = [](int value) { return QString::number(value); };
        QRect released;
        // A window manager that never began the resize (the frame did not
        // move and the window was asked for no size) took the input as
        // something else on a loaded machine: the same drag again. A
        // window that undid a resize is not given another go.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), number(from.x()), number(from.y()), QStringLiteral("keydown"),
                               QStringLiteral("alt"), QStringLiteral("mousedown"), QStringLiteral("3"),
                               QStringLiteral("mousemove"), number((from.x() + to.x()) / 2),
                               number((from.y() + to.y()) / 2), QStringLiteral("sleep"), QStringLiteral("0.2"),
                               QStringLiteral("mousemove"), number(to.x()), number(to.y()), QStringLiteral("sleep"),
                               QStringLiteral("0.2"), QStringLiteral("mouseup"), QStringLiteral("3"),
                               QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("keyup"),
                               QStringLiteral("alt")});
            released = xFrame(win());
            // The window manager resizes in step with the window's answers,
            // which a loaded machine gives late: wait for the frame to move,
            // then for the window to have taken the size the X server has
            // and keep it.
            waitForWindow([&] { return xFrame(win()).size() != before.size(); });
            frameOnceStill();
            // Qt saw Alt pressed and released alone (the window manager took
            // the button): the menu bar took the keys for its own navigation,
            // as it does for a user; Escape gives them back.
            if (qobject_cast<QMenuBar*>(QApplication::focusWidget())) {
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
                settle(300);
            }
            if (xFrame(win()).size() != before.size() || !resizes.entries.isEmpty())
                break;
            state += QStringLiteral("; attempt %1 was not taken up by the window manager").arg(attempt).toStdString();
        }
        win()->removeEventFilter(&resizes);
        return state
            + QStringLiteral("; the X server's frame once the button was released: %1x%2; the window's resizes: %3")
                  .arg(released.width())
                  .arg(released.height())
                  .arg(resizes.entries.join(QStringLiteral(", ")))
                  .toStdString();
    }
    // The X screen as a monitor shows it, cut to the window's frame.
    void picture(const QString& name)
    {
        settle(300);
        const QString file = QDir::temp().filePath(QStringLiteral("qv-frame-%1.png").arg(QCoreApplication::applicationPid()));
        ASSERT_EQ(test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file), "");
        const QImage screen(file);
        ASSERT_FALSE(screen.isNull());
        const QRect frame = xFrame(win());
        test::saveScreenshot(screen.copy(frame.intersected(screen.rect())), name);
        QFile::remove(file);
    }
    // Tiles the window to the screen's full height, as window managers do
    // for an edge (maximised vertically only), or lets it go.
    void tileVertically(bool tiled)
    {
        QProcess::execute(QStringLiteral("wmctrl"),
                          {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(win()->winId()), QStringLiteral("-b"),
                           tiled ? QStringLiteral("add,maximized_vert") : QStringLiteral("remove,maximized_vert")});
        waitForWindow([&] { return windowManagerState().contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT")) == tiled; });
        frameOnceStill();
    }
    // Adds folder rows until the page has `rows` rows (when the machine's
    // volumes leave room for it).
    void showRows(size_t rows)
    {
        while (sources().rowCount() < rows) {
            const std::string path = dir_ / ("folder" + std::to_string(folders_.size()));
            fs::create_directories(path);
            auto folder = DirectorySource::create(path);
            folder->setParentVolumeSource(sources().catalog().parentVolumeSourceRefFromPath(path));
            folders_.push_back(folder);
            sources().catalog().connectDirectorySource(folder, SourceCatalog::NotFound);
        }
        while (sources().rowCount() > rows && !folders_.empty()) {
            sources().catalog().disconnectDirectorySource(folders_.back().get());
            folders_.pop_back();
        }
        // The table's rows follow the catalog's (their animations end).
        waitForWindow([&] {
            STTableView& table = *sources().tableView();
            return table.calculateDocumentHeight(true) == table.calculateDocumentHeight(false)
                   && win()->height() == collapsedHeight();
        });
    }
    // What the window went through, for a failure's message: each state
    // change Qt reported (Qt::WindowStates, old -> new).
    class History : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowStateChange) {
                const auto* change = static_cast<QWindowStateChangeEvent*>(event);
                entries << QStringLiteral("state %1 -> %2")
                               .arg(int(change->oldState()))
                               .arg(int(static_cast<QWidget*>(watched)->windowState()));
            }
            return false;
        }
        QStringList entries;
    };
    void recordHistory()
    {
        history_ = std::make_unique<History>();
        win()->installEventFilter(history_.get());
    }
    std::string history() const
    {
        return history_ ? history_->entries.join(QStringLiteral(", ")).toStdString() : std::string();
    }
    // The window manager's states of the window (_NET_WM_STATE).
    // What a key depends on, for a failure's message: where the focus was and
    // whether input was held back.
    std::string keyState()
    {
        QWidget* active = QApplication::activeWindow();
        return "active window: " + (active ? active->metaObject()->className() + std::string(" ")
                                                 + active->windowTitle().toStdString()
                                           : std::string("none"))
            + ", input held back: " + (application_->isUserInputBlocked() ? "yes" : "no") + "/"
            + (report().isUserInputBlocked() ? "yes" : "no")
            + ", state: " + windowManagerState().toStdString() + ", history: " + history();
    }
    QString windowManagerState()
    {
        return run(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), QString::number(win()->winId()), QStringLiteral("_NET_WM_STATE")});
    }
    bool windowManagerHasItMaximised()
    {
        const QString state = windowManagerState();
        return state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"))
            && state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT"));
    }
    bool deleteEnabled()
    {
        QAction item;
        item.setProperty(MainMenuActionProxy::kActionProperty, QByteArrayLiteral("deleteCollected"));
        return assembled_->delegate().validateMenuItem(&item);
    }
    std::string errorBarText()
    {
        ScopeBar& bar = report().scopeBarViewController()->errorScopeBar();
        return bar.isShowing() ? bar.runningString().text().text.toStdString() : std::string();
    }

    test::TempDir dir_;
    std::vector<std::shared_ptr<DirectorySource>> folders_;
    std::unique_ptr<History> history_;
    QString reading_;
    QElapsedTimer readingAge_;
};

TEST_F(WindowFrameTest, TheWindowTakesEachPagesHeightAndComesBackFromFullScreen)
{
    recordHistory();
    main().showWindow();
    activate(win());
    const QSize normal = layout().normalWindowSize();
    ASSERT_EQ(normal, QSize(800, 600)) << "a first start: the minimum size";

    // The rows' height, without a floor.
    const size_t volumes = sources().rowCount();
    if (volumes <= 1) {
        showRows(1);
        const QRect one = frameOnceSized(QSize(normal.width(), collapsedHeight()));
        EXPECT_EQ(one.height(), collapsedHeight());
        EXPECT_LT(one.height(), 300) << "one row and the footer under the strip";
        picture(QStringLiteral("window_frame_source_1_row.png"));
    }
    showRows(3);
    QRect three = frameOnceSized(QSize(normal.width(), collapsedHeight()));
    EXPECT_EQ(three.height(), collapsedHeight());
    picture(QStringLiteral("window_frame_source_%1_rows.png").arg(sources().rowCount()));
    showRows(12);
    const QRect twelve = frameOnceSized(QSize(normal.width(), collapsedHeight()));
    EXPECT_EQ(twelve.height(), normalHeight()) << "twelve rows stop at the normal height";
    EXPECT_GT(sources().tableView()->calculateDocumentHeight(true), sources().tableView()->height() - 50)
        << "and scroll";
    EXPECT_EQ(twelve.top(), three.top()) << "the top edge stays";
    picture(QStringLiteral("window_frame_source_%1_rows.png").arg(sources().rowCount()));
    showRows(3);
    three = frameOnceSized(QSize(normal.width(), collapsedHeight()));
    const int top = three.top();

    // A scan grows the window to the normal height before the slide.
    struct Resize {
        bool sliding;
        QSize size;
    };
    std::vector<Resize> resizes;
    // Mid-grow, the screen is taken the moment the X server has the window
    // at a new height and before the application paints it: the new strip
    // holds what the server filled it with.
    struct Grow {
        QImage screen;
        QRect before;
        QRect after;
    } grow;
    class Watcher : public QObject {
    public:
        Watcher(window::MainWindowController& owner, std::vector<Resize>& log, Grow& grow)
            : owner_(owner), log_(log), grow_(grow)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::Resize)
                return false;
            const auto* resize = static_cast<QResizeEvent*>(event);
            log_.push_back({owner_.isSlidingPages(), resize->size()});
            QWidget* w = owner_.window();
            // A step of the grow to the normal height, past the rows' height.
            const double rows = owner_.sourcePageViewController()->collapsedWindowHeight();
            if (grow_.screen.isNull() && !owner_.isSlidingPages() && resize->size().height() > rows + 40
                && resize->size().height() > resize->oldSize().height() + 8) {
                const QPoint corner = w->mapToGlobal(QPoint(0, 0));
                grow_.before = QRect(corner, resize->oldSize());
                grow_.after = QRect(corner, resize->size());
                const QString file =
                    QDir::temp().filePath(QStringLiteral("qv-grow-%1.png").arg(QCoreApplication::applicationPid()));
                if (test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file).empty())
                    grow_.screen = QImage(file);
                QFile::remove(file);
            }
            return false;
        }
        window::MainWindowController& owner_;
        std::vector<Resize>& log_;
        Grow& grow_;
    } watcher(main(), resizes, grow);
    win()->installEventFilter(&watcher);
    const std::string fixture = dir_ / "Fixture";
    test::makeCommandFixture(fixture);
    ASSERT_EQ(main().applicationOpenFile(fixture), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(main(), fixture));
    win()->removeEventFilter(&watcher);
    QRect frame = frameOnceSized(normal);
    EXPECT_EQ(frame.size(), normal) << "the report page has the normal size";
    EXPECT_EQ(frame.top(), top) << "the top edge stays";
    for (const Resize& each : resizes)
        EXPECT_FALSE(each.sliding && each.size.height() != normal.height()) << "the height changes before the slide";
    // No light band in the strip the grow uncovered: the page's dark colour,
    // not the window manager's white frame.
    ASSERT_FALSE(grow.screen.isNull()) << "no capture while the window grew";
    const QRect strip(grow.before.left(), grow.before.bottom() + 1, grow.before.width(),
                      grow.after.bottom() - grow.before.bottom());
    int lightRows = 0;
    for (int y = strip.top(); y <= strip.bottom() && y < grow.screen.height(); ++y) {
        int light = 0;
        for (int x = strip.left(); x <= strip.right(); ++x)
            light += qGray(grow.screen.pixel(x, y)) > 170;
        lightRows += light > strip.width() * 8 / 10;
    }
    EXPECT_EQ(lightRows, 0) << "of the " << strip.height() << " rows the window grew by";
    test::saveScreenshot(grow.screen.copy(grow.after.adjusted(-2, -40, 2, 8).intersected(grow.screen.rect())),
                         QStringLiteral("window_frame_growing.png"));

    // Back: the slide, then the collapse, top kept.
    main().showSourcePage();
    frame = frameOnceSettled();
    frame = frameOnceSized(QSize(normal.width(), collapsedHeight()));
    EXPECT_EQ(frame.height(), collapsedHeight());
    EXPECT_EQ(frame.top(), top);

    // A corner drag on the source page changes the width only, once the
    // page lets the width go (a slide holds the window at a fixed size).
    waitForWindow([&] { return !main().isSlidingPages() && win()->maximumWidth() > win()->width(); });
    frameOnceStill();
    frame = frameOnceSized(QSize(normal.width(), collapsedHeight()));
    const int height = frame.height();
    std::string drag = dragCorner(frame.bottomRight() - QPoint(20, 10), frame.bottomRight() + QPoint(180, 150));
    frame = xFrame(win());
    EXPECT_GT(frame.width(), normal.width() + 100) << "the width follows the drag; " << drag;
    EXPECT_EQ(frame.height(), height) << "the height stays the rows'";
    EXPECT_EQ(frame.top(), top);
    const int width = frame.width();

    // On the report page a wide drag ends inside the content aspects [a, 1.07 a].
    main().showReportForSourceController(sources().controllerForPath(fixture), false);
    frame = frameOnceSettled();
    EXPECT_EQ(frame.size(), layout().normalWindowSize());
    EXPECT_EQ(frame.width(), width) << "the width dragged on the source page";
    const double a = layout().minimumContentAspect();
    const int chrome = layout().chromeHeight();
    auto aspectOf = [&](QRect rect) { return double(rect.width()) / (rect.height() - chrome); };
    EXPECT_GE(aspectOf(frame), a - 0.01) << "with a height inside the aspects";
    EXPECT_LE(aspectOf(frame), a * 1.07 + 0.01);
    drag = dragCorner(frame.bottomRight() - QPoint(20, 10), frame.bottomRight() + QPoint(400, 20));
    frame = xFrame(win());
    EXPECT_GT(frame.width(), width) << "the drag widened the window; " << drag;
    EXPECT_GE(aspectOf(frame), a - 0.01) << frame.width() << "x" << frame.height();
    EXPECT_LE(aspectOf(frame), a * 1.07 + 0.01) << frame.width() << "x" << frame.height();
    const QSize dragged = frame.size();
    const QPoint draggedCorner = frame.topLeft();
    EXPECT_EQ(layout().normalWindowSize(), dragged) << "the report page's size is the normal size";

    // Maximised: the summary takes the full-screen share of the page.
    main().toolbarHostedViewDidDoubleClick(main().titlebarMainView());
    ASSERT_TRUE(waitForWindow([&] { return win()->isMaximized(); }));
    // Qt takes the state as asked; a key that changes it again before the
    // window manager has answered can leave the window in neither state.
    ASSERT_TRUE(waitForWindow([&] { return windowManagerHasItMaximised(); }))
        << windowManagerState().toStdString();
    frameOnceStill();
    const double page = report().view()->width();
    const double summary = report().summaryViewController()->view()->width();
    EXPECT_GE(summary, 200);
    EXPECT_LE(summary, 480);
    EXPECT_NEAR(summary, std::round(page * 0.33), 1.0) << "page " << page;
    picture(QStringLiteral("window_frame_report_maximised.png"));

    // Full screen from maximised (F11 twice): maximised again, with the
    // window manager's maximised frame, not a small window in a corner.
    const QRect maximised = xFrame(win());
    const QSize screen = win()->screen()->geometry().size();
    key("F11");
    ASSERT_TRUE(waitForWindow([&] { return win()->isFullScreen(); })) << "F11 enters full screen; " << keyState();
    EXPECT_EQ(frameOnceSized(screen).size(), screen);
    // openbox drops the maximised state before it sets full screen; on a
    // busy machine Qt reads the first step on its own and delivers both
    // readings after the full screen is there. The empty one is no way out.
    QWindowSystemInterface::handleWindowStateChanged(win()->windowHandle(), Qt::WindowNoState);
    QWindowSystemInterface::handleWindowStateChanged(win()->windowHandle(), Qt::WindowFullScreen);
    frameOnceSettled();
    EXPECT_TRUE(win()->isFullScreen()) << keyState();
    EXPECT_TRUE(windowManagerState().contains(QLatin1String("_NET_WM_STATE_FULLSCREEN"))) << keyState();
    EXPECT_EQ(frameOnceSized(screen).size(), screen) << "still the whole screen";
    key("F11");
    ASSERT_TRUE(waitForWindow([&] { return !win()->isFullScreen(); })) << "F11 leaves full screen; " << keyState();
    EXPECT_TRUE(waitForWindow([&] { return win()->isMaximized(); })) << "maximised again";
    frame = frameOnceSized(maximised.size());
    EXPECT_EQ(frame, maximised) << "the maximised frame";
    EXPECT_TRUE(windowManagerHasItMaximised())
        << "the window manager has it maximised: " << windowManagerState().toStdString();
    picture(QStringLiteral("window_frame_report_maximised_after_full_screen.png"));
    main().toolbarHostedViewDidDoubleClick(main().titlebarMainView());
    ASSERT_TRUE(waitForWindow([&] { return !win()->isMaximized(); }));
    frame = frameOnceSized(dragged);
    EXPECT_EQ(frame.size(), dragged);
    waitForWindow([&] { return xFrame(win()).topLeft() == draggedCorner; });
    EXPECT_EQ(xFrame(win()).topLeft(), draggedCorner) << "back where it was before maximising";

    // Full screen (F11) on the report page, then back to the corner and size.
    const QPoint corner = xFrame(win()).topLeft();
    key("F11");
    ASSERT_TRUE(waitForWindow([&] { return win()->isFullScreen(); })) << "F11 enters full screen; " << keyState();
    frame = frameOnceSized(screen);
    EXPECT_EQ(frame.size(), screen);
    picture(QStringLiteral("window_frame_report_full_screen.png"));
    key("F11");
    ASSERT_TRUE(waitForWindow([&] { return !win()->isFullScreen(); })) << "F11 leaves full screen; " << keyState();
    frame = frameOnceSized(dragged);
    EXPECT_EQ(frame.size(), dragged);
    waitForWindow([&] { return xFrame(win()).topLeft() == corner; });
    EXPECT_EQ(xFrame(win()).topLeft(), corner) << "back at the corner";

    // Full screen on the source page: the slide keeps it; leaving collapses.
    main().showSourcePage();
    frameOnceSettled();
    const QPoint sourceCorner = xFrame(win()).topLeft();
    key("F11");
    ASSERT_TRUE(waitForWindow([&] { return win()->isFullScreen(); }));
    frameOnceSized(screen);
    // The rows keep the normal width and their collapsed height, in the
    // middle of the screen, and come back there after a slide each way.
    const auto expectCentred = [&](const char* when) {
        const QRect content = main().contentLayoutRect();
        const QRect page = sources().view()->geometry();
        EXPECT_EQ(page.size(), QSize(dragged.width(), collapsedHeight() - layout().chromeHeight())) << when;
        EXPECT_LE(std::abs(page.center().x() - content.center().x()), 1) << when;
        EXPECT_LE(std::abs(page.center().y() - content.center().y()), 1) << when;
    };
    settle(300);
    expectCentred("entering full screen");
    picture(QStringLiteral("window_frame_source_full_screen.png"));
    main().showReportForSourceController(sources().controllerForPath(fixture), false);
    frameOnceSettled();
    EXPECT_TRUE(win()->isFullScreen()) << "the slide keeps full screen";
    main().showSourcePage();
    frameOnceSettled();
    settle(300);
    EXPECT_TRUE(win()->isFullScreen());
    expectCentred("after sliding there and back");
    picture(QStringLiteral("window_frame_source_full_screen_after_slide.png"));
    key("F11");
    ASSERT_TRUE(waitForWindow([&] { return !win()->isFullScreen(); }));
    frame = frameOnceSized(QSize(dragged.width(), collapsedHeight()));
    EXPECT_EQ(frame.size(), QSize(dragged.width(), collapsedHeight()));
    waitForWindow([&] { return xFrame(win()).topLeft() == sourceCorner; });
    EXPECT_EQ(xFrame(win()).topLeft(), sourceCorner) << "back at the corner";

    // Closing on the source page saves the normal size, not the collapsed one.
    main().windowWillClose();
    EXPECT_EQ(QSettings().value(QStringLiteral("MainWindow_windowSize")).toString(),
              window::MainWindowLayoutController::sizeToString(dragged));
}

TEST_F(WindowFrameTest, AFolderRemovedInTheBackgroundShowsAsGoneOnActivation)
{
    main().showWindow();
    activate(win());
    // Each report comes with the slide that gives it the keys' focus.
    main().showSourcePage();
    frameOnceSettled();
    struct Case {
        const char* removed; // below the scanned folder; empty: the folder itself
        const char* key;
    };
    const Case cases[] = {{"", "Report_ScopebarError_NoTopmostFolder"},
                          {"sub", "Report_ScopebarError_NoCurrentFolder"}};
    QProcess other;
    for (const Case& each : cases) {
        const std::string fixture = dir_ / (std::string("Gone") + (*each.removed ? "Below" : "Top"));
        test::makeCommandFixture(fixture);
        ASSERT_EQ(main().applicationOpenFile(fixture), window::MainWindowController::kOpenFileScan);
        ASSERT_TRUE(test::waitForReportOf(main(), fixture));
        DirectoryItem* top = report().currentDirectory();
        ASSERT_TRUE(top);
        auto child = [&](DirectoryItem* parent, const std::string& name) -> DirectoryItem* {
            for (const auto& each : parent->childItems())
                if (each->name() == name && each->isDirectory())
                    return static_cast<DirectoryItem*>(each.get());
            return nullptr;
        };
        // junk/ collected (Ctrl+Backspace), so that Delete has something to delete.
        ASSERT_TRUE(child(top, "junk"));
        report().selectionController()->selectItemFromSummary(child(top, "junk"), false);
        waitForWindow([&] { return !application_->isUserInputBlocked() && !report().isUserInputBlocked(); });
        key("ctrl+BackSpace");
        ASSERT_FALSE(report().sourceController()->source()->collector().isEmpty()) << each.key;
        if (*each.removed) {
            ASSERT_TRUE(child(top, each.removed));
            report().setCurrentDirectory(child(top, each.removed));
        }
        settle(300);
        ASSERT_TRUE(deleteEnabled()) << each.key;
        EXPECT_TRUE(errorBarText().empty());

        // Another X client takes the focus; the folder goes meanwhile.
        other.start(QStringLiteral("xlogo"), {});
        ASSERT_TRUE(other.waitForStarted());
        const QString id = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                           QStringLiteral("--class"), QStringLiteral("xlogo")})
                               .split('\n')
                               .value(0);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), id});
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == nullptr; }, kStateChangeMs));
        fs::remove_all(*each.removed ? fixture + "/" + each.removed : fixture);

        // Back: the bar shows at once, in the same turn as the activation.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(win()->winId())});
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == win(); }, kStateChangeMs));
        EXPECT_EQ(errorBarText(), localizedString("ReportPageView", each.key));
        // A gone scanned folder disables Delete; below it the collected
        // junk/ is still there to delete.
        EXPECT_EQ(deleteEnabled(), *each.removed != 0) << each.key;
        picture(QStringLiteral("window_frame_gone_%1.png").arg(*each.removed ? "current" : "top"));
        other.terminate();
        other.waitForFinished(3000);
        main().showSourcePage();
        frameOnceSettled();
    }
}

TEST_F(WindowFrameTest, ATiledWindowKeepsTheWindowManagersSizeOnBothPages)
{
    main().showWindow();
    // Wholly on the screen, whatever size the tests before left saved, so
    // that the pictures show all of it.
    win()->move(40, 100);
    activate(win());
    showRows(3);
    const std::string fixture = dir_ / "Tiled";
    test::makeCommandFixture(fixture);
    ASSERT_EQ(main().applicationOpenFile(fixture), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(main(), fixture));
    const QSize normal = layout().normalWindowSize();
    QRect frame = frameOnceSized(normal);
    ASSERT_EQ(frame.size(), normal);
    const QRect before = frame;

    // Tiled on the report page: the window manager's height, any aspect,
    // laid out as a maximised window; the normal size is not the tile's.
    tileVertically(true);
    ASSERT_TRUE(waitForWindow([&] { return layout().isSizedByWindowManager() && xFrame(win()).height() > normal.height(); }))
        << "the window manager tiles the window";
    settle(300);
    const QRect tiled = xFrame(win());
    EXPECT_TRUE(layout().isSizedByWindowManager());
    EXPECT_EQ(tiled.width(), normal.width());
    EXPECT_EQ(layout().normalWindowSize(), normal);
    const double page = report().view()->width();
    EXPECT_NEAR(report().summaryViewController()->view()->width(), std::round(page * 0.33), 1.0);
    picture(QStringLiteral("window_frame_report_tiled.png"));

    // Back to the source page: the tile stays, rows and all.
    main().showSourcePage();
    frame = frameOnceSettled();
    EXPECT_EQ(frame.size(), tiled.size()) << "a tiled window is never resized";
    picture(QStringLiteral("window_frame_source_tiled.png"));

    // Let go: the source page takes its rows' height at the normal width.
    tileVertically(false);
    frame = frameOnceSized(QSize(normal.width(), collapsedHeight()));
    EXPECT_EQ(frame.size(), QSize(normal.width(), collapsedHeight()));
    waitForWindow([&] { return xFrame(win()).top() == before.top(); });
    EXPECT_EQ(xFrame(win()).top(), before.top()) << "the top edge the window had";
    main().windowWillClose();
    EXPECT_EQ(QSettings().value(QStringLiteral("MainWindow_windowSize")).toString(),
              window::MainWindowLayoutController::sizeToString(normal))
        << "the tile's size is not saved";
}

// On a screen 1600 wide and 1000 high (CTest runs this case on such a
// display, QV_XVFB_SCREEN), a window made as wide as the screen keeps the
// report page's aspect inside the screen's available area: never taller, so
// the collector strip at its foot stays on the screen, on both pages.
TEST_F(WindowFrameTest, OnA1600By1000ScreenTheWindowLiesWhollyOnIt)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen->geometry().size() != QSize(1600, 1000))
        GTEST_SKIP() << "needs a screen of 1600x1000 (QV_XVFB_SCREEN=1600x1000x24)";
    main().showWindow();
    win()->move(0, 0);
    activate(win());
    const std::string fixture = dir_ / "Wide";
    test::makeCommandFixture(fixture);
    ASSERT_EQ(main().applicationOpenFile(fixture), window::MainWindowController::kOpenFileScan);
    ASSERT_TRUE(test::waitForReportOf(main(), fixture));
    frameOnceSettled();

    const QRect available = screen->availableGeometry();
    const double a = layout().minimumContentAspect();
    const int chrome = layout().chromeHeight();
    // The client area, where the collector strip lies at the foot.
    auto onScreen = [&](const char* what) {
        const QRect frame = xFrame(win());
        EXPECT_TRUE(available.contains(frame)) << what << ": " << frame.x() << "," << frame.y() << " " << frame.width()
                                               << "x" << frame.height() << " on " << available.width() << "x"
                                               << available.height();
        return frame;
    };
    // As wide and as tall as the screen, asked of the window manager.
    QRect asked = xFrame(win());
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(win()->winId()),
                                                  QStringLiteral("1600"), QStringLiteral("1000")});
    waitForWindow([&] { return xFrame(win()).size() != asked.size(); });
    frameOnceStill();
    moveFrameTo(available.topLeft());
    QRect frame = onScreen("the report page");
    const double aspect = double(frame.width()) / (frame.height() - chrome);
    EXPECT_GE(aspect, a - 0.01) << frame.width() << "x" << frame.height();
    EXPECT_LE(aspect, a * 1.07 + 0.01) << frame.width() << "x" << frame.height();
    EXPECT_GT(frame.height(), available.height() - 60) << "as tall as the screen lets the page be";
    picture(QStringLiteral("window_frame_report_1600x1000.png"));

    // The source page keeps the width, and the report page its size.
    main().showSourcePage();
    frameOnceSettled();
    onScreen("the source page");
    main().showReportForSourceController(sources().controllerForPath(fixture), false);
    frameOnceSettled();
    frame = onScreen("the report page again");
    EXPECT_EQ(frame.size(), layout().normalWindowSize());

    // The source page's frame made as wide as the screen: the report page's
    // height for that width would overrun it, so the report page gives up
    // width.
    main().showSourcePage();
    frame = frameOnceSettled();
    const int borders = win()->frameGeometry().width() - win()->width();
    asked = xFrame(win());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowsize"), QString::number(win()->winId()),
                       QString::number(available.width() - borders), QString::number(frame.height())});
    waitForWindow([&] { return xFrame(win()).size() != asked.size(); });
    frameOnceStill();
    moveFrameTo(available.topLeft());
    EXPECT_EQ(xFrame(win()).width(), available.width() - borders) << "the source page takes the width";
    onScreen("the wide source page");
    main().showReportForSourceController(sources().controllerForPath(fixture), false);
    frameOnceSettled();
    frame = onScreen("the report page after the wide source page");
    EXPECT_EQ(frame.size(), layout().normalWindowSize());
    const double wideAspect = double(frame.width()) / (frame.height() - chrome);
    EXPECT_GE(wideAspect, a - 0.01) << frame.width() << "x" << frame.height();
    EXPECT_LE(wideAspect, a * 1.07 + 0.01) << frame.width() << "x" << frame.height();
}

} // namespace
} // namespace qv::app
