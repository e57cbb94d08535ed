#pragma once
// What the window manager holds of a window's size. Besides full screen and
// maximised, which Qt reports, a window tiled to an edge of the screen is the
// window manager's to size too: window managers mark it maximised along one
// axis only in _NET_WM_STATE, which Qt reports as a normal window. Only on
// X11 and when the build has xcb; elsewhere no window counts as tiled.

#include <optional>

class QByteArray;
class QWidget;

namespace qv::window {

bool isWindowTiled(const QWidget* window);
// Full screen, maximised or tiled: the application never resizes it then.
bool isWindowSizedByWindowManager(const QWidget* window);
// Whether the user can see the window where it is: not minimised, and on the
// workspace in front (its _NET_WM_DESKTOP against the root's
// _NET_CURRENT_DESKTOP; on every workspace counts as in front). Without X11,
// or a window manager that names workspaces, only minimising hides it.
bool isWindowOnCurrentWorkspace(const QWidget* window);
// Whether the window manager holds the window in full screen
// (_NET_WM_STATE_FULLSCREEN), read from the server now; nullopt without X11,
// where Qt's own state is all there is.
std::optional<bool> isWindowFullScreenForWindowManager(const QWidget* window);
// Whether a native event (QWidget::nativeEvent's arguments) says the window
// manager changed a window's state, tiling included.
bool isWindowManagerStateChange(const QByteArray& eventType, void* message);

} // namespace qv::window
