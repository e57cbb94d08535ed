#pragma once
// Signing in to Box or OneDrive (S, a service description such as
// CSBoxService): the authorisation-code grant through the service's one
// listener on S::kRedirectPort with S::kScope, the client secret sent with
// the code exchange only where S::kSignInNeedsSecret (Box; OneDrive is a
// public client), then S::UserInfoRequest for the user's identity. The
// services' named classes (CSBoxAuthRequest, CSOneDriveAuthRequest) are this
// template and nothing more.

#include "cloud/accounts/CSAccount.h"
#include "cloud/requests/CSServiceAuthRequest.h"
#include "cloud/requests/CSSharedRedirection.h"
#include "cloud/settings/CloudServiceSettings.h"

#include <memory>

namespace qv {

template <class S>
class CSServiceSignInRequest : public CSServiceAuthRequest {
public:
    static constexpr uint16_t kRedirectPort = S::kRedirectPort;
    static constexpr const char* kScope = S::kScope;

    // The token endpoint, for sign-in and refresh.
    static QString refreshTokenUrl() { return CloudServiceSettings::endpoints(S::kService).tokenURL; }
    static QString redirectUri() { return QStringLiteral("http://localhost:%1").arg(kRedirectPort); }
    // The process's one listener of the service, made on first use (and made
    // anew while idle when the client id changed).
    static std::shared_ptr<OA2Redirection> sharedRedirection()
    {
        return redirectionSlot().get([] {
            OA2Redirection::Configuration configuration;
            configuration.listeningPortNumber = kRedirectPort;
            configuration.authUri = CloudServiceSettings::endpoints(S::kService).authorizationURL;
            configuration.clientId = CloudServiceSettings::clientID(S::kService);
            configuration.redirectUri = redirectUri();
            configuration.scope = QString::fromLatin1(S::kScope);
            configuration.cloudName = QString::fromLatin1(S::kCloudName);
            return configuration;
        });
    }
    // Tests put a listener of their own in its place (null: make it again).
    static void setSharedRedirection(std::shared_ptr<OA2Redirection> redirection)
    {
        redirectionSlot().set(std::move(redirection));
    }

private:
    static CSSharedRedirection& redirectionSlot()
    {
        static CSSharedRedirection redirection;
        return redirection;
    }

    const char* className() const override { return S::kAuthClass; }
    Configuration configuration() const override
    {
        const QString clientId = CloudServiceSettings::clientID(S::kService);
        const QString clientSecret = S::kSignInNeedsSecret ? CloudServiceSettings::clientSecret(S::kService) : QString();
        Configuration configuration;
        configuration.parametersSet = !clientId.isEmpty() && (!S::kSignInNeedsSecret || !clientSecret.isEmpty()) &&
                                      !CSAccount::applicationName().isEmpty();
        if (!configuration.parametersSet)
            return configuration;
        configuration.redirection = sharedRedirection();
        configuration.tokenUrl = refreshTokenUrl();
        configuration.redirectUri = redirectUri();
        configuration.scope = QString::fromLatin1(S::kScope);
        configuration.clientId = clientId;
        configuration.clientSecret = clientSecret;
        return configuration;
    }
    std::unique_ptr<CSUserInfoRequest> makeUserInfoRequest(const QString& accessToken,
                                                           const QString& refreshToken) const override
    {
        return std::make_unique<typename S::UserInfoRequest>(accessToken, refreshToken);
    }
    const char* missingUserNameKey() const override { return S::kMissingUserNameKey; }
};

} // namespace qv
