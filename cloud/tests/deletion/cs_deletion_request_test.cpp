// The deletion request base: bunches on a stepped clock, per-item outcomes,
// rate limits, token refreshes against a fake token endpoint.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/deletion/CSDeletionRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Drives CSDeletionRequest through a subclass whose raw requests are fakes that do nothing by
// themselves: a test ends each one by hand with complete or fail and then reads the listener.
// Every fake enters itself in the RawLog under its tag, which is how a test finds it again, and
// leaves on destruction, so the log has to outlive the fakes. Time stands still until step moves
// the manual clock and drains the main loop. The token tests add a local HTTP server for the
// refresh call and wait for its answer with runUntil.
class FakeRawDeletion;

struct RawLog {
    // A request that is started again adds its tag again, so the size counts starts, not items:
    // three items paused and resumed give 6.
    std::vector<uint64_t> starts; // tags, in start order
    // Borrowed pointers: the deletion request owns the fakes, and each fake takes its own entry
    // out when it is destroyed.
    std::map<uint64_t, FakeRawDeletion*> live;
    std::vector<QString> accessTokens;
};

class FakeRawDeletion final : public CSDeletionRawRequestProtocol {
public:
    FakeRawDeletion(uint64_t tag, RawLog& log) : tag_(tag), log_(log) { log_.live[tag] = this; }
    ~FakeRawDeletion() override
    {
        // A newer fake may have taken over the tag, as when a test builds one request after
        // another with tag 0. Erasing without this check would drop the newer one's entry.
        if (log_.live[tag_] == this)
            log_.live.erase(tag_);
    }
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        started_ = true;
        log_.starts.push_back(tag_);
        // Other kinds of credentials, and a null pointer, give null from the cast; the start is
        // still logged, without a token, so the two lists may differ in length.
        if (auto* tokens = dynamic_cast<CSAccessTokenCredentials*>(credentials.get()))
            log_.accessTokens.push_back(tokens->accessToken());
    }
    void stop() override { started_ = false; }
    void dispose() override { disposed = true; }
    bool isStarted() const override { return started_; }
    uint64_t requestTag() const override { return tag_; }
    void setDelegate(CSDeletionRawRequestDelegate* delegate) override { delegate_ = delegate; }

    // Calls the delegate directly, so the request has handled the outcome when this returns and
    // the test can check the listener on its next line.
    void complete(bool deleted = true) { delegate_->deletionRawRequestDidComplete(*this, deleted); }
    void fail(uint64_t type, double wait = 0)
    {
        delegate_->deletionRawRequestDidFail(*this, RequestError{"FakeRawError", int64_t(type), "raw failure"}, type,
                                             wait);
    }
    bool disposed = false;

private:
    uint64_t tag_;
    RawLog& log_;
    bool started_ = false;
    CSDeletionRawRequestDelegate* delegate_ = nullptr;
};

class TestDeletionRequest final : public CSDeletionRequest {
public:
    // The items are default-made, since factoryRawRequest looks at the tag alone. The tests count
    // on the figures passed to the base: a step of 0.5 s brings the next bunch, and two rate
    // limits are waited out before the third one fails.
    TestDeletionRequest(size_t items, uint64_t bunchSize, dispatch::Clock& clock, RawLog& log)
        : CSDeletionRequest(std::make_shared<CSAccessTokenCredentials>("old-access", "refresh-1"),
                            std::vector<CSDeletionRequestItem>(items), 0.5, bunchSize, 2.0, 2, clock),
          log_(log)
    {
    }
    // Tags for which the factory answers null, to be filled in before start builds the first
    // bunch.
    std::set<uint64_t> withoutRawRequest;
    bool refreshes = true;
    QString tokenURL;

protected:
    std::unique_ptr<CSDeletionRawRequestProtocol> factoryRawRequest(uint64_t tag, const CSDeletionRequestItem&) override
    {
        if (withoutRawRequest.count(tag))
            return nullptr;
        return std::make_unique<FakeRawDeletion>(tag, log_);
    }
    bool supportsTokenRefresh() const override { return refreshes; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest() override
    {
        HttpParams params;
        params.insert(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        return std::make_unique<OA2AccessTokenRequest>(tokenURL, params);
    }

private:
    RawLog& log_;
};

// One object takes both delegate roles. Assigning a fresh Listener to it resets the counts while
// its address, which the request was given, stays the same.
struct Listener final : CSDeletionRequestDelegate, CSProgressRequestDelegate {
    int completed = 0, failed = 0, paused = 0, activity = 0, reauthorized = 0;
    uint64_t errorType = 0;
    std::vector<double> progress;
    std::shared_ptr<CSCredentials> lastCredentials;
    void deletionRequestDidComplete(CSDeletionRequestProtocol&) override { ++completed; }
    void deletionRequestDidFail(CSDeletionRequestProtocol&, const RequestError&, uint64_t type) override
    {
        ++failed;
        errorType = type;
    }
    void deletionRequestDidReauthorize(CSDeletionRequestProtocol&, std::shared_ptr<CSCredentials> credentials) override
    {
        ++reauthorized;
        lastCredentials = credentials;
    }
    void deletionRequestActivityDidHappen(CSDeletionRequestProtocol&) override { ++activity; }
    void deletionRequestDidPause(CSDeletionRequestProtocol&) override { ++paused; }
    void progressRequestDidAdvanceToPercent(CSDeletionRequestProtocol&, double fraction) override
    {
        progress.push_back(fraction);
    }
};

class CSDeletionRequestTest : public ::testing::Test {
protected:
    void SetUp() override { test::cloudTestApplication(); }
    // Blocks still queued hold raw requests that report to this test's log
    // when they go: they must go while the log is still here.
    void TearDown() override { dispatch::MainLoop::drain(); }

    std::shared_ptr<TestDeletionRequest> make(size_t items, uint64_t bunchSize = 5)
    {
        auto request = std::make_shared<TestDeletionRequest>(items, bunchSize, clock, log);
        request->setDelegate(&listener);
        request->setProgressDelegate(&listener);
        return request;
    }
    void step(double seconds)
    {
        // Advance first, drain second: whatever the new time has put on the main loop runs before
        // the test looks at the result.
        clock.advance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)));
        dispatch::MainLoop::drain();
    }
    // A tag whose fake is gone, or was never built, makes at() throw, which fails the test instead
    // of following a dead pointer.
    FakeRawDeletion& raw(uint64_t tag) { return *log.live.at(tag); }

    dispatch::ManualClock clock;
    RawLog log;
    Listener listener;
};

