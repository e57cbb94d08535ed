/*
 * Checks which input events a view hands to its delegate and under which conditions, and how a
 * layer-backed view changes its colour. The delegate writes a word for each call into a log, and
 * the tests compare that log after sending events to the view or to its window. Where hover, held
 * buttons or extra buttons matter, the window is first activated or deactivated, since the view's
 * answer depends on it. The colour test runs on a clock moved by hand, so the values in the middle
 * of an animation can be predicted.
 */
#include "platform/layers/MediaClock.h"
#include "uikit/controls/DelegateView.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/LayerBackgroundView.h"
#include "uikit/tests/support/HostTesting.h"

#include <QNativeGestureEvent>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Log;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns each call into one log entry, so a single comparison checks both which calls came and in
// what order. Calls with a value add it to the entry: a magnification of 0.5 is logged as "magnify
// 0.500000", because std::to_string writes six decimals.
class RecordingDelegate : public DelegateViewDelegate {
public:
    bool viewKeyDown(DelegateView&, const IXKeyEvent& event) override
    {
        log.push_back("keyDown");
        // Return counts as handled and other keys do not, which lets a test see both results of
        // the delegate's answer.
        return event.keyCode() == Qt::Key_Return;
    }
    void viewMouseDown(DelegateView&, const IXMouseEvent&) override { log.push_back("down"); }
    void viewMouseUp(DelegateView&, const IXMouseEvent&) override { log.push_back("up"); }
    void viewMouseMoved(DelegateView&, const IXMouseEvent&) override { log.push_back("moved"); }
    void viewMouseExited(DelegateView&, const IXMouseEvent&) override { log.push_back("exited"); }
    void viewScrollWheel(DelegateView&, const IXMouseEvent&) override { log.push_back("wheel"); }
    void viewMagnifyWithEvent(DelegateView&, const IXMouseEvent& event) override
    {
        log.push_back("magnify " + std::to_string(event.magnification()));
    }
    void viewOtherMouseDownWithButton(DelegateView&, int64_t mask) override
    {
        log.push_back("other " + std::to_string(mask));
    }
    Log log;
};

// Counts what reaches the parent of the delegate view.
class Parent : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Places the view in the upper left quarter of a 200 by 200 parent, leaving room for clicks that
// miss it.
class DelegateViewTest : public ::testing::Test {
protected:
    DelegateViewTest()
    {
        parent.resize(200, 200);
        view = new DelegateView(&parent);
        view->setGeometry(0, 0, 100, 100);
        view->setDelegate(&delegate);
    }
    test::ScopedHostTestSettings settings;
    // Declared before the parent because members are destroyed in reverse: the parent deletes the
    // view, and the delegate has to exist until then.
    RecordingDelegate delegate;
    Parent parent;
    // Owned by the parent through Qt's parent and child relation, so the fixture does not delete
    // it.
    DelegateView* view = nullptr;
};

// The delegate does not take the press away from the parent: one click is logged as "down" and
// "up" and also counted once by the parent.
TEST_F(DelegateViewTest, MouseEventsGoOnToTheParentAndThenToTheDelegate)
{
    ASSERT_TRUE(test::showAndActivate(parent));
    test::click(*view, {10, 10});
    test::move(*view, {20, 20});
    test::sendWheel(*view, {20, 20}, {}, {0, 120});
    EXPECT_THAT(delegate.log, ElementsAre("down", "up", "moved", "wheel"));
    EXPECT_EQ(parent.presses, 1) << "QWidget let the press travel on";
}

