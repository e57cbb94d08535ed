/*
 * Checks how Qt input is translated into the toolkit's own mouse and key events. Events are built
 * by hand with chosen positions, timestamps and phases, wrapped or fed to a reader or counter, and
 * the translated values compared. The click counter and the swipe reader carry state from one
 * event to the next, so the order of the steps matters there. The last tests cover synthetic mouse
 * moves, which are either delivered at once or posted to the event loop.
 */
#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/controls/SwipeGestureReader.h"
#include "uikit/tests/support/HostTesting.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSettings>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv {
namespace {

TEST(KeyboardTest, QtModifiersMapByRole)
{
    struct Case {
        Qt::KeyboardModifiers qt;
        uint64_t flags;
    };
    // Qt on macOS reports the Command key as ControlModifier and the Control key as MetaModifier,
    // which is why the two cross over here. The keypad flag has no counterpart and is dropped.
    const Case cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, Keyboard::ShiftModifier},
        {Qt::ControlModifier, Keyboard::CommandModifier},
        {Qt::MetaModifier, Keyboard::ControlModifier},
        {Qt::AltModifier, Keyboard::OptionModifier},
        {Qt::KeypadModifier, 0},
        {Qt::ShiftModifier | Qt::MetaModifier, Keyboard::ShiftModifier | Keyboard::ControlModifier},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Keyboard::modifierFlagsFromQt(c.qt), c.flags) << c.qt.toInt();
    EXPECT_EQ(Keyboard::ControlModifier, 0x40000u);
    EXPECT_EQ(Keyboard::CommandModifier, 0x100000u);
    // The modifier comes first and the flags second: 0x120000 is 0x100000 + 0x20000, so it
    // contains 0x20000 but not 0x40000.
    EXPECT_TRUE(Keyboard::isModifierDown(0x20000, 0x120000));
    EXPECT_FALSE(Keyboard::isModifierDown(0x40000, 0x120000));
}

TEST(KeyboardTest, FullKeyboardAccessIsOnUnlessTheSettingLacksBitTwo)
{
    test::ScopedHostTestSettings settings;
    EXPECT_TRUE(Keyboard::isFullKeyboardAccessEnabled()) << "no setting";
    // Only the bit of value 2 decides, whatever else is set: 3 is 2 + 1 and 6 is 4 + 2, so both
    // are on, while 1 is off.
    for (const auto& [mode, on] : {std::pair{0, false}, {1, false}, {2, true}, {3, true}, {6, true}}) {
        settings.setKeyboardUIMode(mode);
        EXPECT_EQ(Keyboard::isFullKeyboardAccessEnabled(), on) << mode;
    }
    // Written directly, since the helper above is given numbers. A value that cannot be read turns
    // access off, unlike a missing one, which leaves it on.
    QSettings().setValue(QLatin1String(Keyboard::FullKeyboardAccessKey), QStringLiteral("lots"));
    EXPECT_FALSE(Keyboard::isFullKeyboardAccessEnabled()) << "a value that is no number has no bit 2";
}

class MouseEventTest : public ::testing::Test {
protected:
    MouseEventTest() { view.resize(100, 100); }
    test::ScopedHostTestSettings settings;
    QWidget view;
};

TEST_F(MouseEventTest, ClonesShareTheEventAndCarryTheirOwnPoint)
{
    // The three positions are local, window and global. They differ so that a mix-up between point
    // and windowPoint would show.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(15, 25), QPointF(115, 125), Qt::LeftButton,
                      Qt::LeftButton, Qt::MetaModifier);
    // Qt's press event carries no click count, so the caller supplies it, here 3.
    const IXMouseEvent event(press, &view, {3});
    EXPECT_EQ(event.point(), QPointF(10, 20));
    EXPECT_EQ(event.windowPoint(), QPointF(15, 25));
    EXPECT_EQ(event.clickCount(), 3);
    EXPECT_EQ(event.modifierFlags(), Keyboard::ControlModifier);
    EXPECT_EQ(event.button(), Qt::LeftButton);
    const IXMouseEvent clone = event.cloneWithPoint({1, 2});
    EXPECT_EQ(clone.point(), QPointF(1, 2));
    // The same pointer, not an equal copy: only the point differs between a clone and its source.
    EXPECT_EQ(clone.rawMouseEvent(), event.rawMouseEvent());
    EXPECT_EQ(clone.clickCount(), 3);
    EXPECT_EQ(clone.view(), &view);
    EXPECT_EQ(event.wheelDelta(), QPointF()) << "not a wheel event";
}

