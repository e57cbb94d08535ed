/*
 * Posts notifications over D-Bus and turns the service's signals back into delegate calls. The id
 * in the asynchronous reply becomes the key of a copy kept in delivered_; a click signal with that
 * id finds the copy and passes it to userDidClick(), and a closing signal removes it. Replies and
 * signals are delivered by Qt's event loop, so nothing is recorded or reported until it runs.
 */
#include "app/NativeNotificationController.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/core/Log.h"

namespace qv::app {

NotificationController& NotificationController::singleton()
{
    // Never deleted, so references to it stay valid until the process ends and its destructor does
    // not run among the static ones.
    static NativeNotificationController* shared = new NativeNotificationController();
    return *shared;
}

NativeNotificationController::NativeNotificationController(QDBusConnection bus) : bus_(std::move(bus))
{
    const QString service = QLatin1String(kService);
    // The connection is made by strings, so the slot's signature must keep matching the signal's
    // arguments; a mismatch shows only at run time.
    bus_.connect(service, QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

NativeNotificationController::~NativeNotificationController()
{
    const QString service = QLatin1String(kService);
    bus_.disconnect(service, QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(service, QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("NotificationClosed"),
                    this, SLOT(notificationClosed(uint, uint)));
}

void NativeNotificationController::displayNotification(const Notification& notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // Shown while the application is in front as well; the icon is the
    // application's, named by its desktop entry.
    QVariantMap hints;
    // The installed desktop entry, without its ".desktop".
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.quorvanta.Quorvanta"));
    // The order and the exact types matter, since Qt derives the D-Bus signature from them. The 0
    // replaces no earlier notification, the list holds pairs of action key and label, and -1
    // leaves the timeout to the service.
    call << QStringLiteral("Quorvanta") << uint(0) << QStringLiteral("quorvanta") << notification.title
         << notification.message << QStringList{QLatin1String(kDefaultAction), notification.title} << hints
         << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The notification is captured by value because the caller's reference may be gone when the
    // reply comes. With `this` as context, no reply reaches a destroyed controller.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notification](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        // Deferred, because the watcher is still emitting the signal that runs this code.
        done->deleteLater();
        if (reply.isError()) {
            QV_LOG("Cannot post the notification \"%s\": %s", qPrintable(notification.name),
                   qPrintable(reply.error().message()));
            return;
        }
        delivered_.insert(reply.value(), notification);
    });
}

void NativeNotificationController::actionInvoked(uint id, const QString& actionKey)
{
    (void)actionKey; // any action of ours is the click on the notification
    const auto found = delivered_.constFind(id);
    if (found == delivered_.constEnd())
        return; // another program's notification
    // Copied, since the delegate may run code that removes the entry while the notification is
    // still in use.
    const Notification notification = *found;
    userDidClick(notification);
}

void NativeNotificationController::notificationClosed(uint id, uint reason)
{
    (void)reason;
    delivered_.remove(id);
}

} // namespace qv::app
