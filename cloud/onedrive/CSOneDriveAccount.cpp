#include "cloud/onedrive/CSOneDriveAccount.h"

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/onedrive/CSOneDriveAuthRequest.h"
#include "cloud/onedrive/CSOneDriveDeletionRequest.h"
#include "cloud/onedrive/CSOneDrivePreviewRequest.h"
#include "cloud/onedrive/CSOneDriveScanRequest.h"
#include "cloud/onedrive/CSOneDriveSummaryRequest.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

QString CSOneDriveAccount::appKey()
{
    return CloudServiceSettings::clientID(CloudService::OneDrive);
}

QString CSOneDriveAccount::appSecret()
{
    return CloudServiceSettings::clientSecret(CloudService::OneDrive);
}

QString CSOneDriveAccount::appName()
{
    return CSAccount::applicationName();
}

void CSOneDriveAccount::registerAccountClass()
{
    if (CSRegisteredAccountClasses::accountClassForName(classCloudName()))
        return;
    CSRegisteredAccountClasses::registerAccountClass(classCloudName(),
                                                     [] { return std::make_shared<CSOneDriveAccount>(); });
}

std::shared_ptr<CSAuthRequestProtocol> CSOneDriveAccount::factoryAuthRequest()
{
    return std::make_shared<CSOneDriveAuthRequest>();
}

std::shared_ptr<CSSummaryRequestProtocol> CSOneDriveAccount::factorySummaryRequest()
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSOneDriveSummaryRequest>(credentials, appKey(), appSecret());
}

std::shared_ptr<CSScanRequestProtocol> CSOneDriveAccount::factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                                        bool isTopmostDirectory, bool,
                                                                        std::shared_ptr<CSScanBuilderProtocol> builder,
                                                                        dispatch::Queue builderQueue,
                                                                        uint64_t totalBytes)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSOneDriveScanRequest>(credentials, appKey(), appSecret(), parentID, parentTag,
                                              isTopmostDirectory, std::move(builder), std::move(builderQueue),
                                              totalBytes);
}

std::shared_ptr<CSDeletionRequestProtocol>
CSOneDriveAccount::factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items, const QString& permissionID)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSOneDriveDeletionRequest>(credentials, appKey(), appSecret(), items, permissionID);
}

std::shared_ptr<CSPreviewRequestProtocol> CSOneDriveAccount::factoryPreviewRequest(const QString& itemID, bool downloadable)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSOneDrivePreviewRequest>(credentials, appKey(), appSecret(), itemID, downloadable);
}

} // namespace qv
