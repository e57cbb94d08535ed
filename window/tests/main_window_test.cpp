#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointingDevice>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QPainter>
#include <QSvgRenderer>

#include <functional>
#include <utility>

#include "chart/TPRing.h"
#include "chart/TreePieView.h"
#include "engine/items/DirectoryItem.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/MainThreadWait.h"
#include "platform/layers/MediaClock.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "sources/Source.h"
#include "sources/SourceController.h"
#include "lists/sources/QVSTTableView.h"
#include "uikit/render/SWScrollWidget.h"
#include "sources/VolumeSourceList.h"
#include "uikit/controls/LayerBackgroundView.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/MainWindowController.h"
#include "window/MainWindowLayoutController.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/SourcePageController.h"
#include "lists/sources/QVSTTableView.h"

namespace qv::window {
namespace {

// Hands each event of the objects it is installed on to a function.
class EventFilter final : public QObject {
public:
    explicit EventFilter(std::function<bool(QObject*, QEvent*)> filter) : filter_(std::move(filter)) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return filter_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> filter_;
};

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "main_window_test";
        static char* argv[] = {name, nullptr};
        // A screen larger than the window's minimum, so that sizes can differ.
        static QTemporaryDir configFolder;
        const QString config = configFolder.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "Offscreen", "x": 0, "y": 0, "width": 1600, "height": 1000,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
        if (!QApplication::instance())
            new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvanta"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvanta"));
        const std::string texts = qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/texts/en.texts";
        if (auto table = TextTable::load(texts, nullptr))
            setTextProvider(std::make_shared<const TextTable>(std::move(*table)));
        DialogSkinInitialize(TPRingTable::outerRadius());
        static MainQueueQtBinding binding;
    }

    void SetUp() override
    {
        ASSERT_TRUE(settingsFolder_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder_.path());
        QSettings().clear();
        // The tests step the scans' progress clock as fast as the loop turns,
        // far ahead of the scans' real activity times: the stalled-scan
        // watchdog would take a slow thread start for a stall and end the scan.
        QSettings().setValue(QStringLiteral("Watchdog_timeout"), 0);
    }

    // A window over an empty volume list (nothing of the machine shows).
    std::unique_ptr<MainWindowController> makeController()
    {
        return std::make_unique<MainWindowController>(std::make_shared<VolumeSourceList>());
    }

    static bool runUntil(const std::function<bool()>& condition, int limitMs = 20000)
    {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        limit.start(limitMs);
        while (!condition() && limit.isActive())
            loop.processEvents(QEventLoop::WaitForMoreEvents, 20);
        return condition();
    }

    // The scan's progress runs on `clock`: stepped until the report shows.
    static bool scanUntilReportShows(MainWindowController& controller, dispatch::ManualClock& clock)
    {
        return dispatch::MainLoop::runUntil(
            [&] {
                clock.advance(dispatch::fromSeconds(SourceController::kScanProgressInterval));
                QApplication::processEvents();
                return controller.isShowingReportPage();
            },
            std::chrono::seconds(60));
    }

    // Folders dir0.. each holding a file of (index + 1) x `step` bytes.
    static bool fillFolder(const QTemporaryDir& folder, int count, int step)
    {
        for (int i = 0; i < count && folder.isValid(); ++i) {
            QDir(folder.path()).mkdir(QStringLiteral("dir%1").arg(i));
            QFile file(folder.filePath(QStringLiteral("dir%1/data.bin").arg(i)));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray((i + 1) * step, 'x')) < 0)
                return false;
        }
        return folder.isValid();
    }

    // A touchpad swipe of `fingers` fingers over the window's centre as Qt's
    // X11 plugin (from XInput 2.4) and Wayland's deliver it: a begin, pans
    // that sum to `movement` (pixels, y down), an end.
    static void panOnWindow(QWidget* window, const QPointF& movement, int fingers)
    {
        QWindow* handle = window->windowHandle();
        const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
        const QPointF at(window->width() / 2.0, window->height() / 2.0);
        const QPointF global = window->mapToGlobal(at);
        ulong time = 0;
        QWindowSystemInterface::handleGestureEvent(handle, ++time, device, Qt::BeginNativeGesture, at, global, fingers);
        for (const double share : {0.1, 0.4, 0.5})
            QWindowSystemInterface::handleGestureEventWithValueAndDelta(handle, ++time, device, Qt::PanNativeGesture,
                                                                        0, movement * share, at, global, fingers);
        QWindowSystemInterface::handleGestureEvent(handle, ++time, device, Qt::EndNativeGesture, at, global, fingers);
        // Queued as the plugins' are: delivered now, all of them.
        QWindowSystemInterface::flushWindowSystemEvents();
    }

    QTemporaryDir settingsFolder_;
};

