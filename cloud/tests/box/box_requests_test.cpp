/*
 * Checks how Box replies are decoded and how the user info and folder listing requests report
 * success and failure. The plain tests feed JSON straight to the response types, while the fixture
 * tests send real requests to a local fake server that answers from scripted replies or from
 * folders added to it. A request gets its delegate first, is started, and the event loop then runs
 * until the recorder has counted a call. After each fixture test the captured log is searched for
 * the server's secrets, so a request that logs a token fails whichever test ran it.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxErrorResponseData.h"
#include "cloud/box/CSBoxFolderItemsRequest.h"
#include "cloud/box/CSBoxFolderItemsResponseData.h"
#include "cloud/box/CSBoxUserInfoRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "cloud/tests/support/UserInfoRecorder.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace qv {
namespace {

using test::FakeBoxServer;
using test::FakeHttpReply;

// Gives an object or an array as one value type, which is what the decoders take. Text that does
// not parse yields an empty array, so a typing error in a test's JSON shows up as a wrong kind of
// value and not as a parse error.
QJsonValue parse(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

using test::UserInfoRecorder;

// Keeps what the last callback delivered, and counts the calls that end a listing. Declare it
// before the request that uses it: locals are destroyed in reverse order, so the request goes
// first and is not left with a dangling delegate.
struct ListingRecorder final : CSBoxFolderItemsRequestDelegate {
    int calls = 0;
    std::optional<RequestError> connectionError;
    // Needed beside the optional data, because a reply that cannot be decoded is reported through
    // the same callback with no data in it. The optional alone could not tell that from no call at
    // all.
    bool failedWithErrorData = false;
    std::optional<CSBoxErrorResponseData> errorData;
    std::shared_ptr<const CSBoxFolderItemsResponseData> items;
    QString nextMarker;
    void folderItemsRequestDidFailWithConnectionError(CSBoxFolderItemsRequest&, const RequestError& e) override
    {
        ++calls;
        connectionError = e;
    }
    void folderItemsRequestDidFailWithErrorData(CSBoxFolderItemsRequest&, const std::optional<CSBoxErrorResponseData>& d,
                                                const QJsonValue&) override
    {
        ++calls;
        failedWithErrorData = true;
        errorData = d;
    }
    void folderItemsRequestDidComplete(CSBoxFolderItemsRequest&, std::shared_ptr<const CSBoxFolderItemsResponseData> i,
                                       const QString& marker) override
    {
        ++calls;
        // Shares ownership of the page, so the items can be read after the request is gone.
        items = std::move(i);
        nextMarker = marker;
    }
    // Pausing and retrying do not end a listing. They are left out of the count so that a wait on
    // it goes on until the real result.
    void folderItemsRequestDidPause(CSBoxFolderItemsRequest&) override {}
    void folderItemsRequestDidRetry(CSBoxFolderItemsRequest&) override {}
};

class BoxRequestsTest : public ::testing::Test {
protected:
    void SetUp() override { box.pointSettingsHere(); }
    // Runs after each fixture test, including those that test failures, where a request or its
    // error is most easily written out in full.
    void TearDown() override
    {
        for (const QString& secret : box.secrets())
            EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
    }

    // Members are built from top to bottom and destroyed in reverse, so the settings scope is in
    // place before the server exists and outlasts it.
    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
    FakeBoxServer box;
};

// The status is kept even when the body is of no use. The HTML page arrives as a plain string
// value, so there is no object to read a message from, and a message that is a number is treated
// as absent and not turned into "7".
TEST(BoxErrorResponseData, ReadsTheMessageAndKeepsTheStatusOfAnyReply)
{
    const auto data = CSBoxErrorResponseData::dataWithJsonResponse(parse(R"({"type":"error","message":"Not Found"})"), 404);
    EXPECT_EQ(data.httpStatusCode, 404u);
    EXPECT_EQ(data.message, "Not Found");
    EXPECT_TRUE(data.isFileNotFoundError());

    const auto html = CSBoxErrorResponseData::dataWithJsonResponse(QJsonValue("<html>oops</html>"), 500);
    EXPECT_EQ(html.httpStatusCode, 500u);
    EXPECT_TRUE(html.message.isNull());
    const auto wrongType = CSBoxErrorResponseData::dataWithJsonResponse(parse(R"({"message":7})"), 400);
    EXPECT_TRUE(wrongType.message.isNull());
}

// Each class depends on the status code only. The server error class covers 501 to 599: 500 is
// left out on purpose of the table's rows, and 600 marks the upper end.
TEST(BoxErrorResponseData, ClassifiesByStatusAlone)
{
    struct Row {
        uint64_t status;
        bool auth, permission, notFound, rateLimited, internal;
    };
    const Row rows[] = {
        {401, true, false, false, false, false},  {403, false, true, false, false, false},
        {404, false, false, true, false, false},  {429, false, false, false, true, false},
        {500, false, false, false, false, false}, {501, false, false, false, false, true},
        {503, false, false, false, false, true},  {599, false, false, false, false, true},
        {600, false, false, false, false, false}, {400, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        // The body never changes the class.
        const auto data = CSBoxErrorResponseData::dataWithJsonResponse(parse(R"({"status":401,"code":"unauthorized"})"),
                                                                       row.status);
        EXPECT_EQ(data.isAuthError(), row.auth);
        EXPECT_EQ(data.isPermissionError(), row.permission);
        EXPECT_EQ(data.isFileNotFoundError(), row.notFound);
        EXPECT_EQ(data.isRateLimitedError(), row.rateLimited);
        EXPECT_EQ(data.isInternalServerError(), row.internal);
    }
}

// The offset is subtracted to reach UTC: 10:20:30 at -08:00 and 19:50:30 at +01:30 are both
// 18:20:30, which is 1709317230. Text in any other form gives 0, including a missing offset,
// fractions of a second, an offset without a colon and a day that does not exist such as 30
// February.
TEST(BoxDates, ModifiedAtWithAnOffsetOrZ)
{
    struct Row {
        const char* text;
        double expected;
    };
    const Row rows[] = {
        {"2024-03-01T10:20:30-08:00", 1709317230.0}, // 18:20:30 UTC
        {"2024-03-01T18:20:30+00:00", 1709317230.0},
        {"2024-03-01T19:50:30+01:30", 1709317230.0},
        {"2024-03-01T18:20:30Z", 1709317230.0},
        {"", 0.0},
        {"2024-03-01T18:20:30", 0.0},
        {"2024-03-01T18:20:30.000Z", 0.0},
        {"2024-02-30T18:20:30Z", 0.0},
        {"2024-03-01 18:20:30Z", 0.0},
        {"2024-03-01T18:20:30+0100", 0.0},
        {"yesterday", 0.0},
    };
    // Exact comparison of doubles is fine here, since whole seconds of this size are represented
    // without rounding.
    for (const Row& row : rows)
        EXPECT_EQ(CSBoxDateFromString(QString::fromLatin1(row.text)), row.expected) << row.text;
}

// The account is 1001, and ownership decides whether a size counts: the file of 2002 is reported
// with size 0, while an empty owner identifier still counts as ours. Sizes and permissions may
// come as strings, such as "123" and "FALSE". The entry that is only a string is skipped, so six
// entries give five items.
TEST(BoxFolderItemsResponseData, DecodesEntriesForTheAccount)
{
    const auto page = CSBoxFolderItemsResponseData::dataWithJsonResponse(parse(R"({
        "entries": [
            {"type":"folder","id":"11","name":"Docs","size":900,"owned_by":{"id":"1001"},"permissions":{"can_delete":true}},
            {"type":"file","id":"12","name":"mine.bin","size":"123","owned_by":{"id":"1001"},"modified_at":"2024-03-01T18:20:30Z"},
            {"type":"file","id":"13","name":"theirs.bin","size":500,"owned_by":{"id":"2002"}},
            {"type":"web_link","id":"14","name":"link","size":7,"permissions":{"can_delete":"FALSE"}},
            "not an entry",
            {"type":"file","id":"15","name":"ownerless","size":8,"owned_by":{"id":""}}
        ],
        "next_marker": "abc"})"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->nextMarker(), "abc");
    QList<CSBoxScannedItem> items;
    // The callback's return value says whether to stop. False carries on to the next entry, which
    // is needed here to collect the whole page.
    page->enumerateItemsWithAccountID("1001", [&](const CSBoxScannedItem& item) {
        items.append(item);
        return false;
    });
    ASSERT_EQ(items.size(), 5);
    EXPECT_TRUE(items[0].isFolder);
    EXPECT_FALSE(items[0].isReadOnly);
    EXPECT_EQ(items[1].size, 123u);
    EXPECT_EQ(items[1].modTime, 1709317230.0);
    EXPECT_FALSE(items[1].isReadOnly); // no permissions: deletable
    EXPECT_EQ(items[2].size, 0u);      // another owner's file takes none of our space
    EXPECT_FALSE(items[3].isFolder);   // anything but "folder" is a file
    EXPECT_TRUE(items[3].isReadOnly);
    EXPECT_EQ(items[4].size, 8u);

    int seen = 0;
    // Returns true at the second item, and the count staying at 2 shows that the remaining entries
    // were not visited.
    page->enumerateItemsWithAccountID("1001", [&](const CSBoxScannedItem&) { return ++seen == 2; });
    EXPECT_EQ(seen, 2);

    // An array at the top level is no page at all and gives null. An object whose entries are of
    // the wrong kind is still a page, just an empty one, so callers must check the pointer but
    // need no special case for the entries.
    EXPECT_FALSE(CSBoxFolderItemsResponseData::dataWithJsonResponse(parse("[1]")));
    const auto noEntries = CSBoxFolderItemsResponseData::dataWithJsonResponse(parse(R"({"entries":{}})"));
    ASSERT_TRUE(noEntries);
    noEntries->enumerateItemsWithAccountID("1001", [&](const CSBoxScannedItem&) {
        ADD_FAILURE();
        return false;
    });
}

// A reply from the server that is no use has code 2, whether its status is an error or 200 with an
// array in place of an object. A lost connection has code 1. The message keeps the server's text
// if there is one and shows "(null)" if not.
TEST_F(BoxRequestsTest, UserInfoFailuresBecomeErrorsOfTheirOwn)
{
    struct Row {
        FakeHttpReply reply;
        int64_t code;
        std::string message;
    };
    const Row rows[] = {
        {FakeHttpReply::json(401, R"({"type":"error","message":"Unauthorized"})"), 2,
         "Box user info request received error from server: Unauthorized"},
        {FakeHttpReply::text(500, "<html>down</html>", "text/html"), 2,
         "Box user info request received error from server: (null)"},
        {FakeHttpReply::json(200, "[1,2]"), 2, "Box user info request received error from server: Invalid JSON response"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // One reply is scripted per row and used up by that row's request, so the rows do not
        // affect each other.
        box.script("GET", "/2.0/users/me", {row.reply});
        UserInfoRecorder recorder;
        CSBoxUserInfoRequest request(box.accessToken, box.refreshToken);
        request.setDelegate(&recorder);
        request.start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error->domain, "CSBoxUserInfoRequestError");
        EXPECT_EQ(recorder.error->code, row.code);
        EXPECT_EQ(recorder.error->message, row.message);
    }

    // Qt sends an idempotent request a second time when the first connection drops.
    box.script("GET", "/2.0/users/me", {FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    UserInfoRecorder recorder;
    CSBoxUserInfoRequest request(box.accessToken, box.refreshToken);
    request.setDelegate(&recorder);
    request.start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, 1);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The rest is the network library's own wording and is left open.
    EXPECT_EQ(recorder.error->message.rfind("Box user info request dropped connection, error: ", 0), 0u);
}

// 2500 files at 1000 per page need three requests, for 1000, 1000 and 500 files. Each reply's
// marker goes into the next request, and the empty one after the third page ends the loop.
TEST_F(BoxRequestsTest, ListingOfTheRootAndWithAMarker)
{
    QJsonArray entries;
    for (int i = 0; i < 2500; ++i)
        entries.append(FakeBoxServer::entry("file", QString("f%1").arg(i), QString("file %1").arg(i), 1));
    box.addFolder("0", entries);

    QString marker;
    QStringList markersSent;
    int pages = 0;
    do {
        ListingRecorder recorder;
        // The empty folder identifier stands for the root, which goes out as folder 0 in the
        // address checked below.
        CSBoxFolderItemsRequest request({}, QString(), marker);
        request.setDelegate(&recorder);
        request.startWithAccessToken(box.accessToken);
        ASSERT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        ASSERT_TRUE(recorder.items);
        ++pages;
        marker = recorder.nextMarker;
    } while (!marker.isEmpty() && pages < 5);
    EXPECT_EQ(pages, 3);

    const auto sent = box.api.requestsTo("/2.0/folders/0/items");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].query.value("fields"), "id,name,size,created_at,modified_at,owned_by,permissions");
    EXPECT_EQ(sent[0].query.value("limit"), "1000");
    EXPECT_EQ(sent[0].query.value("usemarker"), "true");
    // The first request leaves the parameter out altogether instead of sending it empty.
    EXPECT_FALSE(sent[0].query.contains("marker"));
    EXPECT_EQ(sent[1].query.value("marker"), "m1000");
    EXPECT_EQ(sent[2].query.value("marker"), "m2000");
}

// The scripted replies are used up in order, so the three listings must run one after the other:
// the first takes the 500, the second the 200 with an array, and the third both dropped
// connections.
TEST_F(BoxRequestsTest, ListingFailures)
{
    box.addFolder("77", {});
    box.script("GET", "/2.0/folders/77/items",
               {FakeHttpReply::text(500, "<html>oops</html>", "text/html"), FakeHttpReply::json(200, "[]"),
                FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    ListingRecorder serverError;
    CSBoxFolderItemsRequest first({}, "77", {});
    first.setDelegate(&serverError);
    first.startWithAccessToken(box.accessToken);
    ASSERT_TRUE(test::runUntil([&] { return serverError.calls > 0; }));
    ASSERT_TRUE(serverError.errorData);
    EXPECT_EQ(serverError.errorData->httpStatusCode, 500u);
    // The status is passed on as it came, but a plain 500 does not belong to the server error
    // class, in line with the table of statuses above.
    EXPECT_FALSE(serverError.errorData->isInternalServerError());

    ListingRecorder undecodable;
    CSBoxFolderItemsRequest second({}, "77", {});
    second.setDelegate(&undecodable);
    second.startWithAccessToken(box.accessToken);
    ASSERT_TRUE(test::runUntil([&] { return undecodable.calls > 0; }));
    // The 200 does not make this a success: an array is no page, so it is reported as a failure
    // without error data.
    EXPECT_TRUE(undecodable.failedWithErrorData);
    EXPECT_FALSE(undecodable.errorData);

    ListingRecorder dropped;
    CSBoxFolderItemsRequest third({}, "77", {});
    third.setDelegate(&dropped);
    third.startWithAccessToken(box.accessToken);
    ASSERT_TRUE(test::runUntil([&] { return dropped.calls > 0; }));
    // A dropped connection comes through its own callback with code 1, which lets a caller tell a
    // network problem from an answer by the server.
    ASSERT_TRUE(dropped.connectionError);
    EXPECT_EQ(dropped.connectionError->domain, "CSBoxFolderItemsRequestError");
    EXPECT_EQ(dropped.connectionError->code, 1);
    EXPECT_EQ(dropped.connectionError->message.rfind("Box folders items request dropped connection, error: ", 0), 0u);
}

} // namespace
} // namespace qv
