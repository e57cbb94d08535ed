/*
 * Walks a menu's actions once, counting the visible items since the last separator to decide
 * whether the next separator shows.
 */
#include "app/MenuSeparators.h"

#include <QAction>
#include <QMenu>

namespace qv::app {

void hideExtraSeparators(QMenu* menu)
{
    if (!menu)
        return;
    const QList<QAction*> items = menu->actions();
    int visibleSinceSeparator = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QAction* item = items[i];
        if (item->isSeparator()) {
            const bool isLast = i + 1 == items.size();
            // Set both ways, so a separator hidden by an earlier call returns once items before it
            // are visible.
            item->setVisible(!isLast && visibleSinceSeparator != 0);
            visibleSinceSeparator = 0;
        } else if (item->isVisible()) {
            ++visibleSinceSeparator;
        }
    }
}

} // namespace qv::app
