/*
 * Runs one sign-in as a small state machine whose phase decides which callbacks count. start()
 * registers with the shared listener and opens the browser; a redirect with the matching state
 * moves the grant on to the token request, and that request's result ends it. Failures after a
 * successful start() go through failWithError(), which cleans up before telling the delegate.
 * Callbacks from another sender, or in the wrong phase, are ignored.
 */
#include "cloud/oauth/OA2AuthCodeGrant.h"

#include "cloud/oauth/OA2Random.h"
#include "cloud/oauth/OA2RequestData.h"
#include "platform/core/Assert.h"

namespace qv {

OA2AuthCodeGrant::OA2AuthCodeGrant(std::shared_ptr<OA2Redirection> redirection, QString accessTokenRequestUri,
                                   QString redirectUri, QString scope, QString clientId, QString clientSecret)
    : redirection_(std::move(redirection)),
      accessTokenRequestUri_(std::move(accessTokenRequestUri)),
      redirectUri_(std::move(redirectUri)),
      scope_(std::move(scope)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret))
{
}

OA2AuthCodeGrant::~OA2AuthCodeGrant() { stop(); }

// When the grant is not idle this returns false and leaves *error as it was. The grant must
// already be owned by a shared pointer, or shared_from_this() throws.
bool OA2AuthCodeGrant::start(RequestError* error)
{
    QV_ASSERT(currPhase_ == kPhaseIdle, "Wrong OAuth2 authorization code grant phase %llu, should be %llu",
              static_cast<unsigned long long>(currPhase_), static_cast<unsigned long long>(kPhaseIdle));
    if (currPhase_ != kPhaseIdle)
        return false;
    // Observer, phase and state are all in place before the browser opens, so a redirect is
    // recognised however soon it comes.
    redirection_->addObserver(shared_from_this());
    currPhase_ = kPhaseWaitingForRedirect;
    state_ = OA2MakeStateString();
    // The browser sees just the challenge made from the verifier; the verifier itself stays here
    // until the token request sends it.
    codeVerifier_ = OA2MakeCodeVerifier();
    RequestError openError;
    if (!redirection_->openRequest(state_, OA2CodeChallengeForVerifier(codeVerifier_), &openError)) {
        // The failure is returned to the caller and the delegate is not called. The phase is now
        // finished, so another attempt needs a new grant.
        stop();
        if (error)
            *error = openError;
        return false;
    }
    return true;
}

// May be called in any phase and repeatedly. Stopping an idle grant also finishes it, so it can no
// longer be started. The delegate pointer is kept, which failWithError() relies on.
void OA2AuthCodeGrant::stop()
{
    stopRedirection();
    stopAccessTokenRequest();
    currPhase_ = kPhaseFinished;
}

void OA2AuthCodeGrant::stopRedirection()
{
    // Gone from the list by itself when called from the destructor.
    if (auto self = weak_from_this().lock())
        redirection_->removeObserver(self);
}

void OA2AuthCodeGrant::stopAccessTokenRequest()
{
    if (!accessTokenRequest_)
        return;
    accessTokenRequest_->setDelegate(nullptr);
    accessTokenRequest_->stop();
    accessTokenRequest_.reset();
}

// The delegate is called last, with the phase already finished, because it may drop the grant.
// When a token request reports the failure, stop() destroys that request inside its own callback;
// this works because the request touches none of its members after the call.
void OA2AuthCodeGrant::failWithError(const RequestError& error)
{
    stop();
    if (delegate_)
        delegate_->grantDidFailToObtainWithError(*this, error);
}

// Returning true claims the redirect. The listener is shared, so with two sign-ins waiting both
// grants are asked and the state picks the right one. A repeated redirect with the same state
// finds the phase at 2 and is refused.
bool OA2AuthCodeGrant::redirectionRequestWithStateDidAuthorizeWithCode(OA2Redirection& redirection,
                                                                       const QString& state, const QString& code)
{
    if (&redirection != redirection_.get() || currPhase_ != kPhaseWaitingForRedirect || state != state_)
        return false;
    stopRedirection();
    currPhase_ = kPhaseTokenRequest;
    startAccessTokenRequestWithCode(code);
    return true;
}

bool OA2AuthCodeGrant::redirectionRequestWithStateDidFailWithError(OA2Redirection& redirection,
                                                                   const QString& state, const RequestError& error)
{
    if (&redirection != redirection_.get() || currPhase_ != kPhaseWaitingForRedirect || state != state_)
        return false;
    failWithError(error);
    return true;
}

// No state comes with this call, as it concerns every grant still waiting. One already in its
// token request no longer needs the listener and carries on.
void OA2AuthCodeGrant::redirectionDidBecomeIdleWithError(OA2Redirection& redirection, const RequestError& error)
{
    if (&redirection != redirection_.get() || currPhase_ != kPhaseWaitingForRedirect)
        return;
    failWithError(error);
}

void OA2AuthCodeGrant::startAccessTokenRequestWithCode(const QString& code)
{
    QV_ASSERT(!accessTokenRequest_, "OAuth2 authorization code grant's token request is already running.");
    stopAccessTokenRequest();
    OA2AuthCodeAccessTokenRequestData data;
    data.code = code;
    data.scope = scope_;
    // OAuth 2 requires the same redirect address here as in the authorisation request.
    data.redirectUri = redirectUri_;
    data.clientId = clientId_;
    data.clientSecret = clientSecret_;
    data.codeVerifier = codeVerifier_;
    accessTokenRequest_ = std::make_unique<OA2AccessTokenRequest>(accessTokenRequestUri_, data.makeDictionary());
    accessTokenRequest_->setDelegate(this);
    accessTokenRequest_->start();
}

void OA2AuthCodeGrant::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                                          const QString& oa2ErrorCode)
{
    (void)oa2ErrorCode;
    if (&request != accessTokenRequest_.get() || currPhase_ != kPhaseTokenRequest)
        return;
    failWithError(error);
}

// The request is destroyed before the delegate hears of the tokens. The string references remain
// valid, since they refer to the result held by the calling function, not to the request.
void OA2AuthCodeGrant::accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                                     uint64_t tokenType, double expiresIn,
                                                     const QString& refreshToken, const QString& scope)
{
    if (&request != accessTokenRequest_.get() || currPhase_ != kPhaseTokenRequest)
        return;
    accessTokenRequest_->setDelegate(nullptr);
    accessTokenRequest_.reset();
    currPhase_ = kPhaseFinished;
    if (delegate_)
        delegate_->grantDidObtain(*this, accessToken, tokenType, expiresIn, refreshToken, scope);
}

} // namespace qv
