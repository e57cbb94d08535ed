#include "cloud/box/CSBoxAccount.h"

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/box/CSBoxAuthRequest.h"
#include "cloud/box/CSBoxDeletionRequest.h"
#include "cloud/box/CSBoxPreviewRequest.h"
#include "cloud/box/CSBoxScanRequest.h"
#include "cloud/box/CSBoxSummaryRequest.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

QString CSBoxAccount::appKey()
{
    return CloudServiceSettings::clientID(CloudService::Box);
}

QString CSBoxAccount::appSecret()
{
    return CloudServiceSettings::clientSecret(CloudService::Box);
}

QString CSBoxAccount::appName()
{
    return CSAccount::applicationName();
}

void CSBoxAccount::registerAccountClass()
{
    if (CSRegisteredAccountClasses::accountClassForName(classCloudName()))
        return;
    CSRegisteredAccountClasses::registerAccountClass(classCloudName(),
                                                     [] { return std::make_shared<CSBoxAccount>(); });
}

std::shared_ptr<CSAuthRequestProtocol> CSBoxAccount::factoryAuthRequest()
{
    return std::make_shared<CSBoxAuthRequest>();
}

std::shared_ptr<CSSummaryRequestProtocol> CSBoxAccount::factorySummaryRequest()
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSBoxSummaryRequest>(credentials, appKey(), appSecret());
}

std::shared_ptr<CSScanRequestProtocol> CSBoxAccount::factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                                        bool isTopmostDirectory, bool,
                                                                        std::shared_ptr<CSScanBuilderProtocol> builder,
                                                                        dispatch::Queue builderQueue,
                                                                        uint64_t totalBytes)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSBoxScanRequest>(credentials, userID(), appKey(), appSecret(), parentID, parentTag,
                                              isTopmostDirectory, std::move(builder), std::move(builderQueue),
                                              totalBytes);
}

std::shared_ptr<CSDeletionRequestProtocol>
CSBoxAccount::factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items, const QString& permissionID)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSBoxDeletionRequest>(credentials, appKey(), appSecret(), items, permissionID);
}

std::shared_ptr<CSPreviewRequestProtocol> CSBoxAccount::factoryPreviewRequest(const QString& itemID, bool downloadable)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSBoxPreviewRequest>(credentials, appKey(), appSecret(), itemID, downloadable);
}

} // namespace qv
