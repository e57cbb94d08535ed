#include "cloud/onedrive/CSOneDriveAccount.h"

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/onedrive/CSOneDriveAuthRequest.h"
#include "cloud/requests/CSServiceAccountValues.h"

namespace qv {

namespace {

CSServiceAccountValues& values()
{
    static CSServiceAccountValues values;
    return values;
}

} // namespace

void CSOneDriveAccount::setAppKey(const QString& appKey, const QString& appSecret, const QString& appName)
{
    values().set(appKey, appSecret, appName);
}

QString CSOneDriveAccount::appKey()
{
    return values().appKey;
}

QString CSOneDriveAccount::appSecret()
{
    return values().appSecret;
}

QString CSOneDriveAccount::appName()
{
    return values().appName;
}

void CSOneDriveAccount::registerAccountClass()
{
    CSRegisteredAccountClasses::registerAccountClass(classCloudName(),
                                                     [] { return std::make_shared<CSOneDriveAccount>(); });
}

std::shared_ptr<CSCredentials> CSOneDriveAccount::factoryCredentialsFromKeychainPassword(const QString& password) const
{
    return CSAccessTokenCredentials::factoryFromKeychainPassword(password);
}

QString CSOneDriveAccount::factoryKeychainItemName() const
{
    // The product name the cloud source list installs is the same as appName.
    return standardKeychainItemName();
}

std::shared_ptr<CSAuthRequestProtocol> CSOneDriveAccount::factoryAuthRequest()
{
    return std::make_shared<CSOneDriveAuthRequest>();
}

std::shared_ptr<CSAccessTokenCredentials> CSOneDriveAccount::accessTokenCredentials() const
{
    return std::dynamic_pointer_cast<CSAccessTokenCredentials>(credentials());
}

} // namespace qv
