// The About, Preferences, Scan Folder and Feedback windows over the main
// window on a private X display (scripts/with-xvfb.sh), under openbox when it
// is there, without a compositor and then with xcompmgr. The screen is
// captured by qv-screenshot from Xvfb's own frame buffer, as a user's monitor
// shows it (not a grab of the widget), into build/screenshots/, and each
// window's area must hold more than one colour. Then a crash report a fatal
// crash left, offered at a start (the application itself under openbox) and
// before the main window shows: its window must come above the main window,
// as the window manager stacks them, and have the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/AppDelegate.h"
#include "app/about/AboutWindowController.h"
#include "app/feedback/CrashReportStore.h"
#include "app/feedback/DFCrashReportWindowController.h"
#include "app/feedback/DFFeedbackWindowController.h"
#include "app/feedback/DFSystemProfileFetcher.h"
#include "app/feedback/FeedbackController.h"
#include "app/tests/support/XvfbApplication.h"
#include "app/preferences/PreferencesWindowController.h"
#include "sources/VolumeSourceList.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/SourcePageController.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::app {
namespace {

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// A helper program of the desktop, started for the test's lifetime.
class Helper {
public:
    explicit Helper(const QString& name)
    {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty())
            return;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, {});
        process_.waitForStarted();
    }
    ~Helper()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                process_.kill();
        }
    }
    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }

private:
    QProcess process_;
};

// How many colours the area holds (up to `enough`).
int coloursIn(const QImage& image, const QRect& area, int enough = 8)
{
    QSet<QRgb> colours;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= enough)
                return int(colours.size());
        }
    return int(colours.size());
}

// True once the window manager started as `manager` frames windows (the
// scripts' own wait, scripts/xvfb-session.sh): its name on the root window
// comes before it reads the first map request.
bool windowManagerFrames(const Helper& manager)
{
    if (!manager.isRunning())
        return false;
    const QString session = qEnvironmentVariable("QV_SOURCE_DIR") + QStringLiteral("/scripts/xvfb-session.sh");
    QProcess wait;
    wait.setProcessChannelMode(QProcess::ForwardedChannels);
    wait.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". \"$0\" && xvfb_wait_for_window_manager \"$1\""),
                                        session, QString::number(manager.processId())});
    // The script's own bounds end it; this one only guards against a hang.
    return wait.waitForFinished(300000) && wait.exitStatus() == QProcess::NormalExit && wait.exitCode() == 0;
}

TEST(WindowsDrawnXvfb, DialogsOverTheMainWindowDrawWithAndWithoutACompositor)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (scripts/with-xvfb.sh)";
    if (qEnvironmentVariable("QV_XVFB_FBDIR").isEmpty())
        GTEST_SKIP() << "needs Xvfb's frame buffer (scripts/with-xvfb.sh sets QV_XVFB_FBDIR)";
    test::PrivateSettings settings;
    Helper windowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(windowManagerFrames(windowManager)) << "openbox frames no window";
    window::MainWindowController main(std::make_shared<VolumeSourceList>());
    AppDelegate delegate(main, false);
    delegate.applicationWillFinishLaunching();
    main.window()->resize(960, 640);
    main.showWindow();
    settle(800);

    struct Shown {
        const char* name;
        std::function<QWidget*()> show;
    } windows[] = {
        {"about",
         [] {
             AboutWindowController::show();
             return AboutWindowController::singleton().window();
         }},
        {"preferences",
         [] {
             PreferencesWindowController::show();
             return PreferencesWindowController::singleton().window();
         }},
        {"scan_folder",
         [&main] {
             main.sourcePageViewController()->scanFolder();
             return static_cast<QWidget*>(main.sourcePageViewController()->scanFolderDialog());
         }},
        {"feedback",
         [] {
             FeedbackController::singleton().provideFeedback();
             return DFFeedbackWindowController::singleton().window();
         }},
    };
    for (const char* compositor : {"", "xcompmgr"}) {
        std::unique_ptr<Helper> running;
        if (*compositor) {
            running = std::make_unique<Helper>(QString::fromLatin1(compositor));
            if (!running->isRunning()) {
                ADD_FAILURE() << "xcompmgr is not installed (scripts/packages.txt)";
                continue;
            }
            // A compositor says nowhere that it has taken over the drawing.
            settle(700);
        }
        for (const Shown& each : windows) {
            SCOPED_TRACE(std::string(each.name) + (*compositor ? " with " : " without a compositor") + compositor);
            QWidget* window = each.show();
            ASSERT_TRUE(window);
            settle(1200);
            ASSERT_TRUE(window->isVisible());
            const QString file = test::screenshotPath(QStringLiteral("xvfb_%1%2.png")
                                                          .arg(QLatin1String(each.name),
                                                               *compositor ? QStringLiteral("_xcompmgr") : QString()));
            ASSERT_EQ(test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file), "");
            const QImage screen(file);
            ASSERT_FALSE(screen.isNull());
            // The client area, inside the window manager's frame.
            const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
            EXPECT_GT(coloursIn(screen, area), 2) << "one colour in " << area.x() << "," << area.y() << " "
                                                  << area.width() << "x" << area.height();
            window->close();
            settle(300);
        }
    }
}

