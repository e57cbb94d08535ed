#pragma once
// One sign-in with the OAuth 2 authorisation-code flow: opens the service's
// authorisation page through the service's shared redirect listener, waits
// for the browser to come back with a code for this grant's own state, and
// exchanges the code (with the PKCE verifier) for tokens.
//
// A grant is used once. Phases: 0 idle, 1 waiting for the redirect, 2 token
// request running, 3 finished. The delegate (not owned; cleared or the grant
// dropped by its owner) hears exactly one call after a successful start().
// Grants live in shared pointers: the listener holds its observers weakly.
// Main thread only.

#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/oauth/OA2Grant.h"
#include "cloud/oauth/OA2Redirection.h"

#include <QString>

#include <memory>

namespace qv {

class OA2AuthCodeGrant final : public OA2GrantProtocol,
                               public OA2RedirectionObserver,
                               private OA2AccessTokenRequestDelegate,
                               public std::enable_shared_from_this<OA2AuthCodeGrant> {
public:
    enum Phase : uint64_t { kPhaseIdle = 0, kPhaseWaitingForRedirect = 1, kPhaseTokenRequest = 2, kPhaseFinished = 3 };

    OA2AuthCodeGrant(std::shared_ptr<OA2Redirection> redirection, QString accessTokenRequestUri, QString redirectUri,
                     QString scope, QString clientId, QString clientSecret);
    ~OA2AuthCodeGrant() override;

    // Fails with the listener's error (nothing listens, or no browser).
    bool start(RequestError* error) override;
    void stop() override;
    OA2GrantDelegate* delegate() const override { return delegate_; }
    void setDelegate(OA2GrantDelegate* delegate) override { delegate_ = delegate; }

    uint64_t phase() const { return currPhase_; }
    // The state of the running sign-in (tests find their redirect by it).
    const QString& state() const { return state_; }

    // OA2RedirectionObserver
    bool redirectionRequestWithStateDidAuthorizeWithCode(OA2Redirection& redirection, const QString& state,
                                                         const QString& code) override;
    bool redirectionRequestWithStateDidFailWithError(OA2Redirection& redirection, const QString& state,
                                                     const RequestError& error) override;
    void redirectionDidBecomeIdleWithError(OA2Redirection& redirection, const RequestError& error) override;

private:
    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;

    void stopRedirection();
    void stopAccessTokenRequest();
    void startAccessTokenRequestWithCode(const QString& code);
    void failWithError(const RequestError& error);

    std::shared_ptr<OA2Redirection> redirection_;
    QString accessTokenRequestUri_;
    QString redirectUri_;
    QString scope_;
    QString clientId_;
    QString clientSecret_;
    uint64_t currPhase_ = kPhaseIdle;
    QString state_;
    QString codeVerifier_;
    std::unique_ptr<OA2AccessTokenRequest> accessTokenRequest_;
    OA2GrantDelegate* delegate_ = nullptr;
};

} // namespace qv
