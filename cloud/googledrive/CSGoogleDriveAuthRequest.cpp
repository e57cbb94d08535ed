/*
 * Runs one sign-in as a chain: start() checks the settings and opens an authorisation-code grant
 * on the shared listener, a good grant leads to a user-info request with the new token, and a
 * complete identity reaches the delegate together with the credentials. Failures after start() go
 * through failWithError(), which ends the request before it tells the delegate; failures inside
 * start() come back through its error argument instead. The listener and its environment belong to
 * the process, while the phase, tokens and identity belong to the object. An object serves for one
 * sign-in, because no path leads from the ended phase back to idle.
 */
#include "cloud/googledrive/CSGoogleDriveAuthRequest.h"

#include "cloud/accounts/CSAccount.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveService.h"
#include "cloud/oauth/OA2RequestData.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

constexpr const char* kTable = "CSGoogleDriveAuthRequest";

struct RedirectionEnvironment {
    uint16_t port = kGoogleDriveRedirectPort;
    std::shared_ptr<BrowserOpener> browserOpener;
    dispatch::Clock* clock = &dispatch::Clock::system();
    std::shared_ptr<OA2Redirection> redirection;
    // The settings the present redirection was made from, which sharedRedirection() compares with
    // the current ones; without a redirection the value means nothing.
    OA2Redirection::Configuration configuration;
};

// A function-local static, so it is built at the first call and then shared by every sign-in of
// the process.
RedirectionEnvironment& environment()
{
    static RedirectionEnvironment value;
    return value;
}

// Asks for the client ID and the other values at each call, so that a setting changed since the
// listener was made shows up as a difference in sharedRedirection().
OA2Redirection::Configuration currentConfiguration()
{
    OA2Redirection::Configuration configuration;
    configuration.listeningPortNumber = environment().port;
    configuration.authUri = CSGoogleDriveAuthorizationUrl();
    configuration.clientId = CSGoogleDriveClientID();
    configuration.redirectUri = QStringLiteral("http://localhost:%1").arg(environment().port);
    configuration.scope = CSGoogleDriveScope();
    configuration.cloudName = QString::fromLatin1(kGoogleDriveCloudName);
    return configuration;
}

} // namespace

// The grant and the user-info request hold this object as their plain delegate pointer, so they
// have to be dropped before it goes.
CSGoogleDriveAuthRequest::~CSGoogleDriveAuthRequest() { stop(); }

QString CSGoogleDriveAuthRequest::refreshTokenUrl()
{
    return CSGoogleDriveTokenUrl();
}

std::unique_ptr<OA2AccessTokenRequest> CSGoogleDriveAuthRequest::makeRefreshTokenRequest(const QString& refreshToken,
                                                                                         const QString& clientId,
                                                                                         const QString& clientSecret)
{
    OA2RefreshAccessTokenRequestData data;
    data.refreshToken = refreshToken;
    data.clientId = clientId;
    data.clientSecret = clientSecret;
    return std::make_unique<OA2AccessTokenRequest>(refreshTokenUrl(), data.makeDictionary());
}

std::shared_ptr<OA2Redirection> CSGoogleDriveAuthRequest::sharedRedirection()
{
    RedirectionEnvironment& env = environment();
    const OA2Redirection::Configuration wanted = currentConfiguration();
    // A listener in use is kept even when its settings are outdated, since replacing it would cut
    // off the sign-in that waits on it. If the client ID changes during a sign-in, wanted differs
    // but busy is true and the old listener is returned; the first call after it falls idle makes
    // the new one.
    const bool busy = env.redirection && (env.redirection->isListening() || env.redirection->waitingRequestCount());
    if (!env.redirection || (!busy && env.configuration != wanted)) {
        env.redirection = OA2Redirection::create(wanted, env.browserOpener, *env.clock);
        env.configuration = wanted;
    }
    return env.redirection;
}