TEST_F(MouseEventTest, WheelDeltasArePixelsWhenGivenElseLines)
{
    struct Case {
        QPoint pixels, angle;
        QPointF delta;
        bool precise;
    };
    // An angle of 120 is one line, so -240 and 60 become -2 and 0.5. Pixel deltas win over the
    // angle when both are given and are what makes the deltas precise.
    const Case cases[] = {
        {{}, {0, 120}, {0, 1}, false},
        {{}, {-240, 60}, {-2, 0.5}, false},
        {{3, -7}, {0, 120}, {3, -7}, true},
        {{}, {}, {0, 0}, false},
    };
    for (const auto& c : cases) {
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        const IXMouseEvent event(wheel, &view);
        EXPECT_EQ(event.wheelDelta(), c.delta);
        EXPECT_EQ(event.hasPreciseWheelDeltas(), c.precise);
        EXPECT_FALSE(event.isFirstGestureEvent());
    }
    // The scroll phase marks the first event of a gesture; the wheel events above have no phase
    // and so never count as first.
    QWheelEvent begin(QPointF(5, 5), QPointF(5, 5), QPoint(0, 1), QPoint(0, 8), Qt::NoButton, Qt::NoModifier,
                      Qt::ScrollBegin, false);
    EXPECT_TRUE(IXMouseEvent(begin, &view).isFirstGestureEvent());
}

TEST_F(MouseEventTest, PinchesAndSwipes)
{
    const auto gesture = [](Qt::NativeGestureType type, double value, QPointF delta) {
        return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(1, 1), QPointF(1, 1),
                                   QPointF(1, 1), value, delta);
    };
    // The Qt event is a temporary that is gone after this statement, so the values read below come
    // from what the wrapper has kept.
    const IXMouseEvent zoom(gesture(Qt::ZoomNativeGesture, 0.25, {}), &view);
    EXPECT_DOUBLE_EQ(zoom.magnification(), 0.25);
    EXPECT_FALSE(zoom.isFirstGestureEvent());
    // A zoom event does not say that it is the first of its gesture, so the caller passes that as
    // the second option, after the click count.
    EXPECT_TRUE(IXMouseEvent(gesture(Qt::ZoomNativeGesture, 0.25, {}), &view, {0, true}).isFirstGestureEvent());
    const IXMouseEvent swipe(gesture(Qt::SwipeNativeGesture, 0, {-1, 0}), &view);
    EXPECT_EQ(swipe.magnification(), 0.0);
    EXPECT_EQ(swipe.swipeDelta(), QPointF(-1, 0));
}

