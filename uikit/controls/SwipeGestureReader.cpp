/*
 * Turns native gesture events into one swipe event along a single axis. A swipe the platform
 * recognised is answered at once from its angle, while a pan is gathered in movement_ over several
 * calls of read() and answered at the end event. Both routes pass through directionOfMovement(),
 * so one rule picks the axis.
 */
#include "uikit/controls/SwipeGestureReader.h"

#include <QLineF>

#include <cmath>

namespace qv {

namespace {

std::unique_ptr<QNativeGestureEvent> swipeEvent(const QNativeGestureEvent& from, const QPointF& direction)
{
    // The angle is rebuilt from the snapped direction, negated back into a screen movement: left
    // (1, 0) becomes a line to (-1, 0), 180 degrees.
    return std::make_unique<QNativeGestureEvent>(Qt::SwipeNativeGesture, from.pointingDevice(), from.fingerCount(),
                                                 from.position(), from.scenePosition(), from.globalPosition(),
                                                 QLineF(QPointF(), QPointF(-direction.x(), -direction.y())).angle(),
                                                 direction);
}

} // namespace

QPointF SwipeGestureReader::directionOfMovement(const QPointF& movement)
{
    if (movement.isNull())
        return {};
    // Mostly sideways is sideways; the y axis turns up.
    if (std::fabs(movement.x()) > std::fabs(movement.y()))
        return {movement.x() > 0 ? -1.0 : 1.0, 0.0};
    // A tie lands here too: (50, 50) gives (0, -1), down.
    return {0.0, movement.y() > 0 ? -1.0 : 1.0};
}

QPointF SwipeGestureReader::directionOfAngle(double degrees)
{
    const double radians = degrees * M_PI / 180.0;
    // As a movement on the screen (y down).
    return directionOfMovement({std::cos(radians), -std::sin(radians)});
}

std::unique_ptr<QNativeGestureEvent> SwipeGestureReader::read(const QNativeGestureEvent& event)
{
    switch (event.gestureType()) {
    case Qt::SwipeNativeGesture: {
        const QPointF direction = directionOfAngle(event.value());
        return direction.isNull() ? nullptr : swipeEvent(event, direction);
    }
    case Qt::BeginNativeGesture:
        movement_ = {};
        panning_ = false;
        return nullptr;
    case Qt::PanNativeGesture:
        if (event.fingerCount() < kMinSwipeFingers)
            return nullptr;
        movement_ += event.delta();
        panning_ = true;
        return nullptr;
    case Qt::EndNativeGesture: {
        // Read before the reset below: pans of (-30, 5) and (-50, -10) sum to (-80, -5), a swipe
        // to the left.
        const QPointF direction = panning_ ? directionOfMovement(movement_) : QPointF();
        movement_ = {};
        panning_ = false;
        return direction.isNull() ? nullptr : swipeEvent(event, direction);
    }
    default:
        return nullptr;
    }
}

} // namespace qv
