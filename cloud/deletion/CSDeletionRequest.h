#pragma once
// The base of the services' deletion requests. It runs one raw request per
// item in bunches on a repeating timer (at most `bunchSize` started per
// tick), counts progress, records which items went, pauses every raw
// request when the service limits the rate and resumes after the retry
// timer's wait, refreshes a refused access token at most once a minute and
// resumes, and reports once to its delegate. A service supplies only the
// raw requests and the token refresh.
//
// Phases: 0 idle, 1 running, 2 waiting for the retry timer, 3 refreshing the
// token, 4 finished or stopped. Events that arrive in the wrong phase, or
// from a raw request, timer or token request that is not current, are
// ignored. Timers run on the main queue against the clock given at
// construction. Main thread only; hold requests in a shared_ptr (a delegate
// may drop the request inside its call).

#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/oauth/OA2AccessTokenRequest.h"
#include "cloud/timing/RetryTimer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"

#include <optional>
#include <vector>

namespace qv {

enum CSDeletionPhase : uint64_t {
    kCSDeletionPhaseIdle = 0,
    kCSDeletionPhaseRunning = 1,
    kCSDeletionPhaseWaiting = 2,
    kCSDeletionPhaseRefreshing = 3,
    kCSDeletionPhaseEnded = 4,
};

class CSDeletionRequest : public CSDeletionRequestProtocol,
                          public std::enable_shared_from_this<CSDeletionRequest>,
                          private CSDeletionRawRequestDelegate,
                          private RetryTimerDelegate,
                          private OA2AccessTokenRequestDelegate {
public:
    CSDeletionRequest(std::shared_ptr<CSCredentials> credentials, std::vector<CSDeletionRequestItem> items,
                      double bunchTimeInterval, uint64_t bunchSize, double retryTimeout, uint64_t retryCount,
                      dispatch::Clock& clock = dispatch::Clock::system());
    ~CSDeletionRequest() override;
    CSDeletionRequest(const CSDeletionRequest&) = delete;
    CSDeletionRequest& operator=(const CSDeletionRequest&) = delete;

    void start() override;
    void stop() override;

    const NSUIntegerArray& deletedItemIndexes() const override { return deletedItemIndexes_; }
    const std::map<uint64_t, std::string>& refusedItems() const override { return refusedItems_; }
    const std::map<uint64_t, std::string>& accessKeptItems() const override { return accessKeptItems_; }
    const std::shared_ptr<CSCredentials>& credentials() const override { return credentials_; }
    double minProgressStep() const override { return minProgressStep_; }
    void setMinProgressStep(double step) override { minProgressStep_ = step; }
    CSDeletionRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSDeletionRequestDelegate* delegate) override { delegate_ = delegate; }
    CSProgressRequestDelegate* progressDelegate() const override { return progressDelegate_; }
    void setProgressDelegate(CSProgressRequestDelegate* delegate) override { progressDelegate_ = delegate; }

    const std::vector<CSDeletionRequestItem>& items() const { return items_; }
    uint64_t currPhase() const { return currPhase_; }
    double progress() const { return currProgress_; }

protected:
    // ----- What each service supplies
    // A new raw request for the item whose `requestTag()` is `requestTag`;
    // null when the item cannot be deleted by a request (it then counts as
    // not deleted, so the request still completes).
    virtual std::unique_ptr<CSDeletionRawRequestProtocol> factoryRawRequest(uint64_t requestTag,
                                                                            const CSDeletionRequestItem& item);
    virtual bool supportsTokenRefresh() const;
    // A new request for the refresh token of credentials().
    virtual std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest();

    dispatch::Clock& clock() const { return clock_; }

private:
    using RawRequest = std::unique_ptr<CSDeletionRawRequestProtocol>;

    void startNextBunchOfRawRequests();
    void ensureBunchTimer();
    void stopBunchTimer();
    void processCompletedRawRequest(size_t index, bool notFound, bool isDeleted);
    // Completes an item that has no raw request.
    void processItemWithoutRawRequest(uint64_t requestTag);
    void advanceProgressByOneItem();
    void completeIfDone();
    void pause();
    void resume();
    void failWithError(const RequestError& error, uint64_t errorType);
    void reportProgress(double fraction);
    double nowSeconds() const;
    std::optional<size_t> indexOfRawRequest(const CSDeletionRawRequestProtocol& request) const;
    void discardRawRequest(RawRequest& request);

    void deletionRawRequestDidComplete(CSDeletionRawRequestProtocol& request, bool isDeleted) override;
    void deletionRawRequestDidFail(CSDeletionRawRequestProtocol& request, const RequestError& error,
                                   uint64_t errorType, double waitTime) override;
    void retryTimerDidFire(RetryTimer& timer) override;
    void accessTokenRequestDidFailWithError(OA2AccessTokenRequest& request, const RequestError& error,
                                            const QString& oa2ErrorCode) override;
    void accessTokenRequestDidComplete(OA2AccessTokenRequest& request, const QString& accessToken,
                                       uint64_t tokenType, double expiresIn, const QString& refreshToken,
                                       const QString& scope) override;

    double minProgressStep_ = 0.0;
    std::shared_ptr<CSCredentials> credentials_;
    std::vector<CSDeletionRequestItem> items_;
    double bunchTimeInterval_;
    uint64_t bunchSize_;
    double retryTimeout_;
    uint64_t retryCount_;
    double currProgress_ = 0.0;
    double lastProgress_ = 0.0;
    uint64_t startedItemsCount_ = 0;
    uint64_t finishedItemsCount_ = 0;
    bool wasPaused_ = false;
    NSUIntegerArray deletedItemIndexes_;
    std::map<uint64_t, std::string> refusedItems_;
    std::map<uint64_t, std::string> accessKeptItems_;
    uint64_t currPhase_ = kCSDeletionPhaseIdle;
    dispatch::Source startTimer_;
    std::vector<RawRequest> rawRequests_;
    std::unique_ptr<OA2AccessTokenRequest> refreshTokenRequest_;
    std::optional<double> lastRefreshedToken_;
    std::unique_ptr<RetryTimer> retryTimer_;
    CSDeletionRequestDelegate* delegate_ = nullptr;
    CSProgressRequestDelegate* progressDelegate_ = nullptr;
    dispatch::Clock& clock_;
};

} // namespace qv
