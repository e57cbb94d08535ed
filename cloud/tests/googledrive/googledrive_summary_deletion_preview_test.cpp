/*
 * Tests the summary, deletion and preview requests that a signed-in Google Drive account makes,
 * against a fake Drive server. The fixture gives the account a token pair and a scaled clock; a
 * test then sets up files or scripted replies on the server, starts a request and runs the event
 * loop until a recorder delegate has seen it end. Checks cover what the delegate received, what
 * the server was sent and what state the account and the server's files are left in. Refused
 * tokens get special attention, since a refresh must also reach the account's own credentials.
 * Error classification is tested directly, without a server, and after a fixture test the log is
 * searched for secrets.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/adapters/CloudSourcePreviewRequest.h"
#include "cloud/googledrive/CSGoogleDriveAccount.h"
#include "cloud/googledrive/CSGoogleDriveDeletionRequest.h"
#include "cloud/googledrive/CSGoogleDrivePreviewRequest.h"
#include "cloud/googledrive/CSGoogleDriveSummaryRequest.h"
#include "cloud/scan/CSScanRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeGoogleDriveServer.h"
#include "engine/items/CloudFileItem.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace qv {
namespace {

using test::FakeDriveEndpoint;
using test::FakeGoogleDriveServer;
using test::FakeHttpReply;

// Holds an account that is already signed in, so tests skip the browser flow. The account is built
// directly rather than through the class registry, and its credentials are set before any request
// is made, because the request factories return null without them.
class GoogleDriveRequestsOfTheAccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.installSettings();
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("ACCESS-0", "REFRESH-0"));
        account->setClock(fast);
    }
    void TearDown() override
    {
        const QString logged = log.text();
        // ACCESS-1 is looked for as well as the tokens given in SetUp, so a token that arrives by
        // refresh is covered too.
        for (const QString& secret : {QString("ACCESS-0"), QString("ACCESS-1"), QString("REFRESH-0"),
                                      QString(FakeGoogleDriveServer::kClientSecret)})
            EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    FakeGoogleDriveServer server;
    // Declared before the account that is given it, so it is destroyed after the account member.
    dispatch::ScaledClock fast{1000.0};
    std::shared_ptr<CSGoogleDriveAccount> account = std::make_shared<CSGoogleDriveAccount>();
    test::ScopedLogCapture log;
};

// ---- summary

struct SummaryRecorder final : CSSummaryRequestDelegate {
    int completions = 0, failures = 0, reauthorizations = 0;
    // teamUsed starts at 1 and driveType at "unset", values the tests do not expect, so a 0 or a
    // null seen later must have come from the callback.
    uint64_t total = 0, used = 0, teamUsed = 1, errorType = 0;
    QString permissionID, driveType = "unset";
    std::optional<RequestError> error;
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
    // A reauthorisation does not count as an end: the request goes on with the new token and still
    // has to complete or fail.
    bool ended() const { return completions + failures > 0; }
};

TEST_F(GoogleDriveRequestsOfTheAccountTest, SummaryReportsQuotaUsedAndPermission)
{
    // The word "unlimited" is matched whatever its case, and such an account reports a total of 0
    // even though the used bytes are still given.
    for (const char* quotaType : {"LIMITED", "unlimited", "UNLIMITED", "Unlimited"}) {
        SCOPED_TRACE(quotaType);
        server.quotaType = quotaType;
        SummaryRecorder recorder;
        auto request = account->factorySummaryRequest();
        ASSERT_TRUE(request);
        request->setDelegate(&recorder);
        request->start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        ASSERT_EQ(recorder.completions, 1);
        // 16106127360 is 15 GiB (15 × 1073741824), and the 5368709120 used is 5 GiB.
        EXPECT_EQ(recorder.total, QByteArray(quotaType) == "LIMITED" ? 16106127360u : 0u);
        EXPECT_EQ(recorder.used, 5368709120u);
        EXPECT_EQ(recorder.teamUsed, 0u);
        EXPECT_EQ(recorder.permissionID, "perm-7");
        EXPECT_TRUE(recorder.driveType.isNull());
    }
}

TEST_F(GoogleDriveRequestsOfTheAccountTest, SummaryRefreshesARefusedTokenOnceAMinute)
{
    // The test does not advance this clock, so both requests below fall within the same minute.
    dispatch::ManualClock clock;
    account->setClock(clock);
    // The server now refuses the token the account holds, so the summary call fails once, the
    // token is refreshed and the call is repeated.
    server.expireAccessToken();
    SummaryRecorder recorder;
    auto request = account->factorySummaryRequest();
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    ASSERT_EQ(recorder.completions, 1);
    EXPECT_EQ(recorder.reauthorizations, 1);
    EXPECT_EQ(server.refreshGrants, 1);
    // The account's own credentials took the new token.
    EXPECT_EQ(account->accessTokenCredentials()->accessToken(), server.accessToken);
    EXPECT_EQ(account->accessTokenCredentials()->refreshToken(), "REFRESH-0");

    // Refused again right after its refresh: no second refresh within the minute.
    server.script(FakeDriveEndpoint::About, FakeGoogleDriveServer::driveError(401, "authError", "Invalid"), 2);
    // The first of the two scripted 401 replies makes this request refresh, which takes
    // refreshGrants from 1 to 2. The second meets the repeated call and ends the request with an
    // authorisation error instead of a third grant. As this request could refresh although the
    // clock stood still, the limit is not carried over from the first one.
    SummaryRecorder second;
    request = account->factorySummaryRequest();
    request->setDelegate(&second);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return second.ended(); }));
    EXPECT_EQ(second.failures, 1);
    EXPECT_EQ(second.errorType, uint64_t(kCSErrorTypeAuthorization));
    EXPECT_EQ(server.refreshGrants, 2);

    // The manual clock is local to this test while the account is a fixture member, so the account
    // is moved off it before it goes out of scope.
    account->setClock(dispatch::Clock::system());
}

TEST_F(GoogleDriveRequestsOfTheAccountTest, SummaryFailureTypes)
{
    // A refused refresh: the grant itself is gone.
    server.script(FakeDriveEndpoint::About, FakeGoogleDriveServer::driveError(401, "authError", "Invalid"));
    // The refresh itself is turned down, so there is no new token to repeat the call with, and the
    // failure is reported as one of authorisation.
    server.script(FakeDriveEndpoint::Token, FakeHttpReply::json(400, R"({"error":"invalid_grant"})"));
    SummaryRecorder refused;
    auto request = account->factorySummaryRequest();
    request->setDelegate(&refused);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return refused.ended(); }));
    EXPECT_EQ(refused.errorType, uint64_t(kCSErrorTypeAuthorization));
    // times is how often the scripted reply is given. The code is 2 where the service answered
    // with an error and 1 where no answer came.
    struct Row {
        FakeDriveEndpoint endpoint;
        FakeHttpReply reply;
        int times;
        uint64_t type;
        int64_t code;
    };
    const Row rows[] = {
        {FakeDriveEndpoint::About, FakeGoogleDriveServer::driveError(500, "backendError", "oops"), 1,
         kCSErrorTypeInternalServer, 2},
        {FakeDriveEndpoint::About, FakeGoogleDriveServer::driveError(403, "forbidden", "no"), 1, kCSErrorTypeService, 2},
        {FakeDriveEndpoint::About, FakeHttpReply::text(502, "bad gateway"), 1, kCSErrorTypeService, 2},
        {FakeDriveEndpoint::About, FakeHttpReply::dropped(), 3, kCSErrorTypeConnection, 1},
    };
    // The dropped connection is scripted three times, so that repeated attempts meet it too
    // instead of the server's normal reply. A 502 with a plain text body counts as a service
    // error, whereas the 500 with a Drive error body counts as an internal server error.
    for (const Row& row : rows) {
        server.script(row.endpoint, row.reply, row.times);
        SummaryRecorder recorder;
        auto request = account->factorySummaryRequest();
        request->setDelegate(&recorder);
        request->start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        ASSERT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.errorType, row.type);
        EXPECT_EQ(recorder.error->domain, kCSGoogleDriveSummaryRequestErrorDomain);
        EXPECT_EQ(recorder.error->code, row.code);
    }
}

// ---- deletion

struct DeletionRecorder final : CSDeletionRequestDelegate {
    // Pauses are counted apart from the two outcomes, as a paused request is still running. Items
    // the service refuses do not show up here; they are read from the request after it completes.
    int completions = 0, failures = 0, pauses = 0;
    uint64_t errorType = 0;
    void deletionRequestDidComplete(CSDeletionRequestProtocol&) override { ++completions; }
    void deletionRequestDidFail(CSDeletionRequestProtocol&, const RequestError&, uint64_t type) override
    {
        ++failures;
        errorType = type;
    }
    void deletionRequestDidReauthorize(CSDeletionRequestProtocol&, std::shared_ptr<CSCredentials>) override {}
    void deletionRequestActivityDidHappen(CSDeletionRequestProtocol&) override {}
    void deletionRequestDidPause(CSDeletionRequestProtocol&) override { ++pauses; }
    bool ended() const { return completions + failures > 0; }
};

// The first two flags of an item choose the call. With the first set, the file is only taken out
// of the given parent (PATCH with removeParents); with the second, the user's own permission is
// deleted; with neither, the file itself is deleted. "gone-already" is not among the server's
// files, so its deletion meets a missing file.
TEST_F(GoogleDriveRequestsOfTheAccountTest, DeletionDeletesEachItemTheWayItsPlaceAsks)
{
    using F = FakeGoogleDriveServer;
    server.files = {F::plainFile("two", "both.txt", {"A", "B"}, 5), F::plainFile("theirs", "gift.txt", {"X"}, 0),
                    F::plainFile("mine", "mine.txt", {"A"}, 5), F::plainFile("locked", "locked.txt", {"A"}, 5),
                    F::plainFile("group", "group.txt", {"X"}, 0)};
    server.file("theirs")->ownedByMe = false;
    server.file("group")->ownedByMe = false;
    server.file("group")->sharedThroughGroup = true; // stays after the removal of the user's own permission
    server.file("locked")->ownedByMe = false; // not the user's to delete: refused, skipped
    // The copy collected in B goes; the copy in A stays.
    const std::vector<CSDeletionRequestItem> items = {{"two", "B", true, false, false},
                                                      {"theirs", "X", false, true, false},
                                                      {"mine", "A", false, false, false},
                                                      {"gone-already", "A", false, false, false},
                                                      {"locked", "A", false, false, false},
                                                      {"group", "X", false, true, false}};
    // One file deletion is answered with a rate limit error. The bunch must pause and try again,
    // and the item concerned must still end up with its proper result.
    server.script(FakeDriveEndpoint::FilesDelete,
                  FakeGoogleDriveServer::driveError(403, "userRateLimitExceeded", "slow", 3));
    DeletionRecorder recorder;
    // "perm-7" is the user's own permission ID, the value the summary request reports; it becomes
    // the last part of the path when a shared file is given up.
    auto request = account->factoryDeletionRequest(items, "perm-7");
    ASSERT_TRUE(request);
    request->setDelegate(&recorder);
    request->start();
    // Waits for the end and for at least one request per item, with a longer limit that leaves
    // room for the pause.
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended() && server.http().requests().size() >= 6; }, 30000));
    ASSERT_EQ(recorder.completions, 1);
    EXPECT_GE(recorder.pauses, 1); // the rate limit paused the bunch

    // A request that has a query is written with its removeParents value, so the two DELETE lines
    // below match only calls sent without a query. Looking them up with contains leaves the order
    // of the calls open.
    QStringList calls;
    for (const auto& sent : server.http().requests())
        calls.append(QString::fromLatin1(sent.method) + " " + sent.path +
                     (sent.query.isEmpty() ? QString() : "?removeParents=" + sent.query.value("removeParents")));
    EXPECT_TRUE(calls.contains("PATCH /drive/v3/files/two?removeParents=B")) << calls.join("\n").toStdString();
    EXPECT_TRUE(calls.contains("DELETE /drive/v3/files/theirs/permissions/perm-7"));
    EXPECT_TRUE(calls.contains("DELETE /drive/v3/files/mine"));
    ASSERT_TRUE(server.file("two"));
    // "two" was in A and B; with B removed the file itself must survive in A.
    EXPECT_EQ(server.file("two")->parents, QStringList{"A"});
    EXPECT_FALSE(server.file("theirs"));
    EXPECT_FALSE(server.file("mine"));
    EXPECT_TRUE(server.file("group"));
    // Deleted, and not found (already gone), count; the locked one stays,
    // refused, and the one still shared through a group stays with the
    // access the service kept.
    EXPECT_EQ(request->refusedItems().size(), 1u);
    // The keys are positions in the items vector: 4 is "locked" here, and 5 is "group" below.
    EXPECT_EQ(request->refusedItems().count(4), 1u);
    ASSERT_EQ(request->accessKeptItems().size(), 1u);
    EXPECT_EQ(request->accessKeptItems().count(5), 1u);
    // A failed EXPECT does not stop the test, and at() would throw on a missing key, so the lookup
    // is guarded.
    if (request->accessKeptItems().count(5)) {
        EXPECT_EQ(request->accessKeptItems().at(5), "still shared with you through a group, your domain or a link");
    }
    const NSUIntegerArray& indexes = request->deletedItemIndexes();
    // capacity() serves as the number of indexes held. They are sorted because the order in which
    // items finish is not part of what is tested.
    std::vector<uint64_t> deleted(indexes.items(), indexes.items() + indexes.capacity());
    std::sort(deleted.begin(), deleted.end());
    // Index 3, "gone-already", counts as deleted because the file is absent either way. Indexes 4
    // and 5 must be missing: one was refused, and the other is still reachable by the user.
    EXPECT_EQ(deleted, (std::vector<uint64_t>{0, 1, 2, 3}));
}

TEST(GoogleDriveDeletionClassificationTest, RawErrorTypes)
{
    // Builds the parsed form of a Drive error reply with a single entry, of which just the reason
    // is filled in; classification works on the code and that reason.
    const auto error = [](int code, const char* reason) {
        CSGoogleDriveErrorResponseData data;
        data.code = uint64_t(code);
        data.errors.append({{}, {}, {}, {}, QString::fromLatin1(reason)});
        return std::optional<CSGoogleDriveErrorResponseData>(data);
    };
    // Without a parsed error body the type falls back to a general service error.
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(std::nullopt), uint64_t(kCSDeletionRawErrorService));
    // A 401 is recognised by its code alone, here with an empty reason.
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(401, "")), uint64_t(kCSDeletionRawErrorTokenRejected));
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(404, "notFound")), uint64_t(kCSDeletionRawErrorNotFound));
    // A 404 counts as "not found" only with the reason notFound. This matters because a missing
    // item is treated as deleted, which another kind of 404 must not be.
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(404, "other")), uint64_t(kCSDeletionRawErrorService));
    // A 403 depends on its reason: missing file permissions skip the item, while either rate limit
    // reason marks it as rate limited.
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(403, "insufficientFilePermissions")),
              uint64_t(kCSDeletionRawErrorSkipped));
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(403, "rateLimitExceeded")),
              uint64_t(kCSDeletionRawErrorRateLimited));
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(403, "userRateLimitExceeded")),
              uint64_t(kCSDeletionRawErrorRateLimited));
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(500, "backendError")),
              uint64_t(kCSDeletionRawErrorInternalServer));
    EXPECT_EQ(CSGoogleDriveDeletionRequest::rawErrorType(error(400, "badRequest")),
              uint64_t(kCSDeletionRawErrorService));

    // The preview variant gets the HTTP status separately, so a 401 is recognised even when no
    // error body could be parsed.
    EXPECT_EQ(CSGoogleDrivePreviewRequest::rawErrorType(401, std::nullopt), uint64_t(kCSPreviewRawErrorTokenRejected));
    EXPECT_EQ(CSGoogleDrivePreviewRequest::rawErrorType(404, error(404, "notFound")),
              uint64_t(kCSPreviewRawErrorNotFound));
    // The status alone does not prove the file is gone: without a body that says notFound, a 404
    // stays a service error.
    EXPECT_EQ(CSGoogleDrivePreviewRequest::rawErrorType(404, std::nullopt), uint64_t(kCSPreviewRawErrorService));
    EXPECT_EQ(CSGoogleDrivePreviewRequest::rawErrorType(500, error(500, "backendError")),
              uint64_t(kCSPreviewRawErrorInternalServer));
    EXPECT_EQ(CSGoogleDrivePreviewRequest::rawErrorType(403, error(403, "forbidden")),
              uint64_t(kCSPreviewRawErrorService));
}

// ---- preview

struct PreviewRecorder final : CloudSourcePreviewRequestDelegate {
    // Keeps the numeric result of a failure and ignores the error object, since the tests tell
    // failures apart by that number.
    int successes = 0, failures = 0;
    std::string path;
    uint64_t result = 0;
    void previewRequestDidSucceed(CloudSourcePreviewRequest&, const std::string& p) override
    {
        ++successes;
        path = p;
    }
    void previewRequestDidFail(CloudSourcePreviewRequest&, uint64_t r, const RequestError*) override
    {
        ++failures;
        result = r;
    }
    bool ended() const { return successes + failures > 0; }
};

TEST_F(GoogleDriveRequestsOfTheAccountTest, PreviewDownloadsFilesAndExportsNativeDocumentsAsPdf)
{
    using F = FakeGoogleDriveServer;
    server.files = {F::plainFile("bin", "photo.raw", {"A"}, 5), F::plainFile("doc", "Notes", {"A"}, 0)};
    server.files[0].content = "raw bytes";
    server.files[1].mimeType = "application/vnd.google-apps.document";
    // Previews are written into this directory, which is removed with its contents when the test
    // ends.
    QTemporaryDir temp;

    auto file = Item::makeWithName<CloudFileIDItem>("photo.raw", "bin");
    // This flag chooses the route: a downloadable item is fetched as it is and keeps its name,
    // while one that is not, like the document below, is exported.
    file->setDownloadable(true);
    PreviewRecorder downloaded;
    auto first = std::make_shared<CloudSourcePreviewRequest>(account, file, temp.path().toStdString());
    first->setDelegate(&downloaded);
    first->start();
    ASSERT_TRUE(test::runUntil([&] { return downloaded.ended(); }));
    ASSERT_EQ(downloaded.successes, 1);
    EXPECT_EQ(QFileInfo(QString::fromStdString(downloaded.path)).fileName(), "photo.raw");
    QFile written(QString::fromStdString(downloaded.path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "raw bytes");

    auto doc = Item::makeWithName<CloudFileIDItem>("Notes", "doc");
    doc->setDownloadable(false);
    PreviewRecorder exported;
    auto second = std::make_shared<CloudSourcePreviewRequest>(account, doc, temp.path().toStdString());
    second->setDelegate(&exported);
    second->start();
    ASSERT_TRUE(test::runUntil([&] { return exported.ended(); }));
    ASSERT_EQ(exported.successes, 1);
    // The exported copy gets ".preview.pdf" added to the item's name, so "Notes" becomes
    // "Notes.preview.pdf".
    EXPECT_EQ(QFileInfo(QString::fromStdString(exported.path)).fileName(), "Notes.preview.pdf");
    const auto sent = server.http().requestsTo("/drive/v3/files/doc/export");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].query.value("mimeType"), "application/pdf");

    // Gone at the service: result 8.
    auto missing = Item::makeWithName<CloudFileIDItem>("gone", "nope");
    // The ID "nope" matches no file on the server. The item is marked downloadable, so the failure
    // comes from the download route and not from an export.
    missing->setDownloadable(true);
    PreviewRecorder gone;
    auto third = std::make_shared<CloudSourcePreviewRequest>(account, missing, temp.path().toStdString());
    third->setDelegate(&gone);
    third->start();
    ASSERT_TRUE(test::runUntil([&] { return gone.ended(); }));
    EXPECT_EQ(gone.result, 8u);
}

TEST_F(GoogleDriveRequestsOfTheAccountTest, PreviewRefreshesARefusedToken)
{
    server.files = {FakeGoogleDriveServer::plainFile("bin", "photo.raw", {"A"}, 5)};
    server.files[0].content = "fresh";
    // The account still holds the token the server has just dropped, so the first download attempt
    // is refused and must be repeated after one refresh.
    server.expireAccessToken();
    QTemporaryDir temp;
    auto file = Item::makeWithName<CloudFileIDItem>("photo.raw", "bin");
    file->setDownloadable(true);
    PreviewRecorder recorder;
    auto request = std::make_shared<CloudSourcePreviewRequest>(account, file, temp.path().toStdString());
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    ASSERT_EQ(recorder.successes, 1);
    EXPECT_EQ(server.refreshGrants, 1);
    // The new token has to be stored in the account, not just used for this preview, or the next
    // request would start with the refused one again.
    EXPECT_EQ(account->accessTokenCredentials()->accessToken(), server.accessToken);
}

TEST_F(GoogleDriveRequestsOfTheAccountTest, WithoutAccessTokenCredentialsNoRequestIsMade)
{
    // Without credentials the factories return null instead of a request that would fail later, so
    // callers have to check the result before they set a delegate or start it.
    account->setCredentials(nullptr);
    EXPECT_FALSE(account->factorySummaryRequest());
    EXPECT_FALSE(account->factoryDeletionRequest({}, "p"));
    EXPECT_FALSE(account->factoryPreviewRequest("x", true));
    EXPECT_FALSE(account->factoryScanRequest({}, 0, true, false, nullptr, dispatch::Queue::main(), 0));
}

} // namespace
} // namespace qv
