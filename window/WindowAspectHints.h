#pragma once
// The aspect range a window manager keeps while the user drags the window's
// edges (WM_NORMAL_HINTS' minimum and maximum aspect, with a base size that
// is subtracted first). Only on X11 and when the build has xcb; elsewhere
// both calls do nothing and the window takes the sizes it is given.
//
// Qt writes the same property whenever the window's size limits or geometry
// change and drops the aspect then: call setWindowAspectRange after those.

#include <QSize>

class QWidget;

namespace qv::window {

// width/height of (window size − base) stays within [minAspect, maxAspect],
// and the window no larger than `largest` (when not empty): a window manager
// that keeps an aspect grows the other side past the maximum size otherwise.
// The bound lives only in the hints: a widget's maximum size would make Qt
// shrink the window itself, and a window still at its maximised or full-screen
// size would lose the size the window manager is restoring.
void setWindowAspectRange(QWidget* window, double minAspect, double maxAspect, QSize base, QSize largest = QSize());
// Drops the aspect range, and gives the hints back the widget's own maximum size.
void clearWindowAspectRange(QWidget* window);

} // namespace qv::window
