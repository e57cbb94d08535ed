#include "cloud/oauth/BrowserOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace qv {

bool DesktopBrowserOpener::openWithDesktopServices(const QUrl& url)
{
    // The desktop services need the GUI application's platform integration.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopBrowserOpener::openWithXdgOpen(const QUrl& url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {QString::fromUtf8(url.toEncoded())});
}

DesktopBrowserOpener::DesktopBrowserOpener(DesktopHandler desktopHandler) : desktopHandler_(std::move(desktopHandler))
{
}

bool DesktopBrowserOpener::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (desktopHandler_ && desktopHandler_(url))
        return true;
    return openWithXdgOpen(url);
}

std::shared_ptr<BrowserOpener> defaultBrowserOpener()
{
    static const std::shared_ptr<BrowserOpener> opener = std::make_shared<DesktopBrowserOpener>();
    return opener;
}

} // namespace qv
