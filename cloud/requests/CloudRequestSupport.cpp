#include "cloud/requests/CloudRequestSupport.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/CloudTexts.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "platform/dispatch/Queue.h"

namespace qv {

void releaseFromEventLoop(std::shared_ptr<void> object)
{
    if (object)
        dispatch::Queue::main().async([object = std::move(object)] {});
}

uint64_t CloudSourceResultForErrorType(CSAccount* account, uint64_t errorType)
{
    switch (errorType) {
    case 1:
        if (account)
            account->setCredentials(nullptr);
        return kCloudSourceResultAuthorization;
    case 2: return kCloudSourceResultAPIError;
    case 3: return kCloudSourceResultInternalServer;
    default: return kCloudSourceResultConnectionLost;
    }
}

bool CSIsAuthorizationErrorCode(const QString& oa2ErrorCode)
{
    const uint64_t code = OA2ErrorCodeFromString(oa2ErrorCode.toLower());
    return code >= kOA2ErrorCodeInvalidRequest && code <= kOA2ErrorCodeUnsupportedResponseType;
}

std::optional<RequestError> CloudMissingClientIDError(const QString& cloudName)
{
    static const std::pair<const char*, CloudService> services[] = {{"Dropbox", CloudService::Dropbox},
                                                                    {"Google Drive", CloudService::GoogleDrive},
                                                                    {"OneDrive", CloudService::OneDrive},
                                                                    {"Box", CloudService::Box}};
    for (const auto& [name, service] : services) {
        if (cloudName != QLatin1String(name))
            continue;
        if (!CloudServiceSettings::clientID(service).isEmpty())
            return std::nullopt;
        const QString setting = CloudServiceSettings::key(service, "clientID");
        const QString text = formatWithObjects(cloudText("CloudSourceAuthRequest", "CloudSourceAuthRequest_NoClientID"),
                                               {cloudName, setting});
        return RequestError{"CloudSourceAuthRequestError", 2, text.toStdString(), setting.toStdString()};
    }
    return std::nullopt;
}

std::shared_ptr<CSCredentials> CSTakeRefreshedTokens(std::shared_ptr<CSCredentials>& credentials,
                                                     const QString& accessToken, const QString& refreshToken)
{
    auto fresh = std::make_shared<CSAccessTokenCredentials>(accessToken, refreshToken);
    if (credentials)
        credentials->refreshFromCredentials(*fresh);
    else
        credentials = fresh;
    return fresh;
}

} // namespace qv
