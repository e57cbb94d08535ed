#pragma once
// What every view may do to have hover states follow a change made without the
// mouse: a synthetic mouse move at the pointer's current position, handled now
// or on the next turn of the event loop. Also the process-wide switch that
// lets views draw while hidden.

#include <QMouseEvent>

#include <memory>

class QWidget;

namespace qv {

// A move without buttons at the pointer's position in the view's coordinates,
// with the modifiers held now and time stamp 0. Its source is
// Qt::MouseEventSynthesizedByApplication (isFakeMouseMovedEvent), so a view
// that follows the pointer only in the active window still takes it, as a
// direct call would.
std::unique_ptr<QMouseEvent> makeFakeMouseMovedEvent(const QWidget& view);
// Sends the fake move to the view at once. Qt hands moves without buttons only
// to widgets with mouse tracking on, as every hovering view has.
void sendFakeMouseMovedEvent(QWidget& view);
bool isFakeMouseMovedEvent(const QMouseEvent& event);
// Sends it on the next turn of the event loop, if the view still exists then.
void postFakeMouseMovedEvent(QWidget& view);

bool forceDrawWhenHidden();
void setForceDrawWhenHidden(bool force);

} // namespace qv
