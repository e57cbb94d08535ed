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

// width/height of (window size − base) stays within [minAspect, maxAspect].
void setWindowAspectRange(QWidget* window, double minAspect, double maxAspect, QSize base);
void clearWindowAspectRange(QWidget* window);

} // namespace qv::window
