#pragma once
// Opens an address in the user's default browser and says whether it could:
// the desktop's handler as every other address of the application is opened
// (platform/desktop/OpenUrl.h: the desktop services under a GUI application,
// else "xdg-open" from PATH with the address as its one argument, never
// through a shell). Tests install a scripted browser instead.

#include <QUrl>

#include <functional>
#include <memory>

namespace qv {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};

class DesktopBrowserOpener final : public BrowserOpener {
public:
    using DesktopHandler = std::function<bool(const QUrl&)>;

    // The desktop services come first (tests replace them); "xdg-open"
    // follows when they fail.
    explicit DesktopBrowserOpener(DesktopHandler desktopHandler = {});
    bool openUrl(const QUrl& url) override;

private:
    DesktopHandler desktopHandler_;
};

// The process's default opener (a DesktopBrowserOpener).
std::shared_ptr<BrowserOpener> defaultBrowserOpener();

} // namespace qv
