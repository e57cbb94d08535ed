/*
 * Tries the supplied or default desktop handler, then xdg-open if that returns false; an invalid
 * URL reaches neither. The shared opener is built on first use, which C++ makes thread-safe for
 * local statics.
 */
#include "cloud/oauth/BrowserOpener.h"

#include "platform/desktop/OpenUrl.h"

namespace qv {

DesktopBrowserOpener::DesktopBrowserOpener(DesktopHandler desktopHandler)
    : desktopHandler_(desktopHandler ? std::move(desktopHandler) : desktop::OpenUrlWithDesktopServices)
{
}

bool DesktopBrowserOpener::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return desktopHandler_(url) || desktop::OpenUrlWithXdgOpen(url);
}

std::shared_ptr<BrowserOpener> defaultBrowserOpener()
{
    static const std::shared_ptr<BrowserOpener> opener = std::make_shared<DesktopBrowserOpener>();
    return opener;
}

} // namespace qv
