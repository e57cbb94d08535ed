/*
 * The tests drive a scroll widget without a window, through hand-made Qt events and direct calls.
 * ScrollView plays the delegate: it supplies the space and view sizes that the geometry is worked
 * out from and logs what the widget tells it. The fixture ties the two together, enables the
 * vertical bar, rebuilds and then empties the log, so a test starts from a clean list of
 * notifications. A test that changes the sizes calls rebuild() before it looks at a bar. Offsets
 * are zero or negative: with the default sizes 0 shows the start and -800 the end.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/render/SWModes.h"
#include "uikit/render/SWScrollWidget.h"
#include "uikit/styles/SWScrollWidgetStyles.h"

#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A flipped view over a space starting at (0, 0): view = space + offset.
class ScrollView : public SWScrollWidgetDelegate {
public:
    QSizeF space{100, 1000};
    QSizeF view{100, 200};
    SWScrollWidget* widget = nullptr;
    std::vector<std::string> log;
    int offsetChanges = 0;
    int imitatedMoves = 0;

    QRectF scrollWidgetWantsSpaceBounds(const SWScrollWidget& w) override
    {
        // Until the fixture has stored the widget's address the asker is not checked; after that,
        // another widget gets an empty rectangle.
        return &w == widget || !widget ? QRectF(QPointF(0, 0), space) : QRectF();
    }
    QRectF scrollWidgetWantsViewBounds(const SWScrollWidget&) override { return QRectF(QPointF(0, 0), view); }
    QPointF scrollWidgetWantsSpacePointToView(const SWScrollWidget& w, const QPointF& p) override
    {
        return p + w.scrollOffset();
    }
    QPointF scrollWidgetWantsViewPointToSpace(const SWScrollWidget& w, const QPointF& p) override
    {
        return p - w.scrollOffset();
    }
    void scrollWidgetWantsImitateMouseMove(SWScrollWidget&) override { ++imitatedMoves; }
    void scrollWidgetOffsetDidChange(SWScrollWidget&, bool fromKeyboard) override
    {
        ++offsetChanges;
        log.push_back(fromKeyboard ? "offset(key)" : "offset");
    }
    void scrollWidgetScrollBarDidChangeHot(SWScrollWidget&, SWScrollbar& bar) override
    {
        log.push_back(name(bar) + (bar.isHot() ? " hot" : " cold"));
    }
    void scrollWidgetScrollBarDidChangeVisible(SWScrollWidget&, SWScrollbar& bar) override
    {
        log.push_back(name(bar) + (bar.isVisible() ? " shown" : " hidden"));
    }
    void scrollWidgetHorzScrollBarDidChangeEnabled(SWScrollWidget&) override { log.push_back("horz enabled"); }
    void scrollWidgetVertScrollBarDidChangeEnabled(SWScrollWidget&) override { log.push_back("vert enabled"); }
    void scrollWidgetScrollBarWillRebuild(SWScrollWidget&, SWScrollbar& bar) override
    {
        log.push_back(name(bar) + " rebuild");
    }
    void scrollWidgetScrollBarDidRebuild(SWScrollWidget&, SWScrollbar&) override {}

    static std::string name(const SWScrollbar& bar)
    {
        return bar.orientation() == SWScrollbar::Horizontal ? "horz" : "vert";
    }
};

class ScrollWidgetTest : public ::testing::Test {
protected:
    ScrollWidgetTest()
    {
        test::ensureApplication();
        styles->setWheelFactor(10);
        styles->setBarMargin(2);
        styles->setBarWidth(8);
        styles->setLineSize(16);
        widget = std::make_unique<SWScrollWidget>(&view);
        view.widget = widget.get();
        widget->setStyles(styles);
        widget->setVertScrollbarEnabled(true);
        widget->rebuildSustainingScrollOffset(false);
        view.log.clear();
        view.offsetChanges = 0;
    }

    SWScrollbar& vert() { return *widget->vertScrollbar(); }

    static IXMouseEvent mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // In a Qt move event no button is the cause; held buttons are told by the set alone.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        return IXMouseEvent(QMouseEvent(type, at, at, at, button, buttons, Qt::NoModifier), nullptr);
    }
    static IXMouseEvent wheel(QPoint angle, QPoint pixels = {})
    {
        return IXMouseEvent(QWheelEvent(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier,
                                        Qt::NoScrollPhase, false),
                            nullptr);
    }
    static bool key(SWScrollWidget& w, int code)
    {
        return w.keyDown(IXKeyEvent(QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier)));
    }

    std::shared_ptr<SWScrollWidgetStyles> styles = std::make_shared<SWScrollWidgetStyles>();
    ScrollView view;
    std::unique_ptr<SWScrollWidget> widget;
};

TEST(SWRoundingTest, HalvesGoAwayFromZeroInFloatingPoint)
{
    EXPECT_EQ(SWRound(-10.5), -11);
    EXPECT_EQ(SWRound(10.5), 11);
    EXPECT_EQ(SWRound(2.4), 2);
    EXPECT_EQ(SWRound(-2.6), -3);
    EXPECT_EQ(SWRound(-double(FLT_MAX)), -double(FLT_MAX)) << "no integer conversion";
    // The edges are rounded and not the size: 0.4 to 10.6 becomes 0 to 11, so 11 wide, while 0.6
    // to 10.8 becomes 1 to 11, so 10 high.
    EXPECT_EQ(SWRoundRect(QRectF(0.4, 0.6, 10.2, 10.2)), QRectF(0, 1, 11, 10));
}

TEST_F(ScrollWidgetTest, RequestsAreRoundedThenLimited)
{
    QPointF maximum, minimum;
    widget->calculateMaxMinScrollOffset(&maximum, &minimum);
    EXPECT_EQ(maximum, QPointF(0, 0));
    // View minus space: 200 - 1000. Across, both are 100 wide, which leaves 0 as the sole x.
    EXPECT_EQ(minimum, QPointF(0, -800));
    struct Case {
        QPointF request, limited;
        uint32_t flags;
    };
    // Flags name the limits that were hit, and rounding alone sets none. 10.5 first becomes 11,
    // then is cut to 0 with MaxY; with no room across, -3 reports MinX and 5 reports MaxX.
    const Case cases[] = {
        {{0, -10.5}, {0, -11}, 0},
        {{0, -10.4}, {0, -10}, 0},
        {{0, 10.5}, {0, 0}, SWLimitedScrollOffset::MaxY},
        {{-3, -900}, {0, -800}, SWLimitedScrollOffset::MinX | SWLimitedScrollOffset::MinY},
        {{5, 0}, {0, 0}, SWLimitedScrollOffset::MaxX},
    };
    for (const auto& c : cases) {
        const auto limited = widget->calculateDetailedLimitedScrollOffset(c.request);
        EXPECT_EQ(limited.offset, c.limited) << c.request.x() << "," << c.request.y();
        EXPECT_EQ(limited.flags, c.flags) << c.request.x() << "," << c.request.y();
    }
    // Content shorter than the view would give 200 - 100 = 100 as the minimum, above the maximum;
    // the two are made equal instead.
    view.space = {100, 100};
    widget->calculateMaxMinScrollOffset(&maximum, &minimum);
    EXPECT_EQ(minimum, maximum) << "small content: one offset";
    EXPECT_EQ(widget->calculateLimitedScrollOffset({0, 10.5}), QPointF(0, 0));
}

TEST_F(ScrollWidgetTest, SmallContentHasNoBar)
{
    EXPECT_TRUE(vert().isVisible());
    view.space = {100, 150};
    widget->rebuild();
    EXPECT_FALSE(vert().isVisible());
    widget->setLimitedScrollOffset({0, -40}, false, nullptr);
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, 0));
}

TEST_F(ScrollWidgetTest, AClampedAxisRebuildsItsBarAndTheDelegateIsStillTold)
{
    widget->setLimitedScrollOffset({0, -100}, false, nullptr);
    EXPECT_THAT(view.log, ElementsAre("offset")) << "moved, not rebuilt";
    const QRectF moved = vert().barFrame();
    view.log.clear();
    widget->setLimitedScrollOffset({0, -100}, false, nullptr);
    EXPECT_THAT(view.log, ElementsAre("offset")) << "the same offset: told again";
    EXPECT_EQ(vert().barFrame(), moved);
    view.log.clear();
    // -5000 is beyond -800, so the y axis is limited; that makes the bar rebuild before the
    // delegate hears of the offset. The second argument marks the change as coming from the
    // keyboard.
    widget->setLimitedScrollOffset({0, -5000}, true, nullptr);
    EXPECT_THAT(view.log, ElementsAre("vert rebuild", "offset(key)"));
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, -800));
}

TEST_F(ScrollWidgetTest, TheBarFollowsTheOffsetWithinItsLane)
{
    // Lane: 200 - 2 x 2 = 196 from y = 2; factor 196 / 1000.
    EXPECT_EQ(vert().laneOrigin(), 2);
    EXPECT_EQ(vert().laneLength(), 196);
    EXPECT_DOUBLE_EQ(vert().laneFactor(), 0.196);
    // 200 x 0.196 = 39.2 is rounded to 39, and x is 100 - 2 - 8.
    EXPECT_EQ(vert().barFrame(), QRectF(90, 2, 8, 39));
    widget->scrollToBottom();
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, -800)) << "the bottom is the minimum";
    // 2 + 800 x 0.196 = 158.8 gives 159; the bar then ends at 198, one margin above the view's
    // bottom.
    EXPECT_EQ(vert().barFrame(), QRectF(90, 159, 8, 39));
}

TEST_F(ScrollWidgetTest, TheBarIsNeverShorterThanItsWidthAndBothBarsShareTheCorner)
{
    view.space = {100, 100000};
    widget->rebuild();
    // By proportion it would be 200 x 196 / 100000, under half a point; the bar width of 8 is the
    // floor.
    EXPECT_EQ(vert().barFrame().height(), 8);
    view.space = {400, 1000};
    widget->setHorzScrollbarEnabled(true);
    widget->rebuild();
    // Besides the two margins, each lane gives up 10 points, the other bar's width and one margin,
    // so the bars do not meet in the corner.
    EXPECT_EQ(vert().laneLength(), 200 - 4 - 10);
    EXPECT_EQ(widget->horzScrollbar()->laneLength(), 100 - 4 - 10);
    EXPECT_EQ(widget->horzScrollbar()->barFrame().y(), 200 - 2 - 8);
}

TEST_F(ScrollWidgetTest, AViewLowerThanTwoMarginsHasNoBarAndMapsNoDrag)
{
    // 4 - 2 x 2 leaves a lane of length 0. The factor is then 0 and cannot be divided by, so a
    // drag distance maps to the present offset.
    view.view = {100, 4};
    widget->rebuild();
    EXPECT_FALSE(vert().isVisible());
    EXPECT_EQ(vert().laneFactor(), 0);
    EXPECT_EQ(vert().spacePointToScrollOffset({0, 50}), widget->scrollOffset());
    EXPECT_EQ(vert().hitTest({95, 1}), nullptr);
}

TEST_F(ScrollWidgetTest, WheelScrollsByLinesOrPixelsOnAnEnabledAxisOnly)
{
    EXPECT_TRUE(widget->scrollWheel(wheel({0, -120})));
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, -10)) << "one line times the wheel factor";
    EXPECT_TRUE(widget->scrollWheel(wheel({0, -120}, {0, -7})));
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, -17)) << "pixels as they come";
    EXPECT_FALSE(widget->scrollWheel(wheel({-120, 0}))) << "horizontal only, and no horizontal bar";
    EXPECT_FALSE(widget->scrollWheel(wheel({0, 0})));
}

TEST_F(ScrollWidgetTest, AWheelMovementThatIsNoNumberMovesNothing)
{
    // Starting between the ends makes a jump to either one visible: an infinite step, if it were
    // merely limited, would land on -800.
    widget->setLimitedScrollOffset({0, -100}, false, nullptr);
    for (const double factor : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        styles->setWheelFactor(factor);
        widget->scrollWheel(wheel({0, -120}));
        EXPECT_EQ(widget->scrollOffset(), QPointF(0, -100)) << factor;
    }
}

TEST_F(ScrollWidgetTest, KeysScrollByLinePageAndToTheEnds)
{
    struct Case {
        int key;
        QPointF offset;
    };
    widget->setLimitedScrollOffset({0, -300}, false, nullptr);
    // The cases build on each other, so their order matters. A line is 16 and a page is the view's
    // height, 200: -300 to -500. Left and Right are taken even though no horizontal bar exists,
    // and leave the offset alone.
    const Case cases[] = {
        {Qt::Key_Down, {0, -316}}, {Qt::Key_Up, {0, -300}},     {Qt::Key_PageDown, {0, -500}},
        {Qt::Key_PageUp, {0, -300}}, {Qt::Key_End, {0, -800}},  {Qt::Key_Home, {0, 0}},
        {Qt::Key_Right, {0, 0}},     {Qt::Key_Left, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(key(*widget, c.key)) << c.key;
        EXPECT_EQ(widget->scrollOffset(), c.offset) << c.key;
    }
    EXPECT_FALSE(key(*widget, Qt::Key_A));
    EXPECT_FALSE(widget->keyUp(IXKeyEvent(QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier))));
}

TEST_F(ScrollWidgetTest, DraggingTheBarScrollsAndTheReleaseReturnsToMoving)
{
    const QRectF bar = vert().barFrame(); // (90, 2, 8, 39)
    const QPointF on = bar.center();
    EXPECT_TRUE(widget->mouseMoved(mouse(QEvent::MouseMove, on, Qt::NoButton)));
    EXPECT_TRUE(vert().isHot());
    EXPECT_TRUE(widget->mouseDown(mouse(QEvent::MouseButtonPress, on)));
    EXPECT_NE(widget->currMode(), widget->defaultMoveMode());
    // 19.6 points of lane are 100 points of content.
    EXPECT_TRUE(widget->mouseDragged(mouse(QEvent::MouseMove, on + QPointF(30, 19.6))));
    // The 30 points sideways count for nothing; the drag goes on although the pointer has left the
    // bar.
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, -100));
    EXPECT_TRUE(widget->mouseDragged(mouse(QEvent::MouseMove, on + QPointF(0, 1000))));
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, -800)) << "limited";
    EXPECT_TRUE(widget->mouseUp(mouse(QEvent::MouseButtonRelease, on)));
    EXPECT_EQ(widget->currMode(), widget->defaultMoveMode());
    // This delegate merely counts the widget's request for an imitated move, so nothing refreshes
    // the hot state until the test sends a move itself below.
    EXPECT_EQ(view.imitatedMoves, 1);
    EXPECT_TRUE(vert().isHot()) << "until the next move";
    EXPECT_FALSE(widget->mouseMoved(mouse(QEvent::MouseMove, {10, 10}, Qt::NoButton)));
    EXPECT_FALSE(vert().isHot());
}

TEST_F(ScrollWidgetTest, APressOutsideTheBarsPassesOnAndKeepsThemDark)
{
    // The false result lets the event go on to others, yet the widget still changes mode: the
    // later drag crosses the bar at (95, 20) and must not light it up, since the press began
    // elsewhere.
    EXPECT_FALSE(widget->mouseDown(mouse(QEvent::MouseButtonPress, {10, 10})));
    EXPECT_NE(widget->currMode(), widget->defaultMoveMode());
    EXPECT_FALSE(widget->mouseDragged(mouse(QEvent::MouseMove, {95, 20})));
    EXPECT_FALSE(vert().isHot());
    EXPECT_FALSE(widget->mouseUp(mouse(QEvent::MouseButtonRelease, {95, 20})));
    EXPECT_EQ(widget->currMode(), widget->defaultMoveMode());
}

TEST_F(ScrollWidgetTest, ExitingClearsTheHotBar)
{
    widget->mouseMoved(mouse(QEvent::MouseMove, vert().barFrame().center(), Qt::NoButton));
    widget->mouseExited();
    EXPECT_FALSE(vert().isHot());
    // The cast relies on the default move mode being an SWMoveMode. Its own hot state must be
    // cleared along with the bar's.
    EXPECT_EQ(static_cast<SWMoveMode&>(*widget->defaultMoveMode()).currHotState(), nullptr);
}

TEST_F(ScrollWidgetTest, DisablingResetsTheBarsAndReEnablingShowsTheStart)
{
    widget->setLimitedScrollOffset({0, -300}, false, nullptr);
    view.log.clear();
    // Offset, visibility and bar frame are reset together, but just the offset is reported: no
    // "vert hidden" enters the log.
    widget->setDisabled(true);
    EXPECT_THAT(view.log, ElementsAre("offset")) << "reset without notifications";
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, 0));
    EXPECT_FALSE(vert().isVisible());
    EXPECT_EQ(vert().barFrame(), QRectF());
    EXPECT_FALSE(widget->scrollWheel(wheel({0, -120})));
    EXPECT_FALSE(key(*widget, Qt::Key_End));
    EXPECT_FALSE(widget->mouseDown(mouse(QEvent::MouseButtonPress, {95, 10})));

    // Enabling brings the bar back without a call to rebuild(); the old offset of -300 is not
    // restored.
    widget->setDisabled(false);
    EXPECT_EQ(widget->scrollOffset(), QPointF(0, 0));
    EXPECT_TRUE(vert().isVisible());
    EXPECT_TRUE(key(*widget, Qt::Key_End));
}

TEST_F(ScrollWidgetTest, EnablingABarTellsTheDelegateAndStartsInvisible)
{
    widget->setHorzScrollbarEnabled(true);
    // The second call changes nothing and so is not logged. The new bar has no frame, as no
    // rebuild follows.
    widget->setHorzScrollbarEnabled(true);
    EXPECT_THAT(view.log, ElementsAre("horz enabled"));
    EXPECT_FALSE(widget->horzScrollbar()->isVisible());
    EXPECT_EQ(widget->horzScrollbar()->barFrame(), QRectF());
    widget->setHorzScrollbarEnabled(false);
    EXPECT_EQ(widget->horzScrollbar(), nullptr);
}

TEST_F(ScrollWidgetTest, WithoutADelegateGeometryIsZero)
{
    SWScrollWidget lonely(nullptr);
    EXPECT_EQ(lonely.getSpaceBounds(), QRectF());
    // With nobody to convert it, a point becomes (0, 0) and is not passed through as (3, 4).
    EXPECT_EQ(lonely.spacePointToView({3, 4}), QPointF());
    EXPECT_EQ(lonely.scrollOffset(), QPointF());
}

TEST_F(ScrollWidgetTest, SwitchingToNoModeIsAProgrammingError)
{
    // In this style the child process runs the test from its start instead of going on from a fork
    // in the middle, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(widget->switchMode(nullptr), "New mode should not be null for scroll widget");
}

} // namespace
} // namespace qv
