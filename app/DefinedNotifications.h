#pragma once
// The two notifications the scan queues post: "Scan Complete" with the
// source's name and the scan's duration in words, and "Scan Failed" with the
// source's name and the error. Texts: table "Notifications".
//
// It sits in qv::app because qv::DefinedNotifications is what the sources ask
// for (ApplicationServices.h); this class implements that.

#include <QString>

#include "app/NotificationController.h"
#include "sources/ApplicationServices.h"

namespace qv::app {

class DefinedNotifications final : public qv::DefinedNotifications {
public:
    static constexpr const char* kScanComplete = "Scan Complete";
    static constexpr const char* kScanFailed = "Scan Failed";

    // Posts through `controller`, or through the shared one when null.
    explicit DefinedNotifications(NotificationController* controller = nullptr) : controller_(controller) {}

    static Notification scanCompleteNotification(const std::string& name, double seconds);
    static Notification scanFailedNotification(const std::string& name, const std::string& errorMessage);

    void notifyScanComplete(const std::string& name, double seconds) override;
    void notifyScanFailed(const std::string& name, const std::string& errorMessage) override;

private:
    NotificationController& controller() const;
    NotificationController* controller_;
};

} // namespace qv::app
