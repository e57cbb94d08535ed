/*
 * Turns Qt's mouse, wheel, key and gesture events into calls on a weakly held delegate, which is
 * looked up anew for each event and may be gone. Mouse and wheel handlers run the QWidget handler
 * first and then tell the delegate, while keys go to the delegate first. Presses of extra buttons
 * take another path: an application-wide filter spots them and calls back into the view, which
 * checks its own window before passing them on.
 */
#include "uikit/controls/DelegateView.h"

#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXMouseEvent.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace qv {

namespace {

bool isOtherButton(Qt::MouseButton button)
{
    return button != Qt::NoButton && button != Qt::LeftButton && button != Qt::RightButton;
}

} // namespace

// Sees every press of the application and lets it go on unchanged.
class DelegateView::OtherButtonsFilter : public QObject {
public:
    explicit OtherButtonsFilter(DelegateView& view) : view_(view) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only events from the window system are spontaneous; presses the program sends itself are
        // passed over.
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            && event->spontaneous()) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A press reaches the filter once for its window and once for each
            // widget it travels through, always with the same time stamp.
            const bool seen = seenAny_ && mouse->timestamp() == lastTimestamp_ && mouse->button() == lastButton_;
            if (isOtherButton(mouse->button()) && !seen) {
                seenAny_ = true;
                lastTimestamp_ = mouse->timestamp();
                lastButton_ = mouse->button();
                view_.otherMouseDown(*mouse);
            }
        }
        return false;
    }

private:
    // A plain reference suffices because the view owns the filter, so the filter never outlives
    // it.
    DelegateView& view_;
    bool seenAny_ = false;
    quint64 lastTimestamp_ = 0;
    Qt::MouseButton lastButton_ = Qt::NoButton;
};

DelegateView::DelegateView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

DelegateView::~DelegateView() = default;

void DelegateView::setTracksOtherMouseButtons(bool tracks)
{
    // Without this check a second call with true would replace a filter that is still installed.
    if (tracks == tracksOtherMouseButtons())
        return;
    if (tracks) {
        otherButtonsFilter_ = std::make_unique<OtherButtonsFilter>(*this);
        qApp->installEventFilter(otherButtonsFilter_.get());
    } else {
        qApp->removeEventFilter(otherButtonsFilter_.get());
        otherButtonsFilter_.reset();
    }
}

void DelegateView::otherMouseDown(const QMouseEvent& event)
{
    if (!window()->isActiveWindow() || !isVisible())
        return;
    // The mask covers the buttons already held as well as the new one: middle (4) pressed while
    // left (1) is down gives 5.
    if (auto* delegate = delegate_.get())
        delegate->viewOtherMouseDownWithButton(*this, int64_t(event.buttons() | event.button()));
}

bool DelegateView::tracksHoverNow() const
{
    return isActiveWindow();
}

void DelegateView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (auto* delegate = delegate_.get())
        delegate->viewMouseDown(*this, IXMouseEvent(*event, this));
}

// Qt delivers the second press of a double click as this event instead of a press, so forwarding
// it gives the delegate a mouse down for each mouse up.
void DelegateView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void DelegateView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (auto* delegate = delegate_.get())
        delegate->viewMouseUp(*this, IXMouseEvent(*event, this));
}

void DelegateView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // Drags are dropped here whatever the window's state. A synthetic move passes even in an
    // inactive window, so hover can be brought up to date without the mouse.
    if (event->buttons() != Qt::NoButton || !(tracksHoverNow() || isFakeMouseMovedEvent(*event)))
        return;
    if (auto* delegate = delegate_.get())
        delegate->viewMouseMoved(*this, IXMouseEvent(*event, this));
}

void DelegateView::wheelEvent(QWheelEvent* event)
{
    QWidget::wheelEvent(event);
    if (auto* delegate = delegate_.get())
        delegate->viewScrollWheel(*this, IXMouseEvent(*event, this));
}

void DelegateView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leaving with a button held is part of a drag and does not count as the end of hovering.
    if (!tracksHoverNow() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    if (auto* delegate = delegate_.get())
        delegate->viewMouseExited(*this, IXMouseEvent(*event, this));
}

void DelegateView::keyPressEvent(QKeyEvent* event)
{
    // A key the delegate handles stops here; any other gets QWidget's default treatment, which
    // lets it travel to the parent.
    if (auto* delegate = delegate_.get(); delegate && delegate->viewKeyDown(*this, IXKeyEvent(*event))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DelegateView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        auto* delegate = delegate_.get();
        // A pinch is consumed even when there is no delegate, so it does not reach the parent.
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (delegate)
                delegate->viewMagnifyWithEvent(*this, IXMouseEvent(*gesture, this));
            return true;
        }
        // The reader returns an event only once a swipe is complete; on null the gesture falls
        // through to QWidget below.
        if (const std::unique_ptr<QNativeGestureEvent> swipe = swipes_.read(*gesture)) {
            if (delegate)
                delegate->viewSwipeWithEvent(*this, IXMouseEvent(*swipe, this));
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace qv
