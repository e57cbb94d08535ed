#include "app/CloudStartUp.h"

#include <memory>

#include "app/AppInfo.h"
#include "cloud/box/CSBoxAccount.h"
#include "cloud/oauth/CloudAuthAppInfo.h"
#include "cloud/onedrive/CSOneDriveAccount.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "sources/CloudSourceList.h"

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
}

} // namespace qv::app
