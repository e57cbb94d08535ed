/*
 * Checks how a host's mouse manager finds the views under a point and which of them hear of hover,
 * presses, drags, releases and wheel turns. Views are found from the layer tree, front to back,
 * whatever order they were registered in; a press that a view takes makes it the capturing view
 * until the release. The fake views write into the fixture's log, whose order is compared. The
 * second half puts a clickable area into the same fixture and checks how it turns the manager's
 * calls into hover and click reports for its delegate.
 */
#include "uikit/controls/IXClickableArea.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/tests/support/HostTesting.h"

#include <QCoreApplication>
#include <QCursor>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Log;
using test::RecordingMouseView;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// No pre-handler is set, so events go straight to the manager. The views made in the tests are
// locals and are therefore destroyed before the host and the log.
class MouseViewManagerTest : public ::testing::Test {
protected:
    MouseViewManagerTest()
    {
        host.resize(200, 200);
        host.show();
        host.setShouldTrackHoverWhenWindowInactive(true);
    }

    // A view whose layer is a sublayer of `superlayer` (the root by default) at `frame`.
    std::unique_ptr<RecordingMouseView> makeView(const std::string& name, const QRectF& frame,
                                                 Layer* superlayer = nullptr)
    {
        auto view = std::make_unique<RecordingMouseView>(name, log);
        view->layerPtr()->setFrame(frame);
        (superlayer ? superlayer : host.rootLayer().get())->addSublayer(view->layerPtr());
        // The manager gets a bare pointer and the caller owns the view; letting the returned
        // pointer go also takes the view out of the manager. Registration posts a fake move as
        // well, which arrives only once the event loop runs.
        host.mouseViewManager().addMouseView(view.get());
        return view;
    }

    IXMouseViewManager& manager() { return host.mouseViewManager(); }

    test::ScopedHostTestSettings settings;
    Log log;
    IXLayerHostView host;
};

TEST_F(MouseViewManagerTest, SiblingsAreOrderedBySublayerIndexNotByRegistration)
{
    auto back = makeView("back", {0, 0, 100, 100});
    auto front = makeView("front", {50, 50, 100, 100});
    // Registered the other way round: the layer order still decides.
    manager().removeMouseView(back.get());
    manager().addMouseView(back.get());
    EXPECT_THAT(manager().hitTestViews({60, 60}, false), ElementsAre(front.get(), back.get()));
    EXPECT_EQ(manager().hitTestView({60, 60}), front.get());

    // Index 0 is the back of the sublayer list, so this moves front behind back without touching
    // the registrations.
    host.rootLayer()->insertSublayer(front->layerPtr(), 0);
    EXPECT_THAT(manager().hitTestViews({60, 60}, false), ElementsAre(back.get(), front.get()));
}

TEST_F(MouseViewManagerTest, AViewInsideAnotherViewsLayerComesFirst)
{
    auto outer = makeView("outer", {0, 0, 150, 150});
    auto inner = makeView("inner", {10, 10, 50, 50}, outer->layer());
    // Registered after its container, and before it.
    EXPECT_THAT(manager().hitTestViews({20, 20}, false), ElementsAre(inner.get(), outer.get()));
    // Points are in the inner layer's coordinates: (10, 10) root is its origin.
    EXPECT_THAT(manager().hitTestViews({15, 15}, false), ElementsAre(inner.get(), outer.get()));
    EXPECT_THAT(manager().hitTestViews({5, 5}, false), ElementsAre(outer.get()));
}

TEST_F(MouseViewManagerTest, HiddenAndScrolledOutViewsAreNeverHit)
{
    // The content is five times as tall as the 200 by 200 host. "below" starts at y 300 and can be
    // hit only once the content has moved up.
    auto content = test::addFrameLayer(*host.rootLayer(), {0, 0, 200, 1000});
    auto visible = makeView("visible", {0, 0, 200, 50}, content.get());
    auto below = makeView("below", {0, 300, 200, 50}, content.get());
    auto hidden = makeView("hidden", {0, 0, 200, 50}, content.get());
    hidden->layerPtr()->setHidden(true);
    EXPECT_THAT(manager().hitTestViews({10, 10}, false), ElementsAre(visible.get()));
    // The content layer is larger than the host: `below` lies outside its bounds
    // while its own rect holds a point outside the host too.
    EXPECT_THAT(manager().hitTestViews({10, 310}, false), IsEmpty());
    // Moving the content to y -300 brings "below" to y 0 and takes "visible" and "hidden" out
    // above the top edge.
    content->setPosition({0, -300});
    EXPECT_THAT(manager().hitTestViews({10, 10}, false), ElementsAre(below.get()));
    content->setHidden(true);
    EXPECT_THAT(manager().hitTestViews({10, 10}, false), IsEmpty()) << "a hidden ancestor hides the view";
}

