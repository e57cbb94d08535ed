/*
 * Tries two launchers in turn and reports whether one took the address; no state is kept between
 * calls.
 */
#include "platform/desktop/OpenUrl.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace qv::desktop {

bool OpenUrlWithDesktopServices(const QUrl& url)
{
    // The desktop services need the GUI application's platform integration.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

bool OpenUrlWithXdgOpen(const QUrl& url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {QString::fromUtf8(url.toEncoded())});
}

bool OpenUrlWithDesktopHandler(const QUrl& url)
{
    // An invalid address is turned away before either launcher sees it, and the short circuit
    // keeps xdg-open from opening the address again after the first has succeeded.
    return url.isValid() && (OpenUrlWithDesktopServices(url) || OpenUrlWithXdgOpen(url));
}

} // namespace qv::desktop
