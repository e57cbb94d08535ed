/*
 * Checks what surrounds the main window's pages: the progress tile with its launcher signal, the
 * overlay shown while something is dragged in, and the message popover. The tests call the
 * controllers directly, as the system's events would, then read back their state, their geometry
 * or the pixels they drew. Time is not left to chance: the dock tests step a manual clock, the
 * drop tests push the fade to its end, and waits for a scan or a bus signal turn an event loop
 * with a limit. An application object has to exist before the first widget, so each suite or test
 * ensures one first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

#include <filesystem>

#include "chart/TPRing.h"
#include "engine/tests/support/ScanFixtures.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/layers/MediaClock.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "sources/SourceController.h"
#include "sources/VolumeSourceList.h"
#include "uikit/styles/DropAreaWindowControllerStyles.h"
#include "uikit/styles/SkinnedAlertStyles.h"
#include "uikit/controls/SimpleButton.h"
#include "uikit/controls/SimpleTextView.h"
#include "uikit/render/Image.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/DockProgressStyles.h"
#include "uikit/styles/MessagePopoverStyles.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/DockProgressController.h"
#include "window/DropAreaViews.h"
#include "window/DropAreaWindowController.h"
#include "window/MainWindowController.h"
#include "window/PopoverController.h"
#include "window/SourcePageController.h"
#include "window/tests/support/PrivateSessionBus.h"
#include "window/tests/support/WindowTestSetUp.h"

namespace qv::window {
namespace {

namespace fs = std::filesystem;

void ensureApplication()
{
    test::ensureWindowTestApplication();
}

// The fraction of the ring's sample points (just inside its outer edge) that
// show the progress gradient's cyan-blue rather than the groove's dark blue.
bool isFilledRingColour(QRgb pixel)
{
    // Blue alone is not enough; green or red must be raised too. (0, 120, 255) counts as filled,
    // while a plain dark blue such as (0, 60, 220) does not.
    return qBlue(pixel) > 200 && (qGreen(pixel) > 100 || qRed(pixel) > 80);
}

// ---- Dock progress ----------------------------------------------------------------

class DockProgressTest : public ::testing::Test {
protected:
    // Runs before the fixture object is built. SetUp would be too late, because the QWidget member
    // below already needs the application.
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override
    {
        controller_.setStyles(DockProgressStylesShared());
        tile_.setWindowIcon(QIcon(QPixmap::fromImage(plainIcon())));
        controller_.setTileWindow(&tile_);
    }
    // An even grey with blue at 64, far below the 200 that isFilledRingColour asks for, so the
    // icon itself can't be taken for progress.
    static QImage plainIcon()
    {
        QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
        icon.fill(QColor(0x40, 0x40, 0x40));
        return icon;
    }
    // Samples on the ring's middle radius at a clock angle (0 = twelve,
    // clockwise, degrees).
    static QRgb ringSample(const QImage& tile, double clockDegrees)
    {
        const double w = tile.width();
        // The sum over 4 is half the mean of the two factors, about 0.307 of the width, or 39.25
        // pixels on a tile 128 wide.
        const double radius = (0.671875 + 0.5546875) / 4 * w;
        // Turns a clock angle into the usual one, counted anticlockwise from three o'clock: 0
        // becomes 90 degrees and 90 becomes 0.
        const double angle = (90 - clockDegrees) * M_PI / 180;
        // Image rows grow downwards, hence the minus for y. On a 128-pixel tile twelve o'clock
        // reads (64, 24) and three o'clock (103, 64). The height is not consulted, so the tile
        // must be square.
        return tile.pixel(int(w / 2 + radius * std::cos(angle)), int(w / 2 - radius * std::sin(angle)));
    }

    // Declared first, so the manual clock is in place before the controller is built and outlives
    // it.
    ManualClockScope clock_;
    QWidget tile_;
    DockProgressController controller_;
};

TEST_F(DockProgressTest, NumbersAreTwoDigitsRoundedAwayFromZeroAndClamped)
{
    // 0.125 is 12.5 percent and gives 13, where rounding halves to even would give 12. 0.995 and
    // 1.0 would both come to 100, which does not fit two digits, so they stop at 99. Negative
    // values and NaN show as 00.
    const std::vector<std::pair<double, QString>> cases = {
        {0.0, "00"}, {0.004, "00"}, {0.125, "13"}, {0.5, "50"}, {0.994, "99"}, {0.995, "99"}, {1.0, "99"},
        {-0.2, "00"}, {std::nan(""), "00"}};
    for (const auto& [progress, text] : cases)
        EXPECT_EQ(DockProgressView::progressText(progress), text) << progress;
}

TEST_F(DockProgressTest, TheTileShowsTheNumberTheGrooveAndAClockwiseArc)
{
    controller_.setCurrentProgress(0.0);
    // Well past the 0.3 s fade-in, so the samples below are taken at full opacity.
    MediaClock::advance(1.0);
    ASSERT_TRUE(controller_.isTileInstalled());
    EXPECT_EQ(controller_.view().alpha(), 1.0);
    const QImage zero = controller_.lastTile();
    test::saveScreenshot(zero, QStringLiteral("dock_progress_00.png"));
    for (double clock : {10.0, 90.0, 180.0, 270.0, 350.0})
        EXPECT_FALSE(isFilledRingColour(ringSample(zero, clock))) << "the whole groove shows at " << clock;

    controller_.setCurrentProgress(0.125);
    const QImage eighth = controller_.lastTile();
    test::saveScreenshot(eighth, QStringLiteral("dock_progress_13.png"));
    // An eighth of the ring is 45 degrees, so 10 and 40 lie on the arc and 55 lies beyond it. An
    // arc drawn the wrong way would cover 315 to 360 and show at 320.
    EXPECT_TRUE(isFilledRingColour(ringSample(eighth, 10.0)));
    EXPECT_TRUE(isFilledRingColour(ringSample(eighth, 40.0)));
    EXPECT_FALSE(isFilledRingColour(ringSample(eighth, 55.0)));
    EXPECT_FALSE(isFilledRingColour(ringSample(eighth, 320.0))) << "the arc runs clockwise from twelve";

    controller_.setCurrentProgress(0.995);
    test::saveScreenshot(controller_.lastTile(), QStringLiteral("dock_progress_99.png"));
    // 0.995 of the ring ends at about 358 degrees, so 300 is covered although the number stays at
    // 99.
    EXPECT_TRUE(isFilledRingColour(ringSample(controller_.lastTile(), 300.0)));

    // The same value again redisplays nothing.
    const int displays = controller_.displayCount();
    controller_.setCurrentProgress(0.995);
    EXPECT_EQ(controller_.displayCount(), displays);
}

TEST_F(DockProgressTest, ANegativeValueWhileHiddenChangesNothing)
{
    // A QIcon's cache key changes when its contents change, so an equal key later means that the
    // window icon was left alone.
    const qint64 icon = tile_.windowIcon().cacheKey();
    // Both values mean no progress. With nothing showing there is nothing to fade out, so no
    // animation may be started either.
    controller_.setCurrentProgress(-1.0);
    controller_.setCurrentProgress(std::nan(""));
    EXPECT_EQ(controller_.displayCount(), 0);
    EXPECT_FALSE(controller_.isShowingProgress());
    EXPECT_FALSE(controller_.fadeAnimation());
    EXPECT_EQ(tile_.windowIcon().cacheKey(), icon);
}

TEST_F(DockProgressTest, AReversedFadeStartsFromTheOpacityReached)
{
    const qint64 icon = tile_.windowIcon().cacheKey();
    controller_.setCurrentProgress(0.3);
    MediaClock::advance(0.15); // half of the 0.3 s fade-in
    EXPECT_NEAR(controller_.view().alpha(), 0.5, 0.02);

    controller_.setCurrentProgress(-1.0);
    EXPECT_NEAR(controller_.view().alpha(), 0.5, 0.02) << "no jump when the fade reverses";
    // A quarter of the 0.3 s fade takes off 0.25, from 0.5 to 0.25. The way back thus keeps the
    // full fade's pace; stretching the remaining half over 0.3 s would leave 0.375 here.
    MediaClock::advance(0.075);
    EXPECT_NEAR(controller_.view().alpha(), 0.25, 0.02);

    // Reversed again, mid-way through the fade-out.
    controller_.setCurrentProgress(0.4);
    EXPECT_NEAR(controller_.view().alpha(), 0.25, 0.02);
    MediaClock::advance(1.0);
    EXPECT_EQ(controller_.view().alpha(), 1.0);

    controller_.setCurrentProgress(-1.0);
    MediaClock::advance(1.0);
    // Lets work queued by the end of the fade run before the tile and the icon are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller_.isTileInstalled());
    EXPECT_EQ(controller_.view().alpha(), 0.0);
    EXPECT_EQ(tile_.windowIcon().cacheKey(), icon) << "the window's own icon returns";
}

// Keeps each Update signal with its arguments in order of arrival. The string-based D-Bus
// connection finds the slot through the meta-object, so the class needs Q_OBJECT, and being
// defined in a source file it needs the .moc include at the end.
class LauncherListener : public QObject {
    Q_OBJECT
public slots:
    void update(const QString& uri, const QVariantMap& properties) { updates.push_back({uri, properties}); }

public:
    std::vector<std::pair<QString, QVariantMap>> updates;
};

TEST_F(DockProgressTest, DocksHearTheLauncherEntrySignal)
{
    test::PrivateSessionBus bus;
    if (!bus.isConnected())
        GTEST_SKIP() << "no dbus-daemon";
    LauncherListener listener;
    QDBusConnection server = bus.serverConnection();
    // Empty service and path match any sender. The listener is connected before the controller is
    // given its bus, so that no early update is missed. SLOT names are resolved only at run time,
    // which is why the result is asserted.
    ASSERT_TRUE(server.connect(QString(), QString(), QLatin1String(LauncherEntry::kInterface), QStringLiteral("Update"),
                               &listener, SLOT(update(QString, QVariantMap))));
    controller_.launcherEntry().setBus(bus.connection());
    controller_.setCurrentProgress(0.25);
    // An update for the state before may come first: wait for the one with
    // the progress set.
    const auto arrived = [&] {
        // 0.25 has an exact binary form, so comparing doubles with == holds after the trip over
        // the bus. A missing key reads as 0 and does not match.
        return !listener.updates.empty()
            && listener.updates.back().second.value(QStringLiteral("progress")).toDouble() == 0.25;
    };
    QEventLoop loop;
    // At most 500 turns of 10 ms, about five seconds. Running the loop, rather than sleeping, is
    // what lets the signals be delivered to the listener in this thread.
    for (int i = 0; i < 500 && !arrived(); ++i) {
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(arrived()) << listener.updates.size() << " updates, none with the progress";
    EXPECT_EQ(listener.updates.back().first, QLatin1String(LauncherEntry::kAppUri));
    EXPECT_TRUE(listener.updates.back().second.value(QStringLiteral("progress-visible")).toBool());
}

// ---- Drops on the main window ---------------------------------------------------------

class DropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override
    {
        controller_ = std::make_unique<MainWindowController>(std::make_shared<VolumeSourceList>());
        controller_->window()->resize(900, 640);
        controller_->showWindow();
    }
    // Callers pass the pointer of a temporary that is freed at the end of their statement, so each
    // step of a drag builds its own data.
    static std::unique_ptr<QMimeData> urls(const std::vector<std::string>& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const std::string& path : paths)
            list << QUrl::fromLocalFile(QString::fromStdString(path));
        data->setUrls(list);
        return data;
    }
    QImage grabWindow() { return controller_->window()->grab().toImage(); }
    // Moves the overlay's fade to its end.
    static void finishFade(DropAreaWindowController& drop)
    {
        // This fade is a QVariantAnimation, so it is moved by its own time. Setting the current
        // time to the total duration applies the end value; a fade that isn't running is left as
        // it is.
        QVariantAnimation* fade = drop.overlayWindowController().fadeAnimation();
        if (fade->state() == QAbstractAnimation::Running)
            fade->setCurrentTime(fade->totalDuration());
    }

    // Members are destroyed in reverse order, so the controller goes first, while its settings and
    // the temporary folder still exist.
    test::PrivateSettings settings_;
    test::TempDir dir_;
    std::unique_ptr<MainWindowController> controller_;
};

TEST_F(DropTest, OneFolderShowsMarchingAntsAndItsDropScansIt)
{
    const std::string folder = dir_ / "dropped";
    fs::create_directories(folder);
    DropAreaWindowController& drop = controller_->dropAreaWindowController();
    ASSERT_TRUE(controller_->draggingEntered(urls({folder}).get()));
    EXPECT_EQ(drop.face(), DropAreaWindowController::Face::MarchingAnts);
    EXPECT_TRUE(drop.marchingAntsView()->isMarching());
    EXPECT_TRUE(controller_->orderFrontTimer()->isActive());
    // The overlay covers the window, yet the mouse must still reach what lies beneath it.
    EXPECT_TRUE(drop.overlayWindowController().overlayWindow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    finishFade(drop);
    EXPECT_EQ(drop.overlayWindowController().opacity(), 1.0);
    test::saveScreenshot(grabWindow(), QStringLiteral("drop_overlay_marching_ants.png"));

    const QPoint inside(controller_->window()->width() / 2, controller_->window()->height() / 2);
    // The steps follow a real drag: entered, prepared at a point inside the window, then
    // performed. The drop takes the overlay's face away, stops the timer and leaves a source for
    // the folder.
    ASSERT_TRUE(controller_->prepareForDragOperation(inside, urls({folder}).get()));
    ASSERT_TRUE(controller_->performDragOperation(urls({folder}).get()));
    EXPECT_EQ(drop.face(), DropAreaWindowController::Face::None);
    EXPECT_FALSE(controller_->orderFrontTimer()->isActive());
    EXPECT_TRUE(controller_->sourcePageViewController()->controllerForPath(folder));
}

TEST_F(DropTest, AMountPointShowsTheDiskHint)
{
    SourceController* existing = nullptr;
    bool isDisk = false;
    // The root directory is a mount point on any Unix system, so the test needs no disk of its
    // own.
    ASSERT_TRUE(controller_->scannablePathFromPath("/", &existing, &isDisk));
    EXPECT_TRUE(isDisk);
    const std::string folder = dir_ / "plain-folder";
    fs::create_directories(folder);
    // isDisk still holds true from the call above, so the false below shows that the call writes
    // the flag for plain folders as well.
    ASSERT_TRUE(controller_->scannablePathFromPath(folder, &existing, &isDisk));
    EXPECT_FALSE(isDisk);
}

TEST_F(DropTest, FilesSeveralItemsAndRemoteUrlsAreRefusedWithoutOverlay)
{
    const std::string folder = dir_ / "f";
    fs::create_directories(folder);
    test::writeFile(dir_ / "file", 10);
    DropAreaWindowController& drop = controller_->dropAreaWindowController();
    EXPECT_FALSE(controller_->draggingEntered(urls({dir_ / "file"}).get()));
    // The same folder twice still counts as two items.
    EXPECT_FALSE(controller_->draggingEntered(urls({folder, folder}).get()));
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://example.invalid/f"))});
    EXPECT_FALSE(controller_->draggingEntered(remote.get()));
    auto text = std::make_unique<QMimeData>();
    // A path given as plain text is not a URL, so it is refused even though the folder exists.
    text->setText(QString::fromStdString(folder));
    EXPECT_FALSE(controller_->draggingEntered(text.get()));
    EXPECT_EQ(drop.face(), DropAreaWindowController::Face::None);
    EXPECT_FALSE(controller_->orderFrontTimer()->isActive());
    // The drop does its own check and refuses the file even if no drag was accepted before it.
    EXPECT_FALSE(controller_->performDragOperation(urls({dir_ / "file"}).get()));
}

TEST_F(DropTest, AListedFolderIsSpotlitOnTheSourcePage)
{
    const std::string folder = dir_ / "listed";
    fs::create_directories(folder);
    controller_->sourcePageViewController()->tableView()->setAnimationDisabled(true);
    ASSERT_EQ(controller_->applicationOpenFile(folder), MainWindowController::kOpenFileScan);
    SourceController* listed = controller_->sourcePageViewController()->controllerForPath(folder);
    ASSERT_TRUE(listed);
    QEventLoop wait;
    // Waits for the scan to leave both its waiting and its running state, for at most 2000 turns
    // of 10 ms, about 20 seconds.
    for (int i = 0; i < 2000 && (listed->isScanning() || listed->isWaiting()); ++i) {
        QTimer::singleShot(10, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // The report page may be showing once the scan is over. The spotlight points at a row of the
    // source list, so that page has to be in front and its slide finished before the drag begins.
    if (controller_->isShowingReportPage())
        controller_->showSourcePage();
    controller_->finishSlide();
    ASSERT_TRUE(controller_->isShowingSourceListPage());
    DropAreaWindowController& drop = controller_->dropAreaWindowController();
    ASSERT_TRUE(controller_->draggingEntered(urls({folder}).get()));
    EXPECT_EQ(drop.face(), DropAreaWindowController::Face::Spotlight);
    const QRectF hole = drop.spotlightView()->spotlightFrame();
    EXPECT_FALSE(hole.isEmpty());
    // The hole is compared with the spotlight view's own rectangle, so its frame must be in that
    // view's coordinates and at least partly visible.
    EXPECT_TRUE(drop.spotlightView()->rect().intersects(hole.toRect()));
    finishFade(drop);
    // Draws the table's pending layers now, so that the grabbed picture isn't missing them.
    controller_->sourcePageViewController()->tableView()->rootLayer()->displayTreeIfNeeded();
    test::saveScreenshot(grabWindow(), QStringLiteral("drop_overlay_spotlight.png"));
    controller_->draggingExited();
    EXPECT_FALSE(controller_->orderFrontTimer()->isActive());
}

TEST(DropAreaViewsTest, IconAndMessageStackOrSitSideBySide)
{
    ensureApplication();
    auto styles = DropAreaWindowControllerStylesShared()->marchingAnts();
    QWidget parent;
    DropAreaMarchingAntsView view(styles, &parent);
    view.resize(600, 400);
    QImage square(64, 64, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::white);
    view.setIcon(Image::fromImage(square), -18.0, QStringLiteral("Drop to scan this folder"));
    const QRectF frame = view.antsFrame();
    // The ants run 10 pixels inside each edge: 600 by 400 leaves 580 by 380.
    EXPECT_EQ(frame, QRectF(10, 10, 580, 380));
    auto stacked = view.performMessageAndIconLayoutInBounds(frame);
    EXPECT_LT(stacked.icon.bottom(), stacked.message.top());
    EXPECT_NEAR(stacked.icon.center().x(), frame.center().x(), 1.0);
    // Stacked, the block is the icon's 64 pixels, a gap of 10 and the message's height, with
    // nothing else between the icon's top and the message's bottom.
    EXPECT_NEAR(stacked.message.bottom() - stacked.icon.top(), 64 + 10 + view.messageSize().height(), 0.01);

    // Too low for both stacked: side by side, the icon shrunk to fit.
    const QRectF low(10, 10, 580, 60);
    auto row = view.performMessageAndIconLayoutInBounds(low);
    EXPECT_LT(row.icon.right(), row.message.left());
    // The row is 60 pixels high, less than the icon's 64, so the icon has to shrink even with the
    // message beside it.
    EXPECT_LT(row.icon.height(), 64.0);

    // Only a message: centred alone.
    view.setIcon(nullptr, 0, QStringLiteral("Drop"));
    auto alone = view.performMessageAndIconLayoutInBounds(frame);
    EXPECT_NEAR(alone.message.center().x(), frame.center().x(), 1.0);
    EXPECT_NEAR(alone.message.center().y(), frame.center().y(), 1.0);
}

TEST(DropAreaViewsTest, AZeroSpotlightLeavesTheVeilWhole)
{
    ensureApplication();
    QWidget parent;
    DropAreaSpotlightView view(DropAreaWindowControllerStylesShared()->spotlight(), &parent);
    view.resize(200, 100);
    // With no spotlight set the path has no hole, so the middle of the view is veiled.
    EXPECT_TRUE(view.veilPath().contains(QPointF(50, 50)));
    // The hole spans x 40 to 70 and y 40 to 60, so (50, 50) falls out of the veil while (10, 10)
    // stays covered.
    view.setSpotlightFrame(QRectF(40, 40, 30, 20));
    EXPECT_FALSE(view.veilPath().contains(QPointF(50, 50)));
    EXPECT_TRUE(view.veilPath().contains(QPointF(10, 10)));
}

// ---- Popovers -------------------------------------------------------------------------

class RecordingPopoverDelegate : public MessagePopoverDelegate {
public:
    void messagePopoverButtonDidClick(MessagePopoverController& controller, const QVariant& data) override
    {
        // Samples the state at the moment of the call, which is how the test can tell that the
        // popover closed before its delegate heard of the click.
        wasShowing = controller.isShowing();
        received.push_back(data);
    }
    std::vector<QVariant> received;
    // Starts as true, so a delegate that is never called can't pass for one called after closing.
    bool wasShowing = true;
};

TEST(PopoverTest, AWideTitleWidensThePopoverAndTheButtonClosesItFirst)
{
    ensureApplication();
    auto styles = std::make_shared<MessagePopoverStyles>();
    styles->setSize(QSizeF(200, 40));
    styles->setBorderMargins(QPointF(12, 10));
    styles->setTextVertPadding(6);
    styles->setButtonTopPadding(8);
    styles->setTitle(SkinnedAlertStylesShared()->messageText());
    styles->setText(SkinnedAlertStylesShared()->informativeText());
    styles->setButton(SkinnedAlertStylesShared()->button());

    MessagePopoverController popover;
    QWidget anchor;
    anchor.resize(300, 200);
    // The controller has no styles yet and must decline to show.
    popover.showWithTitle(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("OK"), QRect(10, 10, 20, 20), &anchor,
                          1);
    EXPECT_FALSE(popover.isShowing()) << "no styles, no popover";

    popover.setStyles(styles);
    popover.performLayoutWithTitle(QStringLiteral("Short"), QStringLiteral("A message."), QStringLiteral("OK"));
    EXPECT_EQ(popover.contentView()->width(), 200);
    // The content's 200 plus the horizontal margin of 12 on both sides.
    EXPECT_EQ(popover.view()->width(), 224);
    const QString wide = QStringLiteral("A title that is much wider than the popover's least width");
    popover.performLayoutWithTitle(wide, QStringLiteral("A message."), QStringLiteral("OK"));
    // Rounded up to whole pixels, so the title's last fraction still fits. The guard that follows
    // makes sure this title really exceeds the least width of 200; otherwise the widening would go
    // untested.
    const int titleWidth = int(std::ceil(popover.titleView()->calculateSingleLineTextSize().width()));
    EXPECT_GT(titleWidth, 200);
    EXPECT_EQ(popover.contentView()->width(), titleWidth);
    EXPECT_EQ(popover.textView()->width(), titleWidth) << "the message wraps at the new width";
    // From top to bottom: title, message, button, with no overlap.
    EXPECT_LT(popover.titleView()->geometry().bottom(), popover.textView()->geometry().top());
    EXPECT_LT(popover.textView()->geometry().bottom(), popover.button()->geometry().top());

    RecordingPopoverDelegate delegate;
    popover.setDelegate(&delegate);
    anchor.show();
    popover.showWithTitle(wide, QStringLiteral("A message."), QStringLiteral("OK"), QRect(10, 10, 20, 20), &anchor,
                          QStringLiteral("data"));
    EXPECT_TRUE(popover.isShowing());
    test::saveScreenshot(popover.view()->grab().toImage(), QStringLiteral("message_popover.png"));
    // click() runs the handlers before it returns, so the closing and the delegate's call can be
    // checked at once. The data given to showWithTitle comes back to the delegate.
    popover.button()->click();
    EXPECT_FALSE(popover.isShowing());
    ASSERT_EQ(delegate.received.size(), 1u);
    EXPECT_FALSE(delegate.wasShowing);
    EXPECT_EQ(delegate.received[0].toString(), QStringLiteral("data"));
}

} // namespace
} // namespace qv::window

#include "periphery_test.moc"
