/*
 * Tests the OneDrive listing layer from two sides: the decoders of error bodies, dates and listing
 * pages are fed literal text, and the listing request itself runs against fake servers. For the
 * request tests, the fixture points the settings at the fake, starts a request with the fake's
 * access token and runs the loop until the recorder has been called. The recorded outcome is then
 * compared with the requests the fake received, so both the decoded answer and what went over the
 * wire are checked.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/onedrive/CSOneDriveErrorResponseData.h"
#include "cloud/onedrive/CSOneDriveFilesListRequest.h"
#include "cloud/onedrive/CSOneDriveFilesListResponseData.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace qv {
namespace {

using test::FakeGraphServer;
using test::FakeHttpReply;

// Malformed text or a top-level array gives an empty object here, not a null value, so the tests
// that need a non-object body build their QJsonValue directly.
QJsonValue parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Keeps the outcome of one listing. Each of the three endings raises calls, which list() waits on;
// a pause or a retry leaves it alone, because the request is still going on then.
struct ListingRecorder final : CSOneDriveFilesListRequestDelegate {
    int calls = 0;
    bool failedWithErrorData = false;
    // Empty both before any failure and after a failure that brought no decoded error, so
    // failedWithErrorData is needed to tell the two apart.
    std::optional<CSOneDriveErrorResponseData> errorData;
    std::shared_ptr<const CSOneDriveFilesListResponseData> items;
    QString nextLink;
    void filesListRequestDidFailWithConnectionError(CSOneDriveFilesListRequest&, const RequestError&) override
    {
        ++calls;
    }
    void filesListRequestDidFailWithErrorData(CSOneDriveFilesListRequest&,
                                              const std::optional<CSOneDriveErrorResponseData>& d,
                                              const QJsonValue&) override
    {
        ++calls;
        failedWithErrorData = true;
        errorData = d;
    }
    void filesListRequestDidComplete(CSOneDriveFilesListRequest&,
                                     std::shared_ptr<const CSOneDriveFilesListResponseData> i,
                                     const QString& link) override
    {
        ++calls;
        items = std::move(i);
        nextLink = link;
    }
    void filesListRequestDidPause(CSOneDriveFilesListRequest&) override {}
    void filesListRequestDidRetry(CSOneDriveFilesListRequest&) override {}
};


class OneDriveRequestsTest : public ::testing::Test {
protected:
    void SetUp() override { graph.pointSettingsHere(); }
    void TearDown() override
    {
        // The check runs after every test of this fixture, so a new request test is covered
        // without asking for it. The fake's secrets have to be known to graph.secrets() to be
        // looked for.
        for (const QString& secret : graph.secrets())
            EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
    }

    // Runs one listing page to its end and hands back the record. The recorder is declared before
    // the request because the request is given its address; in reverse order of destruction the
    // request goes first.
    ListingRecorder list(const QString& dirID, const QString& nextLink = {})
    {
        ListingRecorder recorder;
        CSOneDriveFilesListRequest request(dirID, 5, nextLink);
        request.setDelegate(&recorder);
        request.startWithAccessToken(graph.accessToken);
        // An EXPECT, since an ASSERT can't be used in a function that returns a value. After a
        // timeout the caller gets a recorder with null items.
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        return recorder;
    }

    // Members are destroyed from the last to the first, so the fake server is gone before the log
    // capture and the scoped settings end.
    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
    FakeGraphServer graph;
};

TEST(OneDriveErrorResponseData, ReadsTheErrorObject)
{
    struct Row {
        const char* json;
        uint64_t code;
        const char* message;
    };
    // A code is kept only if it is numeric, as a JSON number (7) or as digits in a string ("42");
    // "itemNotFound" becomes 0. An error that is a flat string, or a message outside the error
    // object, gives neither code nor message.
    const Row rows[] = {
        {R"({"error":{"code":"itemNotFound","message":"Item not found"}})", 0, "Item not found"},
        {R"({"error":{"code":"42","message":"m"}})", 42, "m"},
        {R"({"error":{"code":7}})", 7, nullptr},
        {R"({"error":"flat"})", 0, nullptr},
        {R"({"message":"top level is not Graph's"})", 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const auto data = CSOneDriveErrorResponseData::dataWithJsonResponse(parse(row.json), 404);
        EXPECT_EQ(data.httpStatusCode, 404u);
        EXPECT_EQ(data.code, row.code);
        EXPECT_EQ(data.message, row.message ? QString(row.message) : QString());
        EXPECT_TRUE(data.isFileNotFoundError()); // the status decides, whatever the code says
    }
    // A body that is no object still yields error data that carries the status. A 503 counts as an
    // internal server error here, a 500 without a body does not.
    const auto text = CSOneDriveErrorResponseData::dataWithJsonResponse(QJsonValue("<html/>"), 503);
    EXPECT_TRUE(text.isInternalServerError());
    EXPECT_TRUE(text.message.isNull());
    EXPECT_FALSE(CSOneDriveErrorResponseData::dataWithJsonResponse(QJsonValue(), 500).isInternalServerError());
}

// One shape is accepted and everything else gives 0.0, so 0.0 has to be read as "no date" and not
// as a time in 1970.
TEST(OneDriveDates, ExactlyThreeFractionDigitsAndZ)
{
    struct Row {
        const char* text;
        double expected;
    };
    // The accepted row counts seconds since 1970 in UTC: midnight of that day is 1709251200, and
    // 18:20:30 adds 66030. The .123 is required in the text but dropped from the result.
    const Row rows[] = {
        {"2024-03-01T18:20:30.123Z", 1709317230.0},
        {"2024-03-01T18:20:30Z", 0.0},
        {"2024-03-01T18:20:30.1234567Z", 0.0},
        {"2024-03-01T18:20:30.12Z", 0.0},
        {"2024-03-01T18:20:30.123+00:00", 0.0},
        {"2024-03-01T18:20:30.1a3Z", 0.0},
        {"", 0.0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CSOneDriveDateFromString(QString::fromLatin1(row.text)), row.expected) << row.text;
}

TEST(OneDriveFilesListResponseData, DecodesItems)
{
    // Four entries go in and three come out, as the bare 17 is no object and is skipped without
    // failing the page. The size is given once as the string "20" to show that it is read like a
    // number.
    const auto page = CSOneDriveFilesListResponseData::dataWithJsonResponse(parse(R"({"value":[
        {"id":"A","name":"Folder","folder":{"childCount":2},"parentReference":{"id":"ROOT"},"size":10},
        {"id":"B","name":"Notebook","package":{"type":"oneNote"},"parentReference":{"id":"ROOT"},"size":"20"},
        {"id":"C","name":"file.txt","file":{},"size":30,"lastModifiedDateTime":"2024-03-01T18:20:30.123Z"},
        17
    ],"@odata.nextLink":"https://graph.example/next"})"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->nextLink(), "https://graph.example/next");
    QList<CSOneDriveScannedItem> items;
    // Returning false keeps the enumeration going, so the block sees all the items.
    page->enumerateItemsWithBlock([&](const CSOneDriveScannedItem& item) {
        items.append(item);
        return false;
    });
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0].isFolder);
    EXPECT_FALSE(items[0].isPackage);
    EXPECT_EQ(items[0].parentID, "ROOT");
    EXPECT_TRUE(items[1].isFolder); // a package lists like a folder
    EXPECT_TRUE(items[1].isPackage);
    EXPECT_EQ(items[1].size, 20u);
    EXPECT_FALSE(items[2].isFolder);
    EXPECT_TRUE(items[2].parentID.isNull());
    EXPECT_EQ(items[2].modTime, 1709317230.0);
    for (const auto& item : items)
        EXPECT_FALSE(item.isReadOnly);
}

// An empty directory ID goes to the drive's root path, any other ID to the path under items.
TEST_F(OneDriveRequestsTest, ListingsOfTheRootAndOfAFolder)
{
    graph.addFolder(graph.rootID, {FakeGraphServer::item("A", "a", graph.rootID, true)});
    graph.addFolder("A", {FakeGraphServer::item("B", "b", "A", false, 3)});
    EXPECT_TRUE(list({}).items);
    EXPECT_TRUE(list("A").items);
    const auto root = graph.api.requestsTo("/v1.0/me/drive/root/children");
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(root[0].query.value("$select"), "name,id,parentReference,folder,size,package,lastModifiedDateTime");
    EXPECT_EQ(graph.api.requestsTo("/v1.0/me/drive/items/A/children").size(), 1);
}

TEST_F(OneDriveRequestsTest, ANextLinkOnTheGraphHostIsFollowedAsItStands)
{
    graph.pageSize = 2;
    // Five children at two to a page make pages of 2, 2 and 1, hence the three pages expected
    // below.
    QJsonArray children;
    for (int i = 0; i < 5; ++i)
        children.append(FakeGraphServer::item(QString("f%1").arg(i), QString("f%1").arg(i), "A", false, 1));
    graph.addFolder("A", children);
    QString link;
    int pages = 0;
    // The bound of five pages keeps a link that never runs out from hanging the test; the page
    // count afterwards would then show 5 instead of 3.
    do {
        const ListingRecorder page = list("A", link);
        ASSERT_TRUE(page.items);
        link = page.nextLink;
        ++pages;
    } while (!link.isEmpty() && pages < 5);
    EXPECT_EQ(pages, 3);
    const auto sent = graph.api.requestsTo("/v1.0/me/drive/items/A/children");
    ASSERT_EQ(sent.size(), 3);
    // The second request carries the link's own query and nothing added: $select is sent only when
    // the request builds the address itself. The access token still goes along, which is why the
    // link's origin matters in the next test.
    EXPECT_EQ(sent[1].target, "/v1.0/me/drive/items/A/children?$skiptoken=2");
    EXPECT_FALSE(sent[1].query.contains("$select"));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + graph.accessToken.toUtf8());
}

TEST_F(OneDriveRequestsTest, ANextLinkToAnotherOriginFailsThePage)
{
    // The three links differ from the Graph address in the host, in the server behind it, and in
    // the scheme alone, so comparing only host names would not be enough.
    graph.addFolder("A", {});
    for (const QString& foreign :
         {QString("https://elsewhere.example/v1.0/me/drive/items/A/children?$skiptoken=2"),
          graph.download.url("/v1.0/me/drive/items/A/children?$skiptoken=2"),
          QString(graph.api.url("/x")).replace("http://", "https://")}) {
        SCOPED_TRACE(foreign.toStdString());
        graph.script("GET", "/v1.0/me/drive/items/A/children",
                     {FakeHttpReply::json(200, QJsonDocument(QJsonObject{{"value", QJsonArray()},
                                                                         {"@odata.nextLink", foreign}})
                                                   .toJson())});
        const ListingRecorder page = list("A");
        // The page itself is a well-formed 200 answer, yet its items are withheld. The failure
        // takes the error data route with no error data, since the server reported no error.
        EXPECT_FALSE(page.items);
        EXPECT_TRUE(page.failedWithErrorData);
        EXPECT_FALSE(page.errorData);
    }
    EXPECT_TRUE(graph.download.requests().isEmpty());
}

} // namespace
} // namespace qv
