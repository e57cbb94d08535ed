#include "app/CloudStartUp.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/AppInfo.h"
#include "cloud/accounts/AccountKeychainQueue.h"
#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/oauth/CloudAuthAppInfo.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceController.h"
#include "sources/CloudSourceList.h"
#include "window/SourcePageController.h"

namespace qv::app {

namespace {

class ApplicationAuthInfo final : public CloudAuthAppInfo {
public:
    QString productName() const override { return QString::fromStdString(AppInfo::productName()); }
    QString supportMail() const override { return QString::fromStdString(AppInfo::supportMail()); }
};

} // namespace

void startCloudServices()
{
    // The classes first: the catalog's list loads the stored accounts by
    // their cloud names as soon as it is made. A second start-up (tests)
    // finds them registered and changes nothing.
    registerCloudAccountClasses();
    installCloudSourceListFactory(std::make_shared<ApplicationAuthInfo>());
    // Each connected account gets its row on the source page, driven by a
    // cloud source controller.
    window::SourcePageController::setCloudRowFactory([](CloudSource* cloud) {
        window::SourcePageController::CloudRow row;
        if (!cloud)
            return row;
        row.source = cloud->shared_from_this();
        row.controller = std::make_shared<CloudSourceController>();
        return row;
    });
}

void finishCloudServices()
{
    constexpr auto kQuitBound = std::chrono::seconds(5);
    if (!AccountKeychainQueue::finishPendingCalls(kQuitBound))
        std::fprintf(stderr, "quorvanta: the keyring did not answer; cloud tokens of this run may not be stored\n");
}

} // namespace qv::app
