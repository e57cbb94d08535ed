/*
 * Drives a TreePieView in a test window with synthetic mouse, gesture and clock input, then checks
 * what it draws and what it tells its delegate. The delegate turns notifications into short
 * strings in one list and selects whatever item the view offers, so a test can compare both the
 * content and the order of calls. The usual sequence is to show a tree, activate the window, look
 * up screen points by item and send events there. Tests that depend on time install a manual clock
 * before the tree is shown, so delays and animations move on as the test advances it. Pixel checks
 * read single points of a grabbed image.
 */
#include "chart/TPSimpleAnimationView.h"
#include "chart/TreePieView.h"
#include "chart/tests/support/ChartFixtures.h"
#include "engine/items/SmallerItemsGroupItem.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/layers/MediaClock.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/tests/support/HostTesting.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>

#include <cmath>
#include <string>
#include <vector>

namespace qv {
namespace {

using chart_test::ChartWindow;

// Null becomes "none", so a deselection shows up in the list as "select none". The group is told
// by its special type before the name is asked for.
std::string nameOf(const Item* item)
{
    if (!item)
        return "none";
    if (item->specialType() == SpecialType::SmallerItemsGroup)
        return "<group>";
    return item->name();
}

// Writes down what the view tells and, like the report page, selects what
// the view offers.
class RecordingDelegate final : public TreePieViewDelegate {
public:
    // The call is written down before the selection is made, so whatever the view reports from
    // inside selectItem lands after it in the list. A null item is passed on too and clears the
    // selection.
    void treePieViewUserDidSelectItem(TreePieView* view, Item* item) override
    {
        calls.push_back("select " + nameOf(item));
        view->selectItem(item);
    }
    void treePieViewDidRequestRefreshSelection(TreePieView*) override { calls.push_back("refresh selection"); }
    void treePieViewUserDidClickItem(TreePieView*, Item* item) override { calls.push_back("click " + nameOf(item)); }
    void treePieViewUserDidCommandClickItem(TreePieView*, Item* item) override
    {
        calls.push_back("command click " + nameOf(item));
    }
    void treePieViewUserDidStartDraggingItem(TreePieView*, Item* item, QPointF, const QEvent*) override
    {
        calls.push_back("drag " + nameOf(item));
    }
    void treePieViewUserWillRequestContextMenu(TreePieView*) override { calls.push_back("menu"); }
    void treePieViewMouseDidExit(TreePieView*) override { calls.push_back("exit"); }
    void treePieViewMouseDidFirstMove(TreePieView*) override { calls.push_back("first move"); }
    void treePieViewDrillDownAnimationDidFadeOut(TreePieView*) override { calls.push_back("faded out"); }
    void treePieViewNavigationAnimationDidComplete(TreePieView*) override { calls.push_back("navigated"); }
    void treePieViewWantsBlockUserInput(TreePieView*) override { calls.push_back("block"); }
    void treePieViewWantsUnblockUserInput(TreePieView*) override { calls.push_back("unblock"); }

    // Compares whole strings, so "click A" matches neither "command click A" nor "click a1". The
    // same holds for count().
    bool contains(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }

