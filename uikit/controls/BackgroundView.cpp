#include "uikit/controls/BackgroundView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace qv {

namespace {
bool forceDrawWhenHiddenFlag = false;
}

std::unique_ptr<QMouseEvent> makeFakeMouseMovedEvent(const QWidget& view)
{
    const QPointF global = QCursor::pos();
    const QPointF local = view.mapFromGlobal(global);
    const QWidget* window = view.window();
    const QPointF scene = window ? window->mapFromGlobal(global) : local;
    auto event = std::make_unique<QMouseEvent>(QEvent::MouseMove, local, scene, global, Qt::NoButton, Qt::NoButton,
                                               QGuiApplication::queryKeyboardModifiers(),
                                               Qt::MouseEventSynthesizedByApplication);
    event->setTimestamp(0);
    return event;
}

void sendFakeMouseMovedEvent(QWidget& view)
{
    const auto event = makeFakeMouseMovedEvent(view);
    QCoreApplication::sendEvent(&view, event.get());
}

bool isFakeMouseMovedEvent(const QMouseEvent& event)
{
    return event.type() == QEvent::MouseMove && event.source() == Qt::MouseEventSynthesizedByApplication;
}

void postFakeMouseMovedEvent(QWidget& view)
{
    QMetaObject::invokeMethod(
        &view,
        [target = QPointer<QWidget>(&view)] {
            if (target)
                sendFakeMouseMovedEvent(*target);
        },
        Qt::QueuedConnection);
}

bool forceDrawWhenHidden()
{
    return forceDrawWhenHiddenFlag;
}

void setForceDrawWhenHidden(bool force)
{
    forceDrawWhenHiddenFlag = force;
}

} // namespace qv