void CSGoogleDriveAuthRequest::setRedirectionEnvironment(uint16_t port, std::shared_ptr<BrowserOpener> browserOpener,
                                                         dispatch::Clock& clock)
{
    RedirectionEnvironment& env = environment();
    // Grants can still share ownership of the old listener, so resetting the pointer alone need
    // not end it; it is cancelled explicitly first. The next sharedRedirection() then builds one
    // from the values stored below.
    if (env.redirection)
        env.redirection->stopAndCancel();
    env.redirection.reset();
    env.port = port;
    env.browserOpener = std::move(browserOpener);
    // Only the address is kept, so the clock must outlive its use here, in practice until another
    // one is set.
    env.clock = &clock;
}

bool CSGoogleDriveAuthRequest::start(RequestError* error)
{
    // A request that has ended, been stopped or already been started is turned away here, and the
    // error argument is left untouched.
    QV_ASSERT(currPhase_ == kPhaseIdle && !oauth2Grant_, "Google Drive auth, wrong phase %lu, should be %lu",
              static_cast<unsigned long>(currPhase_), static_cast<unsigned long>(kPhaseIdle));
    if (currPhase_ != kPhaseIdle || oauth2Grant_)
        return false;
    // An installation without its own client registration cannot sign in:
    // that is a setting to make, not a fault of the program.
    const QString clientID = CSGoogleDriveClientID();
    const QString clientSecret = CSGoogleDriveClientSecret();
    if (CSAccount::applicationName().isEmpty() || clientID.isEmpty() || clientSecret.isEmpty()) {
        // Ending here means that the same object cannot be started again once the settings are
        // filled in; that takes a new request.
        currPhase_ = kPhaseEnded;
        if (error)
            *error = {kCSGoogleDriveAuthRequestErrorDomain, kCSGoogleDriveAuthRequestErrorNotConfigured,
                      CSGoogleDriveText(kTable, "CSGoogleDriveAuthRequest_NotConfigured").toStdString()};
        return false;
    }

    currPhase_ = kPhaseGrant;
    const std::shared_ptr<OA2Redirection> redirection = sharedRedirection();
    // The redirect URI takes its port from the listener actually returned. OAuth 2 expects the
    // token exchange to repeat the redirect URI of the authorisation request, so this text and the
    // one in currentConfiguration() must keep the same form.
    oauth2Grant_ = std::make_shared<OA2AuthCodeGrant>(redirection, refreshTokenUrl(),
                                                      QStringLiteral("http://localhost:%1")
                                                          .arg(redirection->listeningPortNumber()),
                                                      CSGoogleDriveScope(), clientID, clientSecret);
    oauth2Grant_->setDelegate(this);
    RequestError startError;
    if (!oauth2Grant_->start(&startError)) {
        // Drops the grant that did not start and ends the phase; the caller learns of it from the
        // return value and error, not through the delegate.
        stop();
        if (error)
            *error = startError;
        return false;
    }
    return true;
}

void CSGoogleDriveAuthRequest::stop()
{
    CSGoogleDriveDropRequest(oauth2Grant_);
    CSGoogleDriveDropRequest(userInfoRequest_);
    // Set from any phase, so a request stopped while still idle can no longer be started.
    currPhase_ = kPhaseEnded;
}

void CSGoogleDriveAuthRequest::failWithError(const RequestError& error)
{
    // Stopping comes first, so the delegate finds the request already ended. The delegate call
    // stays last because the delegate may drop this object during it.
    stop();
    if (delegate_)
        delegate_->requestDidFailToAuthorize(*this, error);
}

// Looks up the text for key and places it inside the general validation message, so key must be an
// entry of this file's table.
void CSGoogleDriveAuthRequest::failValidation(const char* key)
{
    failWithError({kCSGoogleDriveAuthRequestErrorDomain, kCSGoogleDriveAuthRequestErrorValidation,
                   CSGoogleDriveText(kTable, "CSGoogleDriveAuthRequest_ValidationError",
                                     {CSGoogleDriveText(kTable, key)})
                       .toStdString()});
}

