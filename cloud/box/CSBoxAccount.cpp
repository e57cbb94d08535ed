#include "cloud/box/CSBoxAccount.h"

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/box/CSBoxAuthRequest.h"
#include "cloud/requests/CSServiceAccountValues.h"

namespace qv {

namespace {

CSServiceAccountValues& values()
{
    static CSServiceAccountValues values;
    return values;
}

} // namespace

void CSBoxAccount::setAppKey(const QString& appKey, const QString& appSecret, const QString& appName)
{
    values().set(appKey, appSecret, appName);
}

QString CSBoxAccount::appKey()
{
    return values().appKey;
}

QString CSBoxAccount::appSecret()
{
    return values().appSecret;
}

QString CSBoxAccount::appName()
{
    return values().appName;
}

void CSBoxAccount::registerAccountClass()
{
    CSRegisteredAccountClasses::registerAccountClass(classCloudName(),
                                                     [] { return std::make_shared<CSBoxAccount>(); });
}

std::shared_ptr<CSCredentials> CSBoxAccount::factoryCredentialsFromKeychainPassword(const QString& password) const
{
    return CSAccessTokenCredentials::factoryFromKeychainPassword(password);
}

QString CSBoxAccount::factoryKeychainItemName() const
{
    // The product name the cloud source list installs is the same as appName.
    return standardKeychainItemName();
}

std::shared_ptr<CSAuthRequestProtocol> CSBoxAccount::factoryAuthRequest()
{
    return std::make_shared<CSBoxAuthRequest>();
}

std::shared_ptr<CSAccessTokenCredentials> CSBoxAccount::accessTokenCredentials() const
{
    return std::dynamic_pointer_cast<CSAccessTokenCredentials>(credentials());
}

} // namespace qv