// A swipe comes as one event with its angle, or as a begin, pans of three or
// more fingers (y down) and an end; it is read as its main direction, x 1 to
// the left, y 1 up.
TEST(SwipeGestureReaderTest, ReadsASwipeInEitherFormByItsMainDirection)
{
    // The value is the angle in degrees for a swipe and the amount of zoom for a pinch; pans use
    // only the delta.
    struct Step {
        Qt::NativeGestureType type;
        int fingers;
        QPointF delta;
        double value = 0;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        QPointF swipe; // zero: none
    };
    using Qt::BeginNativeGesture, Qt::PanNativeGesture, Qt::EndNativeGesture, Qt::SwipeNativeGesture;
    // Pans are summed and the larger axis wins. Three fingers moving (4, -20) and (3, -60) give
    // (7, -80), which is up, as y points down in pans. Four fingers moving (10, 5) and (-80, -30)
    // give (-70, -25), which is left. A sum of zero gives no swipe, and a missing begin does not
    // prevent one.
    const Case cases[] = {
        {"an angle of 0 is right", {{SwipeNativeGesture, 3, {}, 0}}, {-1, 0}},
        {"90 is up", {{SwipeNativeGesture, 3, {}, 90}}, {0, 1}},
        {"180 is left", {{SwipeNativeGesture, 3, {}, 180}}, {1, 0}},
        {"270 is down", {{SwipeNativeGesture, 3, {}, 270}}, {0, -1}},
        {"three fingers up, a little aside",
         {{BeginNativeGesture, 3, {}}, {PanNativeGesture, 3, {4, -20}}, {PanNativeGesture, 3, {3, -60}},
          {EndNativeGesture, 3, {}}},
         {0, 1}},
        {"four fingers to the left, summed",
         {{BeginNativeGesture, 4, {}}, {PanNativeGesture, 4, {10, 5}}, {PanNativeGesture, 4, {-80, -30}},
          {EndNativeGesture, 4, {}}},
         {1, 0}},
        {"three fingers down", {{PanNativeGesture, 3, {0, 90}}, {EndNativeGesture, 3, {}}}, {0, -1}},
        {"two fingers scroll",
         {{BeginNativeGesture, 2, {}}, {PanNativeGesture, 2, {0, -90}}, {EndNativeGesture, 2, {}}},
         {}},
        {"a begin forgets an earlier sequence's pans",
         {{PanNativeGesture, 3, {0, -500}}, {BeginNativeGesture, 3, {}}, {PanNativeGesture, 3, {90, 0}},
          {EndNativeGesture, 3, {}}},
         {-1, 0}},
        {"an end without pans", {{BeginNativeGesture, 3, {}}, {EndNativeGesture, 3, {}}}, {}},
        {"pans that come back", {{PanNativeGesture, 3, {40, 0}}, {PanNativeGesture, 3, {-40, 0}},
                                 {EndNativeGesture, 3, {}}}, {}},
        {"a pinch", {{BeginNativeGesture, 2, {}}, {Qt::ZoomNativeGesture, 2, {}, 0.2}, {EndNativeGesture, 2, {}}},
         {}},
    };
    for (const Case& c : cases) {
        // The reader sums pans across calls, so each case needs a new one.
        SwipeGestureReader reader;
        std::vector<QPointF> swipes;
        for (const Step& step : c.steps) {
            const QNativeGestureEvent event(step.type, QPointingDevice::primaryPointingDevice(), step.fingers,
                                            QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), step.value, step.delta);
            // The result is null until a swipe is complete, so most steps of a sequence yield
            // nothing.
            if (const std::unique_ptr<QNativeGestureEvent> swipe = reader.read(event)) {
                EXPECT_EQ(swipe->gestureType(), Qt::SwipeNativeGesture) << c.what;
                // Read again, the swipe keeps its direction.
                EXPECT_EQ(SwipeGestureReader().read(*swipe)->delta(), swipe->delta()) << c.what;
                swipes.push_back(swipe->delta());
            }
        }
        if (c.swipe.isNull()) {
            EXPECT_TRUE(swipes.empty()) << c.what;
        } else {
            // Has to stop the test on failure, because front() on an empty vector is undefined.
            ASSERT_EQ(swipes.size(), 1u) << c.what;
            EXPECT_NEAR(swipes.front().x(), c.swipe.x(), 1e-9) << c.what;
            EXPECT_NEAR(swipes.front().y(), c.swipe.y(), 1e-9) << c.what;
        }
    }
}

TEST_F(MouseEventTest, ClicksCountWithinTheDoubleClickIntervalAndDistance)
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    ClickCounter counter;
    // Sets the timestamp by hand, so the test depends on the configured interval but not on real
    // time.
    const auto press = [&counter](Qt::MouseButton button, quint64 time, QPointF at = {10, 10}) {
        QMouseEvent event(QEvent::MouseButtonPress, at, at, at, button, button, Qt::NoModifier);
        event.setTimestamp(time);
        return counter.press(event);
    };
    EXPECT_EQ(press(Qt::LeftButton, 1000), 1);
    // A gap of exactly the interval still counts. Each press is measured from the one before it,
    // so the third is in time although it comes two intervals after the first.
    EXPECT_EQ(press(Qt::LeftButton, 1000 + interval), 2);
    EXPECT_EQ(press(Qt::LeftButton, 1000 + 2 * interval), 3);
    EXPECT_EQ(counter.lastCount(), 3);
    // The previous press was at 1000 + 2 * interval, so the gap is one more than the interval and
    // the count starts over.
    EXPECT_EQ(press(Qt::LeftButton, 1001 + 3 * interval), 1) << "too late";
    EXPECT_EQ(press(Qt::RightButton, 1002 + 3 * interval), 1) << "another button";
    // Same button and only 1 later, so the distance alone, one more than allowed, starts a new
    // count.
    EXPECT_EQ(press(Qt::RightButton, 1003 + 3 * interval, {10.0 + distance + 1, 10}), 1) << "too far";
    EXPECT_EQ(press(Qt::RightButton, 500), 1) << "time ran backwards";
}

