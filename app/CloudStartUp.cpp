#include "app/CloudStartUp.h"

#include <memory>

#include "app/AppInfo.h"
#include "cloud/box/CSBoxAccount.h"
#include "cloud/oauth/CloudAuthAppInfo.h"
#include "cloud/onedrive/CSOneDriveAccount.h"
#include "cloud/settings/CloudServiceSettings.h"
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
    const QString name = QString::fromStdString(AppInfo::productName());
    CSBoxAccount::setAppKey(CloudServiceSettings::clientID(CloudService::Box),
                            CloudServiceSettings::clientSecret(CloudService::Box), name);
    CSOneDriveAccount::setAppKey(CloudServiceSettings::clientID(CloudService::OneDrive),
                                 CloudServiceSettings::clientSecret(CloudService::OneDrive), name);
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

} // namespace qv::app