TEST_F(MainWindowTest, FreshSettingsGiveTheMinimumSizeCentredOnTheScreen)
{
    auto controller = makeController();
    QWidget* window = controller->window();
    const QSize normal = controller->layoutController().normalWindowSize();
    EXPECT_EQ(normal, QSize(800, 600));
    EXPECT_EQ(window->width(), 800);
    // No rows: the source page collapses to its strip and footer, no floor;
    // the window was centred at its normal size and kept its top edge.
    EXPECT_EQ(window->height(), 38 + 50);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvanta"));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_EQ(window->x(), screen.x() + std::max(0, (screen.width() - normal.width()) / 2));
    EXPECT_EQ(window->y(), screen.y() + std::max(0, (screen.height() - normal.height()) / 2));
    EXPECT_EQ(controller->titlebarMainView()->height(), 38);
    EXPECT_EQ(controller->currPage(), 1u);
    EXPECT_FALSE(controller->sourcePageViewController()->view()->isHidden());
    EXPECT_TRUE(controller->reportPageViewController()->view()->isHidden());
}

TEST_F(MainWindowTest, ClosingWritesTheNormalSizeAndTheTopLeftCorner)
{
    auto controller = makeController();
    controller->showWindow();
    controller->window()->move(12, 34);
    // On the source page the window is collapsed: the normal size is saved.
    ASSERT_LT(controller->window()->height(), 600);
    controller->window()->close();
    // Faded out while closing, opaque again for the next showing.
    EXPECT_EQ(controller->window()->windowOpacity(), 1.0);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("MainWindow_windowSize")).toString(),
              MainWindowLayoutController::sizeToString(QSize(800, 600)));
    EXPECT_EQ(settings.value(QStringLiteral("MainWindow_windowOrigin")).toString(),
              MainWindowLayoutController::pointToString(controller->window()->geometry().topLeft()));
    EXPECT_TRUE(settings.value(QStringLiteral("MainWindow_windowSize")).toString().startsWith(QStringLiteral("{")));
}

struct SizeCase {
    const char* saved;
    bool freeResizing;
    QSize expected;
};

class SavedSizes : public MainWindowTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SavedSizes, AreBoundedByTheLimits)
{
    QSettings settings;
    settings.setValue(QStringLiteral("MainWindow_windowSize"), QString::fromLatin1(GetParam().saved));
    settings.setValue(QStringLiteral("MainWindow_freeResizing"), GetParam().freeResizing);
    settings.sync();
    auto controller = makeController();
    EXPECT_EQ(controller->layoutController().normalWindowSize(), GetParam().expected);
    EXPECT_EQ(controller->window()->width(), GetParam().expected.width());
}

INSTANTIATE_TEST_SUITE_P(Table, SavedSizes,
                         ::testing::Values(SizeCase{"{500, 400}", false, QSize(800, 600)},
                                           SizeCase{"{300, 200}", true, QSize(400, 300)},
                                           SizeCase{"{640, 480}", true, QSize(640, 480)},
                                           // Only bounded: no aspect snapping of a saved size.
                                           SizeCase{"{1500, 700}", false, QSize(1500, 700)},
                                           SizeCase{"{nonsense}", false, QSize(800, 600)}));

TEST_F(MainWindowTest, ASavedOriginOffEveryScreenMovesOntoTheNearest)
{
    QSettings().setValue(QStringLiteral("MainWindow_windowOrigin"), QStringLiteral("{-5000, 90000}"));
    auto controller = makeController();
    const QRect screen = controller->window()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(controller->window()->pos()));
}