// What a program of the desktop printed, or nothing when it failed.
QString outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The client windows as the window manager stacks them, bottom first.
std::vector<qulonglong> stackingOrder()
{
    const QString line =
        outputOf(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    std::vector<qulonglong> order;
    const qsizetype list = line.indexOf(QLatin1Char('#'));
    if (list < 0)
        return order;
    for (const QString& id : line.mid(list + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        order.push_back(id.trimmed().toULongLong(nullptr, 16));
    return order;
}

// The mapped window of exactly that title, or 0. Qt keeps an unmapped 1x1
// window of the main window's title besides.
qulonglong mappedWindowTitled(const QString& title)
{
    const QString found = outputOf(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--name"), u'^' + title + u'$'});
    return found.section(QLatin1Char('\n'), 0, 0).trimmed().toULongLong();
}

// Asks again, with the event loop turning, until `condition` holds; false
// after `rounds` asks (each a tenth of a second apart, bounds for a loaded
// machine, never the thing tested).
bool pollUntil(const std::function<bool()>& condition, int rounds = 600)
{
    for (int round = 0; round < rounds; ++round) {
        if (condition())
            return true;
        settle(100);
    }
    return condition();
}

// Whether the window manager stacks `report` above `mainWindow` and has
// given it the focus. It may restack after the report maps, so each is asked
// again for a while; a report below the main window never gets above it.
void expectReportAboveAndActive(qulonglong mainWindow, qulonglong report)
{
    EXPECT_TRUE(pollUntil(
        [&] {
            const std::vector<qulonglong> order = stackingOrder();
            const auto mainAt = std::find(order.begin(), order.end(), mainWindow);
            const auto reportAt = std::find(order.begin(), order.end(), report);
            return mainAt != order.end() && reportAt != order.end() && reportAt > mainAt;
        },
        200))
        << "the crash report is behind the main window";
    EXPECT_TRUE(pollUntil(
        [&] {
            const QString active =
                outputOf(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
            return active.section(QLatin1Char('#'), 1).trimmed().toULongLong(nullptr, 16) == report;
        },
        200))
        << "the crash report does not have the focus";
}

// The report a fatal crash left, offered by the next start: the application
// itself under openbox, with folders of its own.
TEST(WindowsDrawnXvfb, AStoredCrashReportOpensAboveTheMainWindowAtTheNextStart)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (scripts/with-xvfb.sh)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QLatin1String(name), home.path() + u'/' + QLatin1String(name));
    const CrashReportStore store(environment.value(QStringLiteral("XDG_DATA_HOME"))
                                 + QStringLiteral("/Quorvanta/CrashReports"));
    ASSERT_FALSE(store.write(QStringLiteral("Fatal signal SIGSEGV"), QStringLiteral("#0 somewhere")).isEmpty());

    Helper windowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(windowManagerFrames(windowManager)) << "openbox frames no window";
    QProcess application;
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(QStringLiteral(QV_QUORVANTA_BIN), {});
    ASSERT_TRUE(application.waitForStarted());

    qulonglong mainWindow = 0, report = 0;
    ASSERT_TRUE(pollUntil([&] {
        mainWindow = mappedWindowTitled(QStringLiteral("Quorvanta"));
        report = mappedWindowTitled(QStringLiteral("Quorvanta Crash Report"));
        return mainWindow && report && application.state() == QProcess::Running;
    })) << "the main window (" << mainWindow << ") and the report (" << report << ") did not both map";
    expectReportAboveAndActive(mainWindow, report);
    const QString file = test::screenshotPath(QStringLiteral("xvfb_stored_crash_report.png"));
    EXPECT_EQ(test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file), "");

    application.terminate();
    if (!application.waitForFinished(30000))
        application.kill();
    application.waitForFinished(30000);
}

// The same offer made before the main window shows at all (a start whose
// window comes late): the report waits for it. Shown at once, it was mapped
// first and went under the main window (openbox stacks the window mapped
// last on top and focuses it).
TEST(WindowsDrawnXvfb, AStoredCrashReportOfferedBeforeTheMainWindowShowsComesAboveIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (scripts/with-xvfb.sh)";
    test::PrivateSettings settings;
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    ASSERT_FALSE(CrashReportStore().write(QStringLiteral("Fatal signal SIGSEGV"), QStringLiteral("#0 somewhere")).isEmpty());
    Helper windowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(windowManagerFrames(windowManager)) << "openbox frames no window";

    window::MainWindowController main(std::make_shared<VolumeSourceList>());
    FeedbackController::startUp();
    DFCrashReportWindowController& crashWindow = DFCrashReportWindowController::singleton();
    ASSERT_TRUE(pollUntil([&] { return crashWindow.window() != nullptr; })) << "the report was not offered";
    main.window()->resize(960, 640);
    main.showWindow();
    ASSERT_TRUE(pollUntil([&] {
        return main.window()->windowHandle()->isExposed() && crashWindow.window()->isVisible()
               && crashWindow.window()->windowHandle()->isExposed();
    })) << "the main window and the report are not both on the screen: main window exposed "
        << main.window()->windowHandle()->isExposed() << ", report visible " << crashWindow.window()->isVisible()
        << ", report exposed "
        << (crashWindow.window()->windowHandle() && crashWindow.window()->windowHandle()->isExposed());
    expectReportAboveAndActive(main.window()->winId(), crashWindow.window()->winId());
    const QString file = test::screenshotPath(QStringLiteral("xvfb_stored_crash_report_late_window.png"));
    EXPECT_EQ(test::captureXScreen(QStringLiteral(QV_SCREENSHOT_BIN), file), "");

    crashWindow.window()->close();
    DFCrashReportWindowController::resetSingleton();
}

} // namespace
} // namespace qv::app

int main(int argc, char** argv)
{
    qv::test::ensureWindowTestApplication();
    qv::DFFeedbackWindowController::initializeWithFeedbackUrl(QString(),
                                                            qv::DFSystemProfileFetcher::kApplicationDataTypes);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
