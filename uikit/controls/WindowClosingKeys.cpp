/*
 * Gives the window one action, owned by it, that carries both closing shortcuts.
 */
#include "uikit/controls/WindowClosingKeys.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace qv {

void installWindowClosingKeys(QWidget* window)
{
    if (!window)
        return;
    auto* close = new QAction(window);
    close->setObjectName(QStringLiteral("closeWindowKeys"));
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    // Being the action's parent is not enough: its shortcuts work only once it is added to a
    // widget.
    window->addAction(close);
    QObject::connect(close, &QAction::triggered, window, [window] { window->close(); });
}

} // namespace qv
