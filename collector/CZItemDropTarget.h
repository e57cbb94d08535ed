#pragma once
// What the drop area and the drawer share as drop targets: only drags of
// items started in this application are taken, as a move.

#include <QDropEvent>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace qv {

// Whether a drag comes from inside this application and carries one of the
// registered types: only such drags reach the collector.
bool isOwnItemDrag(const QDropEvent* event, const QStringList& types);
// Answers a drag moving over such a target: a move, or refused.
void answerDragMove(QDragMoveEvent* event, Qt::DropAction action);
// Answers the drop: taken as a move, or refused.
void answerDrop(QDropEvent* event, bool accepted);

// The drop area and the drawer as targets of such drags: the registered
// types and whether the pointer is inside the view.
class CZItemDropTarget {
public:
    void setTypes(const QStringList& types) { types_ = types; }
    const QStringList& types() const { return types_; }
    bool isInside() const { return inside_; }
    void exited() { inside_ = false; }
    // A move while the drag is ours and over the placed view, else refused.
    Qt::DropAction updated(const QWidget& view, const QDropEvent* event);
    // Whether the drop is taken: only inside, and only when `accepts` says
    // so. The drag is over either way.
    bool perform(const std::function<bool()>& accepts);

private:
    QStringList types_;
    bool inside_ = false;
};

} // namespace qv
