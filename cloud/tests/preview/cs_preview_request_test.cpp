// The preview request base: one download, its failures, a token refresh at
// most once a minute against a fake token endpoint.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/preview/CSPreviewRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

// A download that does nothing by itself: the test ends it with complete() or fail(), which call
// the delegate at once on the test's own stack.
class FakeRawPreview final : public CSPreviewRawRequestProtocol {
public:
    // The request owns the object through a unique_ptr, so the constructor leaves a plain pointer
    // in the test's list. That pointer is good only as long as the request keeps the object.
    explicit FakeRawPreview(std::vector<FakeRawPreview*>& made) { made.push_back(this); }
    void startWithCredentials(const std::shared_ptr<CSCredentials>& credentials) override
    {
        started = true;
        // The token is copied at start, so each download shows which token it was started with,
        // even after a refresh. Credentials of another kind leave it null.
        if (auto* tokens = dynamic_cast<CSAccessTokenCredentials*>(credentials.get()))
            accessToken = tokens->accessToken();
    }
    void stop() override { stopped = true; }
    void dispose() override {}
    void setDelegate(CSPreviewRawRequestDelegate* d) override { delegate = d; }

    void complete() { delegate->previewRawRequestDidComplete(*this, "%PDF", "pdf"); }
    void fail(uint64_t type) { delegate->previewRawRequestDidFail(*this, type, RequestError{"RawError", 2, "raw"}); }

    CSPreviewRawRequestDelegate* delegate = nullptr;
    bool started = false, stopped = false;
    QString accessToken;
};

// Supplies the base with fake downloads and a real token request aimed at the fake endpoint. It
// holds the test's list by reference, so the list must outlive the request.
class TestPreviewRequest final : public CSPreviewRequest {
public:
    TestPreviewRequest(dispatch::Clock& clock, std::vector<FakeRawPreview*>& made)
        : CSPreviewRequest(std::make_shared<CSAccessTokenCredentials>("old", "refresh"), "file-1", true, clock),
          made_(made)
    {
    }
    bool makesRawRequests = true;
    QString tokenURL;

protected:
    std::unique_ptr<CSPreviewRawRequestProtocol> factoryRawRequest(const QString&, bool) override
    {
        // Null stands for a service that has no download to offer; the base has to cope with it.
        return makesRawRequests ? std::make_unique<FakeRawPreview>(made_) : nullptr;
    }
    bool supportsTokenRefresh() const override { return true; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest(const CSCredentials*) override
    {
        return std::make_unique<OA2AccessTokenRequest>(tokenURL, HttpParams());
    }

private:
    std::vector<FakeRawPreview*>& made_;
};

// Counts each event instead of setting flags, so a report sent twice fails a test too.
struct Listener final : CSPreviewRequestDelegate {
    int completed = 0, failed = 0, paused = 0, activity = 0, reauthorized = 0;
    QByteArray data;
    QString ext;
    uint64_t type = 0;
    bool hadError = false;
    void previewRequestDidComplete(CSPreviewRequestProtocol&, const QByteArray& d, const QString& e) override
    {
        ++completed;
        data = d;
        ext = e;
    }
    void previewRequestDidFail(CSPreviewRequestProtocol&, uint64_t t, const RequestError* error) override
    {
        ++failed;
        type = t;
        // Only the presence of the error is kept, as failures of the token refresh arrive with a
        // null pointer.
        hadError = error != nullptr;
    }
    void previewRequestDidReauthorize(CSPreviewRequestProtocol&, std::shared_ptr<CSCredentials>) override
    {
        ++reauthorized;
    }
    void previewRequestActivityDidHappen(CSPreviewRequestProtocol&) override { ++activity; }
    void previewRequestDidPause(CSPreviewRequestProtocol&) override { ++paused; }
};

class CSPreviewRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cloudTestApplication();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server.listen());
    }
    // Can be called repeatedly within a test: the list is emptied before the new request adds to
    // it, and the listener is overwritten in place, so its address stays the same.
    std::shared_ptr<TestPreviewRequest> make()
    {
        made.clear();
        listener = Listener();
        auto request = std::make_shared<TestPreviewRequest>(clock, made);
        request->tokenURL = server.url("/token");
        request->setDelegate(&listener);
        return request;
    }

    // Time stands still unless a test advances it, which makes the one-minute limit on refreshes
    // exact.
    dispatch::ManualClock clock;
    std::vector<FakeRawPreview*> made;
    Listener listener;
    test::FakeHttpServer server;
};

TEST_F(CSPreviewRequestTest, TheDownloadArrivesWithItsExtension)
{
    auto request = make();
    request->start();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->accessToken, "old");
    made[0]->complete();
    EXPECT_EQ(listener.completed, 1);
    EXPECT_EQ(listener.data, "%PDF");
    EXPECT_EQ(listener.ext, "pdf");
    // Success leaves the phase at running, unlike a failure, which moves it to ended.
    EXPECT_EQ(request->currPhase(), kCSPreviewPhaseRunning);
}