// Goes through three states: an inactive window, where moving and leaving log nothing; an active
// window with the left button held, where leaving is still ignored; and the same window after the
// release, where leaving is finally logged.
TEST_F(DelegateViewTest, HoverCountsOnlyInTheActiveWindowAndNotWhileAButtonIsHeld)
{
    parent.show();
    test::deactivate(parent);
    test::move(*view, {20, 20});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_THAT(delegate.log, IsEmpty());
    ASSERT_TRUE(test::showAndActivate(parent));
    // The press goes through the window and not straight to the view, so that Qt itself records
    // the button as held while the Leave event is sent.
    QTest::mousePress(parent.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    // Drops the press, and hover noted while the window was being activated, so that the next
    // check sees just the Leave event. The clear after the release does the same for "up".
    delegate.log.clear();
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_THAT(delegate.log, IsEmpty());
    QTest::mouseRelease(parent.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    delegate.log.clear();
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_THAT(delegate.log, ElementsAre("exited"));
}

// Both keys reach the delegate, and its return value comes back through pressKey: true for Return,
// false for A.
TEST_F(DelegateViewTest, KeysGoToTheDelegateFirst)
{
    EXPECT_TRUE(test::pressKey(*view, Qt::Key_Return));
    EXPECT_FALSE(test::pressKey(*view, Qt::Key_A));
    EXPECT_THAT(delegate.log, ElementsAre("keyDown", "keyDown"));
}

TEST_F(DelegateViewTest, GesturesGoOnlyToTheDelegate)
{
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(1, 1),
                             QPointF(1, 1), QPointF(1, 1), 0.5, QPointF());
    QCoreApplication::sendEvent(view, &zoom);
    EXPECT_THAT(delegate.log, ElementsAre("magnify 0.500000"));
}

// The delegate's log without hover (the pointer crosses the view on the way).
Log withoutHover(const Log& log)
{
    Log result;
    for (const auto& entry : log)
        if (entry != "exited" && entry != "moved")
            result.push_back(entry);
    return result;
}

// The clicks land at (150, 150), on a sibling that covers the lower right quarter, so the view
// cannot receive them as its own mouse events. What the log shows must come from watching the
// whole window, which has to be switched on and pauses while the view is hidden.
TEST_F(DelegateViewTest, ExtraButtonsAnywhereInTheActiveWindowWhileTracked)
{
    auto* elsewhere = new QWidget(&parent);
    elsewhere->setGeometry(100, 100, 100, 100);
    ASSERT_TRUE(test::showAndActivate(parent));
    QWindow* window = parent.windowHandle();
    QTest::mouseClick(window, Qt::MiddleButton, {}, QPoint(150, 150));
    EXPECT_THAT(withoutHover(delegate.log), IsEmpty()) << "not tracked yet";

    view->setTracksOtherMouseButtons(true);
    EXPECT_TRUE(view->tracksOtherMouseButtons());
    QTest::mouseClick(window, Qt::MiddleButton, {}, QPoint(150, 150));
    QTest::mouseClick(window, Qt::BackButton, {}, QPoint(150, 150));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(150, 150));
    // The numbers are Qt's own button values, 4 for the middle button and 8 for the back button. A
    // click is a press and a release but gives one entry, and the left click gives none.
    EXPECT_THAT(withoutHover(delegate.log), ElementsAre("other 4", "other 8")) << "once per press, left and right excluded";

    delegate.log.clear();
    view->hide();
    QTest::mouseClick(window, Qt::MiddleButton, {}, QPoint(150, 150));
    EXPECT_THAT(withoutHover(delegate.log), IsEmpty()) << "a hidden view hears nothing";
    // Shown again before tracking is switched off, so that the silence in the last check comes
    // from the switch and not from the view being hidden.
    view->show();
    view->setTracksOtherMouseButtons(false);
    EXPECT_FALSE(view->tracksOtherMouseButtons());
    QTest::mouseClick(window, Qt::MiddleButton, {}, QPoint(150, 150));
    EXPECT_THAT(withoutHover(delegate.log), IsEmpty());
}

// Separates the two colours a layer has: the set one, which takes the new value at once, and the
// presented one, which moves towards it over the given duration.
TEST(LayerBackgroundViewTest, ShowsItsColourAtOnceOrAnimatedFromWhatIsOnScreen)
{
    test::ScopedHostTestSettings settings;
    // Time stands still until the test advances it, so a slow machine cannot shift the values read
    // in the middle of an animation.
    ManualClockScope clock(1.0);
    LayerBackgroundView view;
    EXPECT_EQ(view.rootLayer()->name(), QStringLiteral("layer background root"));
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(view.mouseDownCanMoveWindow());
    view.setMouseDownCanMoveWindow(true);
    EXPECT_TRUE(view.mouseDownCanMoveWindow());

    view.setBackgroundColor(QColor(0, 0, 0));
    EXPECT_EQ(view.rootLayer()->backgroundColor(), QColor(0, 0, 0));
    view.setBackgroundColor(QColor(200, 100, 0), 1.0);
    EXPECT_EQ(view.backgroundColor(), QColor(200, 100, 0));
    EXPECT_EQ(view.rootLayer()->backgroundColor(), QColor(200, 100, 0));
    MediaClock::advance(0.5);
    // Halfway from black to (200, 100, 0) gives about (100, 50, 0); the tolerance of 2 leaves room
    // for rounding.
    const QColor middle = view.rootLayer()->presentation().backgroundColor;
    EXPECT_NEAR(middle.red(), 100, 2);
    EXPECT_NEAR(middle.green(), 50, 2);
    // Changing again mid-way starts from the colour on screen.
    view.setBackgroundColor(QColor(0, 0, 200), 1.0);
    EXPECT_NEAR(view.rootLayer()->presentation().backgroundColor.red(), 100, 2);
    // A full duration has passed since the second change, so the presented colour must match the
    // target exactly, without a tolerance.
    MediaClock::advance(1.0);
    EXPECT_EQ(view.rootLayer()->presentation().backgroundColor, QColor(0, 0, 200));
    // A colour set at once mid-way ends the animation: it shows now.
    view.setBackgroundColor(QColor(200, 0, 0), 1.0);
    MediaClock::advance(0.5);
    view.setBackgroundColor(QColor(0, 200, 0));
    EXPECT_EQ(view.rootLayer()->presentation().backgroundColor, QColor(0, 200, 0));
}

} // namespace
} // namespace qv
