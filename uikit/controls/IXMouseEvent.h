#pragma once
// The toolkit's mouse event record: a copy of the Qt event (mouse, wheel or
// native gesture), the view it was given to and a point that the receivers
// move into their own coordinates (cloneWithPoint). Clones share the copy.
//
// Qt reports double clicks but no click count, so hosts count presses with a
// ClickCounter and hand the count in; likewise a gesture's begin arrives as an
// event of its own, and the host marks the first event after it.

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QEvent;
class QMouseEvent;

namespace qv {

// What the host knows of an event beyond Qt's record.
struct IXMouseEventDetails {
    int64_t clickCount = 0;
    // The first event of a pinch or swipe (the begin came just before).
    bool firstGestureEvent = false;
};

class IXMouseEvent {
public:
    // The point is the event's position in the view (for a host: root-layer
    // coordinates); zero for an event without a position.
    IXMouseEvent(const QEvent& event, QWidget* view, IXMouseEventDetails details = {});

    IXMouseEvent cloneWithPoint(const QPointF& point) const;

    QWidget* view() const { return view_.data(); }
    const QEvent* rawMouseEvent() const { return raw_.get(); }
    QPointF point() const { return point_; }
    void setPoint(const QPointF& point) { point_ = point; }

    // The position in the view's window.
    QPointF windowPoint() const;
    // The position on the screen (zero for an event without a position).
    QPointF screenPoint() const;
    int64_t clickCount() const { return details_.clickCount; }
    // In Keyboard's flag values.
    uint64_t modifierFlags() const;
    // The window system's time stamp of the event (ms); 0 for one without.
    uint64_t timestamp() const;
    Qt::MouseButton button() const;
    Qt::MouseButtons buttons() const;
    // A pinch's change of scale (0 for other events).
    double magnification() const;
    // A swipe's or pan's movement (zero for other events).
    QPointF swipeDelta() const;
    // Pixel deltas (touchpads) rather than wheel lines.
    bool hasPreciseWheelDeltas() const;
    bool isFirstGestureEvent() const;
    // A wheel event's movement: its pixel delta when it has one, else its
    // angle in lines of 15 degrees; positive is up or left, as the wheel turns.
    // Zero for any other event.
    QPointF wheelDelta() const;

private:
    std::shared_ptr<const QEvent> raw_;
    QPointer<QWidget> view_;
    QPointF point_;
    IXMouseEventDetails details_;
};

// Counts the presses of one click sequence, as the window system would: the
// same button again within the double-click interval and distance adds one.
// Event time stamps are the clock.
class ClickCounter {
public:
    // A press (or Qt's double click) of any button: its click count.
    int64_t press(const QMouseEvent& event);
    // The count of the last press, which its drags and its release carry.
    int64_t lastCount() const { return count_; }

private:
    int64_t count_ = 0;
    Qt::MouseButton button_ = Qt::NoButton;
    uint64_t time_ = 0;
    QPointF position_;
};

} // namespace qv