TEST_F(CSPreviewRequestTest, RawFailuresMapToFailureTypes)
{
    // A raw type outside the named ones, such as 42, falls back to failure type 4.
    const std::pair<uint64_t, uint64_t> cases[] = {{kCSPreviewRawErrorService, 2},
                                                   {kCSPreviewRawErrorNotFound, 5},
                                                   {kCSPreviewRawErrorInternalServer, 3},
                                                   {42, 4}};
    for (const auto& [raw, type] : cases) {
        auto request = make();
        request->start();
        made[0]->fail(raw);
        EXPECT_EQ(listener.failed, 1);
        EXPECT_EQ(listener.type, type);
        EXPECT_TRUE(listener.hadError);
        EXPECT_EQ(listener.activity, 1);
        EXPECT_EQ(request->currPhase(), kCSPreviewPhaseEnded);
        // Runs whatever the failure left on the main loop before this round's request is released.
        dispatch::MainLoop::drain();
    }
}

TEST_F(CSPreviewRequestTest, WithoutARawRequestThePreviewFailsWithType4)
{
    auto request = make();
    request->makesRawRequests = false;
    request->start();
    // The failure is reported from within start(), with no turn of the loop in between.
    EXPECT_EQ(listener.failed, 1);
    EXPECT_EQ(listener.type, 4u);
}

TEST_F(CSPreviewRequestTest, ARefusedTokenIsRefreshedAndTheDownloadStartsAgainOnceAMinute)
{
    server.route("POST", "/token", test::FakeHttpReply::json(200, R"({"access_token":"new","refresh_token":"r2"})"));
    auto request = make();
    request->start();
    FakeRawPreview* first = made[0];
    first->fail(kCSPreviewRawErrorTokenRejected);
    // The pause and the stop happen inside fail() itself. The first download is looked at before
    // the loop runs and not afterwards, since the request may have let it go by then.
    EXPECT_EQ(listener.paused, 1);
    EXPECT_TRUE(first->stopped);
    // A second entry in the list means the token answer has arrived and a new download was made
    // with it.
    ASSERT_TRUE(test::runUntil([&] { return made.size() == 2; }));
    EXPECT_EQ(listener.reauthorized, 1);
    EXPECT_EQ(made[1]->accessToken, "new");

    // A second refusal within a minute of the refresh ends the preview.
    clock.advance(std::chrono::seconds(59));
    made[1]->fail(kCSPreviewRawErrorTokenRejected);
    EXPECT_EQ(listener.failed, 1);
    EXPECT_EQ(listener.type, 1u);
    // The second refusal sent nothing to the endpoint: type 1 came from the time limit, not from
    // another failed refresh.
    EXPECT_EQ(server.requestsTo("/token").size(), 1);
}

TEST_F(CSPreviewRequestTest, AFailedRefreshReportsItsTypeWithoutAnError)
{
    // Only invalid_grant gives type 1, the same as a repeated refusal; the other code gives type
    // 4.
    const std::pair<const char*, uint64_t> cases[] = {{"invalid_grant", 1}, {"temporarily_unavailable", 4}};
    for (const auto& [code, type] : cases) {
        // Each code has its own path, so the route of the first round can't answer the second.
        const QString path = QStringLiteral("/token-") + QString::fromLatin1(code);
        server.route("POST", path, test::FakeHttpReply::json(400, QByteArray(R"({"error":")") + code + R"("})"));
        auto request = make();
        request->tokenURL = server.url(path);
        request->start();
        made[0]->fail(kCSPreviewRawErrorTokenRejected);
        ASSERT_TRUE(test::runUntil([&] { return listener.failed == 1; }));
        EXPECT_EQ(listener.type, type);
        EXPECT_FALSE(listener.hadError);
    }
}

TEST_F(CSPreviewRequestTest, EventsFromAStoppedDownloadAreIgnored)
{
    auto request = make();
    request->start();
    FakeRawPreview* raw = made[0];
    // Saved before stop() clears it. Calling through it afterwards plays an event that was already
    // under way when the download was stopped.
    CSPreviewRawRequestDelegate* delegate = raw->delegate;
    request->stop();
    EXPECT_EQ(raw->delegate, nullptr);
    delegate->previewRawRequestDidComplete(*raw, "x", "txt");
    EXPECT_EQ(listener.completed, 0);
    EXPECT_EQ(listener.failed, 0);
    // Drained last, because the raw object is still used after stop().
    dispatch::MainLoop::drain();
}

} // namespace
} // namespace qv
