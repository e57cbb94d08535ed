/*
 * Turns the Qt events of one widget into toolkit records and offers them to handlers and managers,
 * falling back to the base widget when nobody takes them. Mouse input goes from the Qt overrides
 * through the virtual entry points to routeMouse, with click counts from clicks_; gestures first
 * pass through swipes_, which may complete a swipe. Keys go to the key-view manager and then the
 * post handler, and event() catches Tab ahead of that path. Focus and activation events keep
 * responder_ and the managers in step with the window.
 */
#include "uikit/controls/IXLayerHostView.h"

#include "platform/layers/Layer.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/IXDefaultKeyView.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/controls/IXMouseViewManager.h"
#include "uikit/render/LayerExtensions.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace qv {

namespace {

ValueSource sourceFor(bool accountOnAnimation)
{
    return accountOnAnimation ? ValueSource::Presentation : ValueSource::Model;
}

// Shift does not disqualify the key: Qt reports Shift+Tab as Key_Backtab. Ctrl and Alt
// combinations take the ordinary key path.
bool isTabKey(const QKeyEvent& event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    return event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab;
}

// Focus changes that leave the focus widget of the window as it was.
bool keepsWindowFocus(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

IXLayerHostView::IXLayerHostView(QWidget* parent) : LayerHostWidget(parent)
{
    rootLayer()->setName(QStringLiteral("layer host view root"));
    mouseViewManager_ = std::make_unique<IXMouseViewManager>(*this, *this);
    keyViewManager_ = std::make_unique<IXKeyViewManager>(*this, *this);
    // Has to come after the key-view manager is stored, because the call does nothing while that
    // pointer is null.
    keyViewLoopDidChange();
}

// Defined here because the header only forward-declares the managers and the default key view, and
// unique_ptr needs the complete types to delete them. Members go in reverse order, so the default
// key view is destroyed before the key-view manager.
IXLayerHostView::~IXLayerHostView() = default;

// ---- IXHostProtocol ---------------------------------------------------------

void IXLayerHostView::postFakeMouseMovedEvent()
{
    // The qualifier is needed: without it the name finds this member, which takes no argument, and
    // not the free function.
    qv::postFakeMouseMovedEvent(*this);
}

void IXLayerHostView::sendFakeMouseMovedEvent()
{
    qv::sendFakeMouseMovedEvent(*this);
}

// Walks up from the host and stops before the window widget, so a host that is itself a window
// gives false.
bool IXLayerHostView::isHostHiddenOrHasHiddenAncestor() const
{
    // A window that is not shown yet does not count, as for a view in a
    // window that is off screen.
    for (const QWidget* widget = this; widget && !widget->isWindow(); widget = widget->parentWidget())
        if (widget->isHidden())
            return true;
    return false;
}

// ---- IXCoordinateTransformerProtocol ------------------------------------------

QRectF IXLayerHostView::rootRectFromViewRect(const QRectF& rect, const Layer* layer, bool accountOnAnimation) const
{
    if (!layer)
        return {};
    return layer->convertRectTo(rect, rootLayer().get(), sourceFor(accountOnAnimation));
}

// The reverse direction of rootRectFromViewRect, for points. A null layer gives (0, 0), which
// looks the same as a point on the layer's origin.
QPointF IXLayerHostView::viewPointFromRootPoint(const QPointF& point, const Layer* layer, bool accountOnAnimation) const
{
    if (!layer)
        return {};
    return layer->convertPointFrom(point, rootLayer().get(), sourceFor(accountOnAnimation));
}

Layer* IXLayerHostView::superlayerOfLayer(const Layer* layer) const
{
    return layer ? layer->superlayer() : nullptr;
}

// Zero is the index of the first sublayer and also the answer for a null layer, a layer without a
// superlayer and one that the superlayer does not find.
uint64_t IXLayerHostView::indexOfLayer(const Layer* layer) const
{
    if (!layer || !layer->superlayer())
        return 0;
    return layer->superlayer()->indexOfSublayer(layer).value_or(0);
}

// ---- Configuration ------------------------------------------------------------

void IXLayerHostView::setFrozen(bool frozen)
{
    // Only the managers act on the flag; routeMouse does not test it, so the mouse pre handler is
    // still offered events.
    frozen_ = frozen;
    mouseViewManager_->setFrozen(frozen);
    keyViewManager_->setFrozen(frozen);
}

void IXLayerHostView::setKeyboardFocusDisabled(bool disabled)
{
    keyboardFocusDisabled_ = disabled;
    keyViewManager_->setDisabled(disabled);
}

// Creates or drops the default key view only when the answer changes, so a repeated call keeps the
// existing object. The manager is given the pointer every time, null once the view is dropped.
void IXLayerHostView::setNeedsDefaultKeyView(bool needs)
{
    if (needs != needsDefaultKeyView()) {
        defaultKeyView_.reset();
        if (needs) {
            defaultKeyView_ = std::make_unique<IXDefaultKeyView>(*this);
            // The level may have been set while no default key view existed, so the stored value
            // is applied to the new one.
            defaultKeyView_->setFocusLevel(defaultKeyViewFocusLevel_);
        }
    }
    keyViewManager_->setDefaultKeyView(defaultKeyView_.get());
}

void IXLayerHostView::setDefaultKeyViewFocusLevel(int64_t level)
{
    defaultKeyViewFocusLevel_ = level;
    if (defaultKeyView_)
        defaultKeyView_->setFocusLevel(level);
}

void IXLayerHostView::setKeyViewLoopDelegate(IXKeyViewLoopDelegate* delegate)
{
    keyViewLoopDelegate_ = delegate;
    keyViewManager_->setKeyViewLoopDelegate(delegate);
}

// ---- The window's focus -------------------------------------------------------

bool IXLayerHostView::isFirstResponder() const
{
    // The window's focusWidget() still names the host while the window is inactive, when
    // hasFocus() would be false.
    return responder_ && window()->focusWidget() == this;
}

// Follows the focus chain, which is a ring, until it comes back to the host. A candidate must
// accept Tab, be enabled and be visible relative to the window, so the window itself need not be
// on screen. If the only other widget is a label without Tab focus, the result is false.
bool IXLayerHostView::hasAnotherValidKeyView(bool backwards) const
{
    const QWidget* window = this->window();
    for (QWidget* widget = backwards ? previousInFocusChain() : nextInFocusChain(); widget && widget != this;
         widget = backwards ? widget->previousInFocusChain() : widget->nextInFocusChain()) {
        // A widget with a focus proxy hands its focus to another widget, so it is no stop of its
        // own.
        if (widget->window() != window || widget->focusProxy())
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(window))
            return true;
    }
    return false;
}

void IXLayerHostView::selectNextKeyViewInWindow()
{
    // True means forward. This calls Qt's focus switch directly, so no Tab key event is made and
    // the key-view manager is not offered one.
    focusNextPrevChild(true);
}

// StrongFocus takes the focus by Tab and by click, NoFocus by neither, so Tab passes the host by
// while the manager accepts no focus.
void IXLayerHostView::keyViewLoopDidChange()
{
    // The manager exists from the constructor on; the first call comes from there.
    if (keyViewManager_)
        setFocusPolicy(keyViewManager_->acceptsFirstResponder() ? Qt::StrongFocus : Qt::NoFocus);
}

// ---- Mouse routing ------------------------------------------------------------

bool IXLayerHostView::routeMouse(const IXMouseEvent& event, bool (IXMouseHandlerProtocol::*handler)(const IXMouseEvent&),
                                 bool (IXMouseViewManager::*manager)(const IXMouseEvent&))
{
    // A pre handler that returns true ends the routing, and the manager does not see the event.
    // Each entry point must pass two member pointers that name the same step in both classes.
    if (auto* pre = mousePreHandler_.get(); pre && (pre->*handler)(event))
        return true;
    return ((*mouseViewManager_).*manager)(event);
}

void IXLayerHostView::mouseDown(QMouseEvent* event, int64_t clickCount)
{
    if (routeMouse(IXMouseEvent(*event, this, {clickCount}), &IXMouseHandlerProtocol::mouseDown,
                   &IXMouseViewManager::mouseDown))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void IXLayerHostView::mouseUp(QMouseEvent* event, int64_t clickCount)
{
    const bool consumed = routeMouse(IXMouseEvent(*event, this, {clickCount}), &IXMouseHandlerProtocol::mouseUp,
                                     &IXMouseViewManager::mouseUp);
    // Longer sequences leave the flag alone: the releases of a double click carry the counts 1 and
    // 2, and after both the flag still tells how the first was handled.
    if (clickCount == 1)
        lastSingleClickProcessed_ = consumed;
    if (consumed)
        event->accept();
    else
        QWidget::mouseReleaseEvent(event);
}

void IXLayerHostView::mouseDragged(QMouseEvent* event, int64_t clickCount)
{
    if (routeMouse(IXMouseEvent(*event, this, {clickCount}), &IXMouseHandlerProtocol::mouseDragged,
                   &IXMouseViewManager::mouseDragged))
        event->accept();
    else
        QWidget::mouseMoveEvent(event);
}

void IXLayerHostView::mouseMoved(QMouseEvent* event)
{
    if (routeMouse(IXMouseEvent(*event, this), &IXMouseHandlerProtocol::mouseMoved, &IXMouseViewManager::mouseMoved))
        event->accept();
    else
        QWidget::mouseMoveEvent(event);
}

void IXLayerHostView::rightMouseDown(QMouseEvent* event, int64_t clickCount)
{
    if (routeMouse(IXMouseEvent(*event, this, {clickCount}), &IXMouseHandlerProtocol::rightMouseDown,
                   &IXMouseViewManager::rightMouseDown))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void IXLayerHostView::scrollWheel(QWheelEvent* event)
{
    if (routeMouse(IXMouseEvent(*event, this), &IXMouseHandlerProtocol::scrollWheel, &IXMouseViewManager::scrollWheel))
        event->accept();
    else
        QWidget::wheelEvent(event);
}

void IXLayerHostView::magnifyWithEvent(QNativeGestureEvent* event, bool firstGestureEvent)
{
    // A gesture has no click count, hence the 0.
    if (routeMouse(IXMouseEvent(*event, this, {0, firstGestureEvent}), &IXMouseHandlerProtocol::magnifyWithEvent,
                   &IXMouseViewManager::magnifyWithEvent))
        event->accept();
    else
        LayerHostWidget::nativeGestureEvent(event);
}

// The event may be the one that swipes_.read() built. nativeGestureEvent reads its accepted state
// afterwards, so an override that takes the swipe must accept it.
void IXLayerHostView::swipeWithEvent(QNativeGestureEvent* event, bool firstGestureEvent)
{
    if (routeMouse(IXMouseEvent(*event, this, {0, firstGestureEvent}), &IXMouseHandlerProtocol::swipeWithEvent,
                   &IXMouseViewManager::swipeWithEvent))
        event->accept();
    else
        LayerHostWidget::nativeGestureEvent(event);
}

void IXLayerHostView::mouseExited(QEvent*)
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // Unlike routeMouse, this tells both the pre handler and the manager, since a leave cannot be
    // consumed.
    if (auto* pre = mousePreHandler_.get())
        pre->mouseExited();
    mouseViewManager_->mouseExited();
}

bool IXLayerHostView::tracksHoverNow() const
{
    return trackHoverWhenInactive_ || isActiveWindow();
}

void IXLayerHostView::press(QMouseEvent* event)
{
    // Every button is counted, so another button ends a running sequence: left, right, left gives
    // 1, 1, 1.
    const int64_t count = clicks_.press(*event);
    switch (event->button()) {
    case Qt::LeftButton:
        mouseDown(event, count);
        break;
    case Qt::RightButton:
        rightMouseDown(event, count);
        break;
    default:
        QWidget::mousePressEvent(event);
        break;
    }
}

void IXLayerHostView::mousePressEvent(QMouseEvent* event)
{
    press(event);
}

void IXLayerHostView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a double click as this event.
    press(event);
}

void IXLayerHostView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button has an up step; releases of other buttons go to QWidget.
    if (event->button() == Qt::LeftButton)
        mouseUp(event, clicks_.lastCount());
    else
        QWidget::mouseReleaseEvent(event);
}

