#pragma once
// The space summary of a Dropbox account: what is allocated, what the user
// uses and what the team space uses. An access token the service refuses is
// refreshed once a minute at most, and the question asked again.
//
// Phases: 0 idle, 1 refreshing the token, 2 space request running (and after
// a reply), 3 stopped. Main thread only; the delegate (not owned) hears one
// ending per start, and of each refresh.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/dropbox/CSDropboxSpaceUsageRequest.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/requests/CSTokenRefreshRule.h"
#include "cloud/summary/CSSummaryRequest.h"
#include "platform/dispatch/Clock.h"

#include <memory>

namespace qv {

inline constexpr const char* kCSDropboxSummaryRequestErrorDomain = "CSDropboxSummaryRequestError";

class CSDropboxSummaryRequest final : public CSSummaryRequestProtocol,
                                      private CSDropboxSpaceUsageRequestDelegate,
                                      private OA2AccessTokenRequestDelegate {
public:
    enum Phase : uint64_t { kPhaseIdle = 0, kPhaseRefreshing = 1, kPhaseSpaceUsage = 2, kPhaseStopped = 3 };

    // The credentials are the account's own object, refreshed in place.
    CSDropboxSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                            QString clientSecret, dispatch::Clock& clock = dispatch::Clock::system());
    ~CSDropboxSummaryRequest() override;

    void start() override;
    void stop() override;
    CSSummaryRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSSummaryRequestDelegate* delegate) override { delegate_ = delegate; }
    uint64_t phase() const { return currPhase_; }

private:
    void spaceUsageRequestDidComplete(CSDropboxSpaceUsageRequest& request,
                                      const CSDropboxSpaceUsageResponseData& data) override;
    void spaceUsageRequestDidFail(CSDropboxSpaceUsageRequest& request,
                                  const std::optional<CSDropboxHttpErrorResponseData>& errorData,
                                  const QJsonValue& jsonError) override;
    void spaceUsageRequestDidFailWithConnectionError(CSDropboxSpaceUsageRequest& request,
                                                     const RequestError& error) override;
    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;

    void startSpaceUsageRequest(const QString& accessToken);
    void failWithError(const RequestError& error, uint64_t errorType);

    std::shared_ptr<CSCredentials> credentials_;
    QString clientId_;
    QString clientSecret_;
    uint64_t currPhase_ = kPhaseIdle;
    std::unique_ptr<CSDropboxSpaceUsageRequest> spaceUsageRequest_;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    CSTokenRefreshRule refreshRule_;
    CSSummaryRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
