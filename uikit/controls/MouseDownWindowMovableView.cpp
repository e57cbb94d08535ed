#include "uikit/controls/MouseDownWindowMovableView.h"

#include <QMouseEvent>
#include <QWindow>

namespace qv {

MouseDownWindowMovableView::MouseDownWindowMovableView(QWidget* parent) : QWidget(parent) {}

bool MouseDownWindowMovableView::mouseDownCanMoveWindow() const
{
    return mouseDownCanMoveWindow_.value_or(!isOpaque());
}

void MouseDownWindowMovableView::mousePressEvent(QMouseEvent* event)
{
    didAskToMoveWindow_ = false;
    // A press here is one that no child took: on the view's own background,
    // or on a child's empty part (layer hosts pass unclaimed presses on).
    QWindow* handle = window() ? window()->windowHandle() : nullptr;
    if (event->button() != Qt::LeftButton || !mouseDownCanMoveWindow() || !handle) {
        QWidget::mousePressEvent(event);
        return;
    }
    didAskToMoveWindow_ = true;
    handle->startSystemMove();
    event->accept();
}

} // namespace qv