TEST_F(MouseViewManagerTest, MovingOntoAnOverlappingViewInFrontChangesOnlyTheTopmost)
{
    auto a = makeView("A", {0, 0, 100, 100});
    auto b = makeView("B", {50, 0, 100, 100});
    // x = 20 lies in A alone, 70 in A and B with B in front, 120 in B alone, and the last point,
    // (190, 190), in neither.
    test::move(host, {20, 20});
    EXPECT_THAT(log, ElementsAre("A entered(YES)", "A enteredTopmost", "A moved"));
    log.clear();

    test::move(host, {70, 20});
    // The old topmost view is told before the new one enters. A gets no "exited", as it is still
    // under the pointer, and the move itself goes to the topmost view alone.
    EXPECT_THAT(log, ElementsAre("A exitedTopmost", "B entered(YES)", "B enteredTopmost", "B moved"));
    EXPECT_THAT(*manager().mouseHoveringViews(), ElementsAre(b.get(), a.get())) << "A stays hovering";
    log.clear();

    test::move(host, {120, 20});
    EXPECT_THAT(log, ElementsAre("A exited", "B moved"));
    log.clear();

    test::move(host, {190, 190});
    EXPECT_THAT(log, ElementsAre("B exitedTopmost", "B exited"));
}

TEST_F(MouseViewManagerTest, ViewsGetPointsInTheirOwnLayersCoordinates)
{
    auto a = makeView("A", {40, 30, 100, 100});
    test::move(host, {45, 50});
    EXPECT_EQ(a->lastPoint, QPointF(5, 20));
}

TEST_F(MouseViewManagerTest, ADisabledTopmostViewBlocksPressesButNotSecondaryClicks)
{
    auto back = makeView("back", {0, 0, 100, 100});
    auto front = makeView("front", {0, 0, 100, 100});
    front->disabled = true;
    // back would take the press if it were offered, so the missing "back down" and the null
    // capture show that the disabled view in front stopped it.
    back->consumes = true;
    log.clear();

    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // No move came first, so the press itself refreshes the hover. The views enter from front to
    // back, with YES for the topmost and NO for the other; being disabled does not keep front from
    // hovering.
    EXPECT_THAT(log, ElementsAre("front entered(YES)", "back entered(NO)", "front enteredTopmost"));
    EXPECT_EQ(manager().mouseCapturingView(), nullptr);
    test::sendMouse(host, QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton, Qt::NoButton);
    log.clear();

    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    EXPECT_THAT(log, ElementsAre("back rightDown"));
}

TEST_F(MouseViewManagerTest, ThePressingViewCapturesDragsAndTheRelease)
{
    auto a = makeView("A", {0, 0, 50, 50});
    auto b = makeView("B", {100, 100, 50, 50});
    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(manager().mouseCapturingView(), a.get());
    log.clear();
    // (120, 120) lies in B, but the capture outranks the hit test: B hears nothing, and A gets a
    // point outside its own 50 by 50 layer.
    test::sendMouse(host, QEvent::MouseMove, {120, 120}, Qt::NoButton, Qt::LeftButton);
    test::sendMouse(host, QEvent::MouseButtonRelease, {120, 120}, Qt::LeftButton, Qt::NoButton);
    EXPECT_THAT(log, ElementsAre("A dragged", "A up")) << "no hover refresh while dragging";
    EXPECT_EQ(a->lastPoint, QPointF(120, 120));
    EXPECT_EQ(manager().mouseCapturingView(), nullptr);
}

TEST_F(MouseViewManagerTest, AReleaseWithoutACaptureIsNotConsumed)
{
    auto a = makeView("A", {0, 0, 50, 50});
    // Goes to the manager directly to read its return value, which a log of view calls would not
    // show.
    const IXMouseEvent release(QMouseEvent(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10),
                                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier),
                               &host);
    EXPECT_FALSE(manager().mouseUp(release));
    EXPECT_FALSE(manager().mouseDragged(release));
}

TEST_F(MouseViewManagerTest, WheelGoesToTheFrontMostViewUnderThePointWithoutHover)
{
    auto back = makeView("back", {0, 0, 100, 100});
    auto front = makeView("front", {0, 0, 50, 50});
    // No move is sent first and no "entered" is expected: the wheel does its own hit test and
    // leaves the hover alone.
    test::sendWheel(host, {10, 10}, {}, {0, 120});
    test::sendWheel(host, {70, 70}, {}, {0, 120});
    EXPECT_THAT(log, ElementsAre("front wheel", "back wheel"));
    front->disabled = true;
    log.clear();
    test::sendWheel(host, {10, 10}, {}, {0, 120});
    EXPECT_THAT(log, IsEmpty()) << "a disabled front view takes the wheel from the views behind";
}

