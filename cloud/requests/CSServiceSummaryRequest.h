#pragma once
// The space summary of a service whose figures come from one "about"
// request: ask, and on a refused token refresh it (at most once a minute,
// CSTokenRefreshRule) and ask again. Box and OneDrive differ only in their
// about request, the figures they read and whether the refresh sends the
// client secret (Box's does, OneDrive's does not).
//
// Phases: 0 idle, 1 refreshing the token, 2 about request running, 3
// stopped. Failures: 1 authorisation, 2 service error (also an about reply
// that cannot be read), 3 internal server error, 4 connection. Errors are of
// the domain "<class>Error": code 1 dropped connection, code 2 the server's
// error. Main thread only; the delegate is called last, so it may drop the
// request.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/requests/CSStatusErrorData.h"
#include "cloud/requests/CSTokenRefreshRule.h"
#include "cloud/summary/CSSummaryRequest.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "platform/dispatch/Clock.h"

#include <QJsonValue>

#include <memory>

namespace qv {

class CSServiceSummaryRequest : public CSSummaryRequestProtocol, private OA2AccessTokenRequestDelegate {
public:
    enum Phase : uint64_t { kPhaseIdle = 0, kPhaseRefreshing = 1, kPhaseAbout = 2, kPhaseStopped = 3 };
    enum ErrorCode : int64_t { kErrorConnection = 1, kErrorServer = 2 };

    ~CSServiceSummaryRequest() override;

    void start() override;
    void stop() override;
    CSSummaryRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSSummaryRequestDelegate* delegate) override { delegate_ = delegate; }

    uint64_t phase() const { return currPhase_; }
    const std::shared_ptr<CSCredentials>& credentials() const { return credentials_; }

protected:
    CSServiceSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                            QString clientSecret, dispatch::Clock& clock);

    // The class name: the text table, the log lines and, with "Error", the error domain.
    virtual const char* className() const = 0;
    virtual QString serviceName() const = 0;
    virtual CloudService service() const = 0;
    virtual void startAboutRequest(const QString& accessToken) = 0;
    virtual void stopAboutRequest() = 0;
    virtual bool isAboutRequestRunning() const = 0;

    // What the subclass's about request reported (only while phase() is 2).
    void aboutDidComplete(uint64_t totalSpace, uint64_t usedSpace, const QString& driveType);
    void aboutDidFailWithConnectionError(const RequestError& error);
    // errorData: null for a 200 reply that could not be read.
    void aboutDidFailWithErrorData(const CSStatusErrorData* errorData, const QJsonValue& rawReply);

private:
    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;
    void fail(int64_t code, const QString& detail, uint64_t errorType);
    void stopRefreshRequest();

    const CSAccessTokenCredentials* tokens() const
    {
        return dynamic_cast<const CSAccessTokenCredentials*>(credentials_.get());
    }

    std::shared_ptr<CSCredentials> credentials_; // shared with the account: a refresh updates both
    QString clientId_;
    QString clientSecret_;
    uint64_t currPhase_ = kPhaseIdle;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    CSTokenRefreshRule refreshRule_;
    CSSummaryRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
