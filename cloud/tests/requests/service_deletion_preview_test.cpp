/*
 * Drives whole deletions and previews for Box and OneDrive against fake servers, and checks what
 * the delegate is told and what the servers were sent. The fixture points the settings at both
 * fakes, hands out credentials made from a fake's tokens, and runs a request until its recorder
 * reports an end. Deletions move only when the shared manual clock is stepped, while previews must
 * finish without it. After each fixture test the captured log is searched for the servers'
 * secrets. A separate table test checks, without a server, how HTTP statuses map to the error
 * types of both kinds of request.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxDeletionRequest.h"
#include "cloud/box/CSBoxPreviewRequest.h"
#include "cloud/onedrive/CSOneDriveDeletionRequest.h"
#include "cloud/onedrive/CSOneDrivePreviewRequest.h"
#include "cloud/requests/CSServiceRawRequests.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

using test::FakeHttpReply;

// Keeps the last error and counts the outcomes, so a test can tell one completion from several. A
// recorder serves one run, since done() looks at totals and would be true at once in a second.
struct DeletionRecorder final : CSDeletionRequestDelegate {
    int completions = 0;
    int failures = 0;
    int pauses = 0;
    uint64_t errorType = 0;
    RequestError error;
    void deletionRequestDidComplete(CSDeletionRequestProtocol&) override { ++completions; }
    void deletionRequestDidFail(CSDeletionRequestProtocol&, const RequestError& e, uint64_t type) override
    {
        ++failures;
        error = e;
        errorType = type;
    }
    // Ignored here: the token test looks at the requests the server received instead.
    void deletionRequestDidReauthorize(CSDeletionRequestProtocol&, std::shared_ptr<CSCredentials>) override {}
    void deletionRequestActivityDidHappen(CSDeletionRequestProtocol&) override {}
    void deletionRequestDidPause(CSDeletionRequestProtocol&) override { ++pauses; }
    // True for success and failure alike, so a wait ends on either and the test then checks which
    // one it was.
    bool done() const { return completions + failures > 0; }
};

struct PreviewRecorder final : CSPreviewRequestDelegate {
    int completions = 0;
    int failures = 0;
    int reauthorizations = 0;
    QByteArray data;
    uint64_t errorType = 0;
    // The callback passes a pointer that is checked for null, so an empty optional after a failure
    // means that no error object came with the type. The error is copied and stays readable after
    // the call.
    std::optional<RequestError> error;
    void previewRequestDidComplete(CSPreviewRequestProtocol&, const QByteArray& d, const QString&) override
    {
        ++completions;
        data = d;
    }
    void previewRequestDidFail(CSPreviewRequestProtocol&, uint64_t type, const RequestError* e) override
    {
        ++failures;
        errorType = type;
        if (e)
            error = *e;
    }
    void previewRequestDidReauthorize(CSPreviewRequestProtocol&, std::shared_ptr<CSCredentials>) override
    {
        ++reauthorizations;
    }
    void previewRequestActivityDidHappen(CSPreviewRequestProtocol&) override {}
    bool done() const { return completions + failures > 0; }
};

// Turns the array into a set so that tests compare which items were deleted and not in what order.
// It reads capacity() elements, taking that as the number of stored indexes.
std::set<uint64_t> indexesOf(const NSUIntegerArray& array)
{
    std::set<uint64_t> indexes;
    for (uint64_t i = 0; i < array.capacity(); ++i)
        indexes.insert(array[i]);
    return indexes;
}

class ServiceDeletionPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.pointSettingsHere();
        graph.pointSettingsHere();
    }
    void TearDown() override
    {
        // Runs after every test of this fixture, so a secret that reaches the log on any path
        // tested here fails that test. EXPECT lets the loop go on and report each secret found.
        for (const QString& secret : box.secrets() + graph.secrets())
            EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
    }
    std::shared_ptr<CSAccessTokenCredentials> credentials(test::FakeCloudServiceBase& server) const
    {
        // Reads the tokens at the time of the call, so credentials made after a refresh carry what
        // the server holds by then.
        return std::make_shared<CSAccessTokenCredentials>(server.accessToken, server.refreshToken);
    }
    // Steps the deletion's bunch timer until it reports.
    void runDeletion(CSDeletionRequestProtocol& request, DeletionRecorder& recorder)
    {
        // The delegate is set before the start so that no callback can be missed.
        request.setDelegate(&recorder);
        request.start();
        // A failed ASSERT leaves this helper but not the test that called it, which goes on to its
        // own checks with an unfinished recorder.
        ASSERT_TRUE(test::runUntil([&] {
            // The deletion's timer runs on the manual clock, so time has to move with each poll;
            // otherwise the first bunch would not be sent.
            clock.advance(dispatch::fromSeconds(1.25));
            return recorder.done();
        }));
    }
    void runPreview(CSPreviewRequestProtocol& request, PreviewRecorder& recorder)
    {
        request.setDelegate(&recorder);
        request.start();
        // The clock is left alone here, so a preview that waited on it, even during a token
        // refresh, would time out.
        ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }));
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
    test::FakeBoxServer box;
    test::FakeGraphServer graph;
    // Shared by all requests of a test; time adds up from one run to the next.
    dispatch::ManualClock clock;
};

TEST(ServiceRawRequests, ErrorTypesByStatus)
{
    struct Row {
        uint64_t status;
        uint64_t deletion;
        uint64_t preview;
    };
    // The two mappings differ for 403 and 429, which have types of their own for a deletion but
    // are plain service errors for a preview. In both, 503 is the internal server type and 500 is
    // not.
    const Row rows[] = {
        {401, kCSDeletionRawErrorTokenRejected, kCSPreviewRawErrorTokenRejected},
        {404, kCSDeletionRawErrorNotFound, kCSPreviewRawErrorNotFound},
        {403, kCSDeletionRawErrorSkipped, kCSPreviewRawErrorService},
        {429, kCSDeletionRawErrorRateLimited, kCSPreviewRawErrorService},
        {503, kCSDeletionRawErrorInternalServer, kCSPreviewRawErrorInternalServer},
        {500, kCSDeletionRawErrorService, kCSPreviewRawErrorService},
        {400, kCSDeletionRawErrorService, kCSPreviewRawErrorService},
    };
    for (const Row& row : rows) {
        CSStatusErrorData data;
        data.httpStatusCode = row.status;
        EXPECT_EQ(CSDeletionRawErrorTypeForErrorData(&data), row.deletion) << row.status;
        EXPECT_EQ(CSPreviewRawErrorTypeForErrorData(&data), row.preview) << row.status;
    }
    // Without error data there is no status to go by, and both mappings fall back to the service
    // type.
    EXPECT_EQ(CSDeletionRawErrorTypeForErrorData(nullptr), uint64_t(kCSDeletionRawErrorService));
    EXPECT_EQ(CSPreviewRawErrorTypeForErrorData(nullptr), uint64_t(kCSPreviewRawErrorService));
}

// One deletion with four outcomes: a folder, a file already gone, a forbidden file and a plain
// file. The forbidden one must not fail the others.
TEST_F(ServiceDeletionPreviewTest, BoxDeletesFoldersRecursivelyCountsGoneItemsAndSkipsForbiddenOnes)
{
    box.addFolder("F1", {});
    box.addFile("x404", "");
    box.addFile("x403", "");
    box.addFile("x1", "");
    box.script("DELETE", "/2.0/files/x404", {FakeHttpReply::json(404, R"({"message":"Not Found"})")});
    box.script("DELETE", "/2.0/files/x403", {FakeHttpReply::json(403, R"({"message":"Forbidden"})")});
    // The positions matter, because the result is given as indexes into this list: 0 is F1, 1 is
    // x404, 2 is x403 and 3 is x1. The last flag marks the folder.
    auto request = std::make_shared<CSBoxDeletionRequest>(
        credentials(box), "client", "SECRET-CLIENT",
        std::vector<CSDeletionRequestItem>{{"F1", "0", false, false, true}, {"x404", "0", false, false, false},
                                           {"x403", "0", false, false, false}, {"x1", "0", false, false, false}},
        "permission", clock);
    DeletionRecorder recorder;
    runDeletion(*request, recorder);
    EXPECT_EQ(recorder.completions, 1) << recorder.error.message;
    // Index 1 is in the set because a 404 means the item is gone, which is what was wanted; index
    // 2, the 403, is left out.
    EXPECT_EQ(indexesOf(request->deletedItemIndexes()), (std::set<uint64_t>{0, 1, 3}));
    QStringList targets;
    for (const auto& sent : box.api.requests())
        targets.append(QString::fromUtf8(sent.method + " " + sent.target));
    // Looks for the request anywhere in the list, so the order of sending is left open. The query
    // is what makes Box delete a folder together with its contents.
    EXPECT_TRUE(targets.contains("DELETE /2.0/folders/F1?recursive=true"));
    EXPECT_TRUE(targets.contains("DELETE /2.0/files/x1"));
}

TEST_F(ServiceDeletionPreviewTest, OneDriveWaitsTheRetryAfterOfARateLimit)
{
    graph.addFile("x1", "");
    graph.script("DELETE", "/v1.0/me/drive/items/x1",
                 {FakeHttpReply::json(429, R"({"error":{"code":"activityLimitReached"}})").withHeader("Retry-After", "30")});
    auto request = std::make_shared<CSOneDriveDeletionRequest>(
        credentials(graph), "client", "", std::vector<CSDeletionRequestItem>{{"x1", "p", false, false, false}}, "",
        clock);
    DeletionRecorder recorder;
    // Started by hand and not through runDeletion, which would step the clock right through the
    // pause this test has to stop at.
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(test::runUntil([&] {
        clock.advance(dispatch::fromSeconds(1.25));
        return recorder.pauses > 0;
    }));
    // Not before the 30 s the service asked for.
    clock.advance(dispatch::fromSeconds(25));
    // Gives a resend that came too early time to reach the server. The clock is then at most 25 s
    // plus one 1.25 s step past the pause, 26.25 s, still short of 30 s.
    test::runUntil([] { return false; }, 100);
    EXPECT_EQ(graph.api.requestsTo("/v1.0/me/drive/items/x1").size(), 1);
    EXPECT_FALSE(recorder.done());
    ASSERT_TRUE(test::runUntil([&] {
        clock.advance(dispatch::fromSeconds(1.25));
        return recorder.done();
    }));
    EXPECT_EQ(recorder.completions, 1);
    // The limited request and its one resend.
    EXPECT_EQ(graph.api.requestsTo("/v1.0/me/drive/items/x1").size(), 2);
}

TEST_F(ServiceDeletionPreviewTest, ARefusedTokenIsRefreshedWithTheSecret)
{
    box.addFile("x1", "");
    box.script("DELETE", "/2.0/files/x1", {FakeHttpReply::json(401, "{}")});
    auto request = std::make_shared<CSBoxDeletionRequest>(
        credentials(box), "client", "SECRET-CLIENT", std::vector<CSDeletionRequestItem>{{"x1", "0", false, false, false}},
        "", clock);
    DeletionRecorder recorder;
    runDeletion(*request, recorder);
    EXPECT_EQ(recorder.completions, 1) << recorder.error.message;
    // One refused request must lead to one refresh, not several.
    ASSERT_EQ(box.tokenRequests().size(), 1);
    EXPECT_EQ(box.tokenRequests()[0].formField("client_secret"), "SECRET-CLIENT");
    // box.accessToken is read after the run, so the resend is compared with the token the server
    // holds now.
    EXPECT_EQ(box.api.requestsTo("/2.0/files/x1").last().header("Authorization"), "Bearer " + box.accessToken.toUtf8());

    // Box refuses a refresh without the secret: the account must sign in again.
    box.addFile("x2", "");
    box.script("DELETE", "/2.0/files/x2", {FakeHttpReply::json(401, "{}")});
    auto unsecret = std::make_shared<CSBoxDeletionRequest>(
        credentials(box), "client", "", std::vector<CSDeletionRequestItem>{{"x2", "0", false, false, false}}, "", clock);
    DeletionRecorder refused;
    runDeletion(*unsecret, refused);
    EXPECT_EQ(refused.failures, 1);
    // Type 1 is how a refused refresh ends; the service error in the next test ends as type 2.
    EXPECT_EQ(refused.errorType, 1u);
    // The field's name itself must be missing from the body, not just its value.
    EXPECT_FALSE(box.tokenRequests().last().body.contains("client_secret"));
}

TEST_F(ServiceDeletionPreviewTest, AServiceErrorFailsTheDeletionWithItsMessage)
{
    graph.addFile("x1", "");
    graph.script("DELETE", "/v1.0/me/drive/items/x1", {FakeHttpReply::json(409, R"({"error":{"message":"Locked"}})")});
    auto request = std::make_shared<CSOneDriveDeletionRequest>(
        credentials(graph), "client", "", std::vector<CSDeletionRequestItem>{{"x1", "p", false, false, false}}, "",
        clock);
    DeletionRecorder recorder;
    runDeletion(*request, recorder);
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 2u);
    EXPECT_EQ(recorder.error.domain, "CSOneDriveDeletionRequestError");
    // The service's name and a fixed sentence come first, then the message taken out of the JSON
    // body.
    EXPECT_EQ(recorder.error.message, "OneDrive deletion request received error from server: Locked");
}

TEST_F(ServiceDeletionPreviewTest, PreviewsDeliverTheFileWithoutTheTokenLeavingTheService)
{
    box.addFile("x1", "box bytes");
    graph.addFile("y1", "graph bytes");
    PreviewRecorder boxRecorder;
    auto boxPreview = std::make_shared<CSBoxPreviewRequest>(credentials(box), "client", "SECRET-CLIENT", "x1", true, clock);
    runPreview(*boxPreview, boxRecorder);
    EXPECT_EQ(boxRecorder.data, "box bytes");
    PreviewRecorder graphRecorder;
    auto graphPreview = std::make_shared<CSOneDrivePreviewRequest>(credentials(graph), "client", "", "y1", true, clock);
    runPreview(*graphPreview, graphRecorder);
    EXPECT_EQ(graphRecorder.data, "graph bytes");
    // The leak counters show whether a download was sent with an Authorization header, and the sum
    // covers both services.
    EXPECT_EQ(box.authorizationLeaks + graph.authorizationLeaks, 0);
    // One request on the download side shows that the bytes came by way of the redirect and not
    // straight from the API.
    EXPECT_EQ(box.download.requests().size(), 1);
    EXPECT_EQ(graph.download.requests().size(), 1);
}

TEST_F(ServiceDeletionPreviewTest, PreviewFailures)
{
    box.addFile("x1", "bytes");
    // 404: the file is gone (type 5 to the adapter).
    box.script("GET", "/2.0/files/x1/content", {FakeHttpReply::json(404, R"({"message":"Not Found"})")});
    // Each case uses a new recorder, because done() would still be true from the case before and
    // the wait would end at once.
    PreviewRecorder gone;
    // The temporary shared pointer lives until the end of the full statement, so the request stays
    // alive for the whole of runPreview.
    runPreview(*std::make_shared<CSBoxPreviewRequest>(credentials(box), "client", "", "x1", true, clock), gone);
    EXPECT_EQ(gone.errorType, 5u);

    // 400 with a JSON body: the service's error, named by class, status and reply.
    box.script("GET", "/2.0/files/x1/content", {FakeHttpReply::json(400, R"({"message":"Bad"})")});
    PreviewRecorder bad;
    runPreview(*std::make_shared<CSBoxPreviewRequest>(credentials(box), "client", "", "x1", true, clock), bad);
    EXPECT_EQ(bad.errorType, 2u);
    // The error is optional, so it is checked before the lines below dereference it.
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->domain, "CSBoxPreviewRequest");
    EXPECT_EQ(bad.error->code, 1);
    // The reply's body is quoted as it was sent, not reduced to its message as the deletion error
    // is.
    EXPECT_EQ(bad.error->message, R"([CSBoxPreviewRequest] [400] {"message":"Bad"})");

    // 401: the token is refreshed (with the secret) and the download runs again.
    box.script("GET", "/2.0/files/x1/content", {FakeHttpReply::json(401, "{}")});
    PreviewRecorder refreshed;
    runPreview(*std::make_shared<CSBoxPreviewRequest>(credentials(box), "client", "SECRET-CLIENT", "x1", true, clock),
               refreshed);
    EXPECT_EQ(refreshed.completions, 1);
    EXPECT_EQ(refreshed.data, "bytes");
    // The delegate is told of the new credentials once, and the same run still completes with the
    // file.
    EXPECT_EQ(refreshed.reauthorizations, 1);
    EXPECT_EQ(box.tokenRequests().last().formField("client_secret"), "SECRET-CLIENT");

    // 503: the service's own trouble.
    graph.addFile("y1", "bytes");
    // With error data a 503 would map to the internal server type, as in the table test; this HTML
    // body shows the other path.
    graph.script("GET", "/v1.0/me/drive/items/y1/content", {FakeHttpReply::text(503, "<html>busy</html>", "text/html")});
    PreviewRecorder busy;
    runPreview(*std::make_shared<CSOneDrivePreviewRequest>(credentials(graph), "client", "", "y1", true, clock), busy);
    EXPECT_EQ(busy.errorType, 2u); // no JSON, so no error data: a service error
    // With no JSON to take a message from, the raw body goes into the log.
    EXPECT_TRUE(log.text().contains("OneDrive files get/export request failed with API error: <html>busy</html>"));
}

} // namespace
} // namespace qv
