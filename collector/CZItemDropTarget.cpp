/*
 * Decides whether a drag carries this application's own items and whether it is over the view, and
 * turns the answers into replies to Qt. updated must run before perform, which accepts only while
 * the inside flag is set.
 */
#include "collector/CZItemDropTarget.h"

#include <QMimeData>

namespace qv {

bool isOwnItemDrag(const QDropEvent* event, const QStringList& types)
{
    // Qt answers a source only for drags started in this process.
    if (!event || !event->source() || !event->mimeData())
        return false;
    for (const QString& type : types) {
        if (event->mimeData()->hasFormat(type))
            return true;
    }
    return false;
}

Qt::DropAction CZItemDropTarget::updated(const QWidget& view, const QDropEvent* event)
{
    // Cleared first, so a refused drag also leaves the flag false.
    inside_ = false;
    if (!isOwnItemDrag(event, types_) || !view.parentWidget())
        return Qt::IgnoreAction;
    // While dragging the whole view counts, gaps between its parts too.
    inside_ = view.rect().contains(event->position().toPoint());
    return Qt::MoveAction;
}

bool CZItemDropTarget::perform(const std::function<bool()>& accepts)
{
    // The callback runs before the flag is cleared, because CZDropAreaView::canDrop still reads
    // it.
    const bool accepted = inside_ && accepts && accepts();
    inside_ = false;
    return accepted;
}

void answerDragMove(QDragMoveEvent* event, Qt::DropAction action)
{
    if (action == Qt::MoveAction) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void answerDrop(QDropEvent* event, bool accepted)
{
    if (accepted) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

} // namespace qv
