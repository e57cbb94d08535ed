/*
 * Declares a single-run summary request that drives two sub-requests in turn, an about request and
 * a token refresh, and acts as the delegate of both. The phase tells which of them may currently
 * report, and the time of the last refresh limits how often the second one runs.
 */
#pragma once
// The space figures of a Google Drive account from "about": total (0 for an
// unlimited quota), used, and the user's permission ID that deletions of
// shared items need. A refused token is refreshed once a minute at most.
//
// Phases: 0 idle, 1 refreshing the token, 2 asking about, 3 ended. Main
// thread only.

#include "cloud/googledrive/CSGoogleDriveAboutRequest.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/summary/CSSummaryRequest.h"
#include "platform/dispatch/Clock.h"

#include <memory>
#include <optional>

namespace qv {

class CSAccessTokenCredentials;
class CSCredentials;

inline constexpr const char* kCSGoogleDriveSummaryRequestErrorDomain = "CSGoogleDriveSummaryRequestError";

// The sub-request delegate interfaces are inherited privately, so outside code can't pass this
// object off as their delegate. Sharing ownership lets a callback hold the object alive while its
// delegate releases it.
class CSGoogleDriveSummaryRequest final : public CSSummaryRequestProtocol,
                                          public std::enable_shared_from_this<CSGoogleDriveSummaryRequest>,
                                          private CSGoogleDriveAboutRequestDelegate,
                                          private OA2AccessTokenRequestDelegate {
public:
    // The values are not in running order: a run goes from 0 to 2, and a refused token takes it to
    // 1 and back to 2.
    enum Phase : uint64_t { kPhaseIdle = 0, kPhaseRefreshing = 1, kPhaseAbout = 2, kPhaseEnded = 3 };

    // The clock is kept by reference and must outlive the request; passing another one lets the
    // refresh window be driven without real waiting.
    CSGoogleDriveSummaryRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                                QString clientSecret, dispatch::Clock& clock = dispatch::Clock::system());
    // Stops the run, so no sub-request is left with a pointer to a destroyed delegate.
    ~CSGoogleDriveSummaryRequest() override;
    CSGoogleDriveSummaryRequest(const CSGoogleDriveSummaryRequest&) = delete;
    CSGoogleDriveSummaryRequest& operator=(const CSGoogleDriveSummaryRequest&) = delete;

    void start() override;
    void stop() override;
    CSSummaryRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSSummaryRequestDelegate* delegate) override { delegate_ = delegate; }
    uint64_t phase() const { return currPhase_; }

private:
    void startAboutRequest();
    // Ends the run before the delegate hears of the error.
    void fail(const RequestError& error, uint64_t errorType);

    void aboutRequestDidComplete(CSGoogleDriveAboutRequest& request,
                                 const CSGoogleDriveAboutResponseData& data) override;
    void aboutRequestDidFailWithErrorData(CSGoogleDriveAboutRequest& request,
                                          const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                          const QJsonValue& response) override;
    void aboutRequestDidFailWithConnectionError(CSGoogleDriveAboutRequest& request,
                                                const RequestError& error) override;
    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;

    // Held as the base type although the constructor takes access-token credentials, so each token
    // read goes through a cast.
    std::shared_ptr<CSCredentials> credentials_; // the account's, refreshed in place
    QString clientId_;
    QString clientSecret_;
    uint64_t currPhase_ = kPhaseIdle;
    // Set only while the matching sub-request is outstanding; callbacks compare against these
    // pointers to recognise late answers.
    std::unique_ptr<CSGoogleDriveAboutRequest> aboutRequest_;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    // Empty until the first refresh, which is therefore permitted at once.
    std::optional<dispatch::TimePoint> lastRefreshedToken_;
    dispatch::Clock& clock_;
    // Not owned; the owner must clear it or keep the delegate alive as long as the request can
    // report.
    CSSummaryRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
