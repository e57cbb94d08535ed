/*
 * Drives a segmented button and checks what its segments report, how they share the width and how
 * the focus ring is drawn. The event tests send synthetic mouse, wheel and key events to a host
 * widget, which passes them to the button; a click queues a command on the main queue, so a test
 * has to drain that queue before it reads the click count. The layout and focus tests skip the
 * host, set frames or focus on a bare button and compare the resulting geometry. Where time
 * matters, a manual clock or explicit event timestamps replace real waiting.
 */
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/Animation.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/ShapeLayer.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonHostView.h"
#include "uikit/render/Image.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/styles/Command.h"
#include "uikit/tests/support/HostTesting.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QCursor>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace qv {
namespace {

// Receives the commands. The fixtures find the method by the string "clicked", so it must stay
// invokable through the meta-object, and renaming it means changing those strings too.
class CommandTarget : public QObject {
    Q_OBJECT
public:
    int clicks = 0;
    // Holds the segment that sent the command, not the button or its host.
    QObject* lastSender = nullptr;
    Q_INVOKABLE void clicked(QObject* sender)
    {
        ++clicks;
        lastSender = sender;
    }
};

// Counts the wheel events that reach it from its children.
class WheelCatcher : public QWidget {
public:
    int wheels = 0;

protected:
    // Qt passes an ignored wheel event on to the parent widget, so a count here means that the
    // child let the event through.
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

// The pixels stay transparent because the layout tests use the image only for its size.
ImageProviderRef blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return SimpleImageProvider::imageProviderWithImage(Image::fromImage(image));
}

std::shared_ptr<ButtonImageStyles> imageOfWidth(int width)
{
    auto image = std::make_shared<ButtonImageStyles>();
    image->setNeutral(blankImage(width, 10));
    return image;
}

// Each call builds a new object, so a test can change its styles without touching those of
// another. Several expectations rest on these numbers: the height of 24, the image paddings of 5
// on either side, the fade width of 12 and the focus line width of 4.
std::shared_ptr<IXButtonStyles> plainStyles()
{
    auto styles = std::make_shared<IXButtonStyles>();
    styles->setHeight(24);
    styles->focus()->setLineWidth(4);
    styles->focus()->setLineColor(QColor(60, 140, 255));
    styles->focus()->setShouldAnimate(true);
    styles->setContentFadeWidth(12);
    styles->setContentFadeCutoffWidth(10);
    styles->setImageLeftPadding(5);
    styles->setImageRightPadding(5);
    styles->setImageJointLeftPadding(5);
    styles->setImageJointRightPadding(5);
    return styles;
}


// ---- Mouse on a hosted button -------------------------------------------------

class IXButtonEventsTest : public ::testing::Test {
protected:
    // Three segments of a fixed width of 100 fill the 300 wide host, so x = 50, 150 and 250 are
    // the middles of segments 0, 1 and 2. The window is 40 high and the host 24, which leaves a
    // strip below the button where a point is in the window but off the button.
    IXButtonEventsTest()
    {
        host = new IXButtonHostView(&window);
        auto styles = plainStyles();
        styles->setWidthFixed(100);
        host->setStyles(styles);
        for (int index = 0; index < 3; ++index) {
            IXButtonSegment* segment = host->addSegment();
            // All the segments share one target, so its count is the sum over the whole button;
            // only lastSender tells the segments apart.
            segment->setCommand(Command::commandWithTarget(&target, "clicked"));
        }
        host->sizeToFit();
        host->resize(300, 24);
        window.resize(300, 40);
        test::showAndActivate(window);
        // Fake moves after a release look where the pointer is: away from the button.
        QCursor::setPos(host->mapToGlobal(QPoint(150, 35)));
    }

