/*
 * Wraps a Qt event in a copyable record and counts clicks across presses. The constructor clones
 * the Qt event, and the accessors read that shared clone according to its type, while the point is
 * each record's own. ClickCounter works apart from the record: its result comes in through the
 * details.
 */
#include "uikit/controls/IXMouseEvent.h"

#include "uikit/controls/Keyboard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <cmath>

namespace qv {

namespace {

// The listed types all derive from QSinglePointEvent, which makes the cast valid. Others, such as
// a leave, give null, which callers must handle.
const QSinglePointEvent* pointEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        return static_cast<const QSinglePointEvent*>(event);
    default:
        return nullptr;
    }
}

const QNativeGestureEvent* gestureEvent(const QEvent* event)
{
    return event->type() == QEvent::NativeGesture ? static_cast<const QNativeGestureEvent*>(event) : nullptr;
}

} // namespace

IXMouseEvent::IXMouseEvent(const QEvent& event, QWidget* view, IXMouseEventDetails details)
    : raw_(event.clone()), view_(view), details_(details)
{
    if (const auto* e = pointEvent(raw_.get()))
        point_ = e->position();
}

// Only point_ changes; windowPoint() and screenPoint() keep giving the original position.
IXMouseEvent IXMouseEvent::cloneWithPoint(const QPointF& point) const
{
    IXMouseEvent clone(*this);
    clone.point_ = point;
    return clone;
}

QPointF IXMouseEvent::windowPoint() const
{
    const auto* e = pointEvent(raw_.get());
    return e ? e->scenePosition() : QPointF();
}

QPointF IXMouseEvent::screenPoint() const
{
    const auto* e = pointEvent(raw_.get());
    return e ? e->globalPosition() : QPointF();
}

uint64_t IXMouseEvent::modifierFlags() const
{
    if (!raw_->isInputEvent())
        return 0;
    return Keyboard::modifierFlagsFromQt(static_cast<const QInputEvent*>(raw_.get())->modifiers());
}

uint64_t IXMouseEvent::timestamp() const
{
    if (!raw_->isInputEvent())
        return 0;
    return static_cast<const QInputEvent*>(raw_.get())->timestamp();
}

Qt::MouseButton IXMouseEvent::button() const
{
    const auto* e = pointEvent(raw_.get());
    return e ? e->button() : Qt::NoButton;
}

Qt::MouseButtons IXMouseEvent::buttons() const
{
    const auto* e = pointEvent(raw_.get());
    return e ? e->buttons() : Qt::NoButton;
}

double IXMouseEvent::magnification() const
{
    const auto* e = gestureEvent(raw_.get());
    // For other gestures value() means something else, such as an angle for a rotation, so only a
    // zoom is read.
    return e && e->gestureType() == Qt::ZoomNativeGesture ? e->value() : 0.0;
}

QPointF IXMouseEvent::swipeDelta() const
{
    const auto* e = gestureEvent(raw_.get());
    if (!e || (e->gestureType() != Qt::SwipeNativeGesture && e->gestureType() != Qt::PanNativeGesture))
        return {};
    return e->delta();
}

bool IXMouseEvent::hasPreciseWheelDeltas() const
{
    if (raw_->type() != QEvent::Wheel)
        return false;
    return !static_cast<const QWheelEvent*>(raw_.get())->pixelDelta().isNull();
}

bool IXMouseEvent::isFirstGestureEvent() const
{
    // A wheel event is judged by its own phase alone, and the host's flag is not consulted.
    if (raw_->type() == QEvent::Wheel)
        return static_cast<const QWheelEvent*>(raw_.get())->phase() == Qt::ScrollBegin;
    if (const auto* e = gestureEvent(raw_.get()); e && e->gestureType() == Qt::BeginNativeGesture)
        return true;
    return details_.firstGestureEvent;
}

QPointF IXMouseEvent::wheelDelta() const
{
    if (raw_->type() != QEvent::Wheel)
        return {};
    const auto* wheel = static_cast<const QWheelEvent*>(raw_.get());
    if (!wheel->pixelDelta().isNull())
        return QPointF(wheel->pixelDelta());
    // angleDelta() is in eighths of a degree, so 15 degrees are 120 units: (0, 120) becomes (0,
    // 1), and a finer step of (0, 30) becomes (0, 0.25).
    return QPointF(wheel->angleDelta()) / 120.0;
}

int64_t ClickCounter::press(const QMouseEvent& event)
{
    const auto* hints = QGuiApplication::styleHints();
    // Clamped first, because a negative interval would turn into a huge unsigned number.
    const uint64_t interval = uint64_t(std::max(0, hints->mouseDoubleClickInterval()));
    const double distance = hints->mouseDoubleClickDistance();
    const QPointF moved = event.globalPosition() - position_;
    // The stamps are compared before they are subtracted, as the unsigned difference would wrap
    // for an earlier one. Each axis is checked alone, so the allowed area is a square.
    const bool continues = count_ > 0 && event.button() == button_ && event.timestamp() >= time_
        && event.timestamp() - time_ <= interval && std::abs(moved.x()) <= distance
        && std::abs(moved.y()) <= distance;
    // Time and place are measured from the latest press, not the first. With an interval of 400
    // ms, presses on one spot at 1000, 1300 and 1600 give 1, 2 and 3, and one at 2100 starts again
    // at 1.
    count_ = continues ? count_ + 1 : 1;
    button_ = event.button();
    time_ = event.timestamp();
    position_ = event.globalPosition();
    return count_;
}

} // namespace qv
