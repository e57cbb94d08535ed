/*
 * Works through a list of item deletions as a state machine around currPhase_. start(), resume()
 * and the bunch timer all go through startNextBunchOfRawRequests, which restarts paused requests
 * before it takes new items; an item's index in items_ is its request tag. A raw request's result
 * then settles its item, pauses the whole run for a wait or a token refresh, or ends the run
 * through failWithError. Delegate calls may stop or release the request, so the code around them
 * holds a strong reference and tests the phase again before going on.
 */
#include "cloud/deletion/CSDeletionRequest.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <chrono>

namespace qv {

namespace {
constexpr double kTokenRefreshInterval = 60.0;
}

// A bunch size of 0 becomes 1, because a bunch of 0 would start nothing on any tick and the run
// would never end.
CSDeletionRequest::CSDeletionRequest(std::shared_ptr<CSCredentials> credentials,
                                     std::vector<CSDeletionRequestItem> items, double bunchTimeInterval,
                                     uint64_t bunchSize, double retryTimeout, uint64_t retryCount,
                                     dispatch::Clock& clock)
    : credentials_(std::move(credentials)), items_(std::move(items)), bunchTimeInterval_(bunchTimeInterval),
      bunchSize_(bunchSize == 0 ? 1 : bunchSize), retryTimeout_(retryTimeout), retryCount_(retryCount), clock_(clock)
{
}

CSDeletionRequest::~CSDeletionRequest()
{
    stop();
}

double CSDeletionRequest::nowSeconds() const
{
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

// ----- What services supply: a programming error in the base, then a neutral answer

std::unique_ptr<CSDeletionRawRequestProtocol> CSDeletionRequest::factoryRawRequest(uint64_t,
                                                                                 const CSDeletionRequestItem&)
{
    QV_ABSTRACT_METHOD("CSDeletionRequest", "factoryRawRequestWithRequestTag:item:");
    return nullptr;
}

bool CSDeletionRequest::supportsTokenRefresh() const
{
    QV_ABSTRACT_METHOD("CSDeletionRequest", "supportsTokenRefresh");
    return false;
}

std::unique_ptr<OA2AccessTokenRequest> CSDeletionRequest::factoryTokenRefreshRequest()
{
    QV_ABSTRACT_METHOD("CSDeletionRequest", "factoryTokenRefreshRequest");
    return nullptr;
}

// ----- Start and stop

void CSDeletionRequest::start()
{
    // A request runs only once: completion and stop() both leave the phase at ended, and nothing
    // sets it back to idle. The plain test after the asserts turns a wrong call away if they let
    // it pass.
    QV_ASSERT(currPhase_ == kCSDeletionPhaseIdle, "Deletion request, wrong phase %lu, should be %lu",
              (unsigned long)currPhase_, (unsigned long)kCSDeletionPhaseIdle);
    QV_ASSERT(rawRequests_.empty(), "Deletion request's raw request is already running");
    if (currPhase_ != kCSDeletionPhaseIdle || !rawRequests_.empty())
        return;
    const auto keep = weak_from_this().lock();
    // With no items, no raw request would ever report and lead to completeIfDone, so the end is
    // reported here. The phase changes first, so the delegate already sees a finished run.
    if (items_.empty()) {
        currProgress_ = 1.0;
        currPhase_ = kCSDeletionPhaseEnded;
        if (delegate_)
            delegate_->deletionRequestActivityDidHappen(*this);
        reportProgress(1.0);
        if (delegate_)
            delegate_->deletionRequestDidComplete(*this);
        return;
    }
    currProgress_ = 0.0;
    currPhase_ = kCSDeletionPhaseRunning;
    reportProgress(0.0);
    startedItemsCount_ = 0;
    startNextBunchOfRawRequests();
}

// Takes the request out of the caller's pointer, so whatever is still needed from it, such as its
// tag, must be read before this call. The delegate is cleared first so that stopping cannot report
// back.
void CSDeletionRequest::discardRawRequest(RawRequest& request)
{
    if (!request)
        return;
    request->setDelegate(nullptr);
    request->stop();
    request->dispose();
    // The raw request may be reporting from inside its own call stack.
    releaseFromEventLoop(std::shared_ptr<CSDeletionRawRequestProtocol>(std::move(request)));
}

// Ends the run in any phase without telling the delegate; failWithError relies on this silence and
// reports by itself afterwards.
void CSDeletionRequest::stop()
{
    stopBunchTimer();
    if (retryTimer_) {
        retryTimer_->setDelegate(nullptr);
        retryTimer_->stop();
    }
    // The member list is emptied before the requests are stopped, so indexOfRawRequest finds none
    // of them while they are torn down.
    std::vector<RawRequest> running = std::move(rawRequests_);
    rawRequests_.clear();
    for (RawRequest& request : running)
        discardRawRequest(request);
    if (refreshTokenRequest_) {
        refreshTokenRequest_->setDelegate(nullptr);
        refreshTokenRequest_->stop();
        refreshTokenRequest_.reset();
    }
    currPhase_ = kCSDeletionPhaseEnded;
}

// ----- Bunches

void CSDeletionRequest::ensureBunchTimer()
{
    // A running timer is left alone, so calling this after each bunch does not restart its
    // interval.
    if (startTimer_)
        return;
    startTimer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    const dispatch::Duration interval = dispatch::fromSeconds(bunchTimeInterval_);
    startTimer_.setTimer(interval, interval);
    // The handler holds only a weak pointer; a strong one would let the timer, a member of this
    // object, keep its owner alive.
    std::weak_ptr<CSDeletionRequest> weak = weak_from_this();
    startTimer_.setEventHandler([weak] {
        if (auto self = weak.lock(); self && self->currPhase_ == kCSDeletionPhaseRunning)
            self->startNextBunchOfRawRequests();
    });
    startTimer_.resume();
}

void CSDeletionRequest::stopBunchTimer()
{
    if (!startTimer_)
        return;
    startTimer_.cancel();
    startTimer_ = dispatch::Source();
}

// Restarted requests and new items share one allowance of bunchSize_. With a size of 3 and 5
// paused requests, the first call restarts 3 and leaves wasPaused_ set; the next restarts the
// other 2, clears the flag and has room for 1 new item.
void CSDeletionRequest::startNextBunchOfRawRequests()
{
    const auto keep = weak_from_this().lock();
    uint64_t startedNow = 0;
    bool pausedRemain = false;
    if (wasPaused_) {
        for (const RawRequest& request : rawRequests_) {
            if (request->isStarted())
                continue;
            if (startedNow >= bunchSize_) {
                pausedRemain = true;
                break;
            }
            request->startWithCredentials(credentials_);
            ++startedNow;
        }
        if (!pausedRemain)
            wasPaused_ = false;
    }
    // Items without a request use up none of the allowance. They are only collected in the loop
    // and settled after the timer is updated, because settling one can complete the run.
    std::vector<uint64_t> withoutRequest;
    if (!pausedRemain) {
        while (startedNow < bunchSize_ && startedItemsCount_ < items_.size()) {
            const uint64_t tag = startedItemsCount_++;
            RawRequest request = factoryRawRequest(tag, items_[tag]);
            if (!request) {
                withoutRequest.push_back(tag);
                continue;
            }
            request->setDelegate(this);
            // The request is stored before it starts, since a start that reports at once must be
            // found by indexOfRawRequest or its result would be ignored. The reference is taken
            // first because the move empties the pointer.
            CSDeletionRawRequestProtocol& started = *request;
            rawRequests_.push_back(std::move(request));
            started.startWithCredentials(credentials_);
            ++startedNow;
            if (currPhase_ != kCSDeletionPhaseRunning)
                return; // the start reported at once and ended or paused the request
        }
    }
    // The timer is needed only while items wait to be started or paused requests to be restarted;
    // requests already running report without it.
    if (startedItemsCount_ >= items_.size() && !wasPaused_)
        stopBunchTimer();
    else
        ensureBunchTimer();
    for (uint64_t tag : withoutRequest) {
        processItemWithoutRawRequest(tag);
        if (currPhase_ != kCSDeletionPhaseRunning)
            return;
    }
}

// ----- Items done

void CSDeletionRequest::advanceProgressByOneItem()
{
    // With 4 items and a minimum step of 0.3, the first item's 0.25 is held back, and the second
    // brings 0.5, which is reported because it lies more than 0.3 above the last report of 0.
    currProgress_ += 1.0 / double(items_.size());
    if (currProgress_ - lastProgress_ > minProgressStep_)
        reportProgress(currProgress_);
}

void CSDeletionRequest::reportProgress(double fraction)
{
    lastProgress_ = fraction;
    if (progressDelegate_)
        progressDelegate_->progressRequestDidAdvanceToPercent(*this, fraction);
}

// The run is complete only when no raw request is left, no item waits to be started and the phase
// is still running. Progress is set to exactly 1.0 because repeated additions of 1/n can miss it
// by rounding.
void CSDeletionRequest::completeIfDone()
{
    if (!rawRequests_.empty() || startedItemsCount_ < items_.size() || currPhase_ != kCSDeletionPhaseRunning)
        return;
    stopBunchTimer();
    currProgress_ = 1.0;
    currPhase_ = kCSDeletionPhaseEnded;
    reportProgress(1.0);
    if (delegate_)
        delegate_->deletionRequestDidComplete(*this);
}

// Settles one item; the index must be its request's present position in rawRequests_. An item the
// service could not find is recorded as deleted too, while a refused one only advances the
// progress.
void CSDeletionRequest::processCompletedRawRequest(size_t index, bool notFound, bool isDeleted)
{
    const auto keep = weak_from_this().lock();
    RawRequest request = std::move(rawRequests_[index]);
    rawRequests_.erase(rawRequests_.begin() + ptrdiff_t(index));
    const uint64_t tag = request->requestTag();
    discardRawRequest(request);
    if (retryTimer_)
        retryTimer_->stop();
    if (delegate_)
        delegate_->deletionRequestActivityDidHappen(*this);
    if (currPhase_ != kCSDeletionPhaseRunning)
        return;
    advanceProgressByOneItem();
    if (isDeleted || notFound)
        deletedItemIndexes_.appendItem(tag);
    completeIfDone();
}

void CSDeletionRequest::processItemWithoutRawRequest(uint64_t)
{
    // The service has no request for this item: it stays, and the request
    // still ends once the other items are done.
    advanceProgressByOneItem();
    completeIfDone();
}

// Matches by address, so a request that has left the list gives nullopt and the callbacks ignore
// its result.
std::optional<size_t> CSDeletionRequest::indexOfRawRequest(const CSDeletionRawRequestProtocol& request) const
{
    for (size_t i = 0; i < rawRequests_.size(); ++i)
        if (rawRequests_[i].get() == &request)
            return i;
    return std::nullopt;
}

// ----- Raw request results

void CSDeletionRequest::deletionRawRequestDidComplete(CSDeletionRawRequestProtocol& request, bool isDeleted)
{
    const auto index = indexOfRawRequest(request);
    if (currPhase_ != kCSDeletionPhaseRunning || !index)
        return;
    const auto keep = weak_from_this().lock();
    if (delegate_)
        delegate_->deletionRequestActivityDidHappen(*this);
    if (currPhase_ != kCSDeletionPhaseRunning)
        return;
    processCompletedRawRequest(*index, false, isDeleted);
}

// Skipped, access-kept and not-found errors settle just this item and the run goes on. A rate
// limit or a rejected token can pause the whole run, with the failed request kept in rawRequests_
// to be started again. The other errors end the run.
void CSDeletionRequest::deletionRawRequestDidFail(CSDeletionRawRequestProtocol& request, const RequestError& error,
                                                  uint64_t errorType, double waitTime)
{
    auto index = indexOfRawRequest(request);
    if (currPhase_ != kCSDeletionPhaseRunning || !index)
        return;
    const auto keep = weak_from_this().lock();
    if (delegate_)
        delegate_->deletionRequestActivityDidHappen(*this);
    if (currPhase_ != kCSDeletionPhaseRunning)
        return;
    switch (errorType) {
    case kCSDeletionRawErrorSkipped:
        // Refused (not allowed, read-only): the item stays, with the service's word for why.
        refusedItems_[request.requestTag()] = error.message;
        processCompletedRawRequest(*index, false, false);
        return;
    case kCSDeletionRawErrorAccessKept:
        // Settled like a refusal, as not deleted, but the message goes into a map of its own.
        accessKeptItems_[request.requestTag()] = error.message;
        processCompletedRawRequest(*index, false, false);
        return;
    case kCSDeletionRawErrorNotFound:
        processCompletedRawRequest(*index, true, false);
        return;
    case kCSDeletionRawErrorRateLimited: {
        QV_LOG("Deletion requests have exceeded the allowed rate limit, recommended wait time %f s.", waitTime);
        // A positive wait time from the service sets the timer's interval; zero or less falls back
        // to retryTimeout_.
        if (!retryTimer_) {
            retryTimer_ = std::make_unique<RetryTimer>(waitTime > 0 ? waitTime : retryTimeout_, retryCount_, false,
                                                       clock_);
            retryTimer_->setDelegate(this);
        }
        if (retryTimer_->isDone()) {
            failWithError(error, 3);
            return;
        }
        retryTimer_->startNextTimeout();
        // The phase changes before pause() stops the requests and calls the delegate, so raw
        // results arriving from here on are ignored until the timer fires.
        currPhase_ = kCSDeletionPhaseWaiting;
        pause();
        return;
    }
    case kCSDeletionRawErrorTokenRejected: {
        const double now = nowSeconds();
        // The first rejection may refresh at once. After a refresh begun at 100 s, a rejection at
        // 130 s comes only 30 s later and fails with type 1, while one at 160 s may refresh again.
        const bool mayRefresh = supportsTokenRefresh()
                                && (!lastRefreshedToken_ || now - *lastRefreshedToken_ >= kTokenRefreshInterval);
        if (!mayRefresh) {
            failWithError(error, 1);
            return;
        }
        QV_LOG("Deletion request has detected invalid access token, will try to refresh");
        QV_ASSERT(!refreshTokenRequest_, "Deletion request refresh token request is already running");
        currPhase_ = kCSDeletionPhaseRefreshing;
        lastRefreshedToken_ = now;
        pause();
        // pause() calls the delegate, which may have stopped the run; no token request may be
        // started then.
        if (currPhase_ != kCSDeletionPhaseRefreshing)
            return;
        refreshTokenRequest_ = factoryTokenRefreshRequest();
        if (!refreshTokenRequest_) {
            failWithError(error, 1);
            return;
        }
        refreshTokenRequest_->setDelegate(this);
        refreshTokenRequest_->start();
        return;
    }
    case kCSDeletionRawErrorInternalServer:
        failWithError(error, 3);
        return;
    case kCSDeletionRawErrorService:
        failWithError(error, 2);
        return;
    default:
        failWithError(error, 4);
        return;
    }
}

// stop() runs first, so the delegate hears of a run that has already ended.
void CSDeletionRequest::failWithError(const RequestError& error, uint64_t errorType)
{
    const auto keep = weak_from_this().lock();
    stop();
    if (delegate_)
        delegate_->deletionRequestDidFail(*this, error, errorType);
}

// ----- Pausing

void CSDeletionRequest::pause()
{
    stopBunchTimer();
    for (const RawRequest& request : rawRequests_)
        request->stop();
    // The stopped requests stay in rawRequests_ with their delegate and tag, and this flag makes
    // the next bunches restart them before new items.
    wasPaused_ = true;
    if (delegate_)
        delegate_->deletionRequestDidPause(*this);
}

// The caller must set the phase back to running first; otherwise the bunch breaks off after its
// first new item and the delegate is not told. One call restarts at most bunchSize_ requests, and
// the timer brings the rest.
void CSDeletionRequest::resume()
{
    const auto keep = weak_from_this().lock();
    startNextBunchOfRawRequests();
    if (currPhase_ == kCSDeletionPhaseRunning && delegate_)
        delegate_->deletionRequestActivityDidHappen(*this);
}

void CSDeletionRequest::retryTimerDidFire(RetryTimer& timer)
{
    if (currPhase_ != kCSDeletionPhaseWaiting || &timer != retryTimer_.get())
        return;
    currPhase_ = kCSDeletionPhaseRunning;
    resume();
}

// ----- Token refresh

void CSDeletionRequest::accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                                      uint64_t, double, const QString& refreshToken, const QString&)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kCSDeletionPhaseRefreshing)
        return;
    const auto keep = weak_from_this().lock();
    refreshTokenRequest_->setDelegate(nullptr);
    // The token request is still inside its own callback here, so its release is left to the event
    // loop.
    releaseFromEventLoop(std::shared_ptr<OA2AccessTokenRequest>(std::move(refreshTokenRequest_)));
    const std::shared_ptr<CSCredentials> fresh = CSTakeRefreshedTokens(credentials_, accessToken, refreshToken);
    if (delegate_)
        delegate_->deletionRequestDidReauthorize(*this, fresh);
    // The phase stays at refreshing while the delegate receives the new credentials, so a stop
    // made there shows up here and nothing is restarted.
    if (currPhase_ != kCSDeletionPhaseRefreshing)
        return;
    currPhase_ = kCSDeletionPhaseRunning;
    resume();
}

void CSDeletionRequest::accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                                           const QString& oa2ErrorCode)
{
    if (&request != refreshTokenRequest_.get() || currPhase_ != kCSDeletionPhaseRefreshing)
        return;
    const auto keep = weak_from_this().lock();
    refreshTokenRequest_->setDelegate(nullptr);
    releaseFromEventLoop(std::shared_ptr<OA2AccessTokenRequest>(std::move(refreshTokenRequest_)));
    // An authorization error ends the run with type 1, the same as a rejected token that may not
    // be refreshed; other refresh failures end it with type 4.
    failWithError(error, CSIsAuthorizationErrorCode(oa2ErrorCode) ? 1 : 4);
}

} // namespace qv
