#pragma once
// The colour the X server fills a window's newly exposed area with before
// the application paints it. Qt creates its windows without one, so when a
// window grows, the new strip shows what the window manager's frame holds
// there (white under openbox) until Qt's next frame: a light band flashes
// under a dark page. Only on X11 and when the build has xcb; elsewhere, or
// before the window has its native window, the call does nothing.

class QColor;
class QWidget;

namespace qv::window {

void setNativeWindowBackground(QWidget* window, const QColor& color);

} // namespace qv::window