TEST_F(CSDeletionRequestTest, AnEmptyListCompletesAtOnce)
{
    auto request = make(0);
    request->start();
    EXPECT_EQ(listener.completed, 1);
    EXPECT_EQ(listener.progress, std::vector<double>{1.0});
    EXPECT_EQ(request->currPhase(), kCSDeletionPhaseEnded);
}

TEST_F(CSDeletionRequestTest, ElevenItemsStartInBunchesOfFiveThenTheTimerStops)
{
    auto request = make(11);
    request->start();
    EXPECT_EQ(log.starts.size(), 5u);
    raw(0).complete(); // finished requests do not count against the next bunch
    step(0.5);
    EXPECT_EQ(log.starts.size(), 10u);
    step(0.5);
    EXPECT_EQ(log.starts.size(), 11u);
    step(5);
    EXPECT_EQ(log.starts.size(), 11u) << "the timer stopped after the third bunch";
    // Tag 0 has ended above as deleted. Of the rest the odd tags report that nothing was deleted,
    // which still counts as an ending, so the request completes with the six even indexes.
    for (uint64_t tag = 1; tag < 11; ++tag)
        raw(tag).complete(tag % 2 == 0);
    EXPECT_EQ(listener.completed, 1);
    EXPECT_EQ(listener.progress.back(), 1.0);
    const NSUIntegerArray& deleted = request->deletedItemIndexes();
    std::vector<uint64_t> indexes(deleted.items(), deleted.items() + deleted.capacity());
    EXPECT_EQ(indexes, (std::vector<uint64_t>{0, 2, 4, 6, 8, 10}));
}

TEST_F(CSDeletionRequestTest, NotFoundCountsAsGoneAndSkippedDoesNot)
{
    auto request = make(3);
    request->start();
    raw(0).fail(kCSDeletionRawErrorNotFound);
    raw(1).fail(kCSDeletionRawErrorSkipped);
    raw(2).complete(true);
    EXPECT_EQ(listener.completed, 1);
    const NSUIntegerArray& deleted = request->deletedItemIndexes();
    std::vector<uint64_t> indexes(deleted.items(), deleted.items() + deleted.capacity());
    EXPECT_EQ(indexes, (std::vector<uint64_t>{0, 2}));
}

TEST_F(CSDeletionRequestTest, AnItemWithoutARawRequestStaysAndTheRequestStillCompletes)
{
    auto request = make(3);
    request->withoutRawRequest = {1};
    request->start();
    // There is no raw(1) to end; the request has to count that item as finished without any
    // callback.
    raw(0).complete();
    raw(2).complete();
    EXPECT_EQ(listener.completed, 1);
    EXPECT_EQ(request->deletedItemIndexes().capacity(), 2u);
}

TEST_F(CSDeletionRequestTest, ARateLimitPausesEverythingAndResumesAfterTheWait)
{
    auto request = make(3);
    request->start();
    // The failure of one item stops the others too, which raw(0) shows below. The wait is 1.0 s,
    // so the step to 0.5 s falls inside it and the one to 1.5 s beyond it.
    raw(1).fail(kCSDeletionRawErrorRateLimited, 1.0);
    EXPECT_EQ(request->currPhase(), kCSDeletionPhaseWaiting);
    EXPECT_EQ(listener.paused, 1);
    EXPECT_FALSE(raw(0).isStarted());
    step(0.5);
    EXPECT_EQ(log.starts.size(), 3u) << "nothing restarts while waiting";
    step(1.0);
    EXPECT_EQ(request->currPhase(), kCSDeletionPhaseRunning);
    EXPECT_EQ(log.starts.size(), 6u) << "the three paused requests start again";
    for (uint64_t tag = 0; tag < 3; ++tag)
        raw(tag).complete();
    EXPECT_EQ(listener.completed, 1);
}