    IXButton& button() { return host->hostedButton(); }
    // The button owns its segments, so the pointer is good only as long as the segment and the
    // button exist.
    IXButtonSegment* segment(size_t index) { return button().segments()[index].get(); }
    void press(QPointF at) { test::sendMouse(*host, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    // A move has no button of its own but still reports the left one as held, which is how Qt
    // describes a drag.
    void drag(QPointF to) { test::sendMouse(*host, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF at) { test::sendMouse(*host, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

    test::ScopedHostTestSettings settings;
    // Declared before the window so that it is destroyed after it: the window deletes the host as
    // its child, and the segments' commands point at this target.
    CommandTarget target;
    WheelCatcher window;
    IXButtonHostView* host = nullptr;
};

TEST_F(IXButtonEventsTest, TheHostSizesItsButtonToItselfAtTheStylesHeight)
{
    EXPECT_EQ(button().frame(), QRectF(0, 0, 300, 24));
    EXPECT_EQ(segment(0)->frame(), QRectF(0, 0, 100, 24));
    EXPECT_EQ(segment(2)->frame(), QRectF(200, 0, 100, 24));
    // Only the host grows to 60; the button keeps the 24 of its styles.
    host->resize(300, 60);
    EXPECT_EQ(button().frame().height(), 24);
}

TEST_F(IXButtonEventsTest, APressFollowsThePointerAndTheCommandRunsOnTheNextTurnOfTheMainQueue)
{
    press({50, 12});
    EXPECT_TRUE(segment(0)->isPressed());
    EXPECT_EQ(button().hotSegment(), segment(0));
    // Leaving the segment lifts the press without ending the tracking, so coming back at another
    // point inside it presses it again.
    drag({150, 12});
    EXPECT_FALSE(segment(0)->isPressed());
    drag({60, 12});
    EXPECT_TRUE(segment(0)->isPressed());
    release({60, 12});
    EXPECT_FALSE(segment(0)->isPressed());
    // The release only queues the command. Without the drain that follows, the count would stay at
    // 0.
    EXPECT_EQ(target.clicks, 0);
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 1);
    EXPECT_EQ(target.lastSender, segment(0));
}

TEST_F(IXButtonEventsTest, AReleaseElsewhereSendsNothingAndClearsTheHotSegment)
{
    press({50, 12});
    drag({150, 12});
    release({150, 12});
    EXPECT_EQ(button().hotSegment(), nullptr);
    // Segment 1 lies under the release point, but the fixture has parked the real pointer at y =
    // 35, below the button, and hovering follows that pointer.
    EXPECT_FALSE(segment(1)->isHovered());
    EXPECT_FALSE(segment(0)->isPressed());
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 0);
}

// Segment 2 still has the command from the fixture, so the final count of 0 shows that a menu
// takes the place of the command.
TEST_F(IXButtonEventsTest, AMenuSegmentOpensItsMenuOnThePress)
{
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    segment(2)->setMenu(&menu);
    press({250, 12});
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(segment(2)->isPressed());
    menu.hide();
    release({250, 12});
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 0);
}

// The state changes when the segment goes down, not on the release. Entering it twice in one drag
// flips it twice, from off to on to off, and letting go over another segment changes nothing more.
TEST_F(IXButtonEventsTest, AToggleFlipsOnEveryPressDown)
{
    segment(1)->setIsToggle(true);
    press({150, 12});
    EXPECT_TRUE(segment(1)->isChecked());
    drag({50, 12});
    EXPECT_TRUE(segment(1)->isChecked());
    drag({150, 12});
    EXPECT_FALSE(segment(1)->isChecked());
    drag({250, 12});
    release({250, 12});
    EXPECT_FALSE(segment(1)->isChecked());
}

TEST_F(IXButtonEventsTest, TheWheelOverAButtonGoesNoFurther)
{
    // The host is a child of the counting window, so an event it left unaccepted would show up
    // there as 1.
    test::sendWheel(*host, {50, 12}, {}, {0, 120});
    EXPECT_EQ(window.wheels, 0);
}

TEST_F(IXButtonEventsTest, DisabledButtonsAndSegmentsSendNothing)
{
    segment(1)->setDisabled(true);
    press({150, 12});
    release({150, 12});
    // Segment 0 is itself still enabled, so the second click tests the button's own flag, while
    // the first one tests the flag of segment 1.
    button().setDisabled(true);
    press({50, 12});
    release({50, 12});
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 0);
}

// The clock stands at 30 and moves only through advance. A step of 0.25 is past the press duration
// of 0.2, so the segment comes up again without a release event.
TEST_F(IXButtonEventsTest, AKeyboardPressLastsItsDurationAndItsCommandOutlivesTheButton)
{
    ManualClockScope clock(30.0);
    auto styles = plainStyles();
    styles->setWidthFixed(100);
    styles->setPressAnimationDuration(0.2);
    host->setStyles(styles);
    segment(1)->pressButton();
    EXPECT_TRUE(segment(1)->isPressed());
    MediaClock::advance(0.25);
    EXPECT_FALSE(segment(1)->isPressed());
    segment(1)->pressButton();
    EXPECT_TRUE(segment(1)->isPressed());
    // The button goes away with a press running and two commands queued.
    delete host;
    // Qt takes a deleted child out of its parent, so the window will not delete the host a second
    // time.
    host = nullptr;
    // Moves past the end of the press that was running when the button went away; whatever is left
    // of it has to cope without the button. Both queued commands then still reach the target,
    // since nothing was drained before the deletion.
    MediaClock::advance(0.25);
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 2);
}

// Two buttons that take each other's place share a guard: a press within
// the double-click interval and distance of the one whose click last acted
// sends nothing, on either button; a key always counts, and so does a press
// after the interval or on another segment, however soon.
TEST_F(IXButtonEventsTest, AGuardedButtonIgnoresTheSecondClickOfADoubleClickButNeverAKey)
{
    auto guard = std::make_shared<ClickAfterSwapGuard>();
    button().setClickGuard(guard);
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // The steps below are 100 apart and must fall within the double-click interval, or the clicks
    // expected to be ignored would count.
    ASSERT_GT(interval, 100u);
    const quint64 t = 1'000'000;
    // Returns the running total after draining, so a click that was ignored shows as an unchanged
    // number and not as 0.
    const auto clicksAfter = [&](const std::function<void()>& act) {
        act();
        dispatch::MainLoop::drain();
        return target.clicks;
    };
    EXPECT_EQ(clicksAfter([&] { test::click(*host, {50, 12}, t); }), 1);
    EXPECT_EQ(clicksAfter([&] { test::click(*host, {50, 12}, t + 100); }), 1) << "the second click of a double click";
    EXPECT_EQ(clicksAfter([&] { test::click(*host, {150, 12}, t + 200); }), 2) << "another segment, as soon";
    EXPECT_EQ(clicksAfter([&] { test::click(*host, {150, 12}, t + 300); }), 2) << "its double click's second click";
    EXPECT_EQ(clicksAfter([&] { segment(0)->pressButton(); }), 3) << "a key always counts";
    // Measured from t + 200, the last click on this segment that acted, the gap is exactly the
    // interval and the click counts. Measured from the ignored click at t + 300 it would be 100
    // short.
    EXPECT_EQ(clicksAfter([&] { test::click(*host, {150, 12}, t + 200 + interval); }), 4)
        << "a click after the interval";

    // The next click comes only 50 after one that acted on the same segment, which a guard would
    // have ignored.
    button().setClickGuard(nullptr);
    EXPECT_EQ(clicksAfter([&] { test::click(*host, {150, 12}, t + 250 + interval); }), 5) << "an unguarded button";
}

// A press that ends off the button clicks nothing, and leaves nothing for a
// key to be measured against: a key on the focused button, even within the
// double-click interval of that press and of the last click, counts.
TEST_F(IXButtonEventsTest, AKeyCountsAfterAPressDraggedOffAGuardedButton)
{
    button().setClickGuard(std::make_shared<ClickAfterSwapGuard>());
    const quint64 t = 2'000'000;
    test::click(*host, {50, 12}, t);
    dispatch::MainLoop::drain();
    ASSERT_EQ(target.clicks, 1);
    // Spelled out instead of using the fixture's helpers, because those take no timestamp. The
    // press falls 100 after the click that acted and on the same segment, and the drag to y = 35
    // leaves the 24 high button.
    test::sendMouse(*host, QEvent::MouseButtonPress, {50, 12}, Qt::LeftButton, Qt::LeftButton, {}, t + 100);
    test::sendMouse(*host, QEvent::MouseMove, {50, 35}, Qt::NoButton, Qt::LeftButton, {}, t + 120);
    test::sendMouse(*host, QEvent::MouseButtonRelease, {50, 35}, Qt::LeftButton, Qt::NoButton, {}, t + 130);
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 1) << "released off the button";
    // Key presses act on the focused segment, so the host needs the focus first, given here as if
    // by tabbing.
    host->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 2; ++press)
        ASSERT_TRUE(test::pressKey(*host, Qt::Key_Space)) << press;
    // Both presses are queued by now, so one drain takes the count from 1 to 3.
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 3) << "Space on the focused button, twice";
}