void IXLayerHostView::mouseMoveEvent(QMouseEvent* event)
{
    // The left button decides when several are held. A move with only other buttons held is
    // neither a drag nor hover.
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event, clicks_.lastCount());
    else if (event->buttons() == Qt::NoButton && (tracksHoverNow() || isFakeMouseMovedEvent(*event)))
        mouseMoved(event);
    else
        QWidget::mouseMoveEvent(event);
}

void IXLayerHostView::wheelEvent(QWheelEvent* event)
{
    scrollWheel(event);
}

void IXLayerHostView::leaveEvent(QEvent* event)
{
    LayerHostWidget::leaveEvent(event);
    if (tracksHoverNow())
        mouseExited(event);
}

void IXLayerHostView::nativeGestureEvent(QNativeGestureEvent* event)
{
    // A swipe's own events (the begin, the pans, the end) travel on to the
    // parents, the end unless the host's handlers took the swipe it
    // completes: the pages read their swipes from the same sequence.
    const Qt::NativeGestureType type = event->gestureType();
    // Read before the switch changes the flag. In the sequence begin, zoom, zoom, the first zoom
    // sees true and the second false; pans leave the flag as it is.
    bool firstGestureEvent = gestureBegan_;
    switch (type) {
    case Qt::BeginNativeGesture:
        gestureBegan_ = true;
        break;
    case Qt::EndNativeGesture:
        gestureBegan_ = false;
        // A swipe read at the end is one event, and so its first.
        firstGestureEvent = true;
        break;
    case Qt::ZoomNativeGesture:
    case Qt::SwipeNativeGesture:
        gestureBegan_ = false;
        break;
    default:
        break;
    }
    // The reader is offered every gesture event, not just swipes, because a swipe can be completed
    // by the end of a sequence.
    if (const std::unique_ptr<QNativeGestureEvent> swipe = swipes_.read(*event)) {
        swipeWithEvent(swipe.get(), firstGestureEvent);
        // The swipe is a separate object, so its verdict is copied to the event that Qt delivered.
        event->setAccepted(swipe->isAccepted());
        return;
    }
    if (type == Qt::ZoomNativeGesture)
        magnifyWithEvent(event, firstGestureEvent);
    else
        LayerHostWidget::nativeGestureEvent(event);
}

