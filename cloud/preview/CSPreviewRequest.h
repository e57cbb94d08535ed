#pragma once
// The base of the services' preview requests: one raw download request, a
// refused access token refreshed at most once a minute (then the download
// starts again), and one report: the data with its extension, or a failure
// type. A service supplies the raw request and the token refresh.
//
// Phases: 0 idle, 1 running, 2 refreshing the token, 3 finished or stopped.
// After a completion the request stays in phase 1 without a raw request.
// Main thread only; hold requests in a shared_ptr (a delegate may drop the
// request inside its call). The refresh window runs on the clock given at
// construction.

#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/preview/CSPreviewRequestProtocol.h"
#include "platform/dispatch/Clock.h"

#include <optional>

namespace qv {

enum CSPreviewPhase : uint64_t {
    kCSPreviewPhaseIdle = 0,
    kCSPreviewPhaseRunning = 1,
    kCSPreviewPhaseRefreshing = 2,
    kCSPreviewPhaseEnded = 3,
};

class CSPreviewRequest : public CSPreviewRequestProtocol,
                         public std::enable_shared_from_this<CSPreviewRequest>,
                         private CSPreviewRawRequestDelegate,
                         private OA2AccessTokenRequestDelegate {
public:
    CSPreviewRequest(std::shared_ptr<CSCredentials> credentials, QString itemID, bool downloadable,
                     dispatch::Clock& clock = dispatch::Clock::system());
    ~CSPreviewRequest() override;
    CSPreviewRequest(const CSPreviewRequest&) = delete;
    CSPreviewRequest& operator=(const CSPreviewRequest&) = delete;

    void start() override;
    void stop() override;
    const std::shared_ptr<CSCredentials>& credentials() const override { return credentials_; }
    CSPreviewRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSPreviewRequestDelegate* delegate) override { delegate_ = delegate; }
    CSDownloadProgress downloadProgress() const override
    {
        return rawRequest_ ? rawRequest_->downloadProgress() : CSDownloadProgress{};
    }

    const QString& itemID() const { return itemID_; }
    bool downloadable() const { return downloadable_; }
    uint64_t currPhase() const { return currPhase_; }

protected:
    // ----- What each service supplies
    virtual std::unique_ptr<CSPreviewRawRequestProtocol> factoryRawRequest(const QString& itemID, bool downloadable);
    virtual bool supportsTokenRefresh() const;
    virtual std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest(const CSCredentials* credentials);

private:
    // Without a raw request from the service the request fails with type 4.
    void startRawRequest();
    void dropRawRequest();
    void failWithType(uint64_t type, const RequestError* error);

    void previewRawRequestDidComplete(CSPreviewRawRequestProtocol& request, const QByteArray& data,
                                      const QString& ext) override;
    void previewRawRequestDidFail(CSPreviewRawRequestProtocol& request, uint64_t errorType,
                                  const RequestError& error) override;
    void previewRawRequestActivityDidHappen(CSPreviewRawRequestProtocol& request) override;
    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;

    std::shared_ptr<CSCredentials> credentials_;
    QString itemID_;
    bool downloadable_;
    uint64_t currPhase_ = kCSPreviewPhaseIdle;
    std::unique_ptr<CSPreviewRawRequestProtocol> rawRequest_;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    std::optional<double> lastRefreshedToken_;
    CSPreviewRequestDelegate* delegate_ = nullptr;
    dispatch::Clock& clock_;
};

} // namespace qv
