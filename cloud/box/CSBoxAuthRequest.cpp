/*
 * Supplies the Box side of signing in: the token address, the redirect address, the redirection
 * that listens for the browser, and the request that identifies the user. The configuration draws
 * these together and reads the client registration afresh at each call.
 */
#include "cloud/box/CSBoxAuthRequest.h"

#include "cloud/box/CSBoxAccount.h"
#include "cloud/box/CSBoxUserInfoRequest.h"
#include "cloud/requests/CSSharedRedirection.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

namespace {

// The static inside the function is built on the first call and shared by the getter and the
// setter below.
CSSharedRedirection& redirectionSlot()
{
    static CSSharedRedirection redirection;
    return redirection;
}

} // namespace

QString CSBoxAuthRequest::refreshTokenUrl()
{
    return CloudServiceSettings::endpoints(CloudService::Box).tokenURL;
}

QString CSBoxAuthRequest::redirectUri()
{
    return QStringLiteral("http://localhost:%1").arg(kRedirectPort);
}

std::shared_ptr<OA2Redirection> CSBoxAuthRequest::sharedRedirection()
{
    return redirectionSlot().get([] {
        OA2Redirection::Configuration configuration;
        // The same constant makes the port in redirectUri(), so the listener and the address given
        // to the service agree.
        configuration.listeningPortNumber = kRedirectPort;
        configuration.authUri = CloudServiceSettings::endpoints(CloudService::Box).authorizationURL;
        configuration.clientId = CSBoxAccount::appKey();
        configuration.redirectUri = redirectUri();
        configuration.cloudName = CSBoxAccount::classCloudName();
        return configuration;
    });
}

void CSBoxAuthRequest::setSharedRedirection(std::shared_ptr<OA2Redirection> redirection)
{
    redirectionSlot().set(std::move(redirection));
}

CSServiceAuthRequest::Configuration CSBoxAuthRequest::configuration() const
{
    Configuration configuration;
    // Key, secret and product name must all be non-empty. With just the name missing this is
    // false, and the early return leaves the other fields unset and the redirection untouched.
    configuration.parametersSet = !CSBoxAccount::appKey().isEmpty() && !CSBoxAccount::appSecret().isEmpty() &&
                                  !CSBoxAccount::appName().isEmpty();
    if (!configuration.parametersSet)
        return configuration;
    configuration.redirection = sharedRedirection();
    configuration.tokenUrl = refreshTokenUrl();
    // OAuth 2 wants the token request to repeat the redirect address of the authorization request,
    // so both take it from redirectUri().
    configuration.redirectUri = redirectUri();
    configuration.clientId = CSBoxAccount::appKey();
    configuration.clientSecret = CSBoxAccount::appSecret();
    return configuration;
}

std::unique_ptr<CSUserInfoRequest> CSBoxAuthRequest::makeUserInfoRequest(const QString& accessToken,
                                                                         const QString& refreshToken) const
{
    return std::make_unique<CSBoxUserInfoRequest>(accessToken, refreshToken);
}

} // namespace qv
