/*
 * Runs a Dropbox sign-in as a chain of two asynchronous steps. start() checks the registration and
 * begins the code grant; the grant's tokens are kept while a second request asks whose they are;
 * that answer, once checked, goes to the delegate together with new credentials. Each callback
 * first compares the sender and the phase with what is expected, so a late answer changes nothing.
 * Failures after the start meet in failWithError(), which shuts both steps down before it tells
 * the delegate. Nothing sets the phase back to idle, so an object serves one sign-in.
 */
#include "cloud/dropbox/CSDropboxAuthRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/dropbox/CSDropboxAccount.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "cloud/requests/CSSharedRedirection.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

CSSharedRedirection& sharedListener()
{
    // A function-local static is built on the first call, so the listener does not depend on the
    // order in which other globals are initialised.
    static CSSharedRedirection listener;
    return listener;
}

QString redirectUriForPort(uint16_t port)
{
    return QStringLiteral("http://localhost:%1").arg(port);
}

QString text(const char* key)
{
    return cloudText("CSDropboxAuthRequest", key);
}

} // namespace

// Stopping detaches this object from the running step, which would otherwise keep a delegate
// pointer to a destroyed object.
CSDropboxAuthRequest::~CSDropboxAuthRequest() { stop(); }

QString CSDropboxAuthRequest::refreshTokenUrl()
{
    return DropboxTokenUrl();
}

OA2Redirection::Configuration CSDropboxAuthRequest::redirectionConfiguration(uint16_t port)
{
    OA2Redirection::Configuration configuration;
    configuration.listeningPortNumber = port;
    configuration.authUri = DropboxAuthorizationUrl();
    configuration.clientId = CSDropboxAccount::appKey();
    configuration.redirectUri = redirectUriForPort(port);
    configuration.extraParams = {{QStringLiteral("force_reapprove"), QStringLiteral("true")},
                                 {QStringLiteral("token_access_type"), QStringLiteral("offline")}};
    configuration.cloudName = CSDropboxAccount::classCloudName();
    return configuration;
}

std::shared_ptr<OA2Redirection> CSDropboxAuthRequest::sharedRedirection()
{
    // The configuration is passed as a function, not as a value, so the app key is read only if
    // the holder calls it.
    return sharedListener().get([] { return redirectionConfiguration(); });
}

void CSDropboxAuthRequest::setSharedRedirection(std::shared_ptr<OA2Redirection> redirection)
{
    sharedListener().set(std::move(redirection));
}

// A false return is the whole report: the delegate is not called for it. After a missing
// registration the phase is still idle, so the same object can be started again once the settings
// are filled in. After a grant that would not start, stop() has moved it to finished and a new
// object is needed.
bool CSDropboxAuthRequest::start(RequestError* error)
{
    QV_ASSERT(currPhase_ == kPhaseIdle && !oauth2Grant_, "Dropbox auth request, wrong phase %llu, should be %llu",
              static_cast<unsigned long long>(currPhase_), static_cast<unsigned long long>(kPhaseIdle));
    if (currPhase_ != kPhaseIdle || oauth2Grant_)
        return false;
    // The registration is the installation's own (settings): a missing one is
    // a configuration the user can mend, not a programming error.
    if (CSDropboxAccount::appKey().isEmpty() || CSDropboxAccount::appSecret().isEmpty() ||
        CSDropboxAccount::appName().isEmpty()) {
        if (error)
            *error = {kCSDropboxAuthRequestErrorDomain, kCSDropboxAuthRequestErrorNotConfigured,
                      text("CSDropboxAuthRequest_NotConfigured").toStdString()};
        return false;
    }

    // Set before the grant starts, because the grant callbacks ignore anything that arrives in
    // another phase.
    currPhase_ = kPhaseGrant;
    std::shared_ptr<OA2Redirection> redirection = sharedRedirection();
    // The port comes from the listener in use, not from kRedirectPort, since
    // setSharedRedirection() may have put one on another port in its place.
    oauth2Grant_ = std::make_shared<OA2AuthCodeGrant>(redirection, refreshTokenUrl(),
                                                      redirectUriForPort(redirection->listeningPortNumber()),
                                                      QString(), CSDropboxAccount::appKey(),
                                                      CSDropboxAccount::appSecret());
    oauth2Grant_->setDelegate(this);
    RequestError grantError;
    if (!oauth2Grant_->start(&grantError)) {
        stop();
        if (error)
            *error = grantError;
        return false;
    }
    return true;
}

