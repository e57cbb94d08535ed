#pragma once
// User notifications ("Scan Complete", "Scan Failed") and the click on one.
// The shared controller is the desktop's notification service; its delegate
// hears when the user clicks a notification that this process posted.

#include <QIcon>
#include <QString>

#include <memory>

namespace qv::app {

struct Notification {
    QString name; // the identifier, given back with a click
    QString title;
    QString message;
    QIcon icon;
};

class NotificationController;

class INotificationControllerDelegate {
public:
    virtual ~INotificationControllerDelegate() = default;
    virtual void notificationControllerUserDidClickNotification(NotificationController& controller,
                                                                const Notification& notification) = 0;
};

class NotificationController {
public:
    virtual ~NotificationController() = default;
    // Made on first use (the desktop's service) and kept for the process.
    static NotificationController& singleton();

    virtual void displayNotification(const Notification& notification) = 0;

    // Not retained.
    INotificationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(INotificationControllerDelegate* delegate) { delegate_ = delegate; }

protected:
    void userDidClick(const Notification& notification)
    {
        if (delegate_)
            delegate_->notificationControllerUserDidClickNotification(*this, notification);
    }

private:
    INotificationControllerDelegate* delegate_ = nullptr;
};

} // namespace qv::app
