#pragma once
// Opens an address in the user's default browser and says whether it could.
// The desktop's own handler comes first (QDesktopServices, when a GUI
// application runs); when it reports failure, "xdg-open" found on PATH is
// started detached with the address as its one argument (never through a
// shell). Tests install a scripted browser instead.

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

    // QDesktopServices::openUrl under a GUI application; false without one.
    static bool openWithDesktopServices(const QUrl& url);
    // "xdg-open" from PATH, started detached with the address as one argument.
    static bool openWithXdgOpen(const QUrl& url);

    explicit DesktopBrowserOpener(DesktopHandler desktopHandler = openWithDesktopServices);
    bool openUrl(const QUrl& url) override;

private:
    DesktopHandler desktopHandler_;
};

// The process's default opener (a DesktopBrowserOpener).
std::shared_ptr<BrowserOpener> defaultBrowserOpener();

} // namespace qv
