#pragma once
// Hands an address to the desktop's handler for it: the desktop services of
// a GUI application first, then "xdg-open" found on PATH, started detached
// with the address as its one argument (never through a shell). Whether the
// handler opens it in the end is its own business; false means nothing
// could be started at all.

#include <QUrl>

namespace qv::desktop {

// QDesktopServices::openUrl under a GUI application; false without one.
bool OpenUrlWithDesktopServices(const QUrl& url);
// "xdg-open" from PATH; false when there is none or it cannot start.
bool OpenUrlWithXdgOpen(const QUrl& url);
// The two in that order.
bool OpenUrlWithDesktopHandler(const QUrl& url);

} // namespace qv::desktop
