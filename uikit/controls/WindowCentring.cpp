/*
 * Centres a window by its own or a given size within the screen's available area.
 */
#include "uikit/controls/WindowCentring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qv {

void centerOnCurrentScreenForSize(QWidget* window, const QSize& size)
{
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    // In an area 1920 wide from x 0, a width of 800 gives x 560; a width of 2000 gives -40, raised
    // to 0.
    window->move(std::max(visible.x(), visible.x() + (visible.width() - size.width()) / 2),
                 std::max(visible.y(), visible.y() + (visible.height() - size.height()) / 2));
}

void centerOnCurrentScreen(QWidget* window)
{
    if (window)
        centerOnCurrentScreenForSize(window, window->size());
}

} // namespace qv
