// The About, Preferences, Scan Folder and Feedback windows over the main
// window on a private X display (scripts/with-xvfb.sh), under openbox when it
// is there, without a compositor and then with xcompmgr. The screen is
// captured by qv-screenshot from Xvfb's own frame buffer, as a user's monitor
// shows it (not a grab of the widget), into build/screenshots/, and each
// window's area must hold more than one colour.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/AppDelegate.h"
#include "app/about/AboutWindowController.h"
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
        settle(700);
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

TEST(WindowsDrawnXvfb, DialogsOverTheMainWindowDrawWithAndWithoutACompositor)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (scripts/with-xvfb.sh)";
    if (qEnvironmentVariable("QV_XVFB_FBDIR").isEmpty())
        GTEST_SKIP() << "needs Xvfb's frame buffer (scripts/with-xvfb.sh sets QV_XVFB_FBDIR)";
    test::PrivateSettings settings;
    Helper windowManager(QStringLiteral("openbox"));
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
