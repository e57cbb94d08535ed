#pragma once
// A Dropbox sign-in: the OAuth 2 authorisation-code grant on the service's
// shared redirect listener (port 3113, offline access so a refresh token comes
// back, the approval page shown every time), then the current-account request
// for the user's identity.
//
// Phases: 0 idle, 1 grant running, 2 account request running, 3 finished.
// Every outcome after a successful start() reaches the delegate exactly once;
// a reply for another grant or request, or in another phase, is ignored.
// Main thread only.

#include "cloud/accounts/CSAuthRequest.h"
#include "cloud/dropbox/CSDropboxCurrentAccountRequest.h"
#include "cloud/oauth/OA2AuthCodeGrant.h"
#include "cloud/oauth/OA2Redirection.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

inline constexpr const char* kCSDropboxAuthRequestErrorDomain = "CSDropboxAuthRequestError";

enum CSDropboxAuthRequestErrorCode : int64_t {
    kCSDropboxAuthRequestErrorValidation = 1,
    kCSDropboxAuthRequestErrorNotConfigured = 2, // no app key, secret or product name in the settings
};

class CSDropboxAuthRequest final : public CSAuthRequestProtocol,
                                   private OA2GrantDelegate,
                                   private CSDropboxCurrentAccountRequestDelegate {
public:
    enum Phase : uint64_t { kPhaseIdle = 0, kPhaseGrant = 1, kPhaseAccountRequest = 2, kPhaseFinished = 3 };
    static constexpr uint16_t kRedirectPort = 3113;

    CSDropboxAuthRequest() = default;
    ~CSDropboxAuthRequest() override;
    CSDropboxAuthRequest(const CSDropboxAuthRequest&) = delete;
    CSDropboxAuthRequest& operator=(const CSDropboxAuthRequest&) = delete;

    // The token endpoint, used by every Dropbox token refresh too.
    static QString refreshTokenUrl();

    // The listener of every Dropbox sign-in of the process, made on first use.
    static std::shared_ptr<OA2Redirection> sharedRedirection();
    // Replaces it (tests listen on a free port with a scripted browser).
    static void setSharedRedirection(std::shared_ptr<OA2Redirection> redirection);
    // The listener's configuration for a port: the authorisation address, the
    // app key, no scope, "force_reapprove" and "token_access_type" = "offline".
    static OA2Redirection::Configuration redirectionConfiguration(uint16_t port = kRedirectPort);

    bool start(RequestError* error) override;
    void stop() override;
    CSAuthRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSAuthRequestDelegate* delegate) override { delegate_ = delegate; }

    uint64_t phase() const { return currPhase_; }

private:
    void grantDidFailToObtainWithError(OA2GrantProtocol& grant, const RequestError& error) override;
    void grantDidObtain(OA2GrantProtocol& grant, const QString& accessToken, uint64_t tokenType, double expiresIn,
                        const QString& refreshToken, const QString& scope) override;
    void currentAccountRequestDidFailWithError(CSDropboxCurrentAccountRequest& request,
                                               const RequestError& error) override;
    void currentAccountRequestDidComplete(CSDropboxCurrentAccountRequest& request, const QString& accountID,
                                          const QString& email, const QString& rootID) override;

    void failWithError(const RequestError& error);
    void failValidation(const char* key);

    std::shared_ptr<OA2AuthCodeGrant> oauth2Grant_;
    std::unique_ptr<CSDropboxCurrentAccountRequest> currAccountRequest_;
    QString email_;
    QString accountID_;
    QString accessToken_;
    QString refreshToken_;
    uint64_t currPhase_ = kPhaseIdle;
    CSAuthRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