TEST_F(MainWindowTest, ResizingDuringASlideDoesNothingAndTheTitleItemsEndInPlace)
{
    auto controller = makeController();
    controller->showWindow();
    const QRect collapsed = controller->window()->geometry();
    controller->setCurrPage(2);
    ASSERT_TRUE(controller->isSlidingPages());
    // Grown to the normal height before the slide, the top edge kept.
    const QSize before = controller->window()->size();
    EXPECT_EQ(before, controller->layoutController().normalWindowSize());
    EXPECT_EQ(controller->window()->geometry().top(), collapsed.top());
    controller->window()->resize(before + QSize(50, 50));
    EXPECT_EQ(controller->window()->size(), before);
    EXPECT_EQ(controller->layoutController().windowWillResizeToSize(before + QSize(50, 50)), before);
    controller->finishSlide();
    EXPECT_FALSE(controller->isSlidingPages());

    const double width = controller->titlebarMainView()->width();
    auto* report = controller->reportPageViewController()->titlebarItem();
    auto* source = controller->sourcePageViewController()->titlebarItem();
    EXPECT_EQ(report->layer()->position(), QPointF(0, 0));
    EXPECT_EQ(source->layer()->position(), QPointF(-width, 0));
    EXPECT_TRUE(source->isTemporarilyDisconnected());
    EXPECT_FALSE(controller->reportPageViewController()->view()->isHidden());
    EXPECT_TRUE(controller->sourcePageViewController()->view()->isHidden());
    EXPECT_EQ(controller->reportPageViewController()->view()->geometry(), controller->contentLayoutRect());

    controller->showSourcePage();
    controller->finishSlide();
    EXPECT_EQ(source->layer()->position(), QPointF(0, 0));
    EXPECT_EQ(report->layer()->position(), QPointF(width, 0));
    EXPECT_EQ(controller->sourcePageViewController()->view()->geometry(), controller->contentLayoutRect());
    // Back on the source page the window collapses again, top kept.
    EXPECT_EQ(controller->window()->geometry(), collapsed);
    // After the slide the window resizes again: on the source page only its width.
    controller->window()->resize(collapsed.size() + QSize(50, 50));
    EXPECT_EQ(controller->window()->size(), collapsed.size() + QSize(50, 0));
    EXPECT_EQ(controller->layoutController().normalWindowSize(), before + QSize(50, 0));
}

TEST_F(MainWindowTest, OnlyTheReportPageSetsTheNormalHeight)
{
    auto controller = makeController();
    controller->showWindow();
    QWidget* window = controller->window();
    MainWindowLayoutController& layout = controller->layoutController();
    const int collapsed = window->height();

    // The source page: the width is free, the height its own.
    EXPECT_EQ(window->minimumHeight(), collapsed);
    EXPECT_EQ(window->maximumHeight(), collapsed);
    window->resize(1000, 900);
    EXPECT_EQ(window->size(), QSize(1000, collapsed));
    // The normal size keeps the width, with a height inside the report page's aspects.
    const QSize normal = layout.normalWindowSize();
    const double a = layout.minimumContentAspect();
    const double content = normal.width() / double(normal.height() - layout.chromeHeight());
    EXPECT_EQ(normal.width(), 1000);
    EXPECT_GE(content, a - 0.01);
    EXPECT_LE(content, a * MainWindowLayoutController::maxAspectFactor() + 0.01);

    // The report page: its sizes are the normal ones, within 800 x 600 and the screen.
    controller->setCurrPage(2);
    controller->finishSlide();
    EXPECT_EQ(window->size(), normal);
    EXPECT_EQ(window->minimumSize(), QSize(800, 600));
    EXPECT_EQ(window->maximumSize(), window->screen()->availableGeometry().size());
    window->resize(1100, 760);
    EXPECT_EQ(layout.normalWindowSize(), QSize(1100, 760));

    // Back: collapsed again, and the normal size stays the report page's.
    controller->showSourcePage();
    controller->finishSlide();
    EXPECT_EQ(window->size(), QSize(1100, collapsed));
    EXPECT_EQ(layout.normalWindowSize(), QSize(1100, 760));
}

TEST_F(MainWindowTest, TheApplicationIconRenders)
{
    QSvgRenderer renderer(qEnvironmentVariable("QV_SOURCE_DIR") + QStringLiteral("/resources/icons/quorvanta.svg"));
    ASSERT_TRUE(renderer.isValid());
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    qv::test::saveScreenshot(image, QStringLiteral("quorvanta_icon.png"));
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);       // the rounded corner
    EXPECT_GT(qGray(image.pixel(110, 128)), 200);  // the light centre
}

TEST_F(MainWindowTest, AFileThatIsNoFolderIsRefused)
{
    auto controller = makeController();
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(controller->applicationOpenFile(file.fileName().toStdString()), MainWindowController::kOpenFileRefused);
    EXPECT_EQ(controller->applicationOpenFile("/no/such/folder"), MainWindowController::kOpenFileRefused);
    EXPECT_EQ(controller->sourcePageViewController()->rowCount(), 0u);
}