TEST(KeyEventTest, CharacterIgnoresModifiersAndFlagsFollowTheKeys)
{
    test::ScopedHostTestSettings settings;
    // With Control held the event's text is a control character, so the expected letter has to
    // come from the key and not from the text.
    const IXKeyEvent a(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01")));
    EXPECT_EQ(a.keyChar(), u'a');
    EXPECT_EQ(a.modifierFlags(), Keyboard::CommandModifier);
    EXPECT_EQ(a.keyCode(), Qt::Key_A);
    const IXKeyEvent shifted(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), true));
    EXPECT_EQ(shifted.keyChar(), u'A');
    EXPECT_TRUE(shifted.isARepeat());
    const IXKeyEvent space(QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    EXPECT_EQ(space.keyChar(), u' ');
    // The second argument keeps only the modifiers: the character is 0 although the event has both
    // a key and a text.
    const IXKeyEvent modifierOnly(QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::AltModifier, QStringLiteral("b")), true);
    EXPECT_EQ(modifierOnly.keyChar(), 0);
    EXPECT_EQ(modifierOnly.modifierFlags(), Keyboard::OptionModifier);
    // Built from the keyboard state without any Qt event, so the raw event is null and code that
    // uses it has to check.
    const IXKeyEvent current = IXKeyEvent::withCurrentModifiers();
    EXPECT_EQ(current.rawEvent(), nullptr);
    EXPECT_EQ(current.keyCode(), 0);
    EXPECT_FALSE(current.isARepeat());
}

// Counts the mouse moves it receives and where.
class MoveCounter : public QWidget {
public:
    // Without tracking, Qt delivers moves only while a button is held, and the moves tested here
    // have none.
    MoveCounter() { setMouseTracking(true); }
    int moves = 0;
    bool lastWasFake = false;
    QPointF lastPosition;

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        ++moves;
        lastWasFake = isFakeMouseMovedEvent(*event);
        lastPosition = event->position();
    }
};

TEST(FakeMouseMoveTest, SentAtOnceOrPostedForTheNextTurnAtThePointer)
{
    test::ScopedHostTestSettings settings;
    MoveCounter view;
    view.resize(100, 100);
    view.show();
    QCoreApplication::processEvents();
    QCursor::setPos(view.mapToGlobal(QPoint(30, 40)));
    QCoreApplication::processEvents(); // the pointer's own move
    // Showing the view and placing the pointer may already have caused real moves, so counting
    // starts only after both have been processed.
    view.moves = 0;

    sendFakeMouseMovedEvent(view);
    EXPECT_EQ(view.moves, 1);
    EXPECT_TRUE(view.lastWasFake);
    // The position is taken from the real pointer and converted to the view's coordinates.
    EXPECT_EQ(view.lastPosition, QPointF(30, 40));
    const auto event = makeFakeMouseMovedEvent(view);
    EXPECT_EQ(event->buttons(), Qt::NoButton);
    EXPECT_EQ(event->timestamp(), 0u);

    postFakeMouseMovedEvent(view);
    // Still 1: a posted move waits for the event loop, while sendFakeMouseMovedEvent has delivered
    // its move by the time it returns.
    EXPECT_EQ(view.moves, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.moves, 2);
}

TEST(FakeMouseMoveTest, APostedMoveForAViewGoneMeanwhileDoesNothing)
{
    test::ScopedHostTestSettings settings;
    auto view = std::make_unique<MoveCounter>();
    postFakeMouseMovedEvent(*view);
    // The view is destroyed while its move is still waiting in the queue.
    view.reset();
    QCoreApplication::processEvents();
    // There is no value to compare; getting through the event loop without a crash is the result.
    SUCCEED();
}

TEST(FakeMouseMoveTest, ForceDrawWhenHiddenIsOneProcessWideFlag)
{
    EXPECT_FALSE(forceDrawWhenHidden());
    setForceDrawWhenHidden(true);
    EXPECT_TRUE(forceDrawWhenHidden());
    // The flag outlives the test, so leaving it on would change later tests and break the first
    // expectation here on a repeated run.
    setForceDrawWhenHidden(false);
}

} // namespace
} // namespace qv
