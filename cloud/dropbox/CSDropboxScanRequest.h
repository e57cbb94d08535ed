#pragma once
// A scan of a Dropbox folder: the recursive listing, page by page through one
// cursor, with every entry handed to the scan builder on the builder queue.
// The next page is asked for before the current one is built, so listing and
// building overlap; completion is reported once the last page has arrived and
// every page has been built (sizes summed and children sorted).
//
// A refused access token is refreshed once a minute at most; rate limiting
// (429, 503) pauses the listing for the service's Retry-After (5 s without
// one), ten times at most, and resumes with the same cursor. The waits and
// the refresh window run on the clock given at construction.
//
// Phases: 0 idle, 1 listing, 2 paused for a retry, 3 refreshing the token,
// 4 stopped. Requests, timers and delegate calls on the main thread; items
// are made only on the builder queue, which touches nothing of the request
// but what it shares with it (builder, folder cache, byte count).

#include "cloud/accounts/CSCredentials.h"
#include "cloud/dropbox/CSDropboxItemBuilderCache.h"
#include "cloud/dropbox/CSDropboxListFolderRequest.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/requests/CSListingMarkers.h"
#include "cloud/requests/CSTokenRefreshRule.h"
#include "cloud/scan/CSScanBuilderProtocol.h"
#include "cloud/scan/CSScanRequest.h"
#include "cloud/timing/RetryTimer.h"
#include "engine/tasks/AbsoluteProgressCounter.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <QString>

#include <atomic>
#include <memory>

namespace qv {

class CSDropboxScanRequest final : public CSScanRequestProtocol,
                                   private CSDropboxListFolderRequestDelegate,
                                   private RetryTimerDelegate,
                                   private OA2AccessTokenRequestDelegate {
public:
    enum Phase : uint64_t {
        kPhaseIdle = 0,
        kPhaseListing = 1,
        kPhasePaused = 2,
        kPhaseRefreshing = 3,
        kPhaseStopped = 4,
    };
    static constexpr double kDefaultRetryTimeout = 5.0;
    static constexpr uint64_t kRetryCount = 10;

    CSDropboxScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                         QString clientSecret, QString rootID, QString parentPath,
                         std::shared_ptr<CSScanBuilderProtocol> builder,
                         dispatch::Queue builderQueue, uint64_t totalBytes,
                         dispatch::Clock& clock = dispatch::Clock::system());
    ~CSDropboxScanRequest() override;
    CSDropboxScanRequest(const CSDropboxScanRequest&) = delete;
    CSDropboxScanRequest& operator=(const CSDropboxScanRequest&) = delete;

    void start() override;
    void stop() override;
    void setTotalBytes(uint64_t totalBytes) override;
    CSScanRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSScanRequestDelegate* delegate) override { delegate_ = delegate; }
    const AbsoluteProgressCounter* progressCounter() const override;

    uint64_t phase() const { return currPhase_; }
    const QString& currentCursor() const { return currCursor_; }

private:
    // What the builder queue's blocks share with the request; they keep it
    // (and the builder) alive should the request go first.
    struct BuildState {
        std::shared_ptr<CSScanBuilderProtocol> builder;
        uint64_t parentPathLength = 0;
        CSDropboxItemBuilderCache cache;
        std::atomic<uint64_t> scannedBytes{0};
    };

    void listFolderRequestDidComplete(CSDropboxListFolderRequest& request,
                                      std::shared_ptr<const CSDropboxScannedItemDataEnumerator> enumerator,
                                      bool hasMore, const QString& cursor) override;
    void listFolderRequestDidFailWithAPIError(CSDropboxListFolderRequest& request,
                                              const CSDropboxHttpErrorResponseData& apiError,
                                              const QJsonValue& rawResponse) override;
    void listFolderRequestDidFailWithConnectionError(CSDropboxListFolderRequest& request,
                                                     const RequestError& error) override;
    void retryTimerDidFire(RetryTimer& timer) override;
    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;

    void startListFolderRequest();
    void dropListFolderRequest();
    void dropRetryTimer();
    void startTokenRefresh();
    void pageDidBuild();
    void notifyActivity();
    void failWithError(const RequestError& error, uint64_t errorType);
    static void buildPage(BuildState& state, const CSDropboxScannedItemDataEnumerator& page, bool isLastPage);

    std::shared_ptr<CSAccessTokenCredentials> credentials_;
    QString clientId_;
    QString clientSecret_;
    QString rootID_;
    QString parentPath_;
    dispatch::Queue itemBuilderQueue_;
    uint64_t itemBuilderPendingRequestCount_ = 0;
    std::shared_ptr<BuildState> buildState_;
    std::unique_ptr<CSDropboxListFolderRequest> listFolderRequest_;
    bool didComplete_ = false;
    // Main thread only: brought up to the builder's byte count when read.
    mutable std::unique_ptr<AbsoluteProgressCounter> progressCounter_;
    QString currCursor_;
    CSListingMarkers markers_;
    uint64_t currPhase_ = kPhaseIdle;
    dispatch::Clock& clock_;
    std::unique_ptr<RetryTimer> retryTimer_;
    QString currAccessToken_;
    QString currRefreshToken_;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    CSTokenRefreshRule refreshRule_;
    CSScanRequestDelegate* delegate_ = nullptr;
    // Held weakly by the blocks that come back from the builder queue.
    std::shared_ptr<CSDropboxScanRequest*> self_;
};

} // namespace qv
