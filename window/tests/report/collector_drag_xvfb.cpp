// The collector with a real pointer on a private X display (run through
// scripts/with-xvfb.sh): the report page of a scanned temporary folder in a
// window; xdotool presses junk's summary row, drags it onto the collector's
// ball and lets go; Delete counts down on the real clock and deletes junk/
// and nothing else (keep/, its files and a symbolic link loop stay as they
// were). A second drag released outside the window moves nothing, and a
// collector row dragged out of the drawer leaves the collector. Without
// xdotool, mouse events posted from timers during the drag stand in.

#include "collector/CZDropAreaStates.h"
#include "collector/DragPlane.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "engine/items/Collector.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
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
        page.reset();
        controller.reset();
    }

    Item* child(const std::string& name) const
    {
        for (const auto& item : source->topmostDirectory()->childItems())
            if (item->name() == name)
                return item.get();
        return nullptr;
    }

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
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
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
        } else {
            QWindow* handle = page->view()->window()->windowHandle();
            auto post = [handle](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
                QCursor::setPos(at);
                const QPointF local = handle->mapFromGlobal(at);
                QCoreApplication::postEvent(handle, new QMouseEvent(type, local, local, QPointF(at), Qt::LeftButton,
                                                                    buttons, Qt::NoModifier));
            };
            post(QEvent::MouseButtonPress, from, Qt::LeftButton);
            for (int i = 1; i <= 8; ++i) {
                const QPoint at = from + (to - from) * i / 8;
                QTimer::singleShot(60 * i, [=] { post(QEvent::MouseMove, at, Qt::LeftButton); });
            }
            QTimer::singleShot(700, [=] { post(QEvent::MouseButtonRelease, to, Qt::NoButton); });
            waitUntil([] { return false; }, 1200);
        }
        waitUntil([&] { return page->draggingItemsMode() == 0; }, 5000);
        waitUntil([] { return false; }, 600); // slides and fades
    }

    void shoot(const char* name)
    {
        saveScreenshot(page->view()->grab().toImage(), QStringLiteral("xvfb_collector_%1.png").arg(name));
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
    FileRecord keepA;
    FileRecord keepB;
    bool usedRealPointer = false;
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

} // namespace
} // namespace qv::window
