// The Dropbox API conventions and the single requests against a fake
// Dropbox: error readings, the path-root and argument headers, the listing,
// space usage, delete_v2 and the content downloads.

#include "cloud/deletion/CSDeletionRequestProtocol.h"
#include "cloud/dropbox/CSDropboxDeleteV2Request.h"
#include "cloud/dropbox/CSDropboxDownloadRequest.h"
#include "cloud/dropbox/CSDropboxErrorResponseData.h"
#include "cloud/dropbox/CSDropboxListFolderRequest.h"
#include "cloud/dropbox/CSDropboxSpaceUsageRequest.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/tests/dropbox/DropboxTestFixture.h"

#include "cloud/settings/CloudServiceSettings.h"

#include <QJsonDocument>
#include <QSettings>

#include <optional>

namespace qv {
namespace {

using test::FakeDropboxServer;
using test::FakeHttpReply;

// Checks the Dropbox helpers as plain functions, mostly with tables of input and expected result,
// and then runs single requests against the fake server. For these a test sets up files or
// replies, starts a request with a recorder as its delegate, and turns the event loop until the
// recorder's calls leaves 0; it then checks the recorded ending and, in places, what the server
// was sent. Scripted replies are used up in order, so the order of the runs matters. The function
// below turns a literal into a JSON value: text that holds no object, invalid text included, comes
// out as an array.
QJsonValue parse(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

TEST(DropboxApi, HttpStatusRules)
{
    struct Case {
        uint64_t status;
        bool auth, permission, rateLimited, internal;
    };
    // The rows mark the edges of the internal class: 501 and 599 are in, 500 and 600 out. 503
    // belongs to two classes, rate limit and internal, and 409 to none.
    const Case cases[] = {
        {401, true, false, false, false}, {403, false, true, false, false}, {429, false, false, true, false},
        {500, false, false, false, false}, {501, false, false, false, true}, {503, false, false, true, true},
        {599, false, false, false, true},  {600, false, false, false, false}, {409, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each status gets the same header of 30 s, yet waitTime reports it for rate limits alone:
        // 429 gives 30, 401 gives 0.
        const CSDropboxHttpErrorResponseData data(c.status, {{"Retry-After", "30"}});
        EXPECT_EQ(data.isAuthError(), c.auth);
        EXPECT_EQ(data.isPermissionError(), c.permission);
        EXPECT_EQ(data.isRateLimitedError(), c.rateLimited);
        EXPECT_EQ(data.isInternalServerError(), c.internal);
        EXPECT_EQ(data.waitTime(), c.rateLimited ? 30u : 0u);
    }
    EXPECT_EQ(CSDropboxHttpErrorResponseData(429, {}).waitTime(), 0u);
    // A value that is not a number counts as no wait, like an absent header.
    EXPECT_EQ(CSDropboxHttpErrorResponseData(429, {{"retry-after", "soon"}}).waitTime(), 0u);
    // The header is found in lower case too, where the table above wrote Retry-After.
    EXPECT_EQ(CSDropboxHttpErrorResponseData(503, {{"retry-after", "7"}}).waitTime(), 7u);
}

TEST(DropboxApi, PathNotFoundErrors)
{
    // The outer tag names the member to look into, and that member must be tagged not_found. In
    // the fourth row the tag says path_lookup but the member is path, so it does not match. The
    // fifth row has the right shape, but under to, which is not accepted.
    const std::pair<const char*, bool> cases[] = {
        {R"({"error": {".tag": "path", "path": {".tag": "not_found"}}})", true},
        {R"({"error": {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}}})", true},
        {R"({"error": {".tag": "path_lookup", "path_lookup": {".tag": "malformed_path"}}})", false},
        {R"({"error": {".tag": "path_lookup", "path": {".tag": "not_found"}}})", false},
        {R"({"error": {".tag": "to", "to": {".tag": "not_found"}}})", false},
        {R"({"error": "path/not_found"})", false},
        {R"([{"error": {".tag": "path", "path": {".tag": "not_found"}}}])", false},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(DropboxIsPathNotFoundError(parse(json)), expected) << json;
    EXPECT_FALSE(DropboxIsPathNotFoundError(QJsonValue("path/not_found")));
}

TEST(DropboxApi, ErrorResponseDataPrintsOnlyDictionaries)
{
    // The object is printed again in compact form, so the blank after the colon goes; the string
    // and the array below give a null message.
    EXPECT_EQ(CSDropboxErrorResponseData::dataWithJsonResponse(parse(R"({"a": 1})")).message, R"({"a":1})");
    EXPECT_TRUE(CSDropboxErrorResponseData::dataWithJsonResponse(QJsonValue("text")).message.isNull());
    EXPECT_TRUE(CSDropboxErrorResponseData::dataWithJsonResponse(parse("[1]")).message.isNull());
}

TEST(DropboxApi, PathRootHeaderKeepsItsFormAndStaysValidJson)
{
    EXPECT_TRUE(DropboxPathRootHeaders(QString()).isEmpty());
    EXPECT_EQ(DropboxPathRootHeaders("3235641").value("Dropbox-API-Path-Root"),
              R"({".tag": "root", "root": "3235641"})");
    // An ID holding a quote or a backslash is escaped, not pasted in.
    const QByteArray odd = DropboxPathRootHeaders(R"(12"3\x)").value("Dropbox-API-Path-Root");
    // The quote and the backslash each gain a backslash. Reading the value back below must give
    // the ID unchanged.
    EXPECT_EQ(odd, R"({".tag": "root", "root": "12\"3\\x"})");
    const QJsonObject parsed = QJsonDocument::fromJson(odd).object();
    EXPECT_EQ(parsed.value(".tag").toString(), "root");
    EXPECT_EQ(parsed.value("root").toString(), R"(12"3\x)");
}

TEST(DropboxApi, HeaderSafeJsonEscapesEveryNonAsciiUnit)
{
    EXPECT_EQ(DropboxHeaderSafeJson(QJsonObject{{"path", "/é.txt"}}), R"({"path":"/\u00e9.txt"})");
    // U+1F600 lies beyond 16 bits and is held as two surrogate units, so it takes two escapes,
    // d83d and de00.
    EXPECT_EQ(DropboxHeaderSafeJson(QJsonObject{{"path", QString::fromUtf8("/\xF0\x9F\x98\x80")}}),
              R"({"path":"/\ud83d\ude00"})");
    // 0x7f is within ASCII but a control character, and is escaped as well.
    EXPECT_EQ(DropboxHeaderSafeJson(QJsonObject{{"p", QString(QChar(0x7f))}}), R"({"p":"\u007f"})");
}

TEST(DropboxApi, ServerModifiedTimes)
{
    EXPECT_EQ(DropboxServerModifiedTime("2015-05-12T15:50:38Z"), 1431445838.0);
    EXPECT_EQ(DropboxServerModifiedTime("1970-01-01T00:00:00Z"), 0.0);
    // A blank for the T, a month 13 and an empty text all give 0.0, the same value as the epoch
    // itself, so 0.0 cannot be told from an unreadable time.
    EXPECT_EQ(DropboxServerModifiedTime("2015-05-12 15:50:38"), 0.0);
    EXPECT_EQ(DropboxServerModifiedTime("2015-13-12T15:50:38Z"), 0.0);
    EXPECT_EQ(DropboxServerModifiedTime(""), 0.0);
}

TEST(DropboxApi, EndpointsFollowTheSettings)
{
    test::ScopedCloudTestSettings settings;
    EXPECT_EQ(DropboxEndpointUrl(DropboxHost::Api, "/2/files/list_folder"),
              "https://api.dropboxapi.com/2/files/list_folder");
    EXPECT_EQ(DropboxEndpointUrl(DropboxHost::AccountApi, "/2/users/get_space_usage"),
              "https://api.dropboxapi.com/2/users/get_space_usage");
    EXPECT_EQ(DropboxEndpointUrl(DropboxHost::Content, "/2/files/download"),
              "https://content.dropboxapi.com/2/files/download");
    EXPECT_EQ(DropboxTokenUrl(), "https://api.dropboxapi.com/oauth2/token");
    // The setting is read when an address is asked for, so the change takes effect at once. Its
    // trailing slash is not doubled with the one that begins the path.
    QSettings().setValue(DropboxAccountApiUrlKey(), "https://accounts.example.org/");
    EXPECT_EQ(DropboxEndpointUrl(DropboxHost::AccountApi, "/2/users/get_space_usage"),
              "https://accounts.example.org/2/users/get_space_usage");
}

TEST(DropboxApi, ListedEntries)
{
    // Six entries go in and four come out: the deleted entry and the string junk are passed over.
    // /big gives its size as text, the largest value 64 bits hold, which must come through whole;
    // its absent time and the unreadable yesterday both become 0.
    const QJsonObject reply{
        {"cursor", "c1"},
        {"has_more", true},
        {"entries",
         QJsonArray{FakeDropboxServer::folderEntry("/Photos", true),
                    FakeDropboxServer::fileEntry("/Photos/a.jpg", 12, "2015-05-12T15:50:38Z"),
                    FakeDropboxServer::deletedEntry("/gone.txt"), QJsonValue("junk"),
                    QJsonObject{{".tag", "file"}, {"path_display", "/big"}, {"size", "18446744073709551615"}},
                    FakeDropboxServer::fileEntry("/b", 1, "yesterday")}}};
    const auto data = CSDropboxListFolderResponseData::dataWithJsonResponse(reply);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->cursor(), "c1");
    EXPECT_TRUE(data->hasMore());
    QStringList seen;
    data->enumerateItemsWithBlock([&](const QString& path, bool folder, uint64_t size, bool readOnly, double time) {
        seen << QString("%1 %2 %3 %4 %5").arg(path).arg(folder).arg(size).arg(readOnly).arg(time, 0, 'f', 0);
        // False means go on; the second enumeration below returns true at its second call and
        // stops there, short of the four items.
        return false;
    });
    EXPECT_EQ(seen, QStringList({"/Photos 1 0 1 0", "/Photos/a.jpg 0 12 0 1431445838",
                                 "/big 0 18446744073709551615 0 0", "/b 0 1 0 0"}));
    int calls = 0;
    data->enumerateItemsWithBlock([&](const QString&, bool, uint64_t, bool, double) { return ++calls == 2; });
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(CSDropboxListFolderResponseData::dataWithJsonResponse(QJsonValue("x")));
}

// Records the single ending of one of the requests.
struct Outcome {
    // Each ending callback adds one, so tests wait for it to leave 0 and can tell a second ending
    // from the first.
    int calls = 0;
    std::optional<RequestError> connectionError;
    std::optional<CSDropboxHttpErrorResponseData> httpError;
    QJsonValue json;
};

struct ListRecorder final : CSDropboxListFolderRequestDelegate, Outcome {
    std::shared_ptr<const CSDropboxScannedItemDataEnumerator> enumerator;
    bool hasMore = false;
    QString cursor;
    void listFolderRequestDidComplete(CSDropboxListFolderRequest&,
                                      std::shared_ptr<const CSDropboxScannedItemDataEnumerator> e, bool more,
                                      const QString& c) override
    {
        ++calls;
        enumerator = std::move(e);
        hasMore = more;
        cursor = c;
    }
    void listFolderRequestDidFailWithAPIError(CSDropboxListFolderRequest&, const CSDropboxHttpErrorResponseData& e,
                                              const QJsonValue& raw) override
    {
        ++calls;
        // The raw reply is kept beside the status, as finding out whether a path was not found
        // takes the body.
        httpError = e;
        json = raw;
    }
    void listFolderRequestDidFailWithConnectionError(CSDropboxListFolderRequest&, const RequestError& e) override
    {
        ++calls;
        connectionError = e;
    }
};

class DropboxRequestsTest : public test::DropboxTest {};

TEST_F(DropboxRequestsTest, ListFolderFirstPageThenContinue)
{
    dropbox.expectedRootID = "3235641";
    dropbox.pages = {QJsonArray{FakeDropboxServer::fileEntry("/a", 1)},
                     QJsonArray{FakeDropboxServer::fileEntry("/b", 2)}};
    ListRecorder first;
    CSDropboxListFolderRequest request(dropbox.accessToken, "3235641", "/", QString());
    EXPECT_TRUE(request.path().isEmpty()); // the root is "" to the service
    request.setDelegate(&first);
    request.start();
    ASSERT_TRUE(test::runUntil([&] { return first.calls > 0; }));
    EXPECT_TRUE(first.enumerator);
    EXPECT_TRUE(first.hasMore);
    EXPECT_EQ(first.cursor, "cursor-1");
    const auto sent = dropbox.http().requestsTo("/2/files/list_folder");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(sent[0].body).object(), (QJsonObject{{"path", ""}, {"recursive", true}}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");

    ListRecorder second;
    // A cursor sends the request to the continue endpoint, and the body then holds the cursor
    // alone: the path /Photos given here does not go out.
    CSDropboxListFolderRequest next(dropbox.accessToken, "3235641", "/Photos", first.cursor);
    next.setDelegate(&second);
    next.start();
    ASSERT_TRUE(test::runUntil([&] { return second.calls > 0; }));
    EXPECT_FALSE(second.hasMore);
    EXPECT_EQ(QJsonDocument::fromJson(dropbox.http().requestsTo("/2/files/list_folder/continue")[0].body).object(),
              (QJsonObject{{"cursor", "cursor-1"}}));
}

TEST_F(DropboxRequestsTest, ListFolderFailures)
{
    struct Case {
        const char* name;
        FakeHttpReply reply;
        uint64_t status;
        bool connection;
    };
    // A 200 whose body is not an object counts as an API failure with status 0, so that row
    // expects 0 and not 200. A dropped connection takes the other callback and has no status to
    // compare.
    const Case cases[] = {
        {"409", FakeHttpReply::json(409, FakeDropboxServer::notFoundError("path")), 409, false},
        {"200 without a dictionary", FakeHttpReply::json(200, "[1, 2]"), 0, false},
        {"dropped", FakeHttpReply::dropped(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt sends a request again once when the connection drops before any reply.
        dropbox.script("/2/files/list_folder", {c.reply, c.reply});
        ListRecorder recorder;
        CSDropboxListFolderRequest request(dropbox.accessToken, QString(), "/Missing", QString());
        request.setDelegate(&recorder);
        request.start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        EXPECT_EQ(recorder.calls, 1);
        if (c.connection) {
            ASSERT_TRUE(recorder.connectionError);
            EXPECT_EQ(recorder.connectionError->domain, "CSDropboxListFolderRequestError");
            EXPECT_EQ(recorder.connectionError->code, 1);
            EXPECT_TRUE(QString::fromStdString(recorder.connectionError->message)
                            .startsWith("Dropbox list folder request dropped connection, error: "));
        } else {
            // Both failures with a reply come here. The last check ties the body to the status:
            // the 409 body reads as path not found, the list [1, 2] does not.
            ASSERT_TRUE(recorder.httpError);
            EXPECT_EQ(recorder.httpError->httpStatusCode(), c.status);
            EXPECT_EQ(DropboxIsPathNotFoundError(recorder.json), c.status == 409);
        }
    }
}

struct SpaceRecorder final : CSDropboxSpaceUsageRequestDelegate, Outcome {
    std::optional<CSDropboxSpaceUsageResponseData> data;
    bool hadErrorData = false;
    void spaceUsageRequestDidComplete(CSDropboxSpaceUsageRequest&, const CSDropboxSpaceUsageResponseData& d) override
    {
        ++calls;
        data = d;
    }
    void spaceUsageRequestDidFail(CSDropboxSpaceUsageRequest&, const std::optional<CSDropboxHttpErrorResponseData>& e,
                                  const QJsonValue& j) override
    {
        ++calls;
        hadErrorData = e.has_value();
        httpError = e;
        json = j;
    }
    void spaceUsageRequestDidFailWithConnectionError(CSDropboxSpaceUsageRequest&, const RequestError& e) override
    {
        ++calls;
        connectionError = e;
    }
};

TEST_F(DropboxRequestsTest, SpaceUsage)
{
    // The request is local to the lambda and gone before the next run starts. A failing ASSERT
    // leaves the lambda, not the test, which is why the results are asserted again outside.
    auto run = [&](SpaceRecorder& recorder) {
        CSDropboxSpaceUsageRequest request(dropbox.accessToken);
        request.setDelegate(&recorder);
        request.start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    };
    // Sizes may come as text or as numbers: used is the string 314572800 here and the number 10
    // further down. The team's own use is read for an allocation tagged team; in the later reply
    // without the tag it is 0.
    dropbox.spaceUsage = {{"used", "314572800"},
                          {"allocation", QJsonObject{{".tag", "team"}, {"allocated", 2000}, {"used", 700}}}};
    SpaceRecorder team;
    run(team);
    ASSERT_TRUE(team.data);
    EXPECT_EQ(team.data->used, 314572800u);
    EXPECT_EQ(team.data->allocated, 2000u);
    EXPECT_EQ(team.data->usedByTeam, 700u);
    const auto sent = dropbox.http().requestsTo("/2/users/get_space_usage");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].body.isEmpty());
    EXPECT_FALSE(sent[0].hasHeader("Dropbox-API-Path-Root"));

    dropbox.spaceUsage = {{"used", 10}, {"allocation", QJsonObject{{"allocated", 5000}}}};
    SpaceRecorder individual;
    run(individual);
    ASSERT_TRUE(individual.data);
    EXPECT_EQ(individual.data->usedByTeam, 0u);
    EXPECT_EQ(individual.data->allocated, 5000u);

    // Four replies for three runs: the last two both serve the dropped one, since Qt repeats a
    // request once when the connection goes before any reply.
    dropbox.script("/2/users/get_space_usage",
                   {FakeHttpReply::text(200, "fine"), FakeHttpReply::json(503, "{}").withHeader("Retry-After", "3"),
                    FakeHttpReply::dropped(),
                    FakeHttpReply::dropped()});
    SpaceRecorder notADictionary, unavailable, dropped;
    run(notADictionary);
    EXPECT_EQ(notADictionary.calls, 1);
    EXPECT_FALSE(notADictionary.hadErrorData);
    EXPECT_EQ(notADictionary.json, QJsonValue("fine"));
    run(unavailable);
    ASSERT_TRUE(unavailable.httpError);
    EXPECT_EQ(unavailable.httpError->httpStatusCode(), 503u);
    EXPECT_EQ(unavailable.httpError->waitTime(), 3u);
    run(dropped);
    ASSERT_TRUE(dropped.connectionError);
    EXPECT_EQ(dropped.connectionError->domain, "CSDropboxSpaceUsageRequestError");
    // With a start position of 0, rfind can match at the front or not at all, so this checks the
    // beginning of the message.
    EXPECT_EQ(dropped.connectionError->message.rfind("Dropbox space usage request dropped connection, error: ", 0), 0u);
}

struct DeleteRecorder final : CSDeletionRawRequestDelegate {
    int calls = 0;
    bool deleted = false;
    // 99 here and -1 below are values that the tests do not expect from a failure, so an untouched
    // field shows.
    uint64_t type = 99;
    double waitTime = -1;
    void deletionRawRequestDidComplete(CSDeletionRawRequestProtocol&, bool isDeleted) override
    {
        ++calls;
        deleted = isDeleted;
    }
    void deletionRawRequestDidFail(CSDeletionRawRequestProtocol&, const RequestError&, uint64_t t, double w) override
    {
        ++calls;
        type = t;
        waitTime = w;
    }
};

TEST(DropboxApi, DeletionAnswersInTheBasesTerms)
{
    struct Case {
        uint64_t status;
        const char* reply;
        uint64_t type;
    };
    // The same status splits by its body: 409 with not_found is 6, with locked 3. 503 counts as a
    // rate limit, 5, and not as an internal error like 501, although the status rules put it in
    // both classes.
    const Case cases[] = {
        {401, "{}", 4},
        {409, R"({"error": {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}}})", 6},
        {409, R"({"error": {".tag": "path_lookup", "path_lookup": {".tag": "locked"}}})", 3},
        {429, "{}", 5},
        {503, "{}", 5},
        {403, "{}", 1},
        {501, "{}", 2},
        {500, "{}", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSDropboxDeletionRawErrorType(CSDropboxHttpErrorResponseData(c.status, {}), parse(c.reply)), c.type)
            << c.status << " " << c.reply;
}

TEST_F(DropboxRequestsTest, DeleteV2)
{
    dropbox.expectedRootID = "99";
    dropbox.files.insert("/docs/a.txt", "a");
    auto credentials = std::make_shared<CSAccessTokenCredentials>(dropbox.accessToken, dropbox.refreshToken);
    auto run = [&](const QString& path, DeleteRecorder& recorder) {
        CSDropboxDeleteV2Request request(7, "99", path);
        EXPECT_EQ(request.requestTag(), 7u);
        request.setDelegate(&recorder);
        request.startWithCredentials(credentials);
        EXPECT_TRUE(request.isStarted());
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        EXPECT_FALSE(request.isStarted());
    };
    DeleteRecorder deleted, gone, limited;
    run("/Docs/a.txt", deleted);
    EXPECT_TRUE(deleted.deleted);
    EXPECT_EQ(QJsonDocument::fromJson(dropbox.http().requestsTo("/2/files/delete_v2")[0].body).object(),
              (QJsonObject{{"path", "/Docs/a.txt"}}));
    // The first run removed the file, so the same path now gives the not found type.
    run("/Docs/a.txt", gone);
    EXPECT_EQ(gone.type, 6u);
    dropbox.script("/2/files/delete_v2", {FakeHttpReply::json(429, "{}").withHeader("Retry-After", "12")});
    // This file does not exist on the server either; the scripted 429 takes the place of the
    // ordinary answer, so the type is 5 and not 6.
    run("/Docs/b.txt", limited);
    EXPECT_EQ(limited.type, 5u);
    EXPECT_EQ(limited.waitTime, 12.0);
}

struct DownloadRecorder final : CSPreviewRawRequestDelegate {
    int calls = 0;
    int activity = 0;
    QByteArray data;
    // An empty extension is a valid result, so the start value has to be something else.
    QString ext = "unset";
    uint64_t type = 99;
    RequestError error;
    void previewRawRequestDidComplete(CSPreviewRawRequestProtocol&, const QByteArray& d, const QString& e) override
    {
        ++calls;
        data = d;
        ext = e;
    }
    void previewRawRequestDidFail(CSPreviewRawRequestProtocol&, uint64_t t, const RequestError& e) override
    {
        ++calls;
        type = t;
        error = e;
    }
    void previewRawRequestActivityDidHappen(CSPreviewRawRequestProtocol&) override { ++activity; }
};

class DropboxDownloadTest : public test::DropboxTest {
protected:
    DownloadRecorder run(const QString& path)
    {
        DownloadRecorder recorder;
        CSDropboxDownloadRequest request(path, dropbox.expectedRootID);
        request.setDelegate(&recorder);
        request.startWithCredentials(credentials);
        EXPECT_EQ(recorder.calls, 0); // never inside the start
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        // Keeps the loop turning for its full limit, as a second ending could still arrive after
        // the first.
        test::runUntil([] { return false; }, 20);
        EXPECT_EQ(recorder.calls, 1);
        return recorder;
    }
    std::shared_ptr<CSAccessTokenCredentials> credentials =
        std::make_shared<CSAccessTokenCredentials>(dropbox.accessToken, dropbox.refreshToken);
};

TEST_F(DropboxDownloadTest, TheExtensionChoosesWhatIsFetched)
{
    dropbox.expectedRootID = "42";
    dropbox.files = {{"/a.jpg", "image"}, {"/x.xlsx", "<table>"}, {"/notes.txt", "hello"}, {"/r.docx", "%PDF"}};
    struct Case {
        const char* path;
        const char* endpoint;
        const char* ext;
        QByteArray data;
    };
    // The extension is compared without regard to case, so /A.JPG is a picture. The spreadsheet
    // comes as html, the document as pdf, and the text file is downloaded as it is, with an empty
    // extension.
    const Case cases[] = {
        {"/A.JPG", "/2/files/get_thumbnail_v2", "jpg", "JPEG:image"},
        {"/x.xlsx", "/2/files/get_preview", "html", "<table>"},
        {"/r.docx", "/2/files/get_preview", "pdf", "%PDF"},
        {"/notes.txt", "/2/files/download", "", "hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Leaves this case's request as the sole entry, which the index 0 below relies on.
        dropbox.http().clearRequests();
        const DownloadRecorder recorder = run(c.path);
        EXPECT_EQ(recorder.type, 99u) << recorder.error.message;
        EXPECT_EQ(recorder.data, c.data);
        EXPECT_EQ(recorder.ext, c.ext);
        EXPECT_GE(recorder.activity, 1);
        ASSERT_EQ(dropbox.http().requests().size(), 1);
        const auto& sent = dropbox.http().requests()[0];
        EXPECT_EQ(sent.path, c.endpoint);
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + dropbox.accessToken.toUtf8());
        // The arguments travel in a header and not in a JSON body, so there is no body type to
        // declare.
        EXPECT_FALSE(sent.hasHeader("Content-Type"));
    }
    // The server's argument list has gathered entries over all cases, unlike the cleared requests:
    // 0 belongs to /A.JPG and 1 to /x.xlsx.
    EXPECT_EQ(dropbox.contentArguments()[0],
              (QJsonObject{{"resource", QJsonObject{{".tag", "path"}, {"path", "/A.JPG"}}},
                           {"format", "jpeg"},
                           {"size", "w960h640"},
                           {"mode", "bestfit"}}));
    EXPECT_EQ(dropbox.contentArguments()[1], (QJsonObject{{"path", "/x.xlsx"}}));
    // The dot in the directory a.b is not taken for an extension, so this is a plain download.
    EXPECT_EQ(CSDropboxDownloadRequestTypeForPath("/a.b/noext"), uint64_t(kCSDropboxDownloadFile));
    EXPECT_EQ(CSDropboxDownloadRequestTypeForPath("/Sheet.GSHEET"), uint64_t(kCSDropboxDownloadHtmlPreview));
}

TEST_F(DropboxDownloadTest, NonAsciiPathsAreEscapedInTheArgumentHeader)
{
    dropbox.files = {{QString::fromUtf8("/é.txt"), "e"}, {QString::fromUtf8("/\xF0\x9F\x98\x80.txt"), "smile"}};
    EXPECT_EQ(run(QString::fromUtf8("/é.txt")).data, "e");
    EXPECT_EQ(dropbox.lastApiArgHeader(), R"({"path":"/\u00e9.txt"})");
    EXPECT_EQ(run(QString::fromUtf8("/\xF0\x9F\x98\x80.txt")).data, "smile");
    EXPECT_EQ(dropbox.lastApiArgHeader(), R"({"path":"/\ud83d\ude00.txt"})");
}

TEST_F(DropboxDownloadTest, FailuresInTheBasesTerms)
{
    dropbox.files = {{"/a.txt", "a"}};
    // Seven replies for six runs, taken in the order of the table below; the dropped run uses two.
    dropbox.script("/2/files/download",
                   {FakeHttpReply::text(200, "no metadata"), FakeHttpReply::text(409, "plain words"),
                    FakeHttpReply::text(409, ""), FakeHttpReply::json(401, "{}"), FakeHttpReply::json(503, "{}"),
                    FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    struct Case {
        uint64_t type;
        const char* message;
    };
    // A 200 without the metadata is a failure too, and its body stays out of the message. (null)
    // stands where there is no text to quote, as with the empty 409. The rows of other types, 401,
    // 503 and dropped, carry no message.
    const Case cases[] = {
        {1, "[CSDropboxPreviewRequest] [200] (null)"},
        {1, "[CSDropboxPreviewRequest] [409] plain words"},
        {1, "[CSDropboxPreviewRequest] [409] (null)"},
        {2, ""},
        {4, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        const DownloadRecorder recorder = run("/a.txt");
        EXPECT_EQ(recorder.type, c.type) << c.message;
        EXPECT_EQ(recorder.error.message, c.message);
        EXPECT_EQ(recorder.error.domain, c.type == 1 ? "CSDropboxPreviewRequest" : "");
    }
    // The script is used up, so this answer is the server's own.
    EXPECT_EQ(run("/missing.txt").type, 3u);
}

TEST_F(DropboxDownloadTest, PlainHttpOffLoopbackIsRefusedFromTheEventLoop)
{
    QSettings().setValue(CloudServiceSettings::key(CloudService::Dropbox, "contentURL"), "http://example.org");
    // Type 0 is the same as for a dropped connection. run has also checked that nothing arrived
    // inside the start call, so the refusal comes through the event loop.
    EXPECT_EQ(run("/a.txt").type, 0u);
    EXPECT_TRUE(log.text().contains("Dropbox download request connection failed with error: "));
}

} // namespace
} // namespace qv
