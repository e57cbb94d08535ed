/*
 * Turns a finished or failed scan into a notification: the static builders fill localised title
 * and message formats and post nothing, and the notify methods pass what they build to the
 * controller.
 */
#include "app/DefinedNotifications.h"

#include <QIcon>

#include "engine/items/TimeFormatter.h"
#include "platform/core/LocalizedText.h"

namespace qv::app {

namespace {

// "%1$@" and "%2$@" of a localised format take the arguments.
QString format(const char* key, const std::string& first, const std::string& second = {})
{
    QString text = QString::fromStdString(localizedString("Notifications", key));
    // Placeholders are found by their text, not their position, so a translation may reorder or
    // repeat them: "%2$@, %1$@" with "A" and "B" gives "B, A".
    text.replace(QLatin1String("%1$@"), QString::fromStdString(first));
    // Titles pass no second argument, so a "%2$@" in their format would vanish.
    text.replace(QLatin1String("%2$@"), QString::fromStdString(second));
    return text;
}

} // namespace

Notification DefinedNotifications::scanCompleteNotification(const std::string& name, double seconds)
{
    return {QLatin1String(kScanComplete), format("Notifications_Title_ScanComplete", name),
            format("Notifications_Message_ScanComplete", name, TimeFormatter::formatTime(seconds).fullString()),
            QIcon::fromTheme(QStringLiteral("quorvanta"))};
}

Notification DefinedNotifications::scanFailedNotification(const std::string& name, const std::string& errorMessage)
{
    // The icon is null here, while a completed scan takes one from the theme.
    return {QLatin1String(kScanFailed), format("Notifications_Title_ScanFailed", name),
            format("Notifications_Message_ScanFailed", name, errorMessage), QIcon()};
}

NotificationController& DefinedNotifications::controller() const
{
    // Chosen at each post, so constructing this object never touches the singleton.
    return controller_ ? *controller_ : NotificationController::singleton();
}

void DefinedNotifications::notifyScanComplete(const std::string& name, double seconds)
{
    controller().displayNotification(scanCompleteNotification(name, seconds));
}

void DefinedNotifications::notifyScanFailed(const std::string& name, const std::string& errorMessage)
{
    controller().displayNotification(scanFailedNotification(name, errorMessage));
}

} // namespace qv::app