TEST_F(MouseViewManagerTest, WhileFrozenEveryEventIsDeclinedAndExitingKeepsTheHover)
{
    auto a = makeView("A", {0, 0, 100, 100});
    test::move(host, {10, 10});
    log.clear();
    host.setFrozen(true);
    EXPECT_TRUE(manager().isFrozen());
    test::move(host, {150, 150});
    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // A frozen manager ignores the pointer leaving too, so A is still listed as hovering and the
    // exit has to be sent again after unfreezing.
    manager().mouseExited();
    EXPECT_THAT(log, IsEmpty());
    EXPECT_THAT(*manager().mouseHoveringViews(), ElementsAre(a.get()));
    host.setFrozen(false);
    manager().mouseExited();
    EXPECT_THAT(log, ElementsAre("A exited")) << "no topmost call on leaving";
    // Leaving resets the optional itself, whereas removing the only hovered view leaves an empty
    // list in it, so check has_value() before dereferencing.
    EXPECT_FALSE(manager().mouseHoveringViews().has_value());
}

TEST_F(MouseViewManagerTest, AViewWhoseLayerLeftTheHostsTreeIsSkipped)
{
    auto group = test::addFrameLayer(*host.rootLayer(), {0, 0, 100, 100});
    auto a = makeView("A", {0, 0, 100, 100}, group.get());
    auto b = makeView("B", {0, 0, 100, 100});
    b->layerPtr()->removeFromSuperlayer();
    EXPECT_THAT(manager().hitTestViews({10, 10}, false), ElementsAre(a.get()));
    // a's layer keeps its own superlayer, the group. What no longer holds is that the chain ends
    // at the host's root, so looking one level up would not be enough.
    group->removeFromSuperlayer();
    EXPECT_THAT(manager().hitTestViews({10, 10}, false), IsEmpty()) << "its subtree was taken out";
    test::move(host, {10, 10});
    EXPECT_THAT(log, IsEmpty());
}

TEST_F(MouseViewManagerTest, RegisteringTwiceKeepsOneEntryAndPostsOneFakeMove)
{
    RecordingMouseView view("A", log);
    view.layerPtr()->setFrame({0, 0, 100, 100});
    host.rootLayer()->addSublayer(view.layerPtr());
    // The fake move will read the cursor, so it is placed over the view first, and events still
    // pending are run so that they cannot add to the log later.
    QCursor::setPos(host.mapToGlobal(QPoint(10, 10)));
    QCoreApplication::processEvents();
    manager().addMouseView(&view);
    manager().addMouseView(&view);
    EXPECT_EQ(manager().mouseViews().size(), 1u);
    EXPECT_THAT(log, IsEmpty()) << "the fake move comes on the next turn of the event loop";
    QCoreApplication::processEvents();
    EXPECT_THAT(log, ElementsAre("A entered(YES)", "A enteredTopmost", "A moved"));
}

TEST_F(MouseViewManagerTest, RemovingAViewEndsItsHoverAndCaptureWithoutAnExitCall)
{
    auto a = makeView("A", {0, 0, 100, 100});
    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    log.clear();
    manager().removeMouseView(a.get());
    EXPECT_EQ(manager().mouseCapturingView(), nullptr);
    EXPECT_THAT(*manager().mouseHoveringViews(), IsEmpty());
    EXPECT_THAT(log, IsEmpty());
}

TEST_F(MouseViewManagerTest, ADestroyedViewDropsOutOfTheManager)
{
    auto a = makeView("A", {0, 0, 100, 100});
    test::move(host, {10, 10});
    a.reset();
    log.clear();
    test::move(host, {20, 20});
    EXPECT_THAT(log, IsEmpty());
    EXPECT_THAT(manager().mouseViews(), IsEmpty());
}