TEST_F(MainWindowTest, AScannedFolderSlidesToItsChart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(fillFolder(folder, 6, 40000));
    // The machine's volumes, as the application lists them.
    auto volumes = std::make_shared<VolumeSourceList>();
    volumes->discoverSources();
    MainWindowController controller(volumes);
    controller.sourcePageViewController()->tableView()->setAnimationDisabled(true);
    controller.window()->resize(960, 640);
    controller.showWindow();

    ASSERT_EQ(controller.applicationOpenFile(folder.path().toStdString()), MainWindowController::kOpenFileScan);
    SourcePageController* sources = controller.sourcePageViewController();
    SourceController* scanning = sources->controllerForPath(QDir::cleanPath(folder.path()).toStdString());
    ASSERT_NE(scanning, nullptr);
    // Scanning it again while it scans changes nothing.
    EXPECT_EQ(controller.applicationOpenFile(folder.path().toStdString()), MainWindowController::kOpenFileScan);
    EXPECT_EQ(sources->sourceControllers().size(), volumes->sources().size() + 1);
    // Not queued behind its own scan.
    EXPECT_FALSE(scanning->isWaiting());

    if (!volumes->sources().empty()) {
        EXPECT_NE(sources->rowForController(sources->controllerForPath("/")), nullptr);
    }
    QApplication::processEvents();
    sources->tableView()->rootLayer()->displayTreeIfNeeded();
    qv::test::saveScreenshot(controller.window()->grab().toImage(), QStringLiteral("main_window_source_page.png"));

    ASSERT_TRUE(runUntil([&] { return controller.isShowingReportPage(); }));
    controller.finishSlide();
    ReportPageController* report = controller.reportPageViewController();
    EXPECT_EQ(report->sourceController(), scanning);
    ASSERT_NE(report->currentDirectory(), nullptr);
    EXPECT_EQ(report->currentDirectory()->childItems().size(), 6u);
    EXPECT_FALSE(report->treePieViewController()->treePieView()->segments().empty());
    QApplication::processEvents();
    qv::test::saveScreenshot(controller.window()->grab().toImage(), QStringLiteral("main_window_report_page.png"));

    // While the report shows, a much wider request snaps to the page's widest aspect.
    const QSize wide = controller.layoutController().windowWillResizeToSize(QSize(1500, 620));
    EXPECT_LT(wide.width(), 1500);
    EXPECT_GE(wide.height(), 620);

    // Touchpad swipes as Qt's X11 and Wayland plugins deliver them, read by
    // their summed direction over the page: on the report page, fingers to
    // the left go back and to the right forward (as the Back and Forward
    // commands do), down shows the source page; two fingers are scrolling.
    DirectoryItem* root = report->currentDirectory();
    DirectoryItem* inner = nullptr;
    for (const Ref<Item>& child : root->childItems())
        if (child->isDirectory() && !inner)
            inner = static_cast<DirectoryItem*>(child.get());
    ASSERT_NE(inner, nullptr);
    report->setCurrentDirectory(inner);
    panOnWindow(controller.window(), QPointF(-160, 12), 3);
    EXPECT_EQ(report->currentDirectory(), root) << "fingers to the left go back";
    panOnWindow(controller.window(), QPointF(140, -30), 4);
    EXPECT_EQ(report->currentDirectory(), inner) << "fingers to the right go forward";
    report->goBack(nullptr);
    for (const QPointF& movement : {QPointF(150, 0), QPointF(-150, 0), QPointF(0, 160)})
        panOnWindow(controller.window(), movement, 2);
    EXPECT_EQ(report->currentDirectory(), root) << "two fingers scroll";
    EXPECT_TRUE(controller.isShowingReportPage()) << "two fingers scroll";
    panOnWindow(controller.window(), QPointF(0, -150), 3);
    EXPECT_TRUE(controller.isShowingReportPage()) << "an upward swipe does nothing";
    panOnWindow(controller.window(), QPointF(10, 150), 3);
    controller.finishSlide();
    EXPECT_TRUE(controller.isShowingSourceListPage());
    EXPECT_TRUE(scanning->isLastViewed());

    // On the source page a swipe up leads back to that report; a sideways
    // one and two fingers do nothing.
    for (const auto& [movement, fingers] : {std::pair(QPointF(0, -150), 2), std::pair(QPointF(-150, 10), 3),
                                            std::pair(QPointF(150, 0), 3), std::pair(QPointF(0, 150), 3)}) {
        panOnWindow(controller.window(), movement, fingers);
        EXPECT_TRUE(controller.isShowingSourceListPage()) << movement.x() << "," << movement.y() << " " << fingers;
    }
    panOnWindow(controller.window(), QPointF(-20, -150), 3);
    controller.finishSlide();
    EXPECT_TRUE(controller.isShowingReportPage()) << "a swipe up shows the last report";
    EXPECT_EQ(report->sourceController(), scanning);

    // A platform that recognises swipes itself sends one event with the
    // swipe's angle: 270 degrees is down.
    QWindow* handle = controller.window()->windowHandle();
    const QPointF at(controller.window()->width() / 2.0, controller.window()->height() / 2.0);
    QWindowSystemInterface::handleGestureEventWithRealValue(handle, 1, QPointingDevice::primaryPointingDevice(),
                                                            Qt::SwipeNativeGesture, 270, at,
                                                            controller.window()->mapToGlobal(at), 3);
    QWindowSystemInterface::flushWindowSystemEvents();
    controller.finishSlide();
    EXPECT_TRUE(controller.isShowingSourceListPage()) << "a platform's swipe down";
}

