#pragma once
// Reads a touchpad swipe from Qt's native gesture events, in the two forms Qt
// delivers it:
// - a platform that recognises swipes itself sends one SwipeNativeGesture,
//   its value() the swipe's angle in degrees (0 right, 90 up, 180 left,
//   270 down);
// - X11 (from XInput 2.4 touchpad gestures) and Wayland (pointer-gestures)
//   send BeginNativeGesture, PanNativeGesture events with the finger count
//   and the fingers' movement in pixels since the last (y down), and
//   EndNativeGesture. A pan of three or more fingers is a swipe, read at its
//   end by its summed movement; a two-finger movement is scrolling (wheel
//   events) and never a swipe.
// Either way the swipe comes out as a SwipeNativeGesture event whose delta()
// is its direction along the axis it mostly went: x 1 to the left, -1 to the
// right; y 1 up, -1 down (IXMouseEvent::swipeDelta).
//
// Events pass through every widget from the one under the pointer up to the
// window, and each widget that reads swipes keeps a reader of its own, so a
// swipe is read wherever it ends.

#include <QNativeGestureEvent>
#include <QPointF>

#include <memory>

namespace qv {

class SwipeGestureReader {
public:
    static constexpr int kMinSwipeFingers = 3;

    // The swipe that `event` completes, or null. Any other gesture event
    // leaves the reader as it was.
    std::unique_ptr<QNativeGestureEvent> read(const QNativeGestureEvent& event);

    // A swipe's direction from Qt's swipe angle.
    static QPointF directionOfAngle(double degrees);
    // A swipe's direction from the fingers' summed movement (y down); zero
    // when they did not move.
    static QPointF directionOfMovement(const QPointF& movement);

private:
    QPointF movement_;
    bool panning_ = false;
};

} // namespace qv
