/*
 * Checks how the Box and OneDrive storage requests report space, failures and renewed tokens, with
 * one set of tests for both services. Replies queued with script() decide what the fake server
 * says first, and once they are used up it answers normally. run() then makes a fresh request and
 * turns the event loop until the recorder has seen a completion or a failure. The credentials and
 * the manual clock belong to the fixture and carry over between runs of a test, which matters
 * because token refreshes are limited by time.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxAccount.h"
#include "cloud/box/CSBoxSummaryRequest.h"
#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/preview/CSPreviewRequestProtocol.h"
#include "cloud/scan/CSScanBuilderProtocol.h"
#include "cloud/scan/CSScanRequest.h"
#include "cloud/onedrive/CSOneDriveAccount.h"
#include "cloud/onedrive/CSOneDriveSummaryRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeHttpReply;

struct SummaryRecorder final : CSSummaryRequestDelegate {
    int completions = 0;
    int failures = 0;
    int reauthorizations = 0;
    // The start value 99, like the "unset" texts below, differs from what the tests expect, so a
    // matching 0 or null string must have come from the callback.
    uint64_t total = 0, used = 0, teamUsed = 99;
    QString permissionID = "unset";
    QString driveType = "unset";
    uint64_t errorType = 0;
    RequestError error;
    void summaryRequestDidReauthorize(CSSummaryRequestProtocol&, std::shared_ptr<CSCredentials>) override
    {
        ++reauthorizations;
    }
    void summaryRequestDidComplete(CSSummaryRequestProtocol&, uint64_t t, uint64_t u, uint64_t team,
                                   const QString& permission, const QString& drive) override
    {
        ++completions;
        total = t;
        used = u;
        teamUsed = team;
        permissionID = permission;
        driveType = drive;
    }
    void summaryRequestDidFail(CSSummaryRequestProtocol&, const RequestError& e, uint64_t type) override
    {
        ++failures;
        error = e;
        errorType = type;
    }
    // A reauthorisation does not count as an end, because the request carries on with the new
    // tokens and reports its outcome later.
    bool done() const { return completions + failures > 0; }
};

struct SummaryService {
    const char* name;
    bool box;
};

class ServiceSummaryTest : public ::testing::TestWithParam<SummaryService> {
protected:
    void SetUp() override
    {
        // Both fake servers exist in each instance; the settings lead the requests to the one
        // under test.
        server().pointSettingsHere();
        credentials = std::make_shared<CSAccessTokenCredentials>(server().accessToken, server().refreshToken);
    }
    void TearDown() override
    {
        // Released before the log is read, so that anything written while the request is destroyed
        // is checked as well.
        request.reset();
        for (const QString& secret : server().secrets())
            EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
    }
    bool box() const { return GetParam().box; }
    test::FakeCloudServiceBase& server() { return box() ? static_cast<test::FakeCloudServiceBase&>(boxServer) : graph; }
    QString aboutPath() const { return box() ? "/2.0/users/me" : "/v1.0/me/drive"; }
    // Replaces the request on each call, so a test may run several in a row. It must reset the
    // recorder in between: done() would still be true from the last run and the wait would end at
    // once.
    void run()
    {
        // Both services are given the client secret, so a refresh without it shows that the
        // request left it out by itself.
        if (box())
            request = std::make_shared<CSBoxSummaryRequest>(credentials, "client", "SECRET-CLIENT", clock);
        else
            request = std::make_shared<CSOneDriveSummaryRequest>(credentials, "client", "SECRET-CLIENT", clock);
        request->setDelegate(&recorder);
        request->start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }));
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
    test::FakeBoxServer boxServer;
    test::FakeGraphServer graph;
    dispatch::ManualClock clock;
    std::shared_ptr<CSAccessTokenCredentials> credentials;
    SummaryRecorder recorder;
    std::shared_ptr<CSServiceSummaryRequest> request;
};

TEST_P(ServiceSummaryTest, ReportsTheSpace)
{
    run();
    ASSERT_EQ(recorder.completions, 1) << recorder.error.message;
    // OneDrive's figures are 5 GiB, or 5 × 1073741824 bytes, in total and 512 MiB used.
    EXPECT_EQ(recorder.total, box() ? boxServer.spaceAmount : 5368709120u);
    EXPECT_EQ(recorder.used, box() ? boxServer.spaceUsed : 536870912u);
    EXPECT_EQ(recorder.teamUsed, 0u);
    EXPECT_TRUE(recorder.permissionID.isNull());
    EXPECT_EQ(recorder.driveType, box() ? QString() : QString("personal"));
}

TEST_P(ServiceSummaryTest, FailuresByStatus)
{
    struct Row {
        FakeHttpReply reply;
        uint64_t type;
    };
    // A 503 stands apart with type 3. The 500, the 404 and the 200 whose JSON is an array instead
    // of an object share type 2. The error code is 2 in all four rows, so the type is what tells a
    // busy service from a failing one.
    const Row rows[] = {
        {FakeHttpReply::text(500, "<html>down</html>", "text/html"), 2},
        {FakeHttpReply::json(503, R"({"message":"busy"})"), 3},
        {FakeHttpReply::json(404, "{}"), 2},
        {FakeHttpReply::json(200, "[1]"), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.status);
        recorder = SummaryRecorder();
        server().script("GET", aboutPath(), {row.reply});
        run();
        EXPECT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.errorType, row.type);
        EXPECT_EQ(recorder.error.domain, box() ? "CSBoxSummaryRequestError" : "CSOneDriveSummaryRequestError");
        EXPECT_EQ(recorder.error.code, 2);
        EXPECT_EQ(request->phase(), uint64_t(CSServiceSummaryRequest::kPhaseStopped));
    }
    recorder = SummaryRecorder();
    server().script("GET", aboutPath(), {FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    run();
    EXPECT_EQ(recorder.errorType, 4u);
    EXPECT_EQ(recorder.error.code, 1);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the message begins with this text. What follows the comma is left uncompared.
    EXPECT_EQ(recorder.error.message.rfind(box() ? "Box summary request dropped connection, error: "
                                                 : "OneDrive summary request dropped connection, error: ",
                                           0),
              0u);
}

TEST_P(ServiceSummaryTest, ARefusedTokenIsRefreshedOnceAMinute)
{
    // Twice at once: one refresh, then the account is no longer authorised.
    server().script("GET", aboutPath(), {FakeHttpReply::json(401, "{}"), FakeHttpReply::json(401, "{}")});
    // The manual clock stands still during this run. The first 401 leads to a refresh, the
    // repeated request meets the second 401 zero seconds later, and within the minute that ends in
    // failure type 1 instead of another refresh.
    run();
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 1u);
    EXPECT_EQ(recorder.reauthorizations, 1);
    const auto refresh = server().tokenRequests();
    ASSERT_EQ(refresh.size(), 1);
    // Box's summary is the one refresh that sends the client secret.
    EXPECT_EQ(refresh[0].body.contains("client_secret"), box());
    // The refresh has to send the token held before it. It is spelled out because the server's own
    // field is compared below as the new one.
    EXPECT_EQ(refresh[0].formField("refresh_token"), "SECRET-REFRESH-1");
    // The account's credentials took the new tokens.
    EXPECT_EQ(credentials->accessToken(), server().accessToken);
    EXPECT_EQ(credentials->refreshToken(), server().refreshToken);
}

TEST_P(ServiceSummaryTest, RefusedTokensNinetySecondsApartRefreshTwice)
{
    server().script("GET", aboutPath(), {FakeHttpReply::json(401, "{}"), FakeHttpReply::json(401, "{}")});
    // Each refresh moves the clock by 90 seconds. When the second 401 arrives the first refresh is
    // more than a minute old, so another is allowed, and the third request gets a normal answer.
    server().onRefresh = [&] { clock.advance(dispatch::fromSeconds(90)); };
    run();
    EXPECT_EQ(recorder.completions, 1) << recorder.error.message;
    EXPECT_EQ(recorder.reauthorizations, 2);
    // The last request has to carry the token from the latest refresh, not the one it started
    // with.
    EXPECT_EQ(server().api.requestsTo(aboutPath()).last().header("Authorization"),
              "Bearer " + server().accessToken.toUtf8());
}

TEST_P(ServiceSummaryTest, ARefusedRefreshFailsByItsCode)
{
    const QString tokenPath = box() ? "/oauth2/token" : "/common/oauth2/v2.0/token";
    // A refused grant means that the user must sign in again, type 1; a temporary refusal is
    // reported as type 4, so the authorisation is not given up for it.
    for (const auto& [code, type] : {std::pair{"invalid_grant", 1u}, std::pair{"temporarily_unavailable", 4u}}) {
        recorder = SummaryRecorder();
        server().script("GET", aboutPath(), {FakeHttpReply::json(401, "{}")});
        // The body is put together around the code; the first round sends
        // {"error":"invalid_grant"}.
        server().script("POST", tokenPath, {FakeHttpReply::json(400, QByteArray(R"({"error":")") + code + "\"}")});
        run();
        EXPECT_EQ(recorder.errorType, type) << code;
        // Moves well past the minute, so that the first round's refresh cannot hold back the one
        // the second round needs.
        clock.advance(dispatch::fromSeconds(120));
    }
}

INSTANTIATE_TEST_SUITE_P(BoxAndOneDrive, ServiceSummaryTest,
                         ::testing::Values(SummaryService{"Box", true}, SummaryService{"OneDrive", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceSummary, OneDriveWithoutAQuotaIsAServiceError)
{
    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::FakeGraphServer graph;
    graph.pointSettingsHere();
    // Undefined is Qt's value for a key that is missing, as opposed to one that is present and
    // null.
    graph.quota = QJsonValue::Undefined;
    SummaryRecorder recorder;
    CSOneDriveSummaryRequest request(std::make_shared<CSAccessTokenCredentials>(graph.accessToken, graph.refreshToken),
                                     "client", {});
    request.setDelegate(&recorder);
    request.start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }));
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 2u);
}

TEST(ServiceSummary, AccountsWithoutTokensMakeNoRequests)
{
    test::ScopedCloudTestSettings settings;
    for (std::shared_ptr<CSAccount> account :
         {std::shared_ptr<CSAccount>(std::make_shared<CSBoxAccount>()),
          std::shared_ptr<CSAccount>(std::make_shared<CSOneDriveAccount>())}) {
        EXPECT_FALSE(account->factorySummaryRequest());
        EXPECT_FALSE(account->factoryPreviewRequest("x", true));
        EXPECT_FALSE(account->factoryDeletionRequest({}, {}));
        EXPECT_FALSE(account->factoryScanRequest({}, 0, true, false, nullptr, dispatch::Queue::main(), 0));
        // Any tokens will do, since the requests are made but not started and no server is
        // involved.
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a", "r"));
        EXPECT_TRUE(account->factorySummaryRequest());
        EXPECT_TRUE(account->factoryPreviewRequest("x", true));
        EXPECT_TRUE(account->factoryDeletionRequest({}, {}));
        // Taking the credentials away closes the factory again: it goes by what the account holds
        // now, not by what it once had.
        account->setCredentials(nullptr);
        EXPECT_FALSE(account->factorySummaryRequest());
    }
}

} // namespace
} // namespace qv