// The slide on a stepped layer clock, both ways, pictured at each quarter:
// the report page's chart fades in from the window's centre while its
// summary comes from two widths to the right and the source table leaves by
// its width; back, both report items leave by the content's width and the
// table comes in from the left. The real pages stay hidden meanwhile.
TEST_F(MainWindowTest, TheSlidePlaysThePagesItemsOnTheLayerClock)
{
    QTemporaryDir folder;
    ASSERT_TRUE(fillFolder(folder, 5, 50000));
    ManualClockScope frames(10.0);
    dispatch::ManualClock clock;
    auto volumes = std::make_shared<VolumeSourceList>();
    volumes->discoverSources();
    MainWindowController controller(volumes, clock);
    controller.window()->resize(960, 640);
    controller.showWindow();
    ASSERT_EQ(controller.applicationOpenFile(folder.path().toStdString()), MainWindowController::kOpenFileScan);
    SourceController* scanned =
        controller.sourcePageViewController()->controllerForPath(QDir::cleanPath(folder.path()).toStdString());
    ASSERT_NE(scanned, nullptr);
    ASSERT_TRUE(scanUntilReportShows(controller, clock));
    controller.finishSlide();
    MediaClock::advance(3.0);
    ReportPageController* report = controller.reportPageViewController();
    SourcePageController* sources = controller.sourcePageViewController();
    const QRectF content(controller.contentLayoutRect());
    const QWidget* chart = report->treePieViewController()->rootView();
    const QWidget* summary = report->summaryViewController()->view();
    const QRectF F(chart->geometry());
    const QRectF SF(summary->geometry());
    const QWidget* table = sources->tableView();

    auto frameOf = [&](const QWidget* view) {
        SceneAnimationItem* item = controller.slideAnimation()->itemForView(view);
        return item ? item->contentLayer()->presentation().frame() : QRectF();
    };
    auto opacityOf = [&](const QWidget* view) {
        SceneAnimationItem* item = controller.slideAnimation()->itemForView(view);
        return item ? item->contentLayer()->presentation().opacity : -1.0;
    };
    auto shoot = [&](const char* way, int percent) {
        QApplication::processEvents();
        qv::test::saveScreenshot(controller.window()->grab().toImage(),
                                 QStringLiteral("main_window_slide_%1_%2.png").arg(QLatin1String(way)).arg(percent, 3,
                                                                                                           10, QChar('0')));
    };
    // The window's centre, where the chart starts, in the scene's coordinates.
    const QPointF centre = QPointF(controller.backgroundView()->mapFrom(controller.window(), QPoint(0, 0)))
                           + QPointF(controller.window()->width(), controller.window()->height()) / 2;
    // Each quarter of the slide checked at its fraction p (0 to 0.75) and
    // pictured; the last picture shows where the slide ends.
    auto playQuarters = [&](const char* way, const std::function<void(double)>& check) {
        for (int quarter = 0; quarter <= 4; ++quarter) {
            if (quarter < 4) {
                SCOPED_TRACE(quarter);
                check(quarter / 4.0);
            }
            shoot(way, quarter * 25);
            if (quarter < 4)
                MediaClock::advance(MainWindowController::kSlideDuration / 4);
        }
    };

    controller.showSourcePage();
    ASSERT_TRUE(controller.isSlidingPages());
    EXPECT_TRUE(report->view()->isHidden());
    EXPECT_TRUE(sources->view()->isHidden()) << "the table's snapshot stands in for it";
    playQuarters("to_source", [&](double p) {
        EXPECT_NEAR(frameOf(table).x(), -content.width() * (1 - p), 0.5);
        EXPECT_NEAR(frameOf(chart).x(), F.x() + content.width() * p, 0.5);
        EXPECT_NEAR(frameOf(summary).x(), SF.x() + content.width() * p, 0.5);
        EXPECT_NEAR(opacityOf(chart), 1.0, 1e-9) << "leaving, the chart does not fade";
    });
    EXPECT_FALSE(controller.isSlidingPages());
    EXPECT_FALSE(sources->view()->isHidden());
    EXPECT_TRUE(report->view()->isHidden());
    EXPECT_TRUE(controller.backgroundView()->rootLayer()->sublayers().empty()) << "the scene is cleaned up";

    controller.showReportForSourceController(scanned, false);
    ASSERT_TRUE(controller.isSlidingPages());
    playQuarters("to_report", [&](double p) {
        const QRectF chartFrame = frameOf(chart);
        EXPECT_NEAR(chartFrame.center().x(), centre.x() + (F.center().x() - centre.x()) * p, 0.5);
        EXPECT_NEAR(chartFrame.center().y(), centre.y() + (F.center().y() - centre.y()) * p, 0.5);
        EXPECT_NEAR(opacityOf(chart), p, 1e-6);
        EXPECT_NEAR(frameOf(summary).x(), SF.x() + 2 * SF.width() * (1 - p), 0.5);
        EXPECT_NEAR(frameOf(table).x(), -table->width() * p, 0.5);
        // The collector travels with the chart.
        const QWidget* dropArea = report->collecting()->dropArea();
        EXPECT_NEAR(frameOf(dropArea).x() - chartFrame.x(), dropArea->x() - F.x(), 0.5);
    });
    EXPECT_FALSE(controller.isSlidingPages());
    EXPECT_FALSE(report->view()->isHidden());
    EXPECT_TRUE(sources->view()->isHidden());
    EXPECT_EQ(report->sourceController(), scanned);

    // Turned back half-way: the items go on from where they are, for the
    // share of the time the table's remaining way needs.
    controller.showSourcePage();
    MediaClock::advance(MainWindowController::kSlideDuration / 2);
    const double chartHalfWay = frameOf(chart).x();
    controller.showReportForSourceController(scanned, false);
    EXPECT_NEAR(controller.slideAnimation()->durationFactor(), 0.5, 0.01);
    EXPECT_NEAR(frameOf(table).x(), -table->width() / 2.0, 0.5);
    EXPECT_NEAR(frameOf(chart).x(), chartHalfWay, 0.5);
    MediaClock::advance(MainWindowController::kSlideDuration / 4);
    EXPECT_NEAR(frameOf(table).x(), -table->width() * 0.75, 0.5);
    EXPECT_NEAR(frameOf(chart).x(), (chartHalfWay + F.x()) / 2, 0.5);
    MediaClock::advance(MainWindowController::kSlideDuration / 4);
    EXPECT_FALSE(controller.isSlidingPages());
    EXPECT_TRUE(controller.isShowingReportPage());
    EXPECT_FALSE(report->view()->isHidden());
}

