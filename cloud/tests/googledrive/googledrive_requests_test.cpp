/*
 * Runs the Google Drive requests against a fake server on this machine and checks both sides: what
 * was sent, and what came back through the delegate. The decoding of replies and the building of
 * queries are tested first, without a server. The other tests share a fixture that starts the
 * server, points the settings at it and, after the test, searches the captured log for tokens.
 * They follow one pattern: queue replies or add files, start a request with a recorder as its
 * delegate, turn the event loop until the recorder has an outcome, then compare the recorded
 * requests. Queued replies are used up in order, and once they are gone the server answers from
 * its own files.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveAboutRequest.h"
#include "cloud/googledrive/CSGoogleDriveErrorResponseData.h"
#include "cloud/googledrive/CSGoogleDriveFilesDeleteRequest.h"
#include "cloud/googledrive/CSGoogleDriveFilesGetRequest.h"
#include "cloud/googledrive/CSGoogleDriveFilesListRequest.h"
#include "cloud/googledrive/CSGoogleDriveUserInfoRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeGoogleDriveServer.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace qv {
namespace {

using test::FakeDriveEndpoint;
using test::FakeGoogleDriveServer;
using test::FakeHttpReply;

// Wraps the root array or object of a JSON text. Text that does not parse gives an empty object
// and not an error, so a typing mistake in a test's JSON shows up as missing fields. A bare string
// cannot come through here, and tests that need one build the QJsonValue directly.
QJsonValue parse(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Empty when the reply holds no error object, so callers assert the optional before they read it.
std::optional<CSGoogleDriveErrorResponseData> errorOf(const char* json)
{
    return CSGoogleDriveErrorResponseData::dataWithJsonResponse(parse(json));
}

// The settings guard is declared first and so is destroyed last, after the server whose addresses
// were put into the settings. The log capture comes last, when the other members already exist.
class GoogleDriveRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the server cannot listen, SetUp stops here and googletest skips the test body.
        ASSERT_TRUE(server.listen());
        server.installSettings();
    }
    // Makes every test of this fixture also a check that no token reaches the log. The first token
    // is listed literally as well, because a test may have made the server move on from it, and
    // server.accessToken would then no longer name the one that was sent.
    void TearDown() override
    {
        const QString logged = log.text();
        for (const QString& secret : {server.accessToken, server.refreshToken, QString("ACCESS-0")})
            EXPECT_FALSE(logged.contains(secret)) << logged.toStdString();
    }
    // Builds a new object on each call, so nothing a request does to its credentials carries over
    // to the next one.
    std::shared_ptr<CSCredentials> credentials() const
    {
        return std::make_shared<CSAccessTokenCredentials>(server.accessToken, server.refreshToken);
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    FakeGoogleDriveServer server;
    test::ScopedLogCapture log;
};

// ---- error objects ----

TEST(GoogleDriveErrorDataTest, ClassificationByCodeAndFirstReason)
{
    // A reply and the answer expected from each of the five classifiers. At most one is true in a
    // row, and none at all is a valid result for an error that fits no class.
    struct Row {
        const char* json;
        bool auth, internal, rateLimited, permission, notFound;
    };
    // A 401 or a 500 is recognised by its code alone. Rate limit, permission and not found need
    // the reason too: the 404 without details is not reported as a missing file. The code may also
    // be a string ("403"), and a reason that is no string (7) is ignored.
    const Row rows[] = {
        {R"({"error":{"code":401,"message":"Invalid Credentials"}})", true, false, false, false, false},
        {R"({"error":{"code":500,"errors":[]}})", false, true, false, false, false},
        {R"({"error":{"code":403,"errors":[{"reason":"userRateLimitExceeded"}]}})", false, false, true, false, false},
        {R"({"error":{"code":"403","errors":[{"reason":"rateLimitExceeded"}]}})", false, false, true, false, false},
        {R"({"error":{"code":403,"errors":[{"reason":"insufficientFilePermissions"}]}})", false, false, false, true,
         false},
        // Only the first detail counts.
        {R"({"error":{"code":403,"errors":[{"reason":"other"},{"reason":"rateLimitExceeded"}]}})", false, false,
         false, false, false},
        {R"({"error":{"code":404,"errors":[{"reason":"notFound"}]}})", false, false, false, false, true},
        {R"({"error":{"code":404}})", false, false, false, false, false},
        {R"({"error":{"code":403,"errors":[{"reason":7}]}})", false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const auto data = errorOf(row.json);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->isAuthError(), row.auth);
        EXPECT_EQ(data->isInternalServerError(), row.internal);
        EXPECT_EQ(data->isRateLimitedError(), row.rateLimited);
        EXPECT_EQ(data->isPermissionError(), row.permission);
        EXPECT_EQ(data->isFileNotFoundError(), row.notFound);
    }
    // Neither reply holds an object under "error": the first lacks the key, the second has a plain
    // string there as OAuth errors do. They give no data, and the requests then fall back on the
    // raw response.
    EXPECT_FALSE(errorOf(R"({"message":"no error object"})"));
    EXPECT_FALSE(errorOf(R"({"error":"invalid_grant"})"));
    EXPECT_FALSE(CSGoogleDriveErrorResponseData::dataWithJsonResponse(QJsonValue("text")));
}

TEST(GoogleDriveErrorDataTest, EffectiveMessageFallsBackToTheFirstDetail)
{
    auto data = errorOf(R"({"error":{"code":400,"message":"top","errors":[{"message":"detail","reason":"r"}]}})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->effectiveMessage(), "top");
    EXPECT_EQ(data->effectiveReason(), "r");
    // A message of the wrong type (5) counts as absent, so the text of the first detail takes its
    // place. The detail has no reason, so that stays null rather than empty.
    data = errorOf(R"({"error":{"code":400,"message":5,"errors":[{"message":"detail","domain":"d","location":"q",
                   "locationType":"parameter"}]}})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->effectiveMessage(), "detail");
    EXPECT_TRUE(data->effectiveReason().isNull());
    EXPECT_EQ(data->errors[0].locationType, "parameter");
    // With neither a message nor details there is nothing to fall back on, and both results are
    // null.
    data = errorOf(R"({"error":{"code":400}})");
    EXPECT_TRUE(data->effectiveMessage().isNull());
    EXPECT_TRUE(data->effectiveReason().isNull());
}

// ---- listing: query, decoding ----

TEST(GoogleDriveFilesListDataTest, QueryClausesAreJoinedAndEscaped)
{
    // The second argument chooses the kind of query. With 0 and 3 there is one clause for each
    // parent, joined by "or"; with 1 the IDs are ignored and the whole trash is asked for. The
    // spaces at both ends belong to the result.
    EXPECT_EQ(CSGoogleDriveFilesListRequestData::queryForDirIDs({"a"}, 0), " ('a' in parents) ");
    EXPECT_EQ(CSGoogleDriveFilesListRequestData::queryForDirIDs({"a", "b"}, 3),
              " ('a' in parents) or ('b' in parents) ");
    EXPECT_EQ(CSGoogleDriveFilesListRequestData::queryForDirIDs({"a"}, 1), "trashed = true");
    EXPECT_EQ(CSGoogleDriveFilesListRequestData::queryForDirIDs({}, 0), "");
    // An ID cannot end its string early and add clauses of its own.
    const QString hostile = "x') or (name contains 'secret";
    const QString query = CSGoogleDriveFilesListRequestData::queryForDirIDs({hostile, "b\\"}, 0);
    EXPECT_EQ(query, " ('x\\') or (name contains \\'secret' in parents) or ('b\\\\' in parents) ");
    QStringList parsed;
    // Reading the query back must give exactly the two IDs that went in, which shows that the
    // escaping loses nothing and adds no third clause.
    ASSERT_TRUE(test::FakeDriveParseParentsQuery(query, &parsed));
    EXPECT_EQ(parsed, QStringList({hostile, "b\\"}));
}

TEST(GoogleDriveFilesListDataTest, ParamsAskForOnePageOfTenFields)
{
    CSGoogleDriveFilesListRequestData data;
    data.query = " ('a' in parents) ";
    HttpParams params = data.makeDictionary();
    EXPECT_EQ(params.value("pageSize").toString(), "1000");
    // An empty page token or an empty query is left out altogether and not sent as an empty
    // parameter.
    EXPECT_FALSE(params.contains("pageToken"));
    // The reply holds only the fields named here, so a field that the decoder starts to use has to
    // be added to this list as well.
    EXPECT_EQ(params.value("fields").toString(),
              "nextPageToken,files/id,files/name,files/parents,files/quotaBytesUsed,files/mimeType,files/trashed,"
              "files/ownedByMe,files/capabilities/canDelete,files/modifiedTime");
    data.pageToken = "next";
    data.query.clear();
    params = data.makeDictionary();
    EXPECT_EQ(params.value("pageToken").toString(), "next");
    EXPECT_FALSE(params.contains("q"));
}

// Collects the items of any enumerator, file listings and quota services alike. The block returns
// true to stop: with stopAfter 2 it does so on the second item, and with 0 the condition is never
// true, so everything is collected.
std::vector<CSGoogleDriveItemInfo> enumerate(const CSGoogleDriveItemEnumerator& enumerator, size_t stopAfter = 0)
{
    std::vector<CSGoogleDriveItemInfo> items;
    enumerator.enumerateItemsWithBlock([&](const CSGoogleDriveItemInfo& info) {
        items.push_back(info);
        return stopAfter && items.size() == stopAfter;
    });
    return items;
}

TEST(GoogleDriveFilesListDataTest, DecodesFilesAsTheScanNeedsThem)
{
    // One reply with the irregular values a listing may hold: a parent that is a number and one
    // that is empty, an entry that is no object, sizes given as strings, a date that does not
    // parse, and a file without type, parents or capabilities.
    const QJsonValue reply = parse(R"({"nextPageToken":"p2","files":[
        {"id":"f1","name":"Folder","mimeType":"application/vnd.google-apps.folder","parents":["root",7,""],
         "ownedByMe":true,"capabilities":{"canDelete":true},"modifiedTime":"2024-02-29T12:00:01.500Z"},
        "not an object",
        {"id":"d1","name":"Doc","mimeType":"application/vnd.google-apps.document","parents":["f1"],"ownedByMe":true,
         "quotaBytesUsed":"0","capabilities":{"canDelete":false}},
        {"id":"s1","name":"Shared","mimeType":"image/png","parents":["x"],"ownedByMe":false,"quotaBytesUsed":"999",
         "capabilities":{"canDelete":false},"trashed":true,"modifiedTime":"yesterday"},
        {"id":"n1","name":"NoType","ownedByMe":true,"quotaBytesUsed":"18446744073709551615"}
    ]})");
    const auto data = CSGoogleDriveFilesListResponseData::dataWithJsonResponse(reply, false);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->nextPageToken(), "p2");
    const auto items = enumerate(*data);
    // Five entries come in and four go out: the bare string is skipped without spoiling the rest
    // of the page.
    ASSERT_EQ(items.size(), 4u);

    EXPECT_EQ(items[0].name, "Folder");
    EXPECT_TRUE(items[0].isFolder);
    EXPECT_TRUE(items[0].downloadable);
    // Of "root", 7 and "" only the first is a usable ID.
    EXPECT_EQ(items[0].parentIDs, QStringList{"root"});
    EXPECT_FALSE(items[0].readOnly);
    // 12:00:01.500 UTC on 29 February 2024, as seconds since 1970 with the fraction kept.
    EXPECT_DOUBLE_EQ(items[0].modTime, 1709208001.5);

    EXPECT_FALSE(items[1].isFolder);
    EXPECT_FALSE(items[1].downloadable); // native to Drive: exported, never downloaded
    // The file is the user's own and canDelete is false, which makes it read-only.
    EXPECT_TRUE(items[1].readOnly);
    EXPECT_EQ(items[1].modTime, 0.0);

    EXPECT_TRUE(items[2].sharedWithMe);
    EXPECT_EQ(items[2].size, 0u); // counted by its owner
    // canDelete is false here too, yet the item is not read-only: the user does not own it, and
    // removing it means giving up the permission, not deleting the file.
    EXPECT_FALSE(items[2].readOnly);
    EXPECT_TRUE(items[2].trashed);
    // A date that cannot be read gives 0, the same as a missing one, and the item is kept.
    EXPECT_EQ(items[2].modTime, 0.0);

    EXPECT_TRUE(items[3].downloadable);
    // The largest unsigned 64-bit number must survive exactly, so the string may not pass through
    // a double, which has only 53 bits of precision.
    EXPECT_EQ(items[3].size, UINT64_MAX);
    EXPECT_TRUE(items[3].parentIDs.isEmpty());
    for (const auto& item : items)
        EXPECT_FALSE(item.isServiceItem);

    EXPECT_EQ(enumerate(*data, 2).size(), 2u); // the block stops it
    // A body that is no JSON object gives no data at all, as opposed to an empty page.
    EXPECT_FALSE(CSGoogleDriveFilesListResponseData::dataWithJsonResponse(QJsonValue("<html>"), false));
}

// With the second argument true, an item stays only if it has no parents or belongs to someone
// else. "mine" is owned and lies in a folder, so it goes; "theirs" stays although it has a parent.
TEST(GoogleDriveFilesListDataTest, OrphanedOnlyKeepsParentlessAndForeignItems)
{
    const QJsonValue reply = parse(R"({"files":[
        {"id":"mine","name":"a","parents":["root"],"ownedByMe":true},
        {"id":"theirs","name":"b","parents":["x"],"ownedByMe":false},
        {"id":"loose","name":"c","ownedByMe":true}
    ]})");
    // The decoded data is a temporary that lives until the end of this statement; enumerate()
    // copies the items out before that.
    const auto items = enumerate(*CSGoogleDriveFilesListResponseData::dataWithJsonResponse(reply, true));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].itemID, "theirs");
    EXPECT_EQ(items[1].itemID, "loose");
}

TEST(GoogleDriveFilesListDataTest, ModifiedTimeFormat)
{
    // The epoch itself is 0.0, the same value that a failed parse gives, so callers cannot tell
    // the two apart.
    EXPECT_DOUBLE_EQ(CSGoogleDriveParseModifiedTime("1970-01-01T00:00:00.000Z"), 0.0);
    EXPECT_DOUBLE_EQ(CSGoogleDriveParseModifiedTime("2001-09-09T01:46:40.250Z"), 1000000000.25);
    // Only one exact form is accepted. The list covers an empty text, days that do not exist (29
    // February in 2023), missing milliseconds, a space in place of the T, month 13, hour 24 and an
    // offset in place of the Z.
    for (const char* bad : {"", "2024-02-30T00:00:00.000Z", "2023-02-29T00:00:00.000Z", "2024-01-01T00:00:00Z",
                            "2024-01-01 00:00:00.000Z", "2024-13-01T00:00:00.000Z", "2024-01-01T24:00:00.000Z",
                            "2024-01-01T00:00:00.000+01"})
        EXPECT_EQ(CSGoogleDriveParseModifiedTime(bad), 0.0) << bad;
}

// ---- listing against the fake service ----

struct ListRecorder final : CSGoogleDriveFilesListRequestDelegate {
    // Pauses and retries are counted apart from the two outcomes, because a listing can wait and
    // repeat many times before it ends once.
    int completions = 0, failures = 0, pauses = 0, retries = 0;
    // Shared ownership keeps the page readable after the callback has returned.
    std::shared_ptr<const CSGoogleDriveFilesListResponseData> data;
    QString nextPageToken;
    std::optional<CSGoogleDriveErrorResponseData> errorData;
    std::optional<RequestError> connectionError;
    QJsonValue response;

    void filesListRequestDidFailWithConnectionError(CSGoogleDriveFilesListRequest&, const RequestError& e) override
    {
        ++failures;
        connectionError = e;
    }
    void filesListRequestDidFailWithErrorData(CSGoogleDriveFilesListRequest&,
                                              const std::optional<CSGoogleDriveErrorResponseData>& e,
                                              const QJsonValue& r) override
    {
        ++failures;
        errorData = e;
        response = r;
    }
    void filesListRequestDidComplete(CSGoogleDriveFilesListRequest&,
                                     std::shared_ptr<const CSGoogleDriveFilesListResponseData> d,
                                     const QString& token) override
    {
        ++completions;
        data = std::move(d);
        nextPageToken = token;
    }
    void filesListRequestDidPause(CSGoogleDriveFilesListRequest&) override { ++pauses; }
    void filesListRequestDidRetry(CSGoogleDriveFilesListRequest&) override { ++retries; }
    // True after a completion or a failure; a pause does not count as an end.
    bool ended() const { return completions + failures > 0; }
};

TEST_F(GoogleDriveRequestsTest, ListingPagesThroughTheFoldersOfOneQuery)
{
    // Three files in A'1, one in B and one in C. The request names the first two folders, so four
    // files must come back, and the quote in the first ID tests the escaping on its way through a
    // real request.
    for (int i = 0; i < 3; ++i)
        server.files.append(FakeGoogleDriveServer::plainFile(QString("a%1").arg(i), "f", {"A'1"}, 10));
    server.files.append(FakeGoogleDriveServer::plainFile("b0", "f", {"B"}, 10));
    server.files.append(FakeGoogleDriveServer::plainFile("c0", "f", {"C"}, 10));

    ListRecorder recorder;
    CSGoogleDriveFilesListRequest request({"A'1", "B"}, 0, false, QString());
    request.setDelegate(&recorder);
    request.startWithAccessToken(server.accessToken);
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    ASSERT_EQ(recorder.completions, 1);
    EXPECT_EQ(enumerate(*recorder.data).size(), 4u);
    // An empty token marks the last page.
    EXPECT_TRUE(recorder.nextPageToken.isEmpty());

    const auto sent = server.http().requestsTo("/drive/v3/files");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + server.accessToken.toUtf8());
    EXPECT_EQ(sent[0].query.value("q"), " ('A\\'1' in parents) or ('B' in parents) ");
    EXPECT_EQ(sent[0].query.value("pageSize"), "1000");
    // The token travels in the header only. In the address it could end up in logs along the way.
    EXPECT_FALSE(sent[0].target.contains("access_token"));
}

TEST_F(GoogleDriveRequestsTest, ListingOfTheTrashAsksForTrashed)
{
    server.files.append(FakeGoogleDriveServer::plainFile("t", "gone", {"root"}, 1));
    server.files.last().trashed = true;
    server.files.append(FakeGoogleDriveServer::plainFile("k", "kept", {"root"}, 1));
    ListRecorder recorder;
    // The ID trash-id does not appear in the query: kind 1 asks for trashed files wherever they
    // lie.
    CSGoogleDriveFilesListRequest request({"trash-id"}, 1, false, QString());
    request.setDelegate(&recorder);
    request.startWithAccessToken(server.accessToken);
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(server.http().requestsTo("/drive/v3/files")[0].query.value("q"), "trashed = true");
    const auto items = enumerate(*recorder.data);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].itemID, "t");
}

TEST_F(GoogleDriveRequestsTest, RateLimitRepeatsTheSamePageAfterRetryAfterAndGivesUpAfterTenWaits)
{
    // 7 is sent as the server's own waiting time. With -1 the reply names none, and the request
    // must use its default of 5 seconds.
    for (const int retryAfter : {7, -1}) {
        SCOPED_TRACE(retryAfter);
        // The server is shared by both passes, and the counts below start from zero.
        server.http().clearRequests();
        const double wait = retryAfter > 0 ? retryAfter : 5.0;
        // Eleven refusals: one for the first request and one for each of the ten repeats. With
        // fewer, the last repeat would get a normal listing and the test would never see the
        // request give up.
        server.script(FakeDriveEndpoint::FilesList,
                      FakeGoogleDriveServer::driveError(403, "userRateLimitExceeded", "slow down", retryAfter), 11);
        dispatch::ManualClock clock;
        ListRecorder recorder;
        // The manual clock replaces real waiting: the retry becomes due only when the test moves
        // the time forward.
        CSGoogleDriveFilesListRequest request({}, 0, true, "page-3", clock);
        request.setDelegate(&recorder);
        request.startWithAccessToken(server.accessToken);
        for (int reply = 1; reply <= 10; ++reply) {
            ASSERT_TRUE(test::runUntil([&] { return recorder.pauses == reply; }));
            EXPECT_TRUE(request.isWaitingToRetry());
            // Nothing before the wait is over, the same page right after it
            // (the jitter adds up to a tenth).
            clock.advance(dispatch::fromSeconds(wait - 0.001));
            // Lets a timer that is already due run now. Together with the short turn of the loop
            // it gives a request sent too early the chance to show up in the count below.
            dispatch::MainLoop::drain();
            test::runUntil([] { return false; }, 5);
            EXPECT_EQ(server.http().requestsTo("/drive/v3/files").size(), reply);
            // Moves just past the latest moment the jitter allows. For a wait of 7 seconds the
            // clock stood at 6.999 and now reaches 7.701, beyond 7 plus a tenth; for 5 seconds it
            // goes from 4.999 to 5.501.
            clock.advance(dispatch::fromSeconds(wait * 0.1 + 0.002));
            ASSERT_TRUE(test::runUntil([&] { return server.http().requestsTo("/drive/v3/files").size() == reply + 1; }));
            EXPECT_EQ(recorder.retries, reply);
        }
        // The refusal after the tenth wait is not followed by another pause: the request ends with
        // the server's last error.
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.failures, 1);
        ASSERT_TRUE(recorder.errorData);
        EXPECT_TRUE(recorder.errorData->isRateLimitedError());
        // All eleven requests name the page the request was created with, so no repeat skips or
        // restarts the listing.
        for (const auto& sent : server.http().requestsTo("/drive/v3/files"))
            EXPECT_EQ(sent.query.value("pageToken"), "page-3");
    }
}

TEST_F(GoogleDriveRequestsTest, ListingFailuresCarryTheErrorObjectOrTheConnectionError)
{
    // The replies are queued for the three rounds below in this order: an error object, a page of
    // HTML with status 200, and a lost connection.
    server.script(FakeDriveEndpoint::FilesList, FakeGoogleDriveServer::driveError(500, "backendError", "oops"));
    server.script(FakeDriveEndpoint::FilesList, FakeHttpReply::text(200, "<html>busy</html>", "text/html"));
    // The network layer repeats a request whose connection closed unanswered.
    server.script(FakeDriveEndpoint::FilesList, FakeHttpReply::dropped(), 3);
    for (int round = 0; round < 3; ++round) {
        ListRecorder recorder;
        CSGoogleDriveFilesListRequest request({}, 0, true, QString());
        request.setDelegate(&recorder);
        request.startWithAccessToken(server.accessToken);
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.failures, 1);
        if (round == 0) {
            ASSERT_TRUE(recorder.errorData);
            EXPECT_TRUE(recorder.errorData->isInternalServerError());
        } else if (round == 1) {
            // HTML holds no error object, so the optional is empty and the body is delivered as a
            // string instead. Status 200 alone does not make a listing successful.
            EXPECT_FALSE(recorder.errorData);
            EXPECT_EQ(recorder.response.toString(), "<html>busy</html>");
        } else {
            ASSERT_TRUE(recorder.connectionError);
            EXPECT_EQ(recorder.connectionError->domain, "CSGoogleDriveFilesListRequestError");
            EXPECT_EQ(recorder.connectionError->code, 1);
            // Only the fixed part of the text is looked for, since the rest depends on the network
            // layer.
            EXPECT_NE(recorder.connectionError->message.find("Google Drive files list request dropped connection"),
                      std::string::npos);
        }
    }
}

// ---- user info ----

struct UserInfoRecorder final : CSGoogleDriveUserInfoRequestDelegate {
    // Raised by both outcomes, so the wait ends either way and error then tells which one it was.
    int calls = 0;
    QString userID, userName;
    std::optional<RequestError> error;
    void userInfoRequestDidComplete(CSGoogleDriveUserInfoRequest&, const QString& id, const QString& name) override
    {
        ++calls;
        userID = id;
        userName = name;
    }
    void userInfoRequestDidFail(CSGoogleDriveUserInfoRequest&, const RequestError& e) override
    {
        ++calls;
        error = e;
    }
};

TEST_F(GoogleDriveRequestsTest, UserInfoSendsTheTokenAsBearerAndReadsSubAndEmail)
{
    UserInfoRecorder recorder;
    CSGoogleDriveUserInfoRequest request(server.accessToken, server.refreshToken);
    request.setDelegate(&recorder);
    request.start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    ASSERT_FALSE(recorder.error) << recorder.error->message;
    EXPECT_EQ(recorder.userID, "42");
    EXPECT_EQ(recorder.userName, "ann@example.org");
    const auto sent = server.http().requestsTo("/oauth2/v3/userinfo");
    ASSERT_EQ(sent.size(), 1);
    // The address carries no parameters at all, which also rules out a token in the query.
    EXPECT_TRUE(sent[0].query.isEmpty());
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer ACCESS-0");
}

TEST_F(GoogleDriveRequestsTest, UserInfoFailuresSayWhatTheServerSaid)
{
    // One reply and the error expected for it: code 2 when the server answered, 1 when the
    // connection was lost.
    struct Row {
        FakeHttpReply reply;
        int64_t code;
        const char* message;
    };
    // The message ends with the best text available: that of the error object, else the plain
    // body. A 200 whose JSON is an array has no text of that kind, so a fixed one is used.
    const Row rows[] = {
        {FakeGoogleDriveServer::driveError(401, "authError", "Invalid Credentials"), 2,
         "Google Drive user info request received error from server: Invalid Credentials"},
        {FakeHttpReply::text(502, "Bad Gateway"), 2,
         "Google Drive user info request received error from server: Bad Gateway"},
        {FakeHttpReply::json(200, "[1,2]"), 2,
         "Google Drive user info request received error from server: Invalid JSON response"},
        {FakeHttpReply::dropped(), 1, "Google Drive user info request dropped connection, error: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // A dropped connection is repeated by the network layer, so the drop is queued three
        // times; a single one would let the repeat reach a normal answer. Other replies are used
        // once.
        server.script(FakeDriveEndpoint::UserInfo, row.reply, row.reply.closeWithoutReply ? 3 : 1);
        UserInfoRecorder recorder;
        CSGoogleDriveUserInfoRequest request(server.accessToken, server.refreshToken);
        request.setDelegate(&recorder);
        request.start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error->domain, "CSGoogleDriveUserInfoRequestError");
        EXPECT_EQ(recorder.error->code, row.code);
        // rfind with position 0 matches only at the start, so this tests for a prefix. The text
        // after "error: " in the last row is not fixed.
        EXPECT_EQ(recorder.error->message.rfind(row.message, 0), 0u) << recorder.error->message;
    }
}

// ---- about ----

struct AboutRecorder final : CSGoogleDriveAboutRequestDelegate {
    // Counts any of the three outcomes. Which one it was shows in data, connectionError or
    // response, because errorData can be empty even when the server's reply was a failure.
    int calls = 0;
    std::optional<CSGoogleDriveAboutResponseData> data;
    std::optional<CSGoogleDriveErrorResponseData> errorData;
    std::optional<RequestError> connectionError;
    QJsonValue response;
    void aboutRequestDidComplete(CSGoogleDriveAboutRequest&, const CSGoogleDriveAboutResponseData& d) override
    {
        ++calls;
        data = d;
    }
    void aboutRequestDidFailWithErrorData(CSGoogleDriveAboutRequest&,
                                          const std::optional<CSGoogleDriveErrorResponseData>& e,
                                          const QJsonValue& r) override
    {
        ++calls;
        errorData = e;
        response = r;
    }
    void aboutRequestDidFailWithConnectionError(CSGoogleDriveAboutRequest&, const RequestError& e) override
    {
        ++calls;
        connectionError = e;
    }
};

TEST_F(GoogleDriveRequestsTest, AboutReadsQuotaRootAndPermission)
{
    // Mixed case on purpose: the type must be recognised whatever its spelling in upper and lower
    // case.
    server.quotaType = "UnLimited";
    // The service list mixes what has to be skipped with what has to stay: Drive itself in two
    // spellings, an entry that is no object, and amounts given as a string and as a number.
    server.quotaBytesByService = QJsonArray{QJsonObject{{"serviceName", "DRIVE"}, {"bytesUsed", "100"}},
                                            QJsonObject{{"serviceName", "drive"}, {"bytesUsed", "100"}},
                                            QJsonObject{{"serviceName", "PHOTOS"}, {"bytesUsed", "5368709120"}},
                                            QJsonValue("junk"),
                                            QJsonObject{{"serviceName", "GMAIL"}, {"bytesUsed", 300}}};
    AboutRecorder recorder;
    CSGoogleDriveAboutRequest request(server.accessToken);
    request.setDelegate(&recorder);
    request.start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    ASSERT_TRUE(recorder.data);
    // 15 GiB in total and 5 GiB used: both are above 32 bits, so a narrower type would cut them
    // off.
    EXPECT_EQ(recorder.data->quotaBytesTotal, 16106127360u);
    EXPECT_EQ(recorder.data->quotaBytesUsedAggregate, 5368709120u);
    EXPECT_EQ(recorder.data->quotaType, uint64_t(CSGoogleDriveAboutResponseData::kQuotaTypeUnlimited));
    EXPECT_EQ(recorder.data->rootFolderID, "root-id");
    EXPECT_EQ(recorder.data->permissionID, "perm-7");
    ASSERT_TRUE(recorder.data->quotaBytesByService);
    const auto services = enumerate(*recorder.data->quotaBytesByService);
    // Only PHOTOS and GMAIL remain. Drive's own usage is left out in either spelling, and the junk
    // entry is skipped.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].name, "PHOTOS");
    EXPECT_EQ(services[0].size, 5368709120u);
    // A service is shown like an item but is no file: it has no ID, cannot be downloaded and is
    // read-only, so nothing can try to delete it.
    EXPECT_TRUE(services[0].isServiceItem);
    EXPECT_TRUE(services[0].readOnly);
    EXPECT_TRUE(services[0].itemID.isEmpty());
    EXPECT_FALSE(services[0].downloadable);
    EXPECT_EQ(services[1].size, 300u);

    const auto sent = server.http().requestsTo("/drive/v2/about");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].query.value("fields"), "quotaBytesTotal,quotaBytesUsedAggregate,quotaType,quotaBytesByService,"
                                             "quotaBytesUsed,rootFolderId,user/permissionId");
    // A reply with nothing but the quota type still decodes: the other fields are optional.
    EXPECT_EQ(CSGoogleDriveAboutResponseData::dataWithJsonResponse(parse(R"({"quotaType":"LIMITED"})"))->quotaType,
              uint64_t(CSGoogleDriveAboutResponseData::kQuotaTypeLimited));
    // Without a list of services there is no enumerator, which is why the test above asserts the
    // pointer before it uses it.
    EXPECT_FALSE(CSGoogleDriveAboutQuotaBytesByServiceResponseData::dataWithJsonResponse(QJsonObject{}));
}

TEST_F(GoogleDriveRequestsTest, AboutFailures)
{
    // From here on the server refuses ACCESS-0, the token the requests below send, unless a queued
    // reply answers first.
    server.expireAccessToken();
    server.script(FakeDriveEndpoint::About, FakeHttpReply::json(200, "[]"));
    for (int round = 0; round < 3; ++round) {
        // Queued only now, because round 1 has to find the queue empty and get the server's own
        // refusal of the expired token.
        if (round == 2)
            server.script(FakeDriveEndpoint::About, FakeHttpReply::dropped(), 3);
        AboutRecorder recorder;
        CSGoogleDriveAboutRequest request("ACCESS-0");
        request.setDelegate(&recorder);
        request.start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        // Status 200 with an array: there is no error object to give, so the delegate gets the
        // parsed body itself.
        if (round == 0) { // a success reply that is no object
            EXPECT_FALSE(recorder.errorData);
            EXPECT_TRUE(recorder.response.isArray());
        } else if (round == 1) {
            ASSERT_TRUE(recorder.errorData);
            EXPECT_TRUE(recorder.errorData->isAuthError());
        } else {
            ASSERT_TRUE(recorder.connectionError);
            EXPECT_EQ(recorder.connectionError->domain, "CSGoogleDriveAboutRequestError");
        }
    }
}

// ---- delete ----

struct DeleteRecorder final : CSGoogleDriveFilesDeleteRequestDelegate {
    // Deleting has a third outcome beside success and failure: the item was kept, with a reason
    // for the user.
    int completions = 0, failures = 0, kept = 0;
    QString keptReason;
    std::optional<CSGoogleDriveErrorResponseData> errorData;
    // Starts at -1 so that a reported wait of 0 can be told from no report.
    double waitTime = -1;
    std::optional<RequestError> connectionError;
    void filesDeleteRequestDidComplete(CSGoogleDriveFilesDeleteRequest&) override { ++completions; }
    void filesDeleteRequestDidFailWithErrorData(CSGoogleDriveFilesDeleteRequest&,
                                                const std::optional<CSGoogleDriveErrorResponseData>& e,
                                                double wait) override
    {
        ++failures;
        errorData = e;
        waitTime = wait;
    }
    void filesDeleteRequestDidFailWithConnectionError(CSGoogleDriveFilesDeleteRequest&, const RequestError& e) override
    {
        ++failures;
        connectionError = e;
    }
    void filesDeleteRequestDidKeepItem(CSGoogleDriveFilesDeleteRequest&, const QString& reason) override
    {
        ++kept;
        keptReason = reason;
    }
    // Exactly one of the three counters is expected to rise, and any of them ends the wait.
    bool ended() const { return completions + failures + kept > 0; }
};

TEST_F(GoogleDriveRequestsTest, DeleteRemovesOneParentOrThePermissionOrTheItem)
{
    // One file for each way of removing: one that lies in two folders, one that belongs to someone
    // else, and one plain file of the user's.
    server.files = {FakeGoogleDriveServer::plainFile("two", "twice", {"A", "B"}, 5),
                    FakeGoogleDriveServer::plainFile("theirs", "shared", {"X"}, 0),
                    FakeGoogleDriveServer::plainFile("mine", "plain", {"A"}, 5)};
    server.file("theirs")->ownedByMe = false;
    // What the request is told about an item, and the first call it must then make.
    struct Row {
        const char* itemID;
        const char* parentID;
        bool multiParent, shared;
        QByteArray method;
        QString path;
        QString removeParents;
    };
    // An item with several parents only loses the one it was found in. A shared one loses the
    // user's permission. Only an owned item in a single folder is really deleted.
    const Row rows[] = {
        {"two", "B", true, false, "PATCH", "/drive/v3/files/two", "B"},
        {"theirs", "X", false, true, "DELETE", "/drive/v3/files/theirs/permissions/perm-7", ""},
        {"mine", "A", false, false, "DELETE", "/drive/v3/files/mine", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.itemID);
        server.http().clearRequests();
        DeleteRecorder recorder;
        // The first argument is a tag of the caller's choice, which the request must give back
        // unchanged.
        CSGoogleDriveFilesDeleteRequest request(9, row.itemID, row.parentID, row.multiParent, row.shared, "perm-7");
        request.setDelegate(&recorder);
        request.startWithCredentials(credentials());
        EXPECT_TRUE(request.isStarted());
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.completions, 1);
        // A removed permission is checked: the item counts only once files.get answers 404.
        ASSERT_EQ(server.http().requests().size(), row.shared ? 2 : 1);
        if (row.shared) {
            EXPECT_EQ(server.http().requests()[1].method, "GET");
            // The check asks for the same item and for its ID only, since just the status of the
            // answer matters.
            EXPECT_EQ(server.http().requests()[1].path, QString("/drive/v3/files/") + row.itemID);
            EXPECT_EQ(server.http().requests()[1].query.value("fields"), "id");
        }
        const auto& sent = server.http().requests()[0];
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.path, row.path);
        // A missing parameter reads as an empty string, so the two DELETE rows also prove that
        // removeParents is not sent.
        EXPECT_EQ(sent.query.value("removeParents"), row.removeParents);
        EXPECT_TRUE(sent.body.isEmpty());
        EXPECT_FALSE(sent.hasHeader("Content-Type"));
        EXPECT_EQ(request.requestTag(), 9u);
    }
    // Of the three files only "two" is left, now in A alone.
    ASSERT_EQ(server.files.size(), 1);
    EXPECT_EQ(server.files[0].parents, QStringList{"A"}); // the other copy stays
}

TEST_F(GoogleDriveRequestsTest, AnItemStillSharedAfterTheRemovalStaysWithItsReason)
{
    // Neither file belongs to the user. "group" is reached through a group, so the user has no
    // permission of their own on it that could be removed.
    server.files = {FakeGoogleDriveServer::plainFile("group", "by group", {"X"}, 0),
                    FakeGoogleDriveServer::plainFile("direct", "direct", {"X"}, 0)};
    server.file("group")->ownedByMe = false;
    server.file("group")->sharedThroughGroup = true;
    server.file("direct")->ownedByMe = false;
    // One attempt, whether the item is gone afterwards, the reason if it is not, and the exact
    // calls in their order.
    struct Row {
        const char* itemID;
        const char* permissionID;
        bool gone;
        const char* reason;
        QStringList calls;
    };
    // The 404 for the group file's permission does not fail the request: the check that follows
    // decides. The order of the rows matters, since the last one removes "direct" and needs the
    // row before it to have left the file in place.
    const Row rows[] = {
        // The user's permission: none on a file shared through a group (404), and files.get still answers.
        {"group", "perm-7", false, "still shared with you through a group, your domain or a link",
         {"DELETE /drive/v3/files/group/permissions/perm-7", "GET /drive/v3/files/group"}},
        // Without a permission identifier nothing is removed: only the check runs.
        {"direct", "", false, "your access could not be removed: the account’s permission is not known yet",
         {"GET /drive/v3/files/direct"}},
        {"direct", "perm-7", true, "", {"DELETE /drive/v3/files/direct/permissions/perm-7", "GET /drive/v3/files/direct"}},
    };
    for (const Row& row : rows) {
        // The permission is part of the trace because "direct" appears in two rows.
        SCOPED_TRACE(std::string(row.itemID) + " " + row.permissionID);
        server.http().clearRequests();
        DeleteRecorder recorder;
        CSGoogleDriveFilesDeleteRequest request(3, row.itemID, "X", false, true, row.permissionID);
        request.setDelegate(&recorder);
        request.startWithCredentials(credentials());
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.completions, row.gone ? 1 : 0);
        EXPECT_EQ(recorder.kept, row.gone ? 0 : 1);
        // For the row that succeeds no reason was ever set, and the null string compares equal to
        // "".
        EXPECT_EQ(recorder.keptReason, row.reason);
        QStringList calls;
        for (const auto& sent : server.http().requests()) {
            calls << QString::fromLatin1(sent.method) + " " + sent.path;
            // With an empty permission ID the address would end here and name no permission, so
            // such a call may not be sent at all.
            EXPECT_FALSE(sent.path.endsWith("/permissions/"));
        }
        EXPECT_EQ(calls, row.calls);
    }
    EXPECT_TRUE(server.file("group"));
    EXPECT_FALSE(server.file("direct"));
}

TEST_F(GoogleDriveRequestsTest, DeleteFailuresCarryTheWaitAndTheErrorObject)
{
    server.files = {FakeGoogleDriveServer::plainFile("f", "f", {"A"}, 5)};
    // The three rounds below meet a rate limit with a wait of 3 seconds, a 503 in plain text, and
    // a lost connection with its repeats. All replies are queued, so the file itself is never
    // deleted.
    server.script(FakeDriveEndpoint::FilesDelete,
                  FakeGoogleDriveServer::driveError(403, "userRateLimitExceeded", "slow", 3));
    server.script(FakeDriveEndpoint::FilesDelete, FakeHttpReply::text(503, "unavailable"));
    server.script(FakeDriveEndpoint::FilesDelete, FakeHttpReply::dropped(), 3);
    for (int round = 0; round < 3; ++round) {
        DeleteRecorder recorder;
        CSGoogleDriveFilesDeleteRequest request(1, "f", "A", false, false, "perm-7");
        request.setDelegate(&recorder);
        request.startWithCredentials(credentials());
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.failures, 1);
        if (round == 0) {
            ASSERT_TRUE(recorder.errorData);
            EXPECT_TRUE(recorder.errorData->isRateLimitedError());
            // The request does not repeat itself after a rate limit, as the listing does. It hands
            // the wait to its delegate and ends.
            EXPECT_EQ(recorder.waitTime, 3.0);
        } else if (round == 1) {
            EXPECT_FALSE(recorder.errorData);
            // The 503 named no waiting time, which is reported as 0 and replaces the recorder's
            // -1.
            EXPECT_EQ(recorder.waitTime, 0.0);
        } else {
            ASSERT_TRUE(recorder.connectionError);
            EXPECT_EQ(recorder.connectionError->domain, "CSGoogleDriveFilesDeleteRequestError");
            EXPECT_EQ(recorder.connectionError->code, 1);
        }
    }
}

// ---- get / export ----

struct GetRecorder final : CSGoogleDriveFilesGetRequestDelegate {
    // Activity is counted apart because it may be reported several times during one transfer.
    int activity = 0, completions = 0, failures = 0;
    QByteArray data;
    // Starts as "unset", so a null extension can only come from the request.
    QString ext = "unset";
    int status = 0;
    std::optional<CSGoogleDriveErrorResponseData> errorData;
    QJsonValue response;
    std::optional<RequestError> connectionError;
    void filesGetRequestActivityDidHappen(CSGoogleDriveFilesGetRequest&) override { ++activity; }
    void filesGetRequestDidComplete(CSGoogleDriveFilesGetRequest&, const QByteArray& d, const QString& e) override
    {
        ++completions;
        data = d;
        ext = e;
    }
    void filesGetRequestDidFail(CSGoogleDriveFilesGetRequest&, int s,
                                const std::optional<CSGoogleDriveErrorResponseData>& e, const QJsonValue& r) override
    {
        ++failures;
        status = s;
        errorData = e;
        response = r;
    }
    void filesGetRequestDidFailWithConnectionError(CSGoogleDriveFilesGetRequest&, const RequestError& e) override
    {
        ++failures;
        connectionError = e;
    }
    // Activity alone does not end the wait, otherwise a test could look at the data before the
    // transfer is complete.
    bool ended() const { return completions + failures > 0; }
};

TEST_F(GoogleDriveRequestsTest, GetDownloadsContentOrExportsNativeDocumentsAsPdf)
{
    server.files = {FakeGoogleDriveServer::plainFile("bin", "photo.raw", {"A"}, 5),
                    FakeGoogleDriveServer::plainFile("doc", "Notes", {"A"}, 0)};
    // The length is given because the content holds a zero byte; without it the array would end
    // there, after five bytes. The bytes above 127 would also show any conversion to text on the
    // way.
    server.files[0].content = QByteArray("\x89PNG\xff\x00\x01", 7);
    // The type makes this a native document, which has no content to download and can only be
    // exported.
    server.files[1].mimeType = "application/vnd.google-apps.document";

    GetRecorder media;
    // The second argument is whether the item can be downloaded: true fetches the content, false
    // asks for an export as PDF.
    CSGoogleDriveFilesGetRequest download("bin", true);
    download.setDelegate(&media);
    ASSERT_TRUE(download.startWithCredentials(credentials()));
    ASSERT_TRUE(test::runUntil([&] { return media.ended(); }));
    EXPECT_EQ(media.data, server.files[0].content);
    // Null means that the file keeps its own name; only an export brings an extension with it.
    EXPECT_TRUE(media.ext.isNull());
    // At least one report. The exact number depends on how the data arrives, so it is not fixed
    // here.
    EXPECT_GE(media.activity, 1);

    GetRecorder pdf;
    CSGoogleDriveFilesGetRequest exportRequest("doc", false);
    exportRequest.setDelegate(&pdf);
    ASSERT_TRUE(exportRequest.startWithCredentials(credentials()));
    ASSERT_TRUE(test::runUntil([&] { return pdf.ended(); }));
    EXPECT_EQ(pdf.data, "%PDF-Notes");
    EXPECT_EQ(pdf.ext, "pdf");

    const auto sent = server.http().requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/drive/v3/files/bin");
    EXPECT_EQ(sent[0].query.value("alt"), "media");
    EXPECT_EQ(sent[1].path, "/drive/v3/files/doc/export");
    EXPECT_EQ(sent[1].query.value("mimeType"), "application/pdf");
}

TEST_F(GoogleDriveRequestsTest, GetFailuresAndRedirectsKeepTheTokenAtHome)
{
    // Content served from another origin: the token stays behind.
    test::FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen()); // another port: another origin
    // Serves the bytes without asking for a token, so the download can succeed although none is
    // sent.
    elsewhere.route("GET", "/blob", FakeHttpReply::text(200, "moved bytes", "application/octet-stream"));
    const QString otherOrigin = elsewhere.url("/blob");
    // The three replies are queued for the three requests below in this order: the redirect, the
    // missing file, the plain failure.
    server.script(FakeDriveEndpoint::FilesGet, FakeHttpReply::redirect(302, otherOrigin.toUtf8()));
    server.script(FakeDriveEndpoint::FilesGet, FakeGoogleDriveServer::driveError(404, "notFound", "File not found"));
    server.script(FakeDriveEndpoint::FilesGet, FakeHttpReply::text(500, "plain failure"));

    GetRecorder moved;
    CSGoogleDriveFilesGetRequest first("x", true);
    first.setDelegate(&moved);
    ASSERT_TRUE(first.startWithCredentials(credentials()));
    ASSERT_TRUE(test::runUntil([&] { return moved.ended(); }));
    // The redirect was followed to its end: the data is that of the other server, not the body of
    // the 302.
    EXPECT_EQ(moved.data, "moved bytes");
    ASSERT_EQ(elsewhere.requests().size(), 1);
    // The request still needs the token for Drive itself, so it has to be dropped at the change of
    // origin and not left out from the start.
    EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Authorization"));

    GetRecorder missing;
    CSGoogleDriveFilesGetRequest second("x", true);
    second.setDelegate(&missing);
    ASSERT_TRUE(second.startWithCredentials(credentials()));
    ASSERT_TRUE(test::runUntil([&] { return missing.ended(); }));
    // The status is passed on beside the error object, so a failure can be judged even when the
    // body holds no such object, as in the next case.
    EXPECT_EQ(missing.status, 404);
    ASSERT_TRUE(missing.errorData);
    EXPECT_TRUE(missing.errorData->isFileNotFoundError());

    GetRecorder failed;
    CSGoogleDriveFilesGetRequest third("x", true);
    third.setDelegate(&failed);
    ASSERT_TRUE(third.startWithCredentials(credentials()));
    ASSERT_TRUE(test::runUntil([&] { return failed.ended(); }));
    EXPECT_EQ(failed.status, 500);
    EXPECT_FALSE(failed.errorData);
    // A body that is no JSON arrives as a plain string, so the server's words are not lost.
    EXPECT_EQ(failed.response.toString(), "plain failure");
}

} // namespace
} // namespace qv
