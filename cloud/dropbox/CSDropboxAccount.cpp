#include "cloud/dropbox/CSDropboxAccount.h"

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/dropbox/CSDropboxAuthRequest.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

void CSDropboxAccount::registerAccountClass()
{
    if (!CSRegisteredAccountClasses::accountClassForName(classCloudName()))
        CSRegisteredAccountClasses::registerAccountClass(classCloudName(),
                                                         [] { return std::make_shared<CSDropboxAccount>(); });
}

QString CSDropboxAccount::appKey()
{
    return CloudServiceSettings::clientID(CloudService::Dropbox);
}

QString CSDropboxAccount::appSecret()
{
    return CloudServiceSettings::clientSecret(CloudService::Dropbox);
}

QString CSDropboxAccount::appName()
{
    return CSAccount::applicationName();
}

std::shared_ptr<CSCredentials> CSDropboxAccount::factoryCredentialsFromKeychainPassword(const QString& password) const
{
    return CSAccessTokenCredentials::factoryFromKeychainPassword(password);
}

QString CSDropboxAccount::factoryKeychainItemName() const
{
    return standardKeychainItemName();
}

std::shared_ptr<CSAuthRequestProtocol> CSDropboxAccount::factoryAuthRequest()
{
    return std::make_shared<CSDropboxAuthRequest>();
}

} // namespace qv