// A folder whose report is opened again after it went from the disk is
// marked gone while its row is held (the report regards it); when the source
// page slides back in, its row hears so and lets go of the folder, which
// removes the row in the middle of the slide's end. The rows after it are
// still told, the gone one is not touched again, and the page shows the rest.
TEST_F(MainWindowTest, AFolderGoneWhileItsReportShowedLeavesAtTheSlidesEnd)
{
    QTemporaryDir gone;
    QTemporaryDir kept;
    ASSERT_TRUE(fillFolder(gone, 3, 20000));
    ASSERT_TRUE(fillFolder(kept, 3, 20000));
    ManualClockScope frames(10.0);
    dispatch::ManualClock clock;
    MainWindowController controller(std::make_shared<VolumeSourceList>(), clock);
    controller.window()->resize(960, 640);
    controller.showWindow();
    SourcePageController* sources = controller.sourcePageViewController();
    const std::string gonePath = QDir::cleanPath(gone.path()).toStdString();
    const std::string keptPath = QDir::cleanPath(kept.path()).toStdString();
    auto frame = [] { MediaClock::advance(MainWindowController::kSlideDuration); };
    // Each folder scanned and viewed, then the source page again.
    for (const std::string& path : {gonePath, keptPath}) {
        ASSERT_EQ(controller.applicationOpenFile(path), MainWindowController::kOpenFileScan);
        ASSERT_TRUE(scanUntilReportShows(controller, clock));
        frame();
        ASSERT_FALSE(controller.isSlidingPages());
        controller.showSourcePage();
        frame();
        ASSERT_TRUE(controller.isShowingSourceListPage());
    }
    // The gone folder's row comes before the other one's.
    ASSERT_EQ(sources->sourceControllers().size(), 2u);
    std::shared_ptr<SourceController> goneController = sources->sourceControllers().front()->shared_from_this();
    ASSERT_EQ(goneController->source()->path(), gonePath);

    // Removed from the disk while the source page shows, then opened from
    // its row: the report finds its folder gone.
    ASSERT_TRUE(gone.remove());
    ASSERT_TRUE(goneController->performAction(SourceAction::ViewSource));
    frame();
    ASSERT_TRUE(controller.isShowingReportPage());
    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            QApplication::processEvents();
            return goneController->source()->isUnmounted();
        },
        std::chrono::seconds(30)));
    ASSERT_NE(sources->controllerForPath(gonePath), nullptr) << "the row stays while the report regards it";

    controller.showSourcePage();
    ASSERT_TRUE(controller.isSlidingPages());
    MediaClock::advance(MainWindowController::kSlideDuration / 2);
    MediaClock::advance(MainWindowController::kSlideDuration / 2);
    ASSERT_FALSE(controller.isSlidingPages());
    EXPECT_TRUE(controller.isShowingSourceListPage());
    EXPECT_EQ(sources->controllerForPath(gonePath), nullptr);
    SourceController* keptController = sources->controllerForPath(keptPath);
    ASSERT_NE(keptController, nullptr);
    EXPECT_EQ(sources->sourceControllers().size(), 1u);
    EXPECT_FALSE(sources->view()->isHidden());
    dispatch::MainLoop::drain();
    QApplication::processEvents();
    goneController.reset();
    QApplication::processEvents();
}

