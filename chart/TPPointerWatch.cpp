#include "chart/TPPointerWatch.h"

#include <QApplication>
#include <QMouseEvent>

namespace qv {

TPPointerWatch::TPPointerWatch(QWidget& view, std::function<void()> pointerDidLeave)
    : view_(view), pointerDidLeave_(std::move(pointerDidLeave))
{
}

TPPointerWatch::~TPPointerWatch() { disarm(); }

void TPPointerWatch::arm()
{
    if (armed_ || !QCoreApplication::instance())
        return;
    armed_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void TPPointerWatch::disarm()
{
    if (!armed_)
        return;
    armed_ = false;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TPPointerWatch::isLeaving(QObject* watched, const QEvent& event) const
{
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event.type()) {
    case QEvent::Leave:
        return widget == &view_ || widget == view_.window();
    case QEvent::WindowDeactivate:
        return widget == view_.window();
    case QEvent::MouseMove: {
        const auto& move = static_cast<const QMouseEvent&>(event);
        if (widget == &view_ || move.buttons() != Qt::NoButton)
            return false;
        // An ancestor hears the view's own moves that it left unanswered,
        // and the moves over its own ground around the view.
        if (widget->isAncestorOf(&view_))
            return !view_.rect().contains(view_.mapFromGlobal(move.globalPosition()).toPoint());
        return true;
    }
    default:
        return false;
    }
}

bool TPPointerWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (!isLeaving(watched, *event))
        return false;
    // A view going out of sight (its window closing, on its way out with the
    // application) has no hover to end, and those who would hear of it may
    // be gone already. A closing window is hidden before it deactivates.
    if (!view_.isVisible() || view_.window()->isHidden()) {
        disarm();
        return false;
    }
    if (QGuiApplication::mouseButtons() != Qt::NoButton || QApplication::activePopupWidget())
        return false;
    disarm();
    // The view may go while it answers: nothing here is touched after it.
    if (pointerDidLeave_)
        pointerDidLeave_();
    return false;
}

} // namespace qv
