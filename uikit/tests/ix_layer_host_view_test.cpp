/*
 * Sends synthetic mouse, wheel, gesture, key, resize and activation events to a layer host and
 * checks where they end up. Mouse events meet an optional pre-handler first, then the host's mouse
 * manager; keys meet the key view manager first, then an optional post-handler; what none of them
 * takes is left to Qt. The fixture's view and handler write into one log, so the order between the
 * stages can be compared. Further tests cover conversions between layers, the root layer's size
 * and scale, and the switches the host passes to its managers.
 */
#include "platform/layers/Animation.h"
#include "platform/layers/MediaClock.h"
#include "uikit/controls/IXDefaultKeyView.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/tests/support/HostTesting.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Log;
using test::RecordingHandler;
using test::RecordingMouseView;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LayerHostViewTest : public ::testing::Test {
protected:
    // The view covers the left half of the 200 by 100 host, which leaves points such as (150, 50)
    // with nothing under them. Hover is tracked without an active window so that tests can move
    // the pointer without activating the host first.
    LayerHostViewTest()
    {
        host.resize(200, 100);
        host.show();
        host.setShouldTrackHoverWhenWindowInactive(true);
        view.layerPtr()->setFrame({0, 0, 100, 100});
        host.rootLayer()->addSublayer(view.layerPtr());
        host.mouseViewManager().addMouseView(&view);
    }

    test::ScopedHostTestSettings settings;
    Log log;
    IXLayerHostView host;
    RecordingMouseView view{"view", log};
    RecordingHandler handler{log};
};

TEST_F(LayerHostViewTest, WithoutAPreHandlerEveryMouseEventGoesStraightToTheManager)
{
    EXPECT_EQ(host.rootLayer()->name(), QStringLiteral("layer host view root"));
    test::move(host, {10, 10});
    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // The held left button turns this move into a drag for the view that took the press.
    test::sendMouse(host, QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::LeftButton);
    test::sendMouse(host, QEvent::MouseButtonRelease, {20, 10}, Qt::LeftButton, Qt::NoButton);
    test::sendMouse(host, QEvent::MouseButtonPress, {20, 10}, Qt::RightButton, Qt::RightButton);
    test::sendWheel(host, {20, 10}, {}, {0, 120});
    EXPECT_THAT(log, ElementsAre("view entered(YES)", "view enteredTopmost", "view moved", "view down",
                                 "view dragged", "view up", "view rightDown", "view wheel"));
}

TEST_F(LayerHostViewTest, ThePreHandlerSeesEachEventFirstAndMayConsumeIt)
{
    host.setMousePreHandler(&handler);
    test::move(host, {10, 10});
    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_THAT(log, ElementsAre("pre moved 0", "view entered(YES)", "view enteredTopmost", "view moved",
                                 "pre down 1", "view down"));
    log.clear();
    // The view took the press above, yet consuming the drag and the release keeps them from it:
    // the pre-handler comes before the capture as well.
    handler.consumesMouse = true;
    test::sendMouse(host, QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::LeftButton);
    test::sendMouse(host, QEvent::MouseButtonRelease, {20, 10}, Qt::LeftButton, Qt::NoButton);
    test::sendWheel(host, {20, 10}, {}, {0, 120});
    EXPECT_THAT(log, ElementsAre("pre dragged 1", "pre up 1", "pre wheel 0"));
}

// The flag says whether the release of a single click was taken by a view or the pre-handler. The
// last argument of the clicks is the event's time, spaced widely where a new single click is
// wanted.
TEST_F(LayerHostViewTest, OnlySingleClickReleasesSetLastSingleClickProcessed)
{
    // Nothing under (150, 50): the release goes on to Qt.
    test::click(host, {150, 50}, 1000);
    EXPECT_FALSE(host.lastSingleClickProcessed());
    test::click(host, {10, 10}, 5000);
    EXPECT_TRUE(host.lastSingleClickProcessed());
    // A second click within the double-click interval counts 2 and leaves the
    // flag, here as the first click of the pair left it.
    test::click(host, {150, 50}, 9000);
    EXPECT_FALSE(host.lastSingleClickProcessed());
    // The flag is false at this point and the handler now consumes, so a double click that touched
    // the flag would show up as true. The pair is 100 apart, at 9000 and 9100.
    host.setMousePreHandler(&handler);
    handler.consumesMouse = true;
    test::sendMouse(host, QEvent::MouseButtonDblClick, {150, 50}, Qt::LeftButton, Qt::LeftButton, {}, 9100);
    test::sendMouse(host, QEvent::MouseButtonRelease, {150, 50}, Qt::LeftButton, Qt::NoButton, {}, 9101);
    EXPECT_EQ(handler.lastDetails.clickCount, 2);
    EXPECT_FALSE(host.lastSingleClickProcessed()) << "consumed, but not a single click";
    // Apart by more than the interval: a single click again.
    test::click(host, {150, 50}, 20000);
    EXPECT_EQ(handler.lastDetails.clickCount, 1);
    EXPECT_TRUE(host.lastSingleClickProcessed());
}