void CSGoogleDriveAuthRequest::grantDidObtain(OA2GrantProtocol& grant, const QString& accessToken, uint64_t tokenType,
                                              double expiresIn, const QString& refreshToken, const QString& scope)
{
    (void)expiresIn;
    (void)scope;
    if (&grant != oauth2Grant_.get() || currPhase_ != kPhaseGrant)
        return;
    // The grant is done; it may be the caller, so it goes at the end of this call.
    std::shared_ptr<OA2AuthCodeGrant> finished = std::move(oauth2Grant_);
    finished->setDelegate(nullptr);
    // A non-null result is the tail of a text key, joined to the class prefix to pick the message.
    // The joined bytes live until the end of the statement, long enough for failValidation().
    if (const char* problem = OA2TokenReplyProblem(accessToken, tokenType)) {
        failValidation((QByteArrayLiteral("CSGoogleDriveAuthRequest_") + problem).constData());
        return;
    }
    accessToken_ = accessToken;
    refreshToken_ = refreshToken;
    // The phase moves on before the request starts, because userInfoRequestDidComplete() and
    // userInfoRequestDidFail() ignore calls that arrive in any other phase.
    currPhase_ = kPhaseUserInfo;
    QV_ASSERT(!userInfoRequest_, "Google Drive auth request's user info request already running");
    CSGoogleDriveDropRequest(userInfoRequest_);
    userInfoRequest_ = std::make_unique<CSGoogleDriveUserInfoRequest>(accessToken_, refreshToken_);
    userInfoRequest_->setDelegate(this);
    userInfoRequest_->start();
}

void CSGoogleDriveAuthRequest::grantDidFailToObtainWithError(OA2GrantProtocol& grant, const RequestError& error)
{
    if (&grant != oauth2Grant_.get() || currPhase_ != kPhaseGrant)
        return;
    // A second owner keeps the grant alive while failWithError() drops the member: the grant may
    // be the caller, and error may belong to it.
    std::shared_ptr<OA2AuthCodeGrant> finished = oauth2Grant_;
    failWithError(error);
}

void CSGoogleDriveAuthRequest::userInfoRequestDidComplete(CSGoogleDriveUserInfoRequest& request,
                                                          const QString& userID, const QString& userName)
{
    if (&request != userInfoRequest_.get() || currPhase_ != kPhaseUserInfo)
        return;
    // Moved to a local so that the request calling us lives until this method returns, even if the
    // delegate drops the sign-in.
    std::unique_ptr<CSGoogleDriveUserInfoRequest> finished = std::move(userInfoRequest_);
    finished->setDelegate(nullptr);
    currPhase_ = kPhaseEnded;
    // Both parts are required: an empty ID or name ends in a validation failure although the
    // tokens were good, and no credentials are handed out.
    if (userID.isEmpty()) {
        failValidation("CSGoogleDriveAuthRequest_MissingUserID");
        return;
    }
    if (userName.isEmpty()) {
        failValidation("CSGoogleDriveAuthRequest_MissingUserName");
        return;
    }
    userID_ = userID;
    userName_ = userName;
    if (delegate_)
        delegate_->requestDidAuthorize(*this, userID_, userName_, QString(),
                                       std::make_shared<CSAccessTokenCredentials>(accessToken_, refreshToken_));
}

void CSGoogleDriveAuthRequest::userInfoRequestDidFail(CSGoogleDriveUserInfoRequest& request,
                                                      const RequestError& error)
{
    if (&request != userInfoRequest_.get() || currPhase_ != kPhaseUserInfo)
        return;
    std::unique_ptr<CSGoogleDriveUserInfoRequest> finished = std::move(userInfoRequest_);
    finished->setDelegate(nullptr);
    failWithError(error);
}

} // namespace qv