    // In order of arrival. Tests clear it between phases, so that exact comparisons see just the
    // calls of the step under test.
    std::vector<std::string> calls;
};

// The tolerance is inclusive and applies to each channel by itself: with the default of 2, an
// expected 128 accepts 126 to 130. Alpha is not compared.
bool near(QRgb pixel, int r, int g, int b, int tolerance = 2)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance
           && std::abs(qBlue(pixel) - b) <= tolerance;
}

::testing::AssertionResult pixelIs(const QImage& image, QPointF point, int r, int g, int b)
{
    // The point is rounded to the nearest whole pixel and used directly as an image index, so the
    // image needs one pixel per point and the same origin as the view.
    const QRgb pixel = image.pixel(point.toPoint());
    if (near(pixel, r, g, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel at (" << point.x() << ", " << point.y() << ") is (" << qRed(pixel)
                                         << ", " << qGreen(pixel) << ", " << qBlue(pixel) << "), not (" << r << ", "
                                         << g << ", " << b << ")";
}

// The pulsation layer's colour on screen now, as brightness.
double glowBrightness(const TreePieView& view)
{
    // The presentation layer holds the animated value at the clock's current time, where the layer
    // itself would give the value that was set. valueF() is the largest of the three channels, so
    // hue plays no part in the result.
    const QColor colour = view.simpleAnimationView()->pulsationLayer()->presentation().backgroundColor;
    return colour.valueF();
}

class ChartViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chart.view->setDelegate(&delegate);
    }

    // The tree member keeps the items alive while the chart works with the bare pointer. The list
    // is cleared last, so a test starts from an empty one whatever showing the tree has reported.
    void showF1()
    {
        tree = chart_test::makeTreeF1();
        chart.show(tree.get());
        delegate.calls.clear();
    }

    // Paths are relative to the root, as in "A/a1". The result is borrowed from the tree member
    // and is good only until that is replaced.
    Item* find(const char* path) const { return fixture::find(tree.get(), path); }

    // The point serves as both the local and the scene position, and only the global one is
    // converted. For a zoom gesture the value is the step of this one event, not a running total.
    QNativeGestureEvent gesture(Qt::NativeGestureType type, double value, QPointF at) const
    {
        return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                   chart.view->mapToGlobal(at), value, {});
    }

    // Declared ahead of the chart, so the settings are in place before the window is built and are
    // put back after it is gone.
    test::ScopedHostTestSettings settings;
    ChartWindow chart;
    RecordingDelegate delegate;
    Ref<DirectoryItem> tree;
};

// ----- What the chart shows

TEST_F(ChartViewTest, FixtureTreeShowsItsColoursGreyFilesBackgroundAndLabel)
{
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    const QImage image = chart.grab();
    test::saveScreenshot(image, QStringLiteral("chart-f1.png"));

    EXPECT_TRUE(pixelIs(image, chart.centreOf(find("A")), 102, 255, 64));
    EXPECT_TRUE(pixelIs(image, chart.centreOf(find("C")), 255, 64, 123));
    EXPECT_TRUE(pixelIs(image, chart.centreOf(find("A/a1")), 128, 128, 128));
    EXPECT_TRUE(pixelIs(image, chart.centreOf(find("B")), 128, 128, 128));
    // Ring 3 above A holds nothing: the page shows through, as in the gaps.
    const QPointF centre = chart.view->calculateCenterPoint();
    // The vector from the chart's centre to the middle of A. Divided by its length and multiplied
    // by a radius, it gives a point in the same direction in another ring.
    const QPointF a = chart.centreOf(find("A")) - centre;
    const double ring3 = (chart.view->rings()[3]->lower() + chart.view->rings()[3]->upper()) / 2.0;
    EXPECT_TRUE(pixelIs(image, centre + a / std::hypot(a.x(), a.y()) * ring3, 0x29, 0x2C, 0x33));
    // Between A and B in ring 1, at the outer edge the gap is a full pixel.
    const TPSegmentRef segmentA = chart.view->segmentFromItem(find("A"));
    // Spans are fractions of a full turn and run clockwise on screen from the positive x axis,
    // hence the minus sign. An end at 0.25 gives minus a quarter turn, and as y grows downwards in
    // the image the point below lies straight under the centre.
    const double boundary = -2.0 * M_PI * (segmentA->displaySpan().position + segmentA->displaySpan().size);
    // Three points in from the rim stay inside the ring while the gap is still near its widest.
    const double edge = chart.view->rings()[1]->upper() - 3.0;
    const QPointF gap(centre.x() + edge * std::cos(boundary), centre.y() - edge * std::sin(boundary));
    const QRgb gapPixel = image.pixel(gap.toPoint());
    EXPECT_LT(qGreen(gapPixel), 200) << "no gap between A and B";

    // The label: white text in the otherwise empty centre disc.
    int white = 0, background = 0;
    // Two points short of the disc's edge, so that the blended pixels of the rim are not counted.
    const int radius = int(chart.view->rings()[0]->upper()) - 2;
    for (int y = -radius; y <= radius; ++y) {
        for (int x = -radius; x <= radius; ++x) {
            // The loops cover a square, and its corners lie outside the disc.
            if (x * x + y * y > radius * radius)
                continue;
            const QRgb pixel = image.pixel(int(centre.x()) + x, int(centre.y()) + y);
            // A comparison adds 1 or 0, so both sums are pixel counts. Blended glyph edges fall
            // into neither.
            white += qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
            background += near(pixel, 0x29, 0x2C, 0x33);
        }
    }
    // Just a loose lower bound, because the number of pure white pixels depends on the font in
    // use.
    EXPECT_GT(white, 20);
    EXPECT_GT(background, white);
    EXPECT_EQ(chart.view->sizeLabel().text(), QStringLiteral("1\nKB"));
}

TEST_F(ChartViewTest, SmallFilesFoldIntoOneGroupAfterTheBigOne)
{
    tree = chart_test::makeTreeF2();
    chart.show(tree.get());
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    // Has to stop the test on failure, as front() of an empty vector is undefined.
    ASSERT_EQ(chart.view->smallerItemsGroupSegments().size(), 1u);
    const TPSegmentRef group = chart.view->smallerItemsGroupSegments().front();
    // The group starts where the big file's 99 percent ends and fills the rest of the turn: 0.99 +
    // 0.01 = 1.
    EXPECT_NEAR(group->span().position, 0.99, 1e-12);
    EXPECT_NEAR(group->span().size, 0.01, 1e-12);
    const QImage image = chart.grab();
    test::saveScreenshot(image, QStringLiteral("chart-f2.png"));
    // The group is the file colour at a fifth over the background.
    const QPointF point = chart.centreOf(group->item());
    // An alpha of 51 out of 255 is one fifth, and 204 is what is left for the background. For red
    // that is (128 * 51 + 41 * 204) / 255 = 58, which pixelIs then accepts within 2.
    EXPECT_TRUE(pixelIs(image, point, (128 * 51 + 0x29 * 204) / 255, (128 * 51 + 0x2C * 204) / 255,
                        (128 * 51 + 0x33 * 204) / 255));
}

TEST_F(ChartViewTest, EmptyFolderShowsOnlyTheFreeSpaceBand)
{
    tree = fixture::directory("empty");
    fixture::finish(tree.get());
    chart.show(tree.get());
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    ASSERT_EQ(chart.view->segments().size(), 2u);
    const QImage image = chart.grab();
    test::saveScreenshot(image, QStringLiteral("chart-empty.png"));
    const QPointF centre = chart.view->calculateCenterPoint();
    // The band is a hairline at the inner edge of ring 1: look across it.
    const double band = chart.view->rings()[1]->lower();
    int lit = 0;
    // Looks in 36 directions, ten degrees apart, and counts those where the band is found.
    for (int degrees = 0; degrees < 360; degrees += 10) {
        const double angle = degrees * M_PI / 180.0;
        int brightest = 0;
        // Quarter point steps are finer than a pixel, so the search cannot jump over a hairline.
        // The brightest pixel met on the way stands for the whole direction.
        for (double r = band - 1.5; r <= band + 2.0; r += 0.25) {
            // Rounding down picks the pixel that contains the point. Rounding to the nearest would
            // read a neighbour for half of the positions.
            const QPoint at(int(std::floor(centre.x() + r * std::cos(angle))), int(std::floor(centre.y() - r * std::sin(angle))));
            brightest = std::max(brightest, qRed(image.pixel(at)));
        }
        // Half a point wide: diagonally it spreads thin over two pixels.
        lit += brightest > 0x29 + 8;
    }
    // One for each direction tried, so a single break in the band at a sampled angle fails the
    // test.
    EXPECT_EQ(lit, 36);
    // Nothing further out, and the fill is not something to point at.
    EXPECT_TRUE(pixelIs(image, centre + QPointF(0, -band - 20), 0x29, 0x2C, 0x33));
    EXPECT_FALSE(chart.view->hitTestPoint(centre + QPointF(band + 5, 0)));
}

// ----- Hover, selection and the glow

TEST_F(ChartViewTest, MovingOntoASegmentOffersItsItem)
{
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    // The view only offers the item under the pointer. The selection checked below exists because
    // the delegate hands the item back to selectItem.
    test::move(*chart.view, chart.centreOf(find("A")));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"select A"});
    ASSERT_TRUE(chart.view->selectedSegment());
    EXPECT_EQ(chart.view->selectedSegment()->item(), find("A"));
    EXPECT_EQ(chart.view->simpleAnimationView()->pulsationSegment(), chart.view->selectedSegment());
    // Another move within A tells nothing new.
    test::move(*chart.view, chart.centreOf(find("A")) + QPointF(1, 1));
    EXPECT_EQ(delegate.calls.size(), 1u);

    // Callouts for the hovered item and a neighbour, leaving the chart outwards.
    chart.view->showCalloutsForItems({Ref<Item>(find("A")), Ref<Item>(find("C"))});
    ASSERT_EQ(chart.view->callouts().size(), 2u);
    for (const TPSegmentCallout& callout : chart.view->callouts()) {
        const QPointF end = callout.endPoint();
        // End points are measured from the chart's centre. The elbow of a line sits near radius
        // 265 and the leg after it is 5 long, which can change the distance by no more than 5. The
        // 1e-9 lets a horizontal line, which uses all of the 5, pass despite rounding.
        EXPECT_NEAR(std::hypot(end.x(), end.y()), 265.0, 5.0 + 1e-9);
        const QRectF label = callout.labelRect();
        // The label has to begin beyond the end point on the side facing away from the chart, so
        // it covers neither the line nor the rings.
        EXPECT_TRUE(end.x() > 0 ? label.left() > end.x() : label.right() < end.x());
    }
    test::saveScreenshot(chart.grab(), QStringLiteral("chart-hover-callouts.png"));
}

