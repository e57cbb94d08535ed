#pragma once
// The Google Drive sign-in: the OAuth 2 authorisation-code grant in the user's
// browser through the service's one loopback listener (port 3114), then the
// user's identity from the user-info endpoint. Reports the user ID (the
// OpenID "sub"), the user name (the e-mail address) and the access-token
// credentials.
//
// Phases: 0 idle, 1 obtaining the grant, 2 reading the identity, 3 ended.
// Calls from a grant or identity request that is not the current one, or that
// arrive in another phase, are ignored. Main thread only.

#include "cloud/accounts/CSAuthRequest.h"
#include "cloud/googledrive/CSGoogleDriveUserInfoRequest.h"
#include "cloud/oauth/BrowserOpener.h"
#include "cloud/oauth/OA2AuthCodeGrant.h"
#include "cloud/oauth/OA2Grant.h"
#include "cloud/oauth/OA2Redirection.h"
#include "platform/dispatch/Clock.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

inline constexpr const char* kCSGoogleDriveAuthRequestErrorDomain = "CSGoogleDriveAuthRequestError";

enum CSGoogleDriveAuthRequestErrorCode : int64_t {
    kCSGoogleDriveAuthRequestErrorValidation = 1, // the token or identity reply lacks what a sign-in needs
    kCSGoogleDriveAuthRequestErrorNotConfigured = 3, // no client ID or secret in the settings
};

class CSGoogleDriveAuthRequest final : public CSAuthRequestProtocol,
                                       private OA2GrantDelegate,
                                       private CSGoogleDriveUserInfoRequestDelegate {
public:
    enum Phase : uint64_t { kPhaseIdle = 0, kPhaseGrant = 1, kPhaseUserInfo = 2, kPhaseEnded = 3 };

    CSGoogleDriveAuthRequest() = default;
    ~CSGoogleDriveAuthRequest() override;

    // The token endpoint of sign-ins and of every token refresh.
    static QString refreshTokenUrl();
    // A refresh of the access token at refreshTokenUrl(), not started.
    static std::unique_ptr<OA2AccessTokenRequest> makeRefreshTokenRequest(const QString& refreshToken,
                                                                          const QString& clientId,
                                                                          const QString& clientSecret);

    // The listener every Google Drive sign-in shares: made on first use and
    // kept, made anew only when the settings it was made from changed while
    // no sign-in waited.
    static std::shared_ptr<OA2Redirection> sharedRedirection();
    // Where the listener listens, the browser it opens and the clock of its
    // time-outs; drops the present listener. The port, opener and clock stay
    // for the process (tests use a free port and a scripted browser).
    static void setRedirectionEnvironment(uint16_t port, std::shared_ptr<BrowserOpener> browserOpener,
                                          dispatch::Clock& clock = dispatch::Clock::system());

    bool start(RequestError* error) override;
    void stop() override;
    CSAuthRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSAuthRequestDelegate* delegate) override { delegate_ = delegate; }

    uint64_t phase() const { return currPhase_; }

private:
    void grantDidFailToObtainWithError(OA2GrantProtocol& grant, const RequestError& error) override;
    void grantDidObtain(OA2GrantProtocol& grant, const QString& accessToken, uint64_t tokenType, double expiresIn,
                        const QString& refreshToken, const QString& scope) override;
    void userInfoRequestDidComplete(CSGoogleDriveUserInfoRequest& request, const QString& userID,
                                    const QString& userName) override;
    void userInfoRequestDidFail(CSGoogleDriveUserInfoRequest& request, const RequestError& error) override;

    void failWithError(const RequestError& error);
    void failValidation(const char* key);

    uint64_t currPhase_ = kPhaseIdle;
    std::shared_ptr<OA2AuthCodeGrant> oauth2Grant_;
    std::unique_ptr<CSGoogleDriveUserInfoRequest> userInfoRequest_;
    QString userID_;
    QString userName_;
    QString accessToken_;
    QString refreshToken_;
    CSAuthRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
