#pragma once
// Placing a window in the middle of the screen it is on, never off its top
// or left edge: a window larger than the visible area starts at the area's
// top-left corner, so its title bar and close button stay reachable.

#include <QSize>

class QWidget;

namespace qv {

// Moves `window` to where a window of `size` sits centred on the visible
// area (the screen less panels and docks) of the window's screen, or of the
// primary screen when it has none. Per axis: max(visible origin, visible
// origin + (visible size - size) / 2).
void centerOnCurrentScreenForSize(QWidget* window, const QSize& size);
// The same for the window's own size.
void centerOnCurrentScreen(QWidget* window);

} // namespace qv