TEST_F(ChartViewTest, HoverFollowsOnlyTheActiveWindow)
{
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    // The window is activated first and then deactivated, so inactivity is the one thing that can
    // keep the list empty.
    test::deactivate(*chart.window);
    test::move(*chart.view, chart.centreOf(find("A")));
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(ChartViewTest, CalloutsForCentredAndHorizontalSegments)
{
    showF1();
    // The centre disc's centre is the chart's: no line.
    TPSegmentCallout centred(chart.view->segments().front());
    centred.buildPathWithViewSize(QSizeF(600, 600), 260);
    EXPECT_TRUE(centred.path().isEmpty());
    // A segment just below the x axis leaves at 15 degrees; one exactly on it
    // keeps a horizontal line.
    struct Case {
        TPSpan span;
        double sine;
    };
    // The first span has its middle at 0.01 of a turn, or 3.6 degrees below the axis, and is
    // pushed out to 15 degrees. The second runs from -0.01 to 0.01, so its middle is exactly on
    // the axis and the sine is 0. The path's y grows upwards, which makes the first sine negative.
    for (const Case& k : {Case{{0.0, 0.02}, -std::sin(M_PI / 12.0)}, Case{{-0.01, 0.02}, 0.0}}) {
        // Built by hand instead of being taken from the view, so its span can be chosen to the
        // exact fraction. It borrows the view's ring 1 for the radii.
        auto segment = std::make_shared<TPFileSegment>(Ref<Item>(find("B")), chart.view->rings()[1], k.span);
        segment->calculateWithSpan(k.span);
        TPSegmentCallout callout(segment);
        callout.buildPathWithViewSize(QSizeF(600, 600), 260);
        ASSERT_FALSE(callout.path().isEmpty());
        // Element 0 is the start at the segment, element 1 the end of the first line, where the
        // leg begins.
        const QPointF elbow = callout.path().elementAt(1);
        EXPECT_NEAR(elbow.y() / std::hypot(elbow.x(), elbow.y()), k.sine, 1e-9) << k.span.position;
        // (cos 15, sin 15) or, on the axis, (cos 15, 0) times 265.
        EXPECT_NEAR(elbow.x(), 265.0 * std::cos(M_PI / 12.0), 1e-9);
        // The leg runs outwards, the label beyond it.
        const double outwards = elbow.x() > 0 ? 1.0 : -1.0;
        // The leg is horizontal and 5 long. On the right side the elbow's x is about 255.97, so
        // the line ends at about 260.97 with y unchanged.
        EXPECT_NEAR(callout.endPoint().x(), elbow.x() + outwards * 5.0, 1e-9);
        EXPECT_NEAR(callout.endPoint().y(), elbow.y(), 1e-9);
    }
}

// The range is 0.3 wide and reaches 0.15 to either side of the brightness. At the limits it is
// shifted and keeps its width: 1.0 would give 0.85 to 1.15 and becomes 0.7 to 1.0, while 0.1 would
// give -0.05 to 0.25 and becomes 0 to 0.3.
TEST(PulsationRange, KeepsInsideZeroToOne)
{
    struct Case {
        double brightness, low, high;
    };
    for (const Case& c : {Case{1.0, 0.7, 1.0}, Case{0.1, 0.0, 0.3}, Case{0.5, 0.35, 0.65}, Case{0.0, 0.0, 0.3}}) {
        // Minus one lies outside every expected range, so an output that is not written fails the
        // check.
        double low = -1, high = -1;
        TPSimpleAnimationView::calculateBrightnessRangeForBrightness(c.brightness, &low, &high);
        EXPECT_NEAR(low, c.low, 1e-12) << c.brightness;
        EXPECT_NEAR(high, c.high, 1e-12) << c.brightness;
    }
}

TEST_F(ChartViewTest, SelectedSegmentGlowsBetweenItsBrightnessRange)
{
    // Installed before the tree is shown, so the glow's start time is taken from this clock and
    // not from real time.
    ManualClockScope clock(100.0);
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    chart.view->selectItem(find("A")); // brightness 1.0

    // From its own colour down to 0.7 first, then 0.7 to 1.0 and back for ever.
    EXPECT_NEAR(glowBrightness(*chart.view), 1.0, 0.01);
    MediaClock::advance(0.2);
    // Halfway through the first descent of 0.4 seconds: 1.0 less half of 0.3 is 0.85.
    EXPECT_NEAR(glowBrightness(*chart.view), 0.85, 0.02);
    QImage midway = chart.grab();
    test::saveScreenshot(midway, QStringLiteral("chart-pulsation-midway.png"));
    MediaClock::advance(0.2);
    EXPECT_NEAR(glowBrightness(*chart.view), 0.7, 0.02);
    // Both start at the opposite end, so the first sample replaces them. Forty steps of 0.05 make
    // 2 seconds, long enough for the glow to reach both ends, and the tolerance allows for samples
    // that miss the exact turning point.
    double low = 1.0, high = 0.0;
    for (int step = 0; step < 40; ++step) {
        MediaClock::advance(0.05);
        low = std::min(low, glowBrightness(*chart.view));
        high = std::max(high, glowBrightness(*chart.view));
    }
    EXPECT_NEAR(low, 0.7, 0.02);
    EXPECT_NEAR(high, 1.0, 0.02);
    // The glow is drawn over the segment, in its hue.
    const QRgb pixel = chart.grab().pixel(chart.centreOf(find("A")).toPoint());
    EXPECT_GT(qGreen(pixel), qRed(pixel));
    EXPECT_GT(qGreen(pixel), qBlue(pixel));
    // The mask covers the segment's area only, and follows the chart's centre.
    EXPECT_EQ(chart.view->simpleAnimationView()->pulsationMaskLayer()->frame(),
              QRectF(chart.view->simpleAnimationView()->pulsationRect()));
    // Moves the chart while the glow is running. The points below are looked up again afterwards,
    // since centreOf gives the new places.
    chart.view->setCenterOffset(QPointF(0, 30));
    const QImage moved = chart.grab();
    const QRgb glow = moved.pixel(chart.centreOf(find("A")).toPoint());
    // The margin of 60 asks for a clearly green pixel, which a mask left at the old place would
    // not give.
    EXPECT_GT(qGreen(glow), qRed(glow) + 60);
    EXPECT_GT(qGreen(glow), qBlue(glow) + 60);
    EXPECT_TRUE(pixelIs(moved, chart.centreOf(find("B")), 128, 128, 128));
}

TEST_F(ChartViewTest, DarkSegmentGlowsFromBlackToAThirdAndTheSameSegmentDoesNotRestart)
{
    ManualClockScope clock(100.0);
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    Item* b = find("B");
    // A brightness of 0.1 lies too near zero for a centred range, so the glow is expected between
    // 0 and 0.3. The colour is set before the selection so that the glow starts from it.
    b->setColor(RGBAFromHSB(0.6, 0.5, 0.1));
    chart.view->selectItem(b);
    // Takes the glow away from its starting value, where a restart would go unnoticed.
    MediaClock::advance(0.3);
    const Animation* running = chart.view->simpleAnimationView()->pulsationLayer()->animation(
        QString::fromLatin1(TPSimpleAnimationView::pulsationKey));
    ASSERT_TRUE(running);
    const double before = glowBrightness(*chart.view);
    chart.view->selectItem(b);
    // The address of the animation is compared: selecting the same segment again must leave the
    // running object in place. The clock stands still in between, so the brightness has to be
    // equal almost to the last digit.
    EXPECT_EQ(chart.view->simpleAnimationView()->pulsationLayer()->animation(
                  QString::fromLatin1(TPSimpleAnimationView::pulsationKey)),
              running);
    EXPECT_NEAR(glowBrightness(*chart.view), before, 1e-9);

    double low = 1.0, high = 0.0;
    for (int step = 0; step < 40; ++step) {
        MediaClock::advance(0.05);
        low = std::min(low, glowBrightness(*chart.view));
        high = std::max(high, glowBrightness(*chart.view));
    }
    EXPECT_NEAR(low, 0.0, 0.02);
    EXPECT_NEAR(high, 0.3, 0.02);

    // Deselecting has to clear three things: the segment, the layer's colour and the animation. An
    // animation left behind would go on colouring the layer.
    chart.view->selectItem(nullptr);
    EXPECT_FALSE(chart.view->simpleAnimationView()->pulsationSegment());
    EXPECT_EQ(chart.view->simpleAnimationView()->pulsationLayer()->backgroundColor().alpha(), 0);
    EXPECT_TRUE(chart.view->simpleAnimationView()->pulsationLayer()->animationKeys().isEmpty());
}

TEST_F(ChartViewTest, ASiblingWidgetOverTheChartDeselects)
{
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    const QPointF a = chart.centreOf(find("A"));
    test::move(*chart.view, a);
    ASSERT_EQ(delegate.calls, std::vector<std::string>{"select A"});
    // A child of the window created after the chart, so it is stacked above it. It needs its own
    // show() because its parent is already visible.
    QWidget cover(chart.window.get());
    cover.setGeometry(QRect(a.toPoint() - QPoint(20, 20), QSize(40, 40)));
    cover.show();
    // The event is still sent to the chart itself, so the view has to find out on its own that
    // another widget lies over the point. The deselection is reported before the exit.
    test::move(*chart.view, a + QPointF(2, 2));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"select A", "select none", "exit"}));
    EXPECT_FALSE(chart.view->selectedSegment());
    // A hidden sibling does not cover anything.
    cover.hide();
    test::move(*chart.view, a);
    EXPECT_EQ(delegate.calls.back(), "select A");
}

