/*
 * Sends the program's QSettings to a temporary folder held in a function-local static, so repeated
 * calls share one folder and it is removed at exit.
 */
#include "PrivateTestSettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <optional>

#include "ControllerFixtures.h"

namespace qv::test {

void usePrivateTestSettings(const QString& name, bool navigationHistory)
{
    static std::optional<QTemporaryDir> folder;
    if (!folder)
        folder.emplace();
    QCoreApplication::setOrganizationName(QStringLiteral("quorvanta-test-") + name);
    QCoreApplication::setApplicationName(QStringLiteral("%1-%2").arg(name).arg(QCoreApplication::applicationPid()));
    // setPath does not affect QSettings objects that already exist, so this must run before the
    // program creates its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder->path());
    if (navigationHistory)
        installTestNavigationHistory();
}

} // namespace qv::test
