/*
 * Walks a service's folders by moving listings from waiting_ to running_ and handing the pages
 * they bring to the builder queue. An arrived page gives up its slot to its next page or to a
 * waiting folder; its build step returns a function that runs on the main thread and may start
 * more listings. Completion is tested after that function, once nothing runs, waits or is being
 * built. A refused token leaves the running listings in place until the refresh replies. After a
 * delegate call in the middle of a method, a weak copy of self_ tells whether the scan still
 * exists.
 */
#include "cloud/requests/CSFolderScanRequest.h"

#include "cloud/CloudTexts.h"
#include "cloud/http/JsonValues.h"
#include "cloud/links/CSHardLinksTableProtocol.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <algorithm>

namespace qv {

CSScanProgress::CSScanProgress(uint64_t totalBytes) : counter_(std::make_unique<AbsoluteProgressCounter>(totalBytes))
{
}

void CSScanProgress::add(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    counter_->atomicallyUpdateAbsoluteProgressWithIncrement(bytes);
}

// The new counter starts from the bytes already counted. The lock covers both the copy and the
// swap, so an add() from the builder queue lands wholly before or after and its bytes are not
// lost.
void CSScanProgress::setTotalBytes(uint64_t totalBytes)
{
    std::lock_guard lock(mutex_);
    auto counter = std::make_unique<AbsoluteProgressCounter>(totalBytes);
    counter->atomicallyUpdateAbsoluteProgressWithIncrement(counter_->absoluteProgressCount());
    counter_ = std::move(counter);
}

const AbsoluteProgressCounter* CSScanProgress::counter() const
{
    std::lock_guard lock(mutex_);
    return counter_.get();
}

CSFolderScanRequest::CSFolderScanRequest(Parameters parameters, dispatch::Clock& clock)
    : clientId_(std::move(parameters.clientId)),
      clientSecret_(std::move(parameters.clientSecret)),
      parentID_(std::move(parameters.parentID)),
      parentTag_(parameters.parentTag),
      isTopmostDirectory_(parameters.isTopmostDirectory),
      builder_(std::move(parameters.builder)),
      builderQueue_(std::move(parameters.builderQueue)),
      progress_(std::make_shared<CSScanProgress>(parameters.totalBytes)),
      refreshRule_(clock),
      clock_(clock),
      self_(std::make_shared<CSFolderScanRequest*>(this))
{
    // Without credentials both tokens stay empty, and the listings start with an empty token.
    if (parameters.credentials) {
        currAccessToken_ = parameters.credentials->accessToken();
        currRefreshToken_ = parameters.credentials->refreshToken();
    }
}

// attachListing() is pure virtual in this class and the subclass part is already gone, so the
// listings are stopped here without the detaching that stop() does.
CSFolderScanRequest::~CSFolderScanRequest()
{
    // Lets the weak copies expire, so blocks still queued for the main thread return before they
    // use the scan's pointer.
    self_.reset();
    // Quietly: the listings' delegates go with the subclass, which stopped them.
    for (auto& listing : running_)
        listing->stop();
    if (refreshTokenRequest_) {
        refreshTokenRequest_->setDelegate(nullptr);
        refreshTokenRequest_->stop();
    }
}

// started_ is not cleared by stop(), so an object runs one scan at most.
void CSFolderScanRequest::start()
{
    QV_ASSERT(!started_ && running_.empty() && waiting_.empty() && itemBuilderPendingRequestCount_ == 0,
              "%s scan request's listing is already running", serviceName().toUtf8().constData());
    if (started_)
        return;
    started_ = true;
    startListing(makeFirstListing());
    feedFromQueue();
}

// Delegates are cleared before the requests are stopped, so stopping cannot call back into the
// scan. Chunks on the builder queue are not cancelled; their main-thread part still lowers the
// pending count, then sees stopped_ and goes no further.
void CSFolderScanRequest::stop()
{
    for (auto& listing : running_) {
        attachListing(*listing, false);
        listing->stop();
    }
    running_.clear();
    waiting_.clear();
    paused_ = false;
    if (refreshTokenRequest_) {
        refreshTokenRequest_->setDelegate(nullptr);
        refreshTokenRequest_->stop();
        refreshTokenRequest_.reset();
    }
    stopped_ = true;
}

bool CSFolderScanRequest::isRunningListing(const CSPagedListingRequest& listing) const
{
    return std::any_of(running_.begin(), running_.end(), [&](const Listing& l) { return l.get() == &listing; });
}

// Attached before the start, so that no reply is missed. The token is read at this moment, which
// is how a listing restarted after a refresh gets the new one.
void CSFolderScanRequest::runListing(CSPagedListingRequest& listing)
{
    attachListing(listing, true);
    listing.startWithAccessToken(currAccessToken_);
}

// A null listing is accepted and ignored, which lets listingDidArrive() pass on a missing next
// page unchecked.
void CSFolderScanRequest::startListing(Listing listing)
{
    if (!listing || stopped_ || finishing_)
        return;
    if (!paused_ && running_.size() < kMaxRunningListings) {
        running_.push_back(std::move(listing));
        runListing(*running_.back());
    } else {
        waiting_.push_back(std::move(listing));
    }
}

void CSFolderScanRequest::feedFromQueue()
{
    // With 20 running and A, B, C queued in that order, the first free slot goes to C.
    while (!paused_ && !stopped_ && !finishing_ && !waiting_.empty() && running_.size() < kMaxRunningListings) {
        running_.push_back(std::move(waiting_.back()));
        waiting_.pop_back();
        runListing(*running_.back());
    }
}

// Hands ownership to the caller, who must keep the result until it returns when called from the
// listing's own callback. Null means the listing no longer counts as running, and its event is to
// be ignored.
CSFolderScanRequest::Listing CSFolderScanRequest::takeRunningListing(CSPagedListingRequest& listing)
{
    const auto it = std::find_if(running_.begin(), running_.end(), [&](const Listing& l) { return l.get() == &listing; });
    if (it == running_.end())
        return nullptr;
    Listing taken = std::move(*it);
    running_.erase(it);
    attachListing(*taken, false);
    taken->stop();
    return taken;
}

void CSFolderScanRequest::reportActivity()
{
    if (auto* delegate = delegate_)
        delegate->scanRequestActivityDidHappen(*this);
}

void CSFolderScanRequest::listingActivityDidHappen(CSPagedListingRequest& listing)
{
    if (isRunningListing(listing))
        reportActivity();
}

// The finished listing leaves running_ first, so its next page can take the slot: with 20 running
// the count falls to 19, the next page brings it back to 20, and feedFromQueue() finds no room.
void CSFolderScanRequest::listingDidArrive(CSPagedListingRequest& listing, Listing nextPage, ChunkBuild build)
{
    // Held until we return: the listing is still on the stack.
    const Listing finished = takeRunningListing(listing);
    if (!finished)
        return;
    const std::weak_ptr<CSFolderScanRequest*> weakSelf = self_;
    reportActivity();
    if (weakSelf.expired())
        return;
    startListing(std::move(nextPage));
    feedFromQueue();

    // Counted before the hand-over, so finishIfDone() cannot end the scan while this page's
    // folders are still unknown.
    ++itemBuilderPendingRequestCount_;
    // The chunk holds no pointer to the scan except the weak one, so it can be built even after
    // the scan is destroyed.
    builderQueue_.async([weakSelf, build = std::move(build)] {
        std::function<void()> then = build();
        dispatch::Queue::main().async([weakSelf, then = std::move(then)] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            CSFolderScanRequest* scan = *self;
            if (scan->itemBuilderPendingRequestCount_ > 0)
                --scan->itemBuilderPendingRequestCount_;
            // Tested after the count is lowered, so the count stays right for a stopped scan too.
            if (scan->stopped_ || scan->finishing_)
                return;
            // Lists the folders the chunk found. It has to come before finishIfDone(), which would
            // otherwise see empty lists and end the scan too early.
            if (then)
                then();
            scan->feedFromQueue();
            scan->finishIfDone();
        });
    });
}