TEST_F(CSDeletionRequestTest, UsedUpRetriesFailWithType3)
{
    auto request = make(1);
    request->start();
    for (int wait = 0; wait < 2; ++wait) {
        raw(0).fail(kCSDeletionRawErrorRateLimited);
        step(2.5);
    }
    raw(0).fail(kCSDeletionRawErrorRateLimited);
    EXPECT_EQ(listener.failed, 1);
    EXPECT_EQ(listener.errorType, 3u);
    // The fake may be destroyed or merely disposed. The empty check comes first because raw(0)
    // would throw once the entry is gone.
    EXPECT_TRUE(log.live.empty() || raw(0).disposed);
}

TEST_F(CSDeletionRequestTest, RawErrorsMapToRequestErrorTypes)
{
    const std::pair<uint64_t, uint64_t> cases[] = {
        {kCSDeletionRawErrorInternalServer, 3}, {kCSDeletionRawErrorService, 2}, {77, 4}};
    for (const auto& [raw, type] : cases) {
        // Without the reset the failure count would add up over the rounds and no longer be 1.
        listener = Listener();
        auto request = make(2);
        request->start();
        // Here raw is the error type of the case and hides the fixture's method of that name,
        // hence the direct lookup.
        log.live.at(0)->fail(raw);
        EXPECT_EQ(listener.failed, 1);
        EXPECT_EQ(listener.errorType, type);
        EXPECT_EQ(request->currPhase(), kCSDeletionPhaseEnded);
        dispatch::MainLoop::drain();
    }
}

class CSDeletionTokenTest : public CSDeletionRequestTest {
protected:
    void SetUp() override
    {
        CSDeletionRequestTest::SetUp();
        ASSERT_TRUE(server.listen());
    }
    test::FakeHttpServer server;
};

TEST_F(CSDeletionTokenTest, ARejectedTokenIsRefreshedOnceAMinute)
{
    server.route("POST", "/token", test::FakeHttpReply::json(200, R"({"access_token":"new-access"})"));
    auto request = make(3);
    request->tokenURL = server.url("/token");
    request->start();
    raw(0).fail(kCSDeletionRawErrorTokenRejected);
    EXPECT_EQ(request->currPhase(), kCSDeletionPhaseRefreshing);
    ASSERT_TRUE(test::runUntil([&] { return listener.reauthorized == 1; }));
    EXPECT_EQ(request->currPhase(), kCSDeletionPhaseRunning);
    EXPECT_EQ(log.accessTokens.back(), "new-access");
    auto* credentials = dynamic_cast<CSAccessTokenCredentials*>(request->credentials().get());
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->refreshToken(), "refresh-1") << "a refresh without a new refresh token keeps the old one";

    // 90 s later a second rejection refreshes again.
    step(90);
    raw(1).fail(kCSDeletionRawErrorTokenRejected);
    ASSERT_TRUE(test::runUntil([&] { return listener.reauthorized == 2; }));
    EXPECT_EQ(server.requestsTo("/token").size(), 2);

    // Within 60 s of that refresh a third one is an authorisation failure.
    step(30);
    raw(2).fail(kCSDeletionRawErrorTokenRejected);
    EXPECT_EQ(listener.failed, 1);
    EXPECT_EQ(listener.errorType, 1u);
    // Still 2: the third rejection, 30 s after the refresh, failed without asking the endpoint
    // again.
    EXPECT_EQ(server.requestsTo("/token").size(), 2);
}

TEST_F(CSDeletionTokenTest, AFailedRefreshFailsWithTheOAuthErrorsType)
{
    // Letter case does not matter in the code: INVALID_CLIENT is an authorisation failure like
    // invalid_grant, while server_error is not.
    const std::pair<const char*, uint64_t> cases[] = {{"invalid_grant", 1}, {"INVALID_CLIENT", 1}, {"server_error", 4}};
    for (const auto& [code, type] : cases) {
        SCOPED_TRACE(code);
        listener = Listener();
        const QString path = QStringLiteral("/token-") + QString::fromLatin1(code);
        server.route("POST", path, test::FakeHttpReply::json(400, QByteArray(R"({"error":")") + code + R"("})"));
        auto request = make(1);
        request->tokenURL = server.url(path);
        request->start();
        raw(0).fail(kCSDeletionRawErrorTokenRejected);
        ASSERT_TRUE(test::runUntil([&] { return listener.failed == 1; }));
        EXPECT_EQ(listener.errorType, type);
        EXPECT_EQ(listener.reauthorized, 0);
    }
}

TEST_F(CSDeletionTokenTest, WithoutRefreshSupportARejectedTokenFailsAtOnce)
{
    auto request = make(1);
    request->refreshes = false;
    request->start();
    raw(0).fail(kCSDeletionRawErrorTokenRejected);
    // No runUntil: with refreshing off the failure arrives inside the fail call, and no token URL
    // is needed.
    EXPECT_EQ(listener.failed, 1);
    EXPECT_EQ(listener.errorType, 1u);
}

} // namespace
} // namespace qv