// ---- Keys and focus -----------------------------------------------------------

void IXLayerHostView::keyDown(QKeyEvent* event)
{
    const IXKeyEvent keyEvent(*event);
    if (keyViewManager_->keyDown(keyEvent)) {
        event->accept();
        return;
    }
    if (auto* post = keyPostHandler_.get(); post && post->keyDown(keyEvent)) {
        event->accept();
        return;
    }
    // QWidget ignores a key it has no use for, and event() relies on that to see that a Tab was
    // declined.
    QWidget::keyPressEvent(event);
}

void IXLayerHostView::keyUp(QKeyEvent* event)
{
    const IXKeyEvent keyEvent(*event);
    if (keyViewManager_->keyUp(keyEvent)) {
        event->accept();
        return;
    }
    if (auto* post = keyPostHandler_.get(); post && post->keyUp(keyEvent)) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void IXLayerHostView::keyPressEvent(QKeyEvent* event)
{
    if (event == offeredTab_) {
        // Declined before and Qt found nowhere to move the focus to.
        QWidget::keyPressEvent(event);
        return;
    }
    keyDown(event);
}

void IXLayerHostView::keyReleaseEvent(QKeyEvent* event)
{
    keyUp(event);
}

void IXLayerHostView::focusInEvent(QFocusEvent* event)
{
    LayerHostWidget::focusInEvent(event);
    // Coming back from a popup or an inactive window is no new focus while the manager still
    // counts the host as responder. If responder_ is false, even an activation goes on to
    // becomeFirstResponder.
    if (keepsWindowFocus(event->reason()) && responder_)
        return;
    responder_ = true;
    keyViewManager_->becomeFirstResponder(event->reason() == Qt::BacktabFocusReason);
}

void IXLayerHostView::focusOutEvent(QFocusEvent* event)
{
    LayerHostWidget::focusOutEvent(event);
    // Leaving responder_ true here is what lets focusInEvent skip the restart on return.
    if (keepsWindowFocus(event->reason()))
        return;
    responder_ = false;
    keyViewManager_->resignFirstResponder();
}

void IXLayerHostView::windowDidBecomeKey()
{
    // The focus policy is brought up to date before either manager hears of the activation.
    keyViewLoopDidChange();
    mouseViewManager_->windowDidBecomeKey();
    keyViewManager_->windowDidBecomeKey();
}

void IXLayerHostView::windowDidResignKey()
{
    mouseViewManager_->windowDidResignKey();
    keyViewManager_->windowDidResignKey();
}

// Tab is handled here because QWidget::event would move the focus before keyPressEvent ran.
// Activation events are only observed and still go to the base class.
bool IXLayerHostView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isTabKey(*key)) {
            // Offered before QWidget turns Tab into a focus change.
            key->accept();
            keyDown(key);
            if (key->isAccepted())
                return true;
            // As QWidget expects it: accepted unless nothing takes it, else
            // the parent widgets would move the focus once more.
            key->accept();
            // Marks the event during the base call: QWidget first tries to move the focus and,
            // failing that, calls keyPressEvent with this same event. The mark is cleared straight
            // after, since a later event may reuse the address.
            offeredTab_ = key;
            const bool handled = LayerHostWidget::event(event);
            offeredTab_ = nullptr;
            return handled;
        }
        break;
    }
    case QEvent::WindowActivate:
        windowDidBecomeKey();
        break;
    case QEvent::WindowDeactivate:
        windowDidResignKey();
        break;
    default:
        break;
    }
    return LayerHostWidget::event(event);
}

void IXLayerHostView::devicePixelRatioDidChange(double ratio)
{
    // The root gets the new scale before the propagation starts from it.
    rootLayer()->setContentsScale(ratio);
    propagateContentsScaleChangeToSublayers(*rootLayer());
}

} // namespace qv
