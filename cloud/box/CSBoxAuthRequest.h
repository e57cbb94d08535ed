#pragma once
// Signing in to Box: the authorisation-code grant through the listener on
// port 3113 (no scope; the client secret goes with the code exchange), then
// the user info request for the user's "id" and "login".

#include "cloud/requests/CSServiceAuthRequest.h"

#include <memory>

namespace qv {

class CSBoxAuthRequest final : public CSServiceAuthRequest {
public:
    static constexpr uint16_t kRedirectPort = 3113;

    // The token endpoint, for sign-in and refresh.
    static QString refreshTokenUrl();
    static QString redirectUri();
    // The process's one Box listener, made on first use with the class values
    // of CSBoxAccount.
    static std::shared_ptr<OA2Redirection> sharedRedirection();
    // Tests put a listener of their own in its place (null: make it again).
    static void setSharedRedirection(std::shared_ptr<OA2Redirection> redirection);

private:
    const char* className() const override { return "CSBoxAuthRequest"; }
    Configuration configuration() const override;
    std::unique_ptr<CSUserInfoRequest> makeUserInfoRequest(const QString& accessToken,
                                                           const QString& refreshToken) const override;
    const char* missingUserNameKey() const override { return "CSBoxAuthRequest_MissingLogin"; }
};

} // namespace qv
