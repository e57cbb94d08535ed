#pragma once
// Notifications through the desktop's org.freedesktop.Notifications service on
// the session bus: each one is posted with a "default" action, so that a click
// on it comes back as ActionInvoked and reaches the delegate with the
// notification's name, title and message. The service's answer is awaited
// asynchronously; without a service nothing shows and nothing fails.

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include "app/NotificationController.h"

namespace qv::app {

class NativeNotificationController final : public QObject, public NotificationController {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kDefaultAction = "default";

    explicit NativeNotificationController(QDBusConnection bus = QDBusConnection::sessionBus());
    ~NativeNotificationController() override;

    void displayNotification(const Notification& notification) override;
    // Posted notifications the service has answered for and not yet closed.
    qsizetype pendingCount() const { return delivered_.size(); }

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    QHash<uint, Notification> delivered_;
};

} // namespace qv::app