TEST_F(IXButtonEventsTest, TheHostShowsTheToolTipOfTheSegmentUnderThePointer)
{
    segment(1)->setToolTip(QStringLiteral("Rescan the folder"));
    EXPECT_EQ(button().toolTipAtPoint({150, 12}), QStringLiteral("Rescan the folder"));
    EXPECT_EQ(button().toolTipAtPoint({50, 12}), QString());
    // The help event carries the global position as well, which Qt uses to place a tool tip on the
    // screen.
    QHelpEvent help(QEvent::ToolTip, QPoint(150, 12), host->mapToGlobal(QPoint(150, 12)));
    QCoreApplication::sendEvent(host, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Rescan the folder"));
    // The tool tip belongs to the whole application, so it would otherwise still be showing in the
    // next test.
    QToolTip::hideText();
}

TEST(IXButtonTest, AButtonWithoutAHostSendsNothing)
{
    test::ScopedHostTestSettings settings;
    CommandTarget target;
    IXButton button;
    button.setStyles(plainStyles());
    IXButtonSegment* segment = button.addSegment();
    segment->setCommand(Command::commandWithTarget(&target, "clicked"));
    // Calls the sending step directly, as there is no widget to take a mouse event. The drain
    // afterwards makes sure that the command was not merely waiting in the queue.
    button.sendActionForSegment(segment, std::nullopt);
    dispatch::MainLoop::drain();
    EXPECT_EQ(target.clicks, 0);
}

// ---- Layouts --------------------------------------------------------------------

class IXButtonLayoutTest : public ::testing::Test {
protected:
    // The full widths add up to 150 and the least widths to 50. The last segment is not
    // collapsible, so its least width equals its full width of 30.
    IXButtonLayoutTest()
    {
        button.setStyles(plainStyles());
        // Content 40, 60 and 20 wide between paddings of 5: full 50, 70, 30; least 10, 10, 30.
        for (int width : {40, 60, 20}) {
            IXButtonSegment* segment = button.addSegment();
            segment->setImage(imageOfWidth(width));
        }
        segment(0)->setCollapsible(true);
        segment(1)->setCollapsible(true);
    }

    IXButtonSegment* segment(size_t index) { return button.segments()[index].get(); }
    std::vector<double> widths()
    {
        std::vector<double> result;
        for (const auto& segment : button.segments())
            result.push_back(segment->frame().width());
        return result;
    }

    test::ScopedHostTestSettings settings;
    IXButton button;
};

TEST_F(IXButtonLayoutTest, TheNextToLastSegmentAbsorbsTheWidth)
{
    segment(0)->setFrame({0, 0, 50, 24});
    segment(1)->setFrame({0, 0, 60, 24});
    segment(2)->setFrame({0, 0, 70, 24});
    // The x positions of 0 given above are replaced: segments 0 and 2 keep their widths of 50 and
    // 70, and segment 1 gets 300 - 50 - 70 = 180. The height of 10 gives way to the styles' 24.
    button.setFrameSize({300, 10});
    EXPECT_EQ(button.frame().size(), QSizeF(300, 24));
    EXPECT_EQ(segment(0)->frame(), QRectF(0, 0, 50, 24));
    EXPECT_EQ(segment(1)->frame(), QRectF(50, 0, 180, 24));
    EXPECT_EQ(segment(2)->frame(), QRectF(230, 0, 70, 24));
    // The absorbed width has no lower limit here: 100 - 50 - 70 = -20.
    button.setFrameSize({100, 24});
    EXPECT_EQ(segment(1)->frame().width(), -20);

    button.removeLastSegment();
    button.removeLastSegment();
    // With one segment left there is no next-to-last, and the segment takes the whole width.
    button.setFrameSize({120, 24});
    EXPECT_EQ(segment(0)->frame(), QRectF(0, 0, 120, 24));
}

TEST_F(IXButtonLayoutTest, PoppingSharesTheRoomBetweenTheLeastAndTheFullSums)
{
    EXPECT_EQ(segment(0)->calculateFullWidth(), 50);
    EXPECT_EQ(segment(0)->calculateMinWidth(), 10);
    button.setPopping(true);
    struct Case {
        double width;
        std::vector<double> expected;
    };
    // Between the sums, each segment gets the same share of its own range. At 100 that share is
    // (100 - 50) / (150 - 50) = 0.5, which gives 10 + 20 = 30, 10 + 30 = 40 and 30. Below the
    // least sum the last segment gives way, 30 - 10 - 10 = 10, and above the full sum the extra
    // room stays unused.
    for (const Case& c : {Case{50, {10, 10, 30}}, Case{30, {10, 10, 10}}, Case{100, {30, 40, 30}},
                          Case{150, {50, 70, 30}}, Case{400, {50, 70, 30}}}) {
        button.setFrameSize({c.width, 24});
        EXPECT_EQ(widths(), c.expected) << c.width;
    }
    // The last segment takes exactly the room that is left between its least and full widths.
    segment(1)->setCollapsible(false);
    // Segment 1 now needs its full 70, so the least sum of 110 is more than the width, and the
    // last segment is left with 100 - 10 - 70 = 20.
    button.setFrameSize({100, 24});
    EXPECT_EQ(widths(), (std::vector<double>{10, 70, 20}));
}

TEST_F(IXButtonLayoutTest, TheHoveredCollapsibleSegmentOpensToItsFullWidth)
{
    button.setPopping(true);
    button.setFrameSize({100, 24});
    // Setting the hot segment lays the row out again by itself, as the widths are read without
    // another call to setFrameSize. Segment 1 then gets 10 + 60 / 6 = 20.
    button.setHotSegment(segment(0));
    EXPECT_TRUE(segment(0)->isHovered());
    // Least sum 50 + 10 + 30 = 90: a sixth of the difference to the full sum.
    EXPECT_EQ(widths(), (std::vector<double>{50, 20, 30}));
    button.setHotSegment(nullptr);
    EXPECT_EQ(widths(), (std::vector<double>{30, 40, 30}));
}

// ---- Focus ring -------------------------------------------------------------------

class IXButtonFocusTest : public ::testing::Test {
protected:
    // The last two insets are the top and the bottom: a segment 24 high gets a ring that starts at
    // y = 1 and is 24 - 1 - 3 = 20 high.
    IXButtonFocusTest()
    {
        styles->setFocusRingModification(Insets{2, 2, 1, 3});
        styles->setWidthFixed(100);
        button.setStyles(styles);
        button.addSegment();
        button.addSegment();
        button.sizeToFit();
    }

    IXButtonSegment* segment(size_t index) { return button.segments()[index].get(); }

    test::ScopedHostTestSettings settings;
    std::shared_ptr<IXButtonStyles> styles = plainStyles();
    IXButton button;
};

TEST_F(IXButtonFocusTest, TheFrameFollowsTheRingModificationAtTheOuterEnds)
{
    EXPECT_EQ(button.calculateSegmentFocusFrameWithScale(1), QRectF());
    // The argument does not take the focus away. The segment gets its ring here just as it does
    // with true, which the fade test uses to see the ring animate; resetFocused is what removes
    // it.
    segment(0)->setFocused(false);
    // The left inset of 2 applies at the outer end, while the right edge, 2 + 98 = 100, runs up to
    // the joint.
    EXPECT_EQ(button.calculateSegmentFocusFrameWithScale(1), QRectF(2, 1, 98, 20));
    // The origin is doubled and half the size taken off, 2 * 2 - 98 / 2 = -45 and 1 * 2 - 20 / 2 =
    // -8, while the size itself stays the same.
    EXPECT_EQ(button.calculateSegmentFocusFrameWithScale(2), QRectF(4 - 49, 2 - 10, 98, 20));
    segment(1)->setFocused(false);
    // The rectangle is relative to the segment, hence x = 1 and not 101. Its right edge is at 98,
    // the inset of 2 short of the outer end.
    EXPECT_EQ(button.calculateSegmentFocusFrameWithScale(1), QRectF(1, 1, 97, 20));
    EXPECT_EQ(button.focusLayer()->frame(), segment(1)->frame());
    // Segment 1 has the ring at this point, yet resetting segment 0 takes it off the button.
    segment(0)->resetFocused();
    EXPECT_EQ(button.focusLayer()->superlayer(), nullptr);
}

TEST_F(IXButtonFocusTest, OnlyTheOuterEndsOfTheRowAreRounded)
{
    styles->setCornerRadius(6);
    button.setStyles(styles);
    for (size_t index : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(index);
        segment(index)->setFocused(false);
        const QRectF frame = button.calculateSegmentFocusFrameWithScale(1);
        const QPainterPath path = button.newFocusPathWithScale(1);
        // For a round corner of radius 6 this point is 5.5 away from the arc's centre in both
        // directions, about 7.8 in all, so it falls outside the arc but inside a square corner.
        const QPointF in(0.5, 0.5);
        const bool first = index == 0;
        // Half a point in from each corner: outside only where the corner is rounded.
        EXPECT_EQ(path.contains(frame.topLeft() + in), !first);
        EXPECT_EQ(path.contains(frame.bottomLeft() + QPointF(0.5, -0.5)), !first);
        EXPECT_EQ(path.contains(frame.topRight() + QPointF(-0.5, 0.5)), first);
        EXPECT_EQ(path.contains(frame.bottomRight() - in), first);
        EXPECT_EQ(path.boundingRect(), frame);
    }
}

TEST_F(IXButtonFocusTest, AFixedPolygonIsPaddedIntoAFixedWidthBackground)
{
    QImage image(60, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    styles->backgroundImage()->setNeutral(SlicedImage::create(Image::fromImage(image), {}));
    // The map in the list is not a complete point and is skipped. Three points remain, and the
    // line that closes the polygon makes the fourth path element.
    styles->setFixedFocusPolygon({QPointF(0, 0), QPointF(10, 0), QVariantMap{{"x", 10}}, QPointF(10, 10)});
    button.setStyles(styles);
    segment(0)->setFocused(false);
    // Width 98 and height 20 around an image 60 wide and 16 high: pads 19 and 2, then half a point.
    EXPECT_EQ(button.calculateSegmentFocusFrameWithScale(1), QRectF(2 + 19 + 0.5, 1 + 2 + 0.5, 98, 20));
    const QPainterPath path = button.newFocusPathWithScale(1);
    EXPECT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(21.5 + 10, 3.5 + 10));
    // Explicit paddings replace the computed 19 and 2, which gives 2 + 7 + 0.5 = 9.5 and 1 + 1 +
    // 0.5 = 2.5.
    styles->setFixedPaddingLeft(7);
    styles->setFixedPaddingTop(1);
    button.setStyles(styles);
    EXPECT_EQ(button.calculateSegmentFocusFrameWithScale(1).topLeft(), QPointF(9.5, 2.5));
}

TEST_F(IXButtonFocusTest, TheRingFadesInAndShrinksOntoTheSegment)
{
    ManualClockScope clock(10.0);
    segment(0)->setFocused(true);
    ShapeLayer* ring = button.focusLayer();
    ASSERT_NE(ring->superlayer(), nullptr);
    // The layer itself has its final width at once, twice the styles' 4; only its presentation
    // runs from 40 down to 8.
    EXPECT_EQ(ring->lineWidth(), 8);
    EXPECT_EQ(ring->presentation().lineWidth, 40);
    // A quarter of the 0.25 long animation. Easing out starts fast, so the width has by now lost
    // more than the linear 32 * 0.25 = 8, while the opacity has only reached 0.05.
    MediaClock::advance(0.0625);
    EXPECT_NEAR(ring->presentation().opacity, 0.05, 1e-9);
    EXPECT_NEAR(ring->presentation().lineWidth, 40 - 32 * applyTimingFunction(TimingFunction::EaseOut, 0.25), 1e-9);
    EXPECT_GT(40 - ring->presentation().lineWidth, 32 * 0.25);
    // Completes the 0.25 exactly, since both steps are binary fractions.
    MediaClock::advance(0.1875);
    EXPECT_NEAR(ring->presentation().opacity, 1.0, 1e-9);
    EXPECT_NEAR(ring->presentation().lineWidth, 8, 1e-9);
}

// ---- Segments -------------------------------------------------------------------------

TEST_F(IXButtonLayoutTest, APointBeyondTheSlantedJointMisses)
{
    auto styles = plainStyles();
    // The joint runs from 4 right of the boundary at the top to 4 left of it at the bottom. With
    // the boundary at x = 100 it passes about 103.3 at y = 2, so 101 belongs to segment 0, and
    // about 96.7 at y = 22, so 99 belongs to segment 1.
    styles->setJointPath({QPointF(4, 0), QPointF(-4, 24)});
    button.setStyles(styles);
    button.removeLastSegment();
    segment(0)->setFrame({0, 0, 100, 24});
    segment(1)->setFrame({100, 0, 100, 24});
    button.setFrameSize({200, 24});
    EXPECT_FALSE(segment(1)->hitTestAtLocation({101, 2}));
    EXPECT_TRUE(segment(0)->hitTestAtLocation({101, 2}));
    EXPECT_TRUE(segment(1)->hitTestAtLocation({99, 22}));
    EXPECT_FALSE(segment(0)->hitTestAtLocation({99, 22}));
    // Alone, a segment is its frame.
    segment(1)->setHidden(true);
    EXPECT_TRUE(segment(0)->isFirst() && segment(0)->isLast());
    EXPECT_TRUE(segment(0)->hitTestAtLocation({199, 23}));
    EXPECT_FALSE(segment(0)->hitTestAtLocation({201, 23}));
}

TEST_F(IXButtonLayoutTest, ContentThatFitsWithinAThousandthHasNoFade)
{
    button.removeLastSegment();
    button.removeLastSegment();
    button.setFrameSize({50, 24});
    struct Case {
        double width;
        bool fades;
    };
    // The content needs 40 + 5 + 5 = 50. A width of 49.9995 is short by 0.0005 and still fits,
    // while 49.99 is short by 0.01 and fades. Without a fade the mask reaches 12, the fade width,
    // past the segment.
    for (const Case& c : {Case{50, false}, Case{49.9995, false}, Case{49.99, true}, Case{40, true}}) {
        segment(0)->setFrame({0, 0, c.width, 24});
        const double maskWidth = segment(0)->contentMaskLayer().frameSize().width();
        EXPECT_EQ(maskWidth, c.fades ? c.width : c.width + 12) << c.width;
    }
}

} // namespace
} // namespace qv

#include "ix_button_test.moc"