TEST_F(LayerHostViewTest, LeavingWithAButtonHeldSendsNothing)
{
    host.setMousePreHandler(&handler);
    test::move(host, {10, 10});
    log.clear();
    QWindow* window = host.windowHandle();
    ASSERT_NE(window, nullptr);
    // Pressed through the window because this updates QGuiApplication::mouseButtons(), which a
    // mouse event sent straight to the widget does not; the assertion below makes sure of it.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_NE(QGuiApplication::mouseButtons(), Qt::NoButton);
    log.clear();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&host, &leave);
    EXPECT_THAT(log, IsEmpty()) << "no exit while the button is down";
    EXPECT_THAT(*host.mouseViewManager().mouseHoveringViews(), ElementsAre(&view));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(10, 10));
    log.clear();
    QCoreApplication::sendEvent(&host, &leave);
    EXPECT_THAT(log, ElementsAre("pre exited", "view exited"));
}

TEST_F(LayerHostViewTest, HoverFollowsThePointerOnlyInTheActiveWindowUnlessAsked)
{
    host.setShouldTrackHoverWhenWindowInactive(false);
    test::deactivate(host);
    ASSERT_FALSE(host.isActiveWindow());
    log.clear(); // the fake move posted when the view was added
    test::move(host, {10, 10});
    EXPECT_THAT(log, IsEmpty());
    // A fake move is the host's own call and always counts.
    QCursor::setPos(host.mapToGlobal(QPoint(10, 10)));
    // A fake move takes no point and so reads the cursor set above. The hover list is reset in
    // case the view is hovered already; otherwise the enter calls would be missing.
    host.mouseViewManager().setMouseHoveringViews(std::nullopt);
    host.sendFakeMouseMovedEvent();
    EXPECT_THAT(log, ElementsAre("view entered(YES)", "view enteredTopmost", "view moved"));
    log.clear();
    ASSERT_TRUE(test::showAndActivate(host));
    test::move(host, {20, 10});
    EXPECT_THAT(log, ElementsAre("view moved"));
}

TEST_F(LayerHostViewTest, WindowActivationSetsEveryViewsInactiveFlag)
{
    RecordingMouseView other("other", log);
    host.rootLayer()->addSublayer(other.layerPtr());
    host.mouseViewManager().addMouseView(&other);
    ASSERT_TRUE(test::showAndActivate(host));
    EXPECT_FALSE(view.inactive);
    test::deactivate(host);
    EXPECT_TRUE(view.inactive);
    EXPECT_TRUE(other.inactive);
    ASSERT_TRUE(test::showAndActivate(host));
    EXPECT_FALSE(view.inactive);
    EXPECT_FALSE(other.inactive);
}

TEST_F(LayerHostViewTest, KeysGoToTheKeyViewManagerThenThePostHandler)
{
    host.setKeyPostHandler(&handler);
    EXPECT_FALSE(test::pressKey(host, Qt::Key_A)) << "declined by both: Qt gets it";
    // No key view is registered, so the manager has nothing to act on and both halves of the
    // stroke reach the post-handler.
    EXPECT_THAT(log, ElementsAre("post keyDown " + std::to_string(Qt::Key_A),
                                 "post keyUp " + std::to_string(Qt::Key_A)));
    handler.consumesKeys = true;
    EXPECT_TRUE(test::pressKey(host, Qt::Key_Down));
}

