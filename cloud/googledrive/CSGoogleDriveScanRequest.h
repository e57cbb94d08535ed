#pragma once
// A Google Drive account (or one of its folders) as an item tree. Listings of
// the files endpoint run on the main thread, at most kMaxRunningListings at
// once, the most recently queued first; each page becomes one chunk that the
// builder turns into items on the adapter's builder queue, and the folders a
// chunk finds are listed next (merged into one query; shared folders one by
// one). A whole-drive scan also asks "about" for the root folder and the
// storage other services use, moves the root's children up, and gathers
// items without a parent in "Shared with me" and trashed ones in "Trash".
//
// A 401 pauses every listing and refreshes the token once a minute at most
// (a second 401 sooner fails with type 1); a rate-limited listing waits by
// itself. Waits and the refresh window run on the clock given at
// construction.
//
// Main thread only, except what runs on the builder queue (the builder, the
// cache, the items). Hold it in a shared_ptr: pages coming back from the
// builder queue find a stopped or released request and do nothing.

#include "cloud/googledrive/CSGoogleDriveAboutRequest.h"
#include "cloud/googledrive/CSGoogleDriveFilesListRequest.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/requests/CSListingMarkers.h"
#include "cloud/scan/CSScanRequest.h"
#include "engine/tasks/AbsoluteProgressCounter.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class CSAccessTokenCredentials;
class CSScanBuilderProtocol;

inline constexpr const char* kCSGoogleDriveScanRequestErrorDomain = "CSGoogleDriveScanRequestError";

class CSGoogleDriveScanRequest final : public CSScanRequestProtocol,
                                       public std::enable_shared_from_this<CSGoogleDriveScanRequest>,
                                       private CSGoogleDriveFilesListRequestDelegate,
                                       private CSGoogleDriveAboutRequestDelegate,
                                       private OA2AccessTokenRequestDelegate {
public:
    static constexpr size_t kMaxRunningListings = 20;
    // Folders merged into one listing at the most: every folder adds a
    // clause of some 50 characters to the address, and the service refuses
    // addresses much longer than a few kilobytes.
    static constexpr qsizetype kMaxDirIDsPerListing = 100;

    CSGoogleDriveScanRequest(std::shared_ptr<CSAccessTokenCredentials> credentials, QString clientId,
                             QString clientSecret, QString parentID, uint64_t parentTag, bool isTopmostDirectory,
                             bool insideTrash, std::shared_ptr<CSScanBuilderProtocol> builder,
                             dispatch::Queue builderQueue, uint64_t totalBytes,
                             dispatch::Clock& clock = dispatch::Clock::system());
    ~CSGoogleDriveScanRequest() override;
    CSGoogleDriveScanRequest(const CSGoogleDriveScanRequest&) = delete;
    CSGoogleDriveScanRequest& operator=(const CSGoogleDriveScanRequest&) = delete;

    void start() override;
    void stop() override;
    void setTotalBytes(uint64_t totalBytes) override;
    CSScanRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSScanRequestDelegate* delegate) override { delegate_ = delegate; }
    const AbsoluteProgressCounter* progressCounter() const override;

    size_t runningListingCount() const { return filesListRequests_.size(); }
    size_t queuedListingCount() const { return filesListRequestsQueue_.size(); }
    // The folders of each waiting listing, oldest first (joined by ",").
    QStringList queuedListingDirIDs() const;
    bool isPaused() const { return paused_; }

private:
    struct BuildState;
    using ListingRef = std::unique_ptr<CSGoogleDriveFilesListRequest>;

    // Listings.
    void buildFilesListRequest(const QStringList& dirIDs, const QString& pageToken);
    void runPendingFilesListRequest();
    void feedFilesListRequestFromQueue();
    void startListing(CSGoogleDriveFilesListRequest& request);
    void pauseListings();
    void resumeListings();
    std::optional<size_t> runningIndexOf(const CSGoogleDriveFilesListRequest& request) const;

    // The builder queue.
    void handChunkToBuilder(std::shared_ptr<const CSGoogleDriveItemEnumerator> chunk);
    void chunkDidReturn(const QStringList& levelDirIDs, const QStringList& sharedLevelDirIDs);
    void finishIfDone();

    // Tokens and failures.
    void handleErrorData(const std::optional<CSGoogleDriveErrorResponseData>& errorData, const QJsonValue& response,
                         std::optional<dispatch::TimePoint>& lastRefresh, const void* connection);
    void startRefreshTokenRequest();
    void startAboutRequest();
    void failWithError(const RequestError& error, uint64_t errorType);
    void reportActivity();

    void filesListRequestDidFailWithConnectionError(CSGoogleDriveFilesListRequest& request,
                                                    const RequestError& error) override;
    void filesListRequestDidFailWithErrorData(CSGoogleDriveFilesListRequest& request,
                                              const std::optional<CSGoogleDriveErrorResponseData>& errorData,
                                              const QJsonValue& response) override;
    void filesListRequestDidComplete(CSGoogleDriveFilesListRequest& request,
                                     std::shared_ptr<const CSGoogleDriveFilesListResponseData> items,
                                     const QString& nextPageToken) override;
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

    std::shared_ptr<CSAccessTokenCredentials> credentials_;
    QString clientId_;
    QString clientSecret_;
    QString parentID_;
    QString aboutRootID_;
    uint64_t parentTag_;
    bool insideTrash_;
    dispatch::Queue itemBuilderQueue_;
    uint64_t itemBuilderPendingRequestCount_ = 0;
    // The builder, the cache and the counted bytes: what the builder queue
    // touches, shared with the blocks on it.
    std::shared_ptr<BuildState> build_;
    bool isTopmostDirectory_;
    QString currAccessToken_;
    QString currRefreshToken_;
    std::vector<ListingRef> filesListRequests_;
    std::vector<ListingRef> filesListRequestsQueue_;
    std::optional<QStringList> filesListPendingDirIDs_;
    QString filesListPendingPageToken_;
    CSListingMarkers markers_;
    // Only the main thread reads and writes it; the builder counts into
    // BuildState and progressCounter() catches up.
    mutable std::unique_ptr<AbsoluteProgressCounter> progressCounter_;
    std::unique_ptr<CSGoogleDriveAboutRequest> aboutRequest_;
    bool hasAbout_ = false;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    std::optional<dispatch::TimePoint> lastRefreshedTokenForAbout_;
    std::optional<dispatch::TimePoint> lastRefreshedTokenForFiles_;
    bool paused_ = false;
    bool running_ = false;
    bool finishing_ = false;
    uint64_t generation_ = 0; // a stop or a new start makes blocks of the old run stale
    dispatch::Clock& clock_;
    CSScanRequestDelegate* delegate_ = nullptr;
};

} // namespace qv
