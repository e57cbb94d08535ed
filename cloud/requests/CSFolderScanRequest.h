#pragma once
// A service scan that lists one folder per listing request and every folder
// it finds, page by page: at most kMaxRunningListings listings in flight,
// further ones wait and start last in, first out (deep before wide, so the
// queue stays short). Each page is handed to the builder queue as a chunk;
// the folders a chunk found come back to the main thread and are listed in
// turn. When no chunk is pending and no listing runs or waits, the builder
// queue prunes the link table, computes sizes and sorts, and the scan
// completes.
//
// A refused token pauses every listing and refreshes the token at most once a
// minute (CSTokenRefreshRule, no client secret); the paused listings restart
// with the new token. While paused, no listing starts (one would only meet
// the refused token again). Failures: 1 authorisation, 2 service error (also
// a page that cannot be read), 3 internal server error, 4 connection.
//
// Box and OneDrive supply their listings and how a page is built. State of
// the builder side lives in objects the chunks share, never in the request:
// a chunk already handed to the builder queue runs to its end after a stop.
// Main thread only (builder steps on the builder queue); the delegate is
// called last, so it may drop the request.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/requests/CSListingMarkers.h"
#include "cloud/requests/CSPagedListingRequest.h"
#include "cloud/requests/CSStatusErrorData.h"
#include "cloud/requests/CSTokenRefreshRule.h"
#include "cloud/scan/CSScanBuilderProtocol.h"
#include "cloud/scan/CSScanRequest.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "engine/tasks/AbsoluteProgressCounter.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <QJsonValue>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// The scan's progress: bytes of the files built, counted on the builder
// queue against a total the main thread may replace.
class CSScanProgress {
public:
    explicit CSScanProgress(uint64_t totalBytes);
    void add(uint64_t bytes);
    void setTotalBytes(uint64_t totalBytes);
    const AbsoluteProgressCounter* counter() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<AbsoluteProgressCounter> counter_;
};

class CSFolderScanRequest : public CSScanRequestProtocol, private OA2AccessTokenRequestDelegate {
public:
    static constexpr size_t kMaxRunningListings = 20;
    enum ErrorCode : int64_t { kErrorServer = 2 };

    ~CSFolderScanRequest() override;

    void start() override;
    void stop() override;
    void setTotalBytes(uint64_t totalBytes) override { progress_->setTotalBytes(totalBytes); }
    CSScanRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSScanRequestDelegate* delegate) override { delegate_ = delegate; }
    const AbsoluteProgressCounter* progressCounter() const override { return progress_->counter(); }

    size_t runningListingCount() const { return running_.size(); }
    size_t waitingListingCount() const { return waiting_.size(); }
    uint64_t pendingChunkCount() const { return itemBuilderPendingRequestCount_; }
    bool isPaused() const { return paused_; }
    const QString& currentAccessToken() const { return currAccessToken_; }