TEST_F(LayerHostViewTest, HiddenThroughAnAncestorAndNeverDisabled)
{
    QWidget window;
    auto* middle = new QWidget(&window);
    auto* inner = new IXLayerHostView(middle);
    EXPECT_FALSE(inner->isHostHiddenOrHasHiddenAncestor());
    // Nothing here is ever shown, and the host still did not count as hidden above. It goes by an
    // explicit hide() on a parent, not by visibility on screen.
    middle->hide();
    EXPECT_TRUE(inner->isHostHiddenOrHasHiddenAncestor());
    inner->setEnabled(false);
    EXPECT_FALSE(inner->isHostDisabledOrHasDisabledAncestor());
    EXPECT_EQ(inner->view(), inner);
    EXPECT_EQ(&inner->coordinateTransformer(), inner);
}

TEST_F(LayerHostViewTest, ResizingNeverAnimatesTheRoot)
{
    ManualClockScope clock(1.0);
    // Pending events are run first, among them the fake move posted by the fixture. Then the root
    // is marked as presented, so that the resize meets a layer that has already been on screen.
    QCoreApplication::processEvents();
    host.rootLayer()->markPresented();
    host.resize(300, 150);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(host.rootLayer()->bounds(), QRectF(0, 0, 300, 150));
    EXPECT_FALSE(host.rootLayer()->hasAnimations());
    EXPECT_EQ(host.rootLayer()->presentation().bounds, QRectF(0, 0, 300, 150));
}

TEST_F(LayerHostViewTest, ConversionsUseWhatIsOnScreenWhenAccountingForAnimation)
{
    ManualClockScope clock(1.0);
    // `inner` lies at (50 + 10, 20 + 10) in the root, hence the (60, 30) below.
    auto group = test::addFrameLayer(*host.rootLayer(), {50, 20, 100, 50});
    auto inner = test::addFrameLayer(*group, {10, 10, 20, 20});
    // Never drawn, no animation: both ways give the model.
    EXPECT_EQ(host.rootRectFromViewRect({0, 0, 20, 20}, inner.get(), true), QRectF(60, 30, 20, 20));
    EXPECT_EQ(host.rootRectFromViewRect({0, 0, 20, 20}, inner.get(), false), QRectF(60, 30, 20, 20));

    auto slide = BasicAnimation::make("position", QPointF(0, 20), QPointF(100, 20), 1.0);
    group->addAnimation(*slide, "position");
    // Halfway through, the slide has reached x = 50, which is also the group's model position, so
    // both conversions expect 50 + 10 = 60.
    MediaClock::advance(0.5);
    EXPECT_EQ(host.rootRectFromViewRect({0, 0, 20, 20}, inner.get(), true), QRectF(60, 30, 20, 20));
    EXPECT_EQ(host.rootRectFromViewRect({0, 0, 20, 20}, inner.get(), false), QRectF(60, 30, 20, 20));
    // The way back subtracts the same origin: (65, 35) less (60, 30) is (5, 5).
    EXPECT_EQ(host.viewPointFromRootPoint({65, 35}, inner.get(), false), QPointF(5, 5));
    EXPECT_EQ(host.rootRectFromViewRect({0, 0, 20, 20}, nullptr, true), QRectF());
    EXPECT_EQ(host.superlayerOfLayer(inner.get()), group.get());
    EXPECT_EQ(host.indexOfLayer(group.get()), 1u) << "after the view's layer";
}

TEST_F(LayerHostViewTest, APinchsFirstEventIsMarkedAndTheManagerNeverTakesGestures)
{
    host.setMousePreHandler(&handler);
    // Returns whether the event ended up accepted, which is how Qt learns whether to offer it to
    // the parent.
    const auto gesture = [this](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                                  QPointF(10, 10), host.mapToGlobal(QPointF(10, 10)), value, QPointF());
        QCoreApplication::sendEvent(&host, &event);
        return event.isAccepted();
    };
    // The begin only arms the mark: it logs nothing itself, the first zoom after it carries
    // firstGestureEvent and the second does not.
    gesture(Qt::BeginNativeGesture, 0);
    EXPECT_FALSE(gesture(Qt::ZoomNativeGesture, 0.1));
    EXPECT_TRUE(handler.lastDetails.firstGestureEvent);
    gesture(Qt::ZoomNativeGesture, 0.1);
    EXPECT_FALSE(handler.lastDetails.firstGestureEvent);
    gesture(Qt::EndNativeGesture, 0);
    gesture(Qt::SwipeNativeGesture, 0);
    EXPECT_THAT(log, ElementsAre("pre magnify 0", "pre magnify 0", "pre swipe 0"));
    handler.consumesMouse = true;
    EXPECT_TRUE(gesture(Qt::ZoomNativeGesture, 0.1));
}

