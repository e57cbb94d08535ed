/*
 * Supplies what a OneDrive sign-in needs: the endpoints from the cloud settings, the app key as
 * client ID, the scope and a localhost redirect address. A process-wide slot holds the
 * redirection, and configuration() hands it out together with the token address. Redirect address
 * and scope are taken from the same sources for the redirection and for the token exchange, so the
 * two steps of the grant agree. The tokens then go into the request that asks who signed in.
 */
#include "cloud/onedrive/CSOneDriveAuthRequest.h"

#include "cloud/onedrive/CSOneDriveAccount.h"
#include "cloud/onedrive/CSOneDriveUserInfoRequest.h"
#include "cloud/requests/CSSharedRedirection.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

namespace {

CSSharedRedirection& redirectionSlot()
{
    // A function-local static is built on the first call, and the language makes that thread-safe;
    // reading and replacing the redirection both go through this one slot.
    static CSSharedRedirection redirection;
    return redirection;
}

} // namespace

QString CSOneDriveAuthRequest::refreshTokenUrl()
{
    return CloudServiceSettings::endpoints(CloudService::OneDrive).tokenURL;
}

QString CSOneDriveAuthRequest::redirectUri()
{
    return QStringLiteral("http://localhost:%1").arg(kRedirectPort);
}

std::shared_ptr<OA2Redirection> CSOneDriveAuthRequest::sharedRedirection()
{
    return redirectionSlot().get([] {
        OA2Redirection::Configuration configuration;
        configuration.listeningPortNumber = kRedirectPort;
        configuration.authUri = CloudServiceSettings::endpoints(CloudService::OneDrive).authorizationURL;
        configuration.clientId = CSOneDriveAccount::appKey();
        configuration.redirectUri = redirectUri();
        configuration.scope = kScope;
        configuration.cloudName = CSOneDriveAccount::classCloudName();
        return configuration;
    });
}

void CSOneDriveAuthRequest::setSharedRedirection(std::shared_ptr<OA2Redirection> redirection)
{
    redirectionSlot().set(std::move(redirection));
}

CSServiceAuthRequest::Configuration CSOneDriveAuthRequest::configuration() const
{
    Configuration configuration;
    // The secret is never sent (a public client with PKCE), so it is not needed.
    configuration.parametersSet = !CSOneDriveAccount::appKey().isEmpty() && !CSOneDriveAccount::appName().isEmpty();
    // With an empty app key or app name the result goes back with parametersSet false and the
    // other fields unfilled, and the shared redirection is not touched.
    if (!configuration.parametersSet)
        return configuration;
    configuration.redirection = sharedRedirection();
    configuration.tokenUrl = refreshTokenUrl();
    configuration.redirectUri = redirectUri();
    configuration.clientId = CSOneDriveAccount::appKey();
    configuration.scope = kScope;
    return configuration;
}

std::unique_ptr<CSUserInfoRequest> CSOneDriveAuthRequest::makeUserInfoRequest(const QString& accessToken,
                                                                         const QString& refreshToken) const
{
    return std::make_unique<CSOneDriveUserInfoRequest>(accessToken, refreshToken);
}

} // namespace qv
