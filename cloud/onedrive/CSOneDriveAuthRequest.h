#pragma once
// Signing in to OneDrive: the authorisation-code grant through the listener on
// port 3114 with the scope below and without the client secret, then the user
// info request for the user's "id" and "userPrincipalName".

#include "cloud/requests/CSServiceAuthRequest.h"

#include <memory>

namespace qv {

class CSOneDriveAuthRequest final : public CSServiceAuthRequest {
public:
    static constexpr uint16_t kRedirectPort = 3114;
    static constexpr const char* kScope = "openid email User.Read Files.ReadWrite.All offline_access";

    // The token endpoint, for sign-in and refresh.
    static QString refreshTokenUrl();
    static QString redirectUri();
    // The process's one OneDrive listener, made on first use with the class values
    // of CSOneDriveAccount.
    static std::shared_ptr<OA2Redirection> sharedRedirection();
    // Tests put a listener of their own in its place (null: make it again).
    static void setSharedRedirection(std::shared_ptr<OA2Redirection> redirection);

private:
    const char* className() const override { return "CSOneDriveAuthRequest"; }
    Configuration configuration() const override;
    std::unique_ptr<CSUserInfoRequest> makeUserInfoRequest(const QString& accessToken,
                                                           const QString& refreshToken) const override;
    const char* missingUserNameKey() const override { return "CSOneDriveAuthRequest_MissingUserName"; }
};

} // namespace qv