// A paused scan cannot finish here, because the refused listing stays in running_.
void CSFolderScanRequest::finishIfDone()
{
    if (stopped_ || finishing_ || itemBuilderPendingRequestCount_ > 0 || !running_.empty() || !waiting_.empty())
        return;
    // Blocks new listings and a second finish from here on.
    finishing_ = true;
    const std::weak_ptr<CSFolderScanRequest*> weakSelf = self_;
    // makeFinishStep() is called now, on the main thread; the step it returns runs on the builder
    // queue. The builder is shared with the block, so the tree outlives a scan that is dropped
    // meanwhile.
    builderQueue_.async([weakSelf, builder = builder_, finishStep = makeFinishStep()] {
        if (finishStep)
            finishStep();
        builder->hardLinks().pruneForTopmostDirectory(&builder->topmostDirectory());
        // Sizes have to be there before the sort by size.
        builder->calculateSizeInBytesRecursively();
        builder->sortChildItemsBySizeRecursively();
        dispatch::Queue::main().async([weakSelf] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            CSFolderScanRequest* scan = *self;
            if (scan->stopped_)
                return;
            if (auto* delegate = scan->delegate_)
                delegate->scanRequestDidComplete(*scan);
        });
    });
}

// On refusal the listing is taken out before fail(), because stop() clears running_ and would
// destroy it during its own callback. The delegate may drop the scan inside fail(), so no member
// is used after it.
bool CSFolderScanRequest::mayFollowMarker(CSPagedListingRequest& listing, const QString& listingKey,
                                          const QString& marker, const QString& folder)
{
    const CSListingMarkers::Step step = markers_.follow(listingKey, marker);
    if (step == CSListingMarkers::Step::Follow)
        return true;
    const RequestError error = CSListingMarkers::error(className(), serviceName(), folder, step);
    QV_LOG("%s", error.message.c_str());
    // Held until we return: the listing is still on the stack.
    const Listing finished = takeRunningListing(listing);
    fail(error, kCSErrorTypeService);
    return false;
}