// Rescan on the report page slides to the source page, whose end collapses
// the window in a loop that turns the event loop. A scan that ends during that
// collapse (held here on the stepped clock until the collapse's first resize)
// asks for its report there and then: the report is shown once the slide's
// end is through, bound to the folder with its chart and list, in a window of
// the report's height, never unbound by the end of the slide it interrupted.
TEST_F(MainWindowTest, AScanEndingWhileTheWindowCollapsesAfterTheSlideBackShowsItsReport)
{
    QTemporaryDir folder;
    ASSERT_TRUE(fillFolder(folder, 4, 30000));
    dispatch::ManualClock clock;
    MainWindowController controller(std::make_shared<VolumeSourceList>(), clock);
    controller.window()->resize(960, 640);
    controller.showWindow();
    const std::string path = QDir::cleanPath(folder.path()).toStdString();
    ASSERT_EQ(controller.applicationOpenFile(path), MainWindowController::kOpenFileScan);
    SourceController* scanned = controller.sourcePageViewController()->controllerForPath(path);
    ASSERT_NE(scanned, nullptr);
    ASSERT_TRUE(runUntil([&] {
        clock.advance(dispatch::fromSeconds(SourceController::kScanProgressInterval));
        return controller.isShowingReportPage() && !controller.isSlidingPages();
    }));
    ReportPageController* report = controller.reportPageViewController();
    ASSERT_EQ(report->sourceController(), scanned);
    const int reportHeight = controller.window()->height();

    // The rescan's end is let through at the collapse's first resize, once
    // the scan has reported it.
    bool released = false;
    EventFilter collapse([&](QObject*, QEvent* event) {
        if (event->type() != QEvent::Resize || released || controller.isSlidingPages()
            || !controller.isShowingSourceListPage())
            return false;
        released = true;
        EXPECT_TRUE(runUntil([&] { return scanned->isFinishingScanRequest(); }));
        clock.advance(dispatch::fromSeconds(SourceController::kFinishDelay));
        dispatch::MainLoop::drain();
        return false;
    });
    controller.window()->installEventFilter(&collapse);
    controller.sourcePageViewController()->rescanSourceAsLastTime(nullptr);
    ASSERT_TRUE(controller.isSlidingPages());
    ASSERT_TRUE(controller.isShowingSourceListPage());
    ASSERT_TRUE(runUntil([&] { return released && controller.isShowingReportPage() && !controller.isSlidingPages(); }));
    controller.window()->removeEventFilter(&collapse);

    EXPECT_FALSE(scanned->isScanning());
    EXPECT_EQ(report->sourceController(), scanned) << "the report stays bound";
    EXPECT_NE(report->currentDirectory(), nullptr);
    if (report->currentDirectory()) {
        EXPECT_EQ(report->currentDirectory()->childItems().size(), 4u);
    }
    EXPECT_FALSE(report->treePieViewController()->treePieView()->segments().empty());
    EXPECT_FALSE(report->view()->isHidden());
    EXPECT_TRUE(controller.sourcePageViewController()->view()->isHidden());
    EXPECT_EQ(controller.window()->height(), reportHeight) << "the window has the report's height";
    EXPECT_NE(controller.window()->windowTitle(), QStringLiteral("Quorvanta")) << "the title names the folder";
    runUntil([&] { return !report->treePieViewController()->isManipulating(); });
    QApplication::processEvents();
    qv::test::saveScreenshot(controller.window()->grab().toImage(),
                             QStringLiteral("main_window_rescan_ended_during_collapse.png"));
}

