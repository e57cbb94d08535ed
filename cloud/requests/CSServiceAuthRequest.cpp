/*
 * Drives a sign-in through two helpers in turn, the browser grant and then the user info request,
 * and reports one outcome to the delegate. The phase and the pointer to the running helper
 * together decide whether a callback counts, so one from a replaced or stopped helper is ignored.
 * Tokens are kept from the grant until the user's identity is known, and only then become
 * credentials. Each ending goes through stop() before the delegate is called, so the delegate
 * finds the request finished.
 */
#include "cloud/requests/CSServiceAuthRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/oauth/OA2ResponseData.h"
#include "platform/core/Assert.h"

namespace qv {

CSServiceAuthRequest::~CSServiceAuthRequest()
{
    // Quietly: the delegate may be the one releasing us.
    delegate_ = nullptr;
    stop();
}

// Wraps the given text in the class's own "<class>_ValidationError" sentence, so the same reason
// reads differently for each service.
RequestError CSServiceAuthRequest::validationError(const QString& text) const
{
    const QByteArray formatKey = QByteArray(className()) + "_ValidationError";
    return {std::string(className()) + "Error", kErrorValidation,
            formatWithObjects(cloudText(className(), formatKey.constData()), {text}).toStdString()};
}

// Failures found here are returned through `error` with false, and the delegate is not called.
// Each of them leaves the phase at finished, so another attempt needs a new request.
bool CSServiceAuthRequest::start(RequestError* error)
{
    QV_ASSERT(currPhase_ == kPhaseIdle && !grant_, "%s auth, wrong phase %lu, should be %lu", className(),
              (unsigned long)currPhase_, 0ul);
    // Where the assertion lets execution continue, a second start returns false and leaves `error`
    // untouched.
    if (currPhase_ != kPhaseIdle || grant_)
        return false;
    const Configuration configuration = this->configuration();
    // The client registration is the installation's setting: a missing one
    // is a clear failure, not a sign-in sent without it.
    if (!configuration.parametersSet || !configuration.redirection) {
        currPhase_ = kPhaseFinished;
        if (error) {
            const QByteArray key = QByteArray(className()) + "_GlobalParametersNotSet";
            *error = {std::string(className()) + "Error", kErrorValidation,
                      cloudText(className(), key.constData()).toStdString()};
        }
        return false;
    }
    // The phase, grant_ and the delegate are all set before the grant starts, since its callbacks
    // are ignored unless phase and pointer match.
    currPhase_ = kPhaseGrant;
    grant_ = std::make_shared<OA2AuthCodeGrant>(configuration.redirection, configuration.tokenUrl,
                                                configuration.redirectUri, configuration.scope,
                                                configuration.clientId, configuration.clientSecret);
    grant_->setDelegate(this);
    RequestError grantError;
    if (!grant_->start(&grantError)) {
        stop();
        if (error)
            *error = grantError;
        return false;
    }
    return true;
}

void CSServiceAuthRequest::stop()
{
    if (grant_) {
        // Moved out first, so grant_ is already null while the grant stops and a late callback
        // fails the pointer check.
        std::shared_ptr<OA2AuthCodeGrant> grant = std::move(grant_);
        grant->setDelegate(nullptr);
        grant->stop();
    }
    if (userInfoRequest_) {
        userInfoRequest_->setDelegate(nullptr);
        userInfoRequest_->stop();
        userInfoRequest_.reset();
    }
    currPhase_ = kPhaseFinished;
}

// Reports last and touches no member afterwards, because the delegate may release the request in
// its call.
void CSServiceAuthRequest::fail(const RequestError& error)
{
    stop();
    if (auto* delegate = delegate_)
        delegate->requestDidFailToAuthorize(*this, error);
}

void CSServiceAuthRequest::grantDidFailToObtainWithError(OA2GrantProtocol& grant, const RequestError& error)
{
    if (&grant != grant_.get() || currPhase_ != kPhaseGrant)
        return;
    // Kept alive until we return: we are inside its call.
    const std::shared_ptr<OA2AuthCodeGrant> finished = grant_;
    fail(error);
}

void CSServiceAuthRequest::grantDidObtain(OA2GrantProtocol& grant, const QString& accessToken, uint64_t tokenType,
                                          double, const QString& refreshToken, const QString&)
{
    if (&grant != grant_.get() || currPhase_ != kPhaseGrant)
        return;
    // The grant has done its work: grant_ becomes null here, while the local reference keeps the
    // object, and any argument that refers into it, alive to the end of this method.
    const std::shared_ptr<OA2AuthCodeGrant> finished = std::move(grant_);
    finished->setDelegate(nullptr);
    // A null result means the reply is usable; otherwise the result is the ending of a text key,
    // and the sign-in fails before any token is stored.
    if (const char* problem = OA2TokenReplyProblem(accessToken, tokenType)) {
        fail(validationError(
            cloudText("CSServiceAuthRequest", (QByteArrayLiteral("CSServiceAuthRequest_") + problem).constData())));
        return;
    }
    accessToken_ = accessToken;
    refreshToken_ = refreshToken;
    // Set before the user info request starts, as its callbacks are accepted in this phase only.
    currPhase_ = kPhaseUserInfo;
    QV_ASSERT(!userInfoRequest_, "%s auth request's user info request already running", className());
    userInfoRequest_ = makeUserInfoRequest(accessToken_, refreshToken_);
    userInfoRequest_->setDelegate(this);
    userInfoRequest_->start();
}

void CSServiceAuthRequest::userInfoRequestDidFailWithError(CSUserInfoRequest& request, const RequestError& error)
{
    if (&request != userInfoRequest_.get() || currPhase_ != kPhaseUserInfo)
        return;
    fail(error);
}

void CSServiceAuthRequest::userInfoRequestDidComplete(CSUserInfoRequest& request, const QString& userID,
                                                      const QString& userName)
{
    if (&request != userInfoRequest_.get() || currPhase_ != kPhaseUserInfo)
        return;
    stop();
    // The identifier is checked before the name, so a reply lacking both reports the missing
    // identifier. fail() calls stop() again, which finds no helper left to release.
    if (userID.isEmpty()) {
        fail(validationError(cloudText("CSServiceAuthRequest", "CSServiceAuthRequest_MissingUserID")));
        return;
    }
    if (userName.isEmpty()) {
        fail(validationError(cloudText(className(), missingUserNameKey())));
        return;
    }
    // Credentials are made only once both identity values are present, from the tokens saved in
    // grantDidObtain().
    auto credentials = std::make_shared<CSAccessTokenCredentials>(accessToken_, refreshToken_);
    if (auto* delegate = delegate_)
        delegate->requestDidAuthorize(*this, userID, userName, QString(), std::move(credentials));
}

} // namespace qv