// Stops everything before the delegate hears of the failure, so no further listing or refresh
// result follows it.
void CSFolderScanRequest::fail(const RequestError& error, uint64_t errorType)
{
    stop();
    if (auto* delegate = delegate_)
        delegate->scanRequestDidFail(*this, error, errorType);
}

// A lost connection ends the whole scan without a retry. The listing is held in a local so that
// the stop() inside fail() does not destroy it.
void CSFolderScanRequest::listingDidFailWithConnectionError(CSPagedListingRequest& listing, const RequestError& error)
{
    if (!isRunningListing(listing))
        return;
    const Listing finished = takeRunningListing(listing);
    const std::weak_ptr<CSFolderScanRequest*> weakSelf = self_;
    reportActivity();
    if (weakSelf.expired())
        return;
    fail(error, CSErrorTypeForConnectionFailure(error));
}

// Stopped listings keep their places in running_, so resumeAllListings() can start the same
// objects again and the limit of 20 still holds.
void CSFolderScanRequest::pauseAllListings()
{
    for (auto& running : running_) {
        attachListing(*running, false);
        running->stop();
    }
    paused_ = true;
}

void CSFolderScanRequest::resumeAllListings()
{
    // Cleared first, because feedFromQueue() starts nothing while it is set.
    paused_ = false;
    for (auto& running : running_)
        runListing(*running);
    feedFromQueue();
}

// Pauses first for any error, then decides: an authorization error may lead to a refresh and a
// restart, the others end the scan through fail().
void CSFolderScanRequest::listingDidFailWithErrorData(CSPagedListingRequest& listing,
                                                      const CSStatusErrorData* errorData, const QJsonValue& rawReply)
{
    if (!isRunningListing(listing))
        return;
    // The failed listing stays among the running ones: it asks again after a refresh.
    pauseAllListings();
    const std::weak_ptr<CSFolderScanRequest*> weakSelf = self_;
    reportActivity();
    if (weakSelf.expired())
        return;

    uint64_t errorType = kCSErrorTypeService;
    if (errorData && errorData->isAuthError()) {
        // When the rule allows no refresh now, the refused token becomes the scan's final
        // authorization error.
        if (refreshRule_.beginRefresh()) {
            QV_LOG("%s scan request has detected invalid access token, will try to refresh",
                   serviceName().toUtf8().constData());
            QV_ASSERT(!refreshTokenRequest_, "%s scan request refresh token request is already running",
                      serviceName().toUtf8().constData());
            refreshTokenRequest_ = CSTokenRefreshRule::makeServiceRefreshRequest(service(), currRefreshToken_,
                                                                                 clientId_, clientSecret_);
            refreshTokenRequest_->setDelegate(this);
            refreshTokenRequest_->start();
            return;
        }
        errorType = kCSErrorTypeAuthorization;
    } else if (errorData && errorData->isInternalServerError()) {
        errorType = kCSErrorTypeInternalServer;
    }
    // A page that could not be used has no error data and is reported with status 200 as a service
    // error.
    const uint64_t status = errorData ? errorData->httpStatusCode : 200;
    const QByteArray key = QByteArray(className()) + "_ServerError";
    fail({std::string(className()) + "Error", kErrorServer,
          formatWithObjects(cloudText(className(), key.constData()),
                            {QString::number(status), JsonDescribeValue(rawReply)})
              .toStdString()},
         errorType);
}

void CSFolderScanRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                                        uint64_t, double, const QString& refreshToken, const QString&)
{
    // A reply from a refresh that is no longer the current one is ignored.
    if (&request != refreshTokenRequest_.get())
        return;
    // Moved to a local because the request is still calling us; this also empties the member, so a
    // later refresh can be started.
    const std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    const std::weak_ptr<CSFolderScanRequest*> weakSelf = self_;
    reportActivity();
    if (weakSelf.expired())
        return;
    // Set before the listings resume, since runListing() reads it. A reply without a refresh token
    // keeps the old one for the next refresh.
    currAccessToken_ = accessToken;
    if (!refreshToken.isEmpty())
        currRefreshToken_ = refreshToken;
    resumeAllListings();
    // Last: the delegate may drop this request.
    if (auto* delegate = delegate_)
        delegate->scanRequestDidReauthorize(*this, std::make_shared<CSAccessTokenCredentials>(accessToken, refreshToken));
}

// The request is moved out before fail(), whose stop() would otherwise destroy it during this
// call. The paused listings are dropped there too, and the OAuth error code decides the failure
// type.
void CSFolderScanRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request,
                                                             const RequestError& error, const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get())
        return;
    const std::unique_ptr<OA2AccessTokenRequest> finished = std::move(refreshTokenRequest_);
    finished->setDelegate(nullptr);
    fail(error, CSTokenRefreshRule::failureTypeForRefreshError(oa2ErrorCode));
}

} // namespace qv
