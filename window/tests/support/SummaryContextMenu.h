#pragma once
// Opens the report page's summary menu as a user does without a window
// system: the pointer moves over the row (whose hover selects it), then the
// right click's context-menu event reaches the summary, which leaves the menu
// to the page. Null `item`: the summary's title row.

#include "platform/layers/MediaClock.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/SelectionController.h"
#include "window/report/SummaryViewController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>

#include <functional>

namespace qv::test {

// The menu shown, or null when none showed (or the item has no row).
// `beforeClick` runs between the hover and the click.
inline QMenu* openSummaryContextMenu(window::ReportPageController& page, Item* item,
                                     const std::function<void()>& beforeClick = {})
{
    SummaryViewController* summary = page.summaryViewController();
    QWidget* view = summary->view();
    QPoint local(view->width() / 2, 8);
    if (item) {
        const auto location = summary->windowLocationOfItem(item, false);
        if (!location)
            return nullptr;
        local = view->mapFrom(view->window(), location->toPoint());
    }
    // The page refreshes the hover where the pointer is when the menu opens.
    QCursor::setPos(view->mapToGlobal(local));
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(view->mapToGlobal(local)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    // The selection follows the pointer once the row's hover settles.
    if (MediaClock::isManual())
        MediaClock::advance(1.0);
    else
        QApplication::processEvents();
    // Without a window system the list hovers nothing in an inactive
    // window: the row tells the page what its hover tells it.
    if (item && page.selectionController()->selectedItem() != item)
        page.reportViewControllerUserDidSelectItem(summary, item, false);
    if (beforeClick)
        beforeClick();
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, view->mapToGlobal(local));
    QApplication::sendEvent(view, &event);
    QMenu* menu = page.collecting()->summaryContextMenu();
    return menu->isVisible() ? menu : nullptr;
}

// The entry of the shown menu titled `text`, when shown.
inline QAction* shownMenuEntry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->isVisible() && action->text() == text)
            return action;
    return nullptr;
}

} // namespace qv::test
