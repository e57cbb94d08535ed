/*
 * Broadcasts progress over D-Bus, remembering the values only after the connection check, so that
 * an update dropped while disconnected is sent when repeated instead of being taken for a
 * duplicate.
 */
#include "window/LauncherEntry.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace qv::window {

void LauncherEntry::update(double progress, bool visible)
{
    if (sent_ && progress == progress_ && visible == visible_)
        return;
    if (!bus_.isConnected())
        return;
    sent_ = true;
    progress_ = progress;
    visible_ = visible;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << QLatin1String(kAppUri) << properties;
    bus_.send(signal);
}

} // namespace qv::window