// Each delegate is cleared before its step is stopped, so stopping cannot call back into this
// object. Repeated calls are harmless because the pointers are already null. The phase ends as
// finished even if nothing was running, so a request stopped while idle can no longer be started.
void CSDropboxAuthRequest::stop()
{
    if (oauth2Grant_) {
        oauth2Grant_->setDelegate(nullptr);
        oauth2Grant_->stop();
        oauth2Grant_.reset();
    }
    if (currAccountRequest_) {
        currAccountRequest_->setDelegate(nullptr);
        currAccountRequest_->stop();
        currAccountRequest_.reset();
    }
    currPhase_ = kPhaseFinished;
}

void CSDropboxAuthRequest::failWithError(const RequestError& error)
{
    // Stopping comes first, so the delegate finds the request already finished and no further
    // callback can follow this one.
    stop();
    if (delegate_)
        delegate_->requestDidFailToAuthorize(*this, error); // last: may destroy us
}

// The text for the key is inserted into the general validation message, so the key must be one of
// this class's own texts. The delegate is called inside, so callers must return at once without
// touching a member.
void CSDropboxAuthRequest::failValidation(const char* key)
{
    failWithError({kCSDropboxAuthRequestErrorDomain, kCSDropboxAuthRequestErrorValidation,
                   formatWithObjects(text("CSDropboxAuthRequest_ValidationError"), {text(key)}).toStdString()});
}

void CSDropboxAuthRequest::grantDidFailToObtainWithError(OA2GrantProtocol& grant, const RequestError& error)
{
    if (&grant != oauth2Grant_.get() || currPhase_ != kPhaseGrant)
        return;
    failWithError(error);
}

void CSDropboxAuthRequest::grantDidObtain(OA2GrantProtocol& grant, const QString& accessToken, uint64_t tokenType,
                                          double expiresIn, const QString& refreshToken, const QString& scope)
{
    (void)expiresIn;
    (void)scope;
    if (&grant != oauth2Grant_.get() || currPhase_ != kPhaseGrant)
        return;
    // The grant is on the stack: it goes once this call returns.
    std::shared_ptr<OA2AuthCodeGrant> finished = std::move(oauth2Grant_);
    finished->setDelegate(nullptr);
    // A reply that fails the checks ends the sign-in: waiting on would leave
    // it neither finished nor stopped.
    if (const char* problem = OA2TokenReplyProblem(accessToken, tokenType)) {
        // The problem is the tail of a text key, joined to the class prefix here. The joined bytes
        // are a temporary that lives until the call returns, which is long enough for the pointer
        // passed.
        failValidation((QByteArrayLiteral("CSDropboxAuthRequest_") + problem).constData());
        return;
    }
    // The tokens wait here until the account request has named the user; credentials are made only
    // then.
    accessToken_ = accessToken;
    refreshToken_ = refreshToken;
    // As with the grant, the phase changes before the request starts so that its answer passes the
    // phase check.
    currPhase_ = kPhaseAccountRequest;
    currAccountRequest_ = std::make_unique<CSDropboxCurrentAccountRequest>(accessToken_);
    currAccountRequest_->setDelegate(this);
    currAccountRequest_->start();
}

void CSDropboxAuthRequest::currentAccountRequestDidFailWithError(CSDropboxCurrentAccountRequest& request,
                                                                 const RequestError& error)
{
    if (&request != currAccountRequest_.get() || currPhase_ != kPhaseAccountRequest)
        return;
    failWithError(error);
}

void CSDropboxAuthRequest::currentAccountRequestDidComplete(CSDropboxCurrentAccountRequest& request,
                                                            const QString& accountID, const QString& email,
                                                            const QString& rootID)
{
    if (&request != currAccountRequest_.get() || currPhase_ != kPhaseAccountRequest)
        return;
    // The request that is calling us moves into a local, so it outlives this call even though the
    // member is now empty.
    std::unique_ptr<CSDropboxCurrentAccountRequest> finished = std::move(currAccountRequest_);
    finished->setDelegate(nullptr);
    currPhase_ = kPhaseFinished;
    // An empty identifier or address ends the sign-in, while the root ID is passed on unchecked
    // and may be empty. For example, a reply whose "account_id" is the number 0 is parsed to an
    // empty identifier and fails here.
    if (accountID.isEmpty()) {
        failValidation("CSDropboxAuthRequest_MissingAccountID");
        return;
    }
    if (email.isEmpty()) {
        failValidation("CSDropboxAuthRequest_MissingEmail");
        return;
    }
    accountID_ = accountID;
    email_ = email;
    auto credentials = std::make_shared<CSAccessTokenCredentials>(accessToken_, refreshToken_);
    if (delegate_)
        delegate_->requestDidAuthorize(*this, accountID_, email_, rootID, std::move(credentials)); // last
}

} // namespace qv