// ----- Clicks and drags

TEST_F(ChartViewTest, PressAndReleaseWithinTwoPointsIsAClickBeyondADrag)
{
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    struct Case {
        QPointF movement;
        const char* expected;
    };
    // The limit holds for each axis by itself and includes 2.0: moving by (2, 2) covers about 2.83
    // points and is still a click, while 2.1 along one axis is a drag.
    for (const Case& c : {Case{{2.0, 2.0}, "click A"}, Case{{-2.0, 0.0}, "click A"}, Case{{2.1, 0.0}, "drag A"},
                          Case{{0.0, -2.1}, "drag A"}}) {
        delegate.calls.clear();
        const QPointF start = chart.centreOf(find("A"));
        test::sendMouse(*chart.view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // A move has no button of its own, so the held button is given only in the set of pressed
        // buttons.
        test::sendMouse(*chart.view, QEvent::MouseMove, start + c.movement, Qt::NoButton, Qt::LeftButton);
        test::sendMouse(*chart.view, QEvent::MouseButtonRelease, start + c.movement, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(delegate.contains(c.expected)) << c.movement.x() << ", " << c.movement.y();
        // Together they must come to one, so a drag may not be followed by a click on release, nor
        // the other way round.
        EXPECT_EQ(delegate.count("click A") + delegate.count("drag A"), 1) << c.movement.x() << ", " << c.movement.y();
    }
}

// A click drills in and A's files take its place around the centre: a chart
// given a guard reports only the first click of a double click there, and a
// click after the interval again; without a guard the second click lands on
// a file of A.
TEST_F(ChartViewTest, AGuardedChartReportsOnlyTheFirstClickOfADoubleClick)
{
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // The second click comes 100 ms after the first and must fall inside the platform's double
    // click interval, or the guard would have nothing to drop.
    ASSERT_GT(interval, 100u);
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    const QPointF at = chart.centreOf(find("A"));
    auto* a = static_cast<DirectoryItem*>(find("A"));
    // Keeps the entries that begin with "click ", which leaves out selections and command clicks.
    // Evaluated anew at each use, so it sees calls that arrived in the meantime.
    const auto clicks = [&] {
        std::vector<std::string> result;
        for (const std::string& call : delegate.calls)
            if (call.rfind("click ", 0) == 0)
                result.push_back(call);
        return result;
    };
    quint64 t = 1'000'000;
    for (const bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "guarded" : "unguarded");
        // The previous round left the chart inside A, so each round begins at the root again with
        // A under the point.
        chart.view->setCurrentDirectory(tree.get(), {}, {}, false);
        chart.view->setClickGuard(guarded ? std::make_shared<ClickAfterSwapGuard>() : nullptr);
        delegate.calls.clear();
        test::click(*chart.view, at, t);
        ASSERT_EQ(clicks(), std::vector<std::string>{"click A"});
        // What the page does with the click.
        chart.view->setCurrentDirectory(a, {}, {}, false);
        // Same point on the screen, but the chart now shows A's own files there. Without a guard
        // the click goes to whichever of them lies under it, so a1 and a2 are both accepted.
        test::secondClickOfDoubleClick(*chart.view, at, t + 100);
        if (guarded) {
            EXPECT_EQ(clicks().size(), 1u);
            test::click(*chart.view, at, t + 100 + interval);
            EXPECT_EQ(clicks().size(), 2u) << "a click after the interval";
        } else {
            ASSERT_EQ(clicks().size(), 2u);
            EXPECT_TRUE(clicks()[1] == "click a1" || clicks()[1] == "click a2") << clicks()[1];
        }
        // Ten intervals apart, so the first click of the next round cannot pass for the second of
        // a double click in this one.
        t += 10 * interval;
    }
}

// A click on another segment is a click of its own, however soon after the
// last: the guard drops only the second click of a double click, near the
// first on the screen.
TEST_F(ChartViewTest, AGuardedChartReportsAClickOnAnotherSegmentHoweverSoon)
{
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    chart.view->setClickGuard(std::make_shared<ClickAfterSwapGuard>());
    const quint64 t = 5'000'000;
    test::click(*chart.view, chart.centreOf(find("A")), t);
    test::click(*chart.view, chart.centreOf(find("C")), t + 100);
    // The third press is the second half of a double click on C and is dropped. The click on C
    // before it came just as soon after the one on A, but at another place, and is kept.
    test::secondClickOfDoubleClick(*chart.view, chart.centreOf(find("C")), t + 200);
    std::vector<std::string> clicks;
    for (const std::string& call : delegate.calls)
        if (call.rfind("click ", 0) == 0)
            clicks.push_back(call);
    EXPECT_EQ(clicks, (std::vector<std::string>{"click A", "click C"}));
}

TEST_F(ChartViewTest, HoldingTheButtonDragsAfterTheDelay)
{
    ManualClockScope clock(100.0);
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    const QPointF start = chart.centreOf(find("B"));
    test::sendMouse(*chart.view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The two steps end at 0.79 and 0.81 seconds, on either side of the delay. The pointer does
    // not move, so time alone starts the drag, and the release after it must not count as a click.
    MediaClock::advance(0.79);
    EXPECT_FALSE(delegate.contains("drag B"));
    MediaClock::advance(0.02);
    EXPECT_EQ(delegate.count("drag B"), 1);
    test::sendMouse(*chart.view, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(delegate.contains("click B"));
}

TEST_F(ChartViewTest, TheCentreDiscNeverDrags)
{
    ManualClockScope clock(100.0);
    showF1();
    // With A as the current directory the centre disc stands for A, so a drag or a click there
    // would be recorded under that name.
    chart.view->setCurrentDirectory(static_cast<DirectoryItem*>(find("A")), {}, {}, false);
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    const QPointF centre = chart.view->calculateCenterPoint();
    test::sendMouse(*chart.view, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(chart.view->selectedSegment());
    EXPECT_TRUE(chart.view->selectedSegment()->isBlackHole());
    // Ten points are far beyond the limit of two and would start a drag from any ring. Here the
    // gesture yields neither a drag nor a click.
    test::sendMouse(*chart.view, QEvent::MouseMove, centre + QPointF(10, 0), Qt::NoButton, Qt::LeftButton);
    MediaClock::advance(1.0);
    test::sendMouse(*chart.view, QEvent::MouseButtonRelease, centre + QPointF(10, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(delegate.contains("drag A"));
    EXPECT_FALSE(delegate.contains("click A"));

    delegate.calls.clear();
    // The second half holds still instead, so the delay is tried without any movement.
    test::sendMouse(*chart.view, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    MediaClock::advance(1.0);
    EXPECT_FALSE(delegate.contains("drag A"));
    test::sendMouse(*chart.view, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
}

TEST_F(ChartViewTest, ControlPressOpensTheMenuCommandPressCommandClicks)
{
    showF1();
    QMenu menu;
    menu.addAction(QStringLiteral("Reveal"));
    chart.view->setMenu(&menu);
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    const QPointF a = chart.centreOf(find("A"));

    // On macOS Qt reports the Control key as MetaModifier and the Command key as ControlModifier,
    // so this is the Control press and the one further down the Command press.
    test::sendMouse(*chart.view, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, Qt::MetaModifier);
    test::sendMouse(*chart.view, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton, Qt::MetaModifier);
    EXPECT_EQ(delegate.count("menu"), 1);
    EXPECT_FALSE(delegate.contains("click A"));
    EXPECT_TRUE(menu.isVisible());
    // An open popup would take mouse input, so it is closed before the Command press.
    menu.hide();

    delegate.calls.clear();
    test::sendMouse(*chart.view, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    test::sendMouse(*chart.view, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(delegate.count("command click A"), 1);
    EXPECT_FALSE(delegate.contains("click A"));
    EXPECT_FALSE(delegate.contains("menu"));
}

TEST_F(ChartViewTest, APinchActsOnceInGoesUpOutOpens)
{
    showF1();
    chart.view->setCurrentDirectory(static_cast<DirectoryItem*>(find("A")), {}, {}, false);
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    const QPointF a1 = chart.centreOf(find("A/a1"));
    struct Case {
        double step;
        const char* expected;
    };
    // One step of 0.0055 must not act and two, 0.011 in all, must, so the threshold lies between.
    // A positive step opens the file under the fingers. A negative one goes up, which is reported
    // as a click on A, the directory in the centre.
    for (const Case& c : {Case{0.0055, "click a1"}, Case{-0.0055, "click A"}}) {
        delegate.calls.clear();
        auto send = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent event = gesture(type, value, a1);
            QCoreApplication::sendEvent(chart.view, &event);
        };
        send(Qt::BeginNativeGesture, 0);
        send(Qt::ZoomNativeGesture, c.step);
        EXPECT_FALSE(delegate.contains(c.expected));
        send(Qt::ZoomNativeGesture, c.step); // 0.011 in all
        // Brings the total to six steps, several times the threshold, and the count below still
        // has to be one for the whole gesture.
        send(Qt::ZoomNativeGesture, c.step * 4);
        send(Qt::EndNativeGesture, 0);
        EXPECT_EQ(delegate.count(c.expected), 1) << c.step;
    }
}

TEST_F(ChartViewTest, RemovalAndInsertionOnlyInsideTheCurrentDirectory)
{
    showF1();
    chart.view->setCurrentDirectory(static_cast<DirectoryItem*>(find("A")), {}, {}, false);
    delegate.calls.clear();
    // Each of these three lies outside A's contents: B and c1 are elsewhere in the tree and A is
    // the directory being shown. None may block input or ask for a new selection.
    chart.view->removeItem(find("B"), false);
    chart.view->insertItem(find("C/c1"), false);
    chart.view->removeItem(find("A"), false); // the current directory itself
    EXPECT_TRUE(delegate.calls.empty());
    chart.view->removeItem(find("A/a2"), false);
    // Even without animation the removal stays open after the call returns. Input is blocked until
    // it is finished, and only then is the delegate asked to refresh the selection.
    EXPECT_TRUE(chart.view->isManipulating());
    chart.view->cancelAllAnimationsIncludingPulsation(false); // finishes the removal on the spot
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"block", "unblock", "refresh selection"}));
    EXPECT_FALSE(chart.view->isManipulating());
}

TEST_F(ChartViewTest, TheSameTopmostDirectoryTwiceChangesNothing)
{
    showF1();
    ASSERT_FALSE(chart.view->segments().empty());
    chart.view->setTopmostDirectory(tree.get());
    EXPECT_FALSE(chart.view->segments().empty());
    Ref<DirectoryItem> other = chart_test::makeTreeF2();
    // A different topmost directory empties the chart and forgets the current directory, so
    // setCurrentDirectory has to be called after it.
    chart.view->setTopmostDirectory(other.get());
    EXPECT_TRUE(chart.view->segments().empty());
    EXPECT_FALSE(chart.view->currentDirectory());
}

TEST_F(ChartViewTest, AnimatedNavigationBetweenUnrelatedTreesIsShownAtOnce)
{
    showF1();
    ASSERT_TRUE(test::showAndActivate(*chart.window));
    Ref<DirectoryItem> other = chart_test::makeTreeF2();
    // This tree does not come through the fixture's show(), so its colours have to be cached by
    // hand before the chart draws it.
    chart.scheme->cacheColorsRecursivelyFromDirectory(other.get());
    delegate.calls.clear();
    // Animation is asked for, yet the new directory and its centre segment are checked right after
    // the call with no time passing. The completion must still be reported, and just once.
    chart.view->setCurrentDirectory(other.get(), {}, {}, true);
    EXPECT_EQ(chart.view->currentDirectory(), other.get());
    EXPECT_EQ(chart.view->segments().front()->item(), other.get());
    EXPECT_EQ(delegate.count("navigated"), 1);
}


// A blocking run on the chart (the first appearance, a package opened in
// place) keeps timers running; one that destroys the chart's window ends the
// run at once, and nothing touches the gone view afterwards.
TEST(ChartBlockingRuns, EndWhenATimerDestroysTheWindow)
{
    test::ScopedHostTestSettings settings;
    ManualClockScope clock(10.0);
    for (const bool packageFade : {false, true}) {
        SCOPED_TRACE(packageFade ? "package fade" : "blossom");
        Ref<DirectoryItem> tree = fixture::directory("R", {
            fixture::directory(".git", {fixture::file("pack", 600), fixture::file("index", 200)}),
            fixture::file("notes", 200),
        });
        fixture::finish(tree.get());
        auto* git = static_cast<DirectoryItem*>(fixture::find(tree.get(), ".git"));
        ChartWindow chart;
        chart.show(tree.get());
        chart.window->show();
        // Tells whether the view still exists without keeping it alive. After the run chart.view
        // must not be dereferenced, so the checks below go through this token.
        const auto view = chart.view->trackingToken();
        int frames = 0;
        QTimer killer;
        // An interval of 0 fires on each pass of the event loop, so the timeouts count the passes
        // made during the blocking run.
        killer.setInterval(0);
        QObject::connect(&killer, &QTimer::timeout, [&] {
            // The third timeout destroys the window and with it the view, while the view's own
            // call is still on the stack below.
            if (++frames == 3)
                chart.window.reset();
        });
        killer.start();
        const double start = MediaClock::now();
        if (packageFade) {
            // The item is marked as opened first, as the rebuild works from the item's state.
            git->setPackageExpanded(true);
            chart.view->rebuildItemSegments(git, true);
        } else {
            chart.view->blossomOut();
        }
        killer.stop();
        EXPECT_TRUE(view.expired());
        EXPECT_GE(frames, 3);
        // Ended at the frame after the window went, not at the run's end.
        EXPECT_LT(MediaClock::now() - start, 0.1);
    }
}

} // namespace
} // namespace qv