// A swipe from X11 or Wayland (a begin, pans of three fingers, an end) reaches
// the handlers at its end; its events go on to the parents, which read the
// same sequence, unless a handler takes the swipe.
TEST_F(LayerHostViewTest, ASwipesPansReachTheHandlersAtItsEndAndGoOnToTheParent)
{
    host.setMousePreHandler(&handler);
    const auto pan = [this](Qt::NativeGestureType type, QPointF delta) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 3, QPointF(10, 10),
                                  QPointF(10, 10), host.mapToGlobal(QPointF(10, 10)), 0, delta);
        QCoreApplication::sendEvent(&host, &event);
        return event.isAccepted();
    };
    // Runs the swipe once declined and once consumed. Only the answer to the end event differs;
    // the begin and the pan are not accepted even with a consuming handler, so parents can follow
    // the sequence.
    for (const bool consumes : {false, true}) {
        log.clear();
        handler.consumesMouse = consumes;
        EXPECT_FALSE(pan(Qt::BeginNativeGesture, {}));
        EXPECT_FALSE(pan(Qt::PanNativeGesture, {-50, 5}));
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(pan(Qt::EndNativeGesture, {}), consumes);
        EXPECT_THAT(log, ElementsAre("pre swipe 0"));
        EXPECT_EQ(handler.lastDetails.firstGestureEvent, true);
    }
}

TEST_F(LayerHostViewTest, TheDefaultKeyViewFollowsTheFlagAndItsLevel)
{
    // The level is set before the default key view exists and must be remembered for it; the later
    // change goes to the living view.
    host.setDefaultKeyViewFocusLevel(3);
    host.setNeedsDefaultKeyView(true);
    ASSERT_NE(host.defaultKeyView(), nullptr);
    EXPECT_EQ(host.keyViewManager().defaultKeyView(), host.defaultKeyView());
    EXPECT_EQ(host.defaultKeyView()->focusLevel(), 3);
    host.setDefaultKeyViewFocusLevel(1);
    EXPECT_EQ(host.defaultKeyView()->focusLevel(), 1);
    EXPECT_EQ(host.defaultKeyView()->layer(), host.rootLayer().get());
    EXPECT_FALSE(host.defaultKeyView()->isButton());
    host.setNeedsDefaultKeyView(false);
    EXPECT_EQ(host.keyViewManager().defaultKeyView(), nullptr);
}

// Counts the redraws a layer asks of its delegate; paints nothing.
class CountingDrawer : public LayerDelegate {
public:
    void drawLayer(Layer&, QPainter&) override { ++draws; }
    int draws = 0;
};

TEST_F(LayerHostViewTest, ANewBackingScaleReachesEveryLayerAndRedrawsIt)
{
    CountingDrawer drawer;
    auto drawn = test::addFrameLayer(*view.layerPtr(), {0, 0, 10, 10});
    drawn->setDelegate(&drawer);
    drawn->display();
    // As if the window had moved from a screen of scale 2 to this one (scale 1).
    host.rootLayer()->setContentsScale(2.0);
    drawn->setContentsScale(2.0);
    // Read only after the scales are set by hand, so that whatever those calls draw is not
    // counted.
    const int before = drawer.draws;
    // grab() paints the widget at once, without waiting for the event loop, and it is in that
    // paint that the host passes its own scale down to the layers.
    host.grab();
    EXPECT_EQ(host.rootLayer()->contentsScale(), host.devicePixelRatioF());
    EXPECT_EQ(drawn->contentsScale(), host.devicePixelRatioF());
    EXPECT_EQ(drawer.draws, before + 1) << "drawn again, once";
}

TEST_F(LayerHostViewTest, FreezingAndDisablingKeyboardFocusReachTheManagers)
{
    // One call on the host freezes both managers, so mouse and keys cannot get out of step.
    host.setFrozen(true);
    EXPECT_TRUE(host.mouseViewManager().isFrozen());
    EXPECT_TRUE(host.keyViewManager().isFrozen());
    host.setKeyboardFocusDisabled(true);
    EXPECT_TRUE(host.keyViewManager().isDisabled());
}

} // namespace
} // namespace qv