// The administrator's question may open while the end of a slide turns the
// event loop (here the window's collapse after the slide back, where a
// deletion's question or a launch's rescan can run): under its veil the
// title names the page the window shows, never the report it left.
TEST_F(MainWindowTest, WhileAWaitRunsAtTheSlidesEndTheTitleNamesThePageShown)
{
    QTemporaryDir folder;
    ASSERT_TRUE(fillFolder(folder, 2, 20000));
    dispatch::ManualClock clock;
    MainWindowController controller(std::make_shared<VolumeSourceList>(), clock);
    controller.window()->resize(960, 640);
    controller.showWindow();
    ASSERT_EQ(controller.applicationOpenFile(QDir::cleanPath(folder.path()).toStdString()),
              MainWindowController::kOpenFileScan);
    ASSERT_TRUE(scanUntilReportShows(controller, clock));
    ASSERT_TRUE(runUntil([&] { return !controller.isSlidingPages(); }));
    ASSERT_NE(controller.window()->windowTitle(), QStringLiteral("Quorvanta"));

    bool waited = false;
    bool sourcePageUnderTheWait = false;
    QString titleUnderTheWait;
    dispatch::setMainThreadWaiter([&](const std::function<bool()>& isDone) {
        sourcePageUnderTheWait = controller.isShowingSourceListPage() && !controller.isSlidingPages();
        titleUnderTheWait = controller.window()->windowTitle();
        while (!isDone())
            QThread::yieldCurrentThread();
    });
    EventFilter collapse([&](QObject*, QEvent* event) {
        if (event->type() != QEvent::Resize || waited || controller.isSlidingPages()
            || !controller.isShowingSourceListPage())
            return false;
        waited = true;
        dispatch::runWhileMainLoopTurns([] {});
        return false;
    });
    controller.window()->installEventFilter(&collapse);
    controller.showSourcePage();
    const bool ended = runUntil([&] { return waited && !controller.isSlidingPages(); });
    controller.window()->removeEventFilter(&collapse);
    dispatch::setMainThreadWaiter(nullptr);
    ASSERT_TRUE(ended) << "the window did not collapse after the slide back";
    EXPECT_TRUE(sourcePageUnderTheWait);
    EXPECT_EQ(titleUnderTheWait.toStdString(), "Quorvanta");
}

} // namespace
} // namespace qv::window

namespace qv::window {
namespace {

// The window of the application discovers the machine's volumes through the
// shared catalog: "/" has a row.
TEST_F(MainWindowTest, TheApplicationsWindowShowsTheMachinesVolumes)
{
    MainWindowController controller;
    SourcePageController* sources = controller.sourcePageViewController();
    EXPECT_GT(sources->rowCounts()[0], 0u);
    EXPECT_NE(sources->controllerForPath("/"), nullptr);

    // Shown as the application shows it: the rows came before the table had
    // a size and the footer took its height from the rows' clip afterwards;
    // the rows must still stand at the top of the table, on screen.
    controller.showWindow();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QVSTTableView* table = sources->tableView();
    EXPECT_EQ(table->itemsLayer().frame().y(), table->scrollWidget().scrollOffset().y());
    EXPECT_GE(table->itemsLayer().frame().y() + table->itemsLayer().frame().height(), 1.0);
    test::saveScreenshot(controller.window()->grab().toImage(), "main_window_start.png");
}

} // namespace
} // namespace qv::window