TEST_F(MouseViewManagerTest, WindowKeyChangesSetEveryViewsInactiveFlagAndEndTheCapture)
{
    auto a = makeView("A", {0, 0, 100, 100});
    auto b = makeView("B", {100, 100, 50, 50});
    test::sendMouse(host, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    manager().windowDidResignKey();
    EXPECT_TRUE(a->inactive);
    EXPECT_TRUE(b->inactive);
    EXPECT_EQ(manager().mouseCapturingView(), nullptr);
    manager().windowDidBecomeKey();
    EXPECT_FALSE(a->inactive);
    EXPECT_FALSE(b->inactive);
}

// ---- Clickable areas --------------------------------------------------------

class AreaDelegate : public IXClickableAreaDelegate {
public:
    // One callback serves both directions, so the area's state is read to tell them apart.
    void clickableAreaDidHover(IXClickableArea& area) override { log.push_back(area.isHovered() ? "hover" : "unhover"); }
    void clickableAreaDidClick(IXClickableArea&) override { log.push_back("click"); }
    Log log;
};

class ClickableAreaTest : public MouseViewManagerTest {
protected:
    // The delegate is set and the layer placed before the area connects to the host, so the first
    // event already finds both. The frame spans (20, 20) to (80, 50).
    ClickableAreaTest() : area(true, false)
    {
        area.setDelegate(&delegate);
        area.addToSuperlayer(*host.rootLayer());
        area.setFrame({20, 20, 60, 30});
        area.connectToIxHost(host);
    }
    AreaDelegate delegate;
    IXClickableArea area;
};

TEST_F(ClickableAreaTest, ReportsTheClickOnThePressAndKeepsDragAndReleaseAfterLeaving)
{
    EXPECT_EQ(area.layer()->name(), QStringLiteral("clickable area root"));
    test::sendMouse(host, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_THAT(delegate.log, ElementsAre("hover", "click"));
    EXPECT_EQ(manager().mouseCapturingView(), &area);
    // Well outside the area, but hover is not refreshed during a drag, so "unhover" waits for the
    // first plain move after the release.
    test::sendMouse(host, QEvent::MouseMove, {150, 150}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(manager().mouseCapturingView(), &area);
    test::sendMouse(host, QEvent::MouseButtonRelease, {150, 150}, Qt::LeftButton, Qt::NoButton);
    EXPECT_THAT(delegate.log, ElementsAre("hover", "click")) << "still hovered, one click";
    EXPECT_TRUE(host.lastSingleClickProcessed()) << "the captured release counts as processed";
    test::move(host, {150, 150});
    EXPECT_THAT(delegate.log, ElementsAre("hover", "click", "unhover"));
}

TEST_F(ClickableAreaTest, ASecondaryClickWithTheControlFlagReportsNoClick)
{
    // Super (Meta) is the control flag on Linux.
    test::sendMouse(host, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton, Qt::MetaModifier);
    EXPECT_THAT(delegate.log, ElementsAre("hover"));
    test::sendMouse(host, QEvent::MouseButtonRelease, {30, 30}, Qt::LeftButton, Qt::NoButton, Qt::MetaModifier);
    // Ctrl is the command flag: an ordinary click.
    test::sendMouse(host, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier,
                    10000);
    EXPECT_THAT(delegate.log, ElementsAre("hover", "click"));
}

TEST_F(ClickableAreaTest, AnAreaActiveOnlyWhenTopmostLosesItsHoverUnderAnotherView)
{
    IXClickableArea topmostOnly(true, true);
    AreaDelegate topDelegate;
    topmostOnly.setDelegate(&topDelegate);
    topmostOnly.addToSuperlayer(*host.rootLayer());
    topmostOnly.setFrame({0, 0, 100, 100});
    topmostOnly.connectToIxHost(host);
    // `area` was added first, so it lies below.
    test::move(host, {10, 10});
    EXPECT_THAT(topDelegate.log, ElementsAre("hover"));
    // Puts the larger area behind `area`. (30, 30) lies in both and `area` is now topmost, so the
    // one created with `true` as its second argument drops its hover though the pointer is still
    // inside it.
    host.rootLayer()->insertSublayer(topmostOnly.layerPtr(), 0);
    test::move(host, {30, 30});
    EXPECT_THAT(topDelegate.log, ElementsAre("hover", "unhover"));
    EXPECT_TRUE(area.isHovered());
    topmostOnly.disconnectFromIxHost(host);
    EXPECT_THAT(manager().mouseViews(), ElementsAre(&area));
}

TEST_F(ClickableAreaTest, HiddenWithItsLayerOrAnAncestorAndNeverInactive)
{
    EXPECT_FALSE(area.isHiddenOrHasHiddenAncestor());
    host.rootLayer()->setHidden(true);
    EXPECT_TRUE(area.isHiddenOrHasHiddenAncestor());
    area.setInactive(true);
    EXPECT_FALSE(area.isInactive());
    // This one is never put into a layer tree: its frame is empty and it does not count as hidden.
    IXClickableArea layerless(false, false);
    EXPECT_EQ(layerless.frame(), QRectF());
    EXPECT_FALSE(layerless.isHiddenOrHasHiddenAncestor());
}

} // namespace
} // namespace qv