protected:
    struct Parameters {
        std::shared_ptr<CSAccessTokenCredentials> credentials;
        QString clientId;
        QString clientSecret;
        QString parentID;
        uint64_t parentTag = 0;
        bool isTopmostDirectory = false;
        std::shared_ptr<CSScanBuilderProtocol> builder;
        dispatch::Queue builderQueue;
        uint64_t totalBytes = 0;
    };
    CSFolderScanRequest(Parameters parameters, dispatch::Clock& clock);

    // The class name: the text table, the log lines and, with "Error", the error domain.
    virtual const char* className() const = 0;
    virtual QString serviceName() const = 0;
    virtual CloudService service() const = 0;
    virtual std::unique_ptr<CSPagedListingRequest> makeFirstListing() = 0;
    // Makes the scan the listing's delegate, or clears it.
    virtual void attachListing(CSPagedListingRequest& listing, bool attached) = 0;
    // A builder-queue step before the tree is pruned and measured (none by default).
    virtual std::function<void()> makeFinishStep() { return {}; }

    // Runs on the builder queue; answers what the main thread does next with
    // the folders the chunk found.
    using ChunkBuild = std::function<std::function<void()>()>;

    bool isRunningListing(const CSPagedListingRequest& listing) const;
    // Runs the listing now, or queues it when 20 run or the scan is paused.
    void startListing(std::unique_ptr<CSPagedListingRequest> listing);
    // A page arrived: the next page (if any) is asked before this one is built.
    void listingDidArrive(CSPagedListingRequest& listing, std::unique_ptr<CSPagedListingRequest> nextPage,
                          ChunkBuild build);
    void listingDidFailWithConnectionError(CSPagedListingRequest& listing, const RequestError& error);
    // errorData: null for a page that could not be used.
    void listingDidFailWithErrorData(CSPagedListingRequest& listing, const CSStatusErrorData* errorData,
                                     const QJsonValue& rawReply);
    void listingActivityDidHappen(CSPagedListingRequest& listing);
    // Whether the listing of `listingKey` (a folder's identifier) may go on
    // to the page of `marker`. When not (a marker named again, or too many
    // pages), the scan has failed with a service error naming `folder`, and
    // the caller returns.
    bool mayFollowMarker(CSPagedListingRequest& listing, const QString& listingKey, const QString& marker,
                         const QString& folder);
    // The listing of `listingKey` gave its last page.
    void listingDidEnd(const QString& listingKey) { markers_.finish(listingKey); }
    // How a page's marker goes on: none (the listing's last page) ends the
    // listing; a marker the listing may follow becomes the next page through
    // `makeNextPage`; one it may not fails the scan, and the answer is false
    // (nothing more may be done with the page).
    bool followPage(CSPagedListingRequest& listing, const QString& listingKey, const QString& marker,
                    const QString& folder, const std::function<std::unique_ptr<CSPagedListingRequest>()>& makeNextPage,
                    std::unique_ptr<CSPagedListingRequest>& nextPage)
    {
        if (marker.isEmpty()) {
            listingDidEnd(listingKey);
            return true;
        }
        if (!mayFollowMarker(listing, listingKey, marker, folder))
            return false;
        nextPage = makeNextPage();
        return true;
    }

    const QString& parentID() const { return parentID_; }
    uint64_t parentTag() const { return parentTag_; }
    bool isTopmostDirectory() const { return isTopmostDirectory_; }
    const std::shared_ptr<CSScanBuilderProtocol>& builder() const { return builder_; }
    const std::shared_ptr<CSScanProgress>& progress() const { return progress_; }
    dispatch::Clock& clock() const { return clock_; }

private:
    using Listing = std::unique_ptr<CSPagedListingRequest>;

    void feedFromQueue();
    void runListing(CSPagedListingRequest& listing);
    Listing takeRunningListing(CSPagedListingRequest& listing);
    void pauseAllListings();
    void resumeAllListings();
    void finishIfDone();
    void reportActivity();
    void fail(const RequestError& error, uint64_t errorType);

    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;

    CSListingMarkers markers_;
    QString clientId_;
    QString clientSecret_;
    QString parentID_;
    uint64_t parentTag_;
    bool isTopmostDirectory_;
    std::shared_ptr<CSScanBuilderProtocol> builder_;
    dispatch::Queue builderQueue_;
    uint64_t itemBuilderPendingRequestCount_ = 0;
    QString currAccessToken_;
    QString currRefreshToken_;
    std::vector<Listing> running_;
    std::vector<Listing> waiting_;
    std::shared_ptr<CSScanProgress> progress_;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    CSTokenRefreshRule refreshRule_;
    bool paused_ = false;
    bool started_ = false;
    bool stopped_ = false;   // stopped or failed: nothing more is reported
    bool finishing_ = false; // the last builder steps are under way
    CSScanRequestDelegate* delegate_ = nullptr;
    dispatch::Clock& clock_;
    // Blocks queued for the main thread hold this weakly.
    std::shared_ptr<CSFolderScanRequest*> self_;
};

} // namespace qv
