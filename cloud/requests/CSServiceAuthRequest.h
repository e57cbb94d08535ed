#pragma once
// The sign-in of a service whose identity comes from one user info request:
// the OAuth 2 authorisation-code grant in the user's browser through the
// service's shared redirect listener, then the user info request with the
// fresh tokens, then one report to the delegate with the user's identifier,
// name and credentials. Box and OneDrive differ only in the configuration
// and their user info request.
//
// Phases: 0 idle, 1 grant, 2 user info, 3 finished or stopped. A request is
// used once; after stop() the delegate hears nothing. Failures to validate
// what the service answered are errors of the domain "<class>Error", code 1.
// Main thread only.

#include "cloud/accounts/CSAuthRequest.h"
#include "cloud/oauth/OA2AuthCodeGrant.h"
#include "cloud/oauth/OA2Grant.h"
#include "cloud/oauth/OA2Redirection.h"
#include "cloud/requests/CSUserInfoRequest.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class CSServiceAuthRequest : public CSAuthRequestProtocol,
                             private OA2GrantDelegate,
                             private CSUserInfoRequestDelegate {
public:
    enum Phase : uint64_t { kPhaseIdle = 0, kPhaseGrant = 1, kPhaseUserInfo = 2, kPhaseFinished = 3 };
    enum ErrorCode : int64_t { kErrorValidation = 1 };

    ~CSServiceAuthRequest() override;

    bool start(RequestError* error) override;
    void stop() override;
    CSAuthRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSAuthRequestDelegate* delegate) override { delegate_ = delegate; }

    uint64_t phase() const { return currPhase_; }
    // The running grant (tests read its state).
    const std::shared_ptr<OA2AuthCodeGrant>& grant() const { return grant_; }

protected:
    struct Configuration {
        std::shared_ptr<OA2Redirection> redirection;
        QString tokenUrl;
        QString redirectUri;
        QString scope;
        QString clientId;
        QString clientSecret; // empty: not sent
        bool parametersSet = false;
    };

    CSServiceAuthRequest() = default;

    // The class name: the text table and, with "Error", the error domain.
    virtual const char* className() const = 0;
    virtual Configuration configuration() const = 0;
    virtual std::unique_ptr<CSUserInfoRequest> makeUserInfoRequest(const QString& accessToken,
                                                                   const QString& refreshToken) const = 0;
    // The key, in the class's table, of the text for a missing user name.
    virtual const char* missingUserNameKey() const = 0;

private:
    void grantDidFailToObtainWithError(OA2GrantProtocol& grant, const RequestError& error) override;
    void grantDidObtain(OA2GrantProtocol& grant, const QString& accessToken, uint64_t tokenType, double expiresIn,
                        const QString& refreshToken, const QString& scope) override;
    void userInfoRequestDidFailWithError(CSUserInfoRequest& request, const RequestError& error) override;
    void userInfoRequestDidComplete(CSUserInfoRequest& request, const QString& userID,
                                    const QString& userName) override;

    RequestError validationError(const QString& text) const;
    void fail(const RequestError& error);

    uint64_t currPhase_ = kPhaseIdle;
    std::shared_ptr<OA2AuthCodeGrant> grant_;
    std::unique_ptr<CSUserInfoRequest> userInfoRequest_;
    QString accessToken_;
    QString refreshToken_;
    CSAuthRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
