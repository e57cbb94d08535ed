// The Dropbox scan against a fake Dropbox: cursor paging with one listing in
// flight, items built on a serial builder queue (folders by their relative
// path, without regard to case), rate limits waited out on a scaled clock,
// one token refresh a minute, and the error types of its failures.

#include "cloud/dropbox/CSDropboxItemBuilderCache.h"
#include "cloud/dropbox/CSDropboxScanRequest.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/scan/CloudSourceScanItemBuilder.h"
#include "cloud/tests/dropbox/DropboxTestFixture.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"

#include <QJsonDocument>

#include <future>
#include <optional>

namespace qv {
namespace {

using test::FakeDropboxServer;
using test::FakeHttpReply;
using test::FakeHttpRequest;

// Every test reads its outcome from here once the request has called back. The error cases assign
// a fresh recorder between runs, which clears the counts and the error but keeps the object's
// address, so the delegate pointer handed to a request stays good.
struct ScanRecorder final : CSScanRequestDelegate {
    int completions = 0, pauses = 0, activity = 0;
    std::optional<RequestError> error;
    uint64_t errorType = 0;
    std::vector<std::shared_ptr<CSAccessTokenCredentials>> reauthorized;

    void scanRequestDidPause(CSScanRequestProtocol&) override { ++pauses; }
    void scanRequestDidReauthorize(CSScanRequestProtocol&, std::shared_ptr<CSCredentials> c) override
    {
        // Credentials of another type are stored as a null pointer, so the size still counts the
        // call but reading the entry would crash.
        reauthorized.push_back(std::dynamic_pointer_cast<CSAccessTokenCredentials>(c));
    }
    void scanRequestActivityDidHappen(CSScanRequestProtocol&) override { ++activity; }
    void scanRequestDidComplete(CSScanRequestProtocol&) override { ++completions; }
    void scanRequestDidFail(CSScanRequestProtocol&, const RequestError& e, uint64_t type) override
    {
        error = e;
        errorType = type;
    }
    // Success or failure both count, so a wait on this also ends when a scan expected to succeed
    // fails; the checks after the wait tell the two apart.
    bool ended() const { return completions > 0 || error.has_value(); }
};

// "name" for a file with its size, "name/" and its children in braces for a folder.
std::string describe(const Item& item)
{
    const auto* directory = dynamic_cast<const DirectoryItem*>(&item);
    if (!directory)
        return item.name() + ":" + std::to_string(item.sizeInBytes()) + (item.isReadOnly() ? "(ro)" : "");
    std::string text = item.name() + "/" + std::to_string(item.sizeInBytes()) + (item.isReadOnly() ? "(ro)" : "") +
                       "{";
    bool first = true;
    for (const Ref<Item>& child : directory->childItems()) {
        text += (first ? "" : " ") + describe(*child);
        first = false;
    }
    return text + "}";
}

class DropboxScanTest : public test::DropboxTest {
protected:
    // The request goes first, and then the empty block, run synchronously on the serial queue,
    // returns only after the blocks queued before it. The fake server and the fixture's members
    // are taken down only after that.
    void TearDown() override
    {
        request.reset();
        builderQueue.sync([] {}); // every queued page has been built
        DropboxTest::TearDown();
    }

    // Each call makes a new, empty "top" folder and a new builder, so a test that scans several
    // times starts each scan with a clean tree. The clock is passed by reference: a test that
    // gives its own must drop the request before that clock goes out of scope.
    std::unique_ptr<CSDropboxScanRequest> makeRequest(const QString& parentPath, const QString& rootID = QString(),
                                                      dispatch::Clock& clock = dispatch::Clock::system())
    {
        base = makeRef<CloudDirectoryItem>();
        base->setName("top");
        builder = std::make_shared<CloudSourceScanItemBuilder>(base, std::make_shared<CloudHardLinkTable>(),
                                                               builderQueue);
        auto made = std::make_unique<CSDropboxScanRequest>(credentials, "dropbox-app-key", "SECRET-CLIENT-DBX",
                                                           rootID, parentPath, builder, builderQueue, 100, clock);
        made->setDelegate(&recorder);
        return made;
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so callers still have
    // to check completions or the error themselves.
    void runToTheEnd()
    {
        request->start();
        ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
        // The condition is never true, so the main loop runs for the full time. A second
        // completion or a late failure would arrive here and upset the checks that follow.
        test::runUntil([] { return false; }, 30); // nothing more may come
    }

    // Reads the tree on the builder queue, so it waits for pages already queued and never sees a
    // folder half built. It would hang while a test holds that queue.
    std::string tree() const
    {
        std::string text;
        builderQueue.sync([&] { text = describe(*base); });
        return text;
    }

    // Gives the listings in the order they were sent, with an empty string for a first listing,
    // which has no cursor. Three pages read as "", "cursor-1", "cursor-2"; a repeated cursor shows
    // that a page was asked for again.
    QStringList cursorsSent() const
    {
        QStringList cursors;
        for (const auto& sent : dropbox.http().requests()) {
            if (sent.path == "/2/files/list_folder")
                cursors << "";
            else if (sent.path == "/2/files/list_folder/continue")
                cursors << QJsonDocument::fromJson(sent.body).object().value("cursor").toString();
        }
        return cursors;
    }

    std::shared_ptr<CSAccessTokenCredentials> credentials =
        std::make_shared<CSAccessTokenCredentials>(dropbox.accessToken, dropbox.refreshToken);
    // Being serial, it builds one page at a time, and a sync on it works as a barrier for
    // everything queued earlier.
    dispatch::Queue builderQueue = dispatch::Queue::serial("dropbox-scan-test-builder");
    Ref<CloudDirectoryItem> base;
    std::shared_ptr<CloudSourceScanItemBuilder> builder;
    ScanRecorder recorder;
    // Declared last and therefore destroyed first, before the recorder, builder and queue it was
    // given.
    std::unique_ptr<CSDropboxScanRequest> request;
};

TEST_F(DropboxScanTest, ScansTheRootInThreePagesAskingForEachBeforeTheLastIsBuilt)
{
    dropbox.pages = {
        QJsonArray{FakeDropboxServer::folderEntry("/Photos"),
                   FakeDropboxServer::fileEntry("/Photos/a.jpg", 10, "2015-05-12T15:50:38Z"),
                   FakeDropboxServer::deletedEntry("/old.txt")},
        // A child before its folders: both are made from its path.
        QJsonArray{FakeDropboxServer::fileEntry("/docs/Inner/b.txt", 5)},
        // The folders' own entries, in other letter cases: no second folder, their own names.
        QJsonArray{FakeDropboxServer::folderEntry("/Docs"), FakeDropboxServer::folderEntry("/DOCS/inner"),
                   FakeDropboxServer::fileEntry("/c.txt", 1, QString(), true)},
    };
    request = makeRequest("/");
    // Hold the builder until every page has been asked for: listing does not wait for building.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The block holds its own copy of the shared future. If the test leaves early, the promise's
    // destructor makes that future ready, so the queue is freed and TearDown does not hang.
    builderQueue.async([released] { released.wait(); });
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return cursorsSent().size() == 3; }));
    // All pages have been asked for but none is built, so completion has to wait for the builder
    // and not just for the last reply.
    EXPECT_EQ(recorder.completions, 0);
    release.set_value();
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    test::runUntil([] { return false; }, 30);

    EXPECT_FALSE(recorder.error) << recorder.error->message;
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(cursorsSent(), QStringList({"", "cursor-1", "cursor-2"}));
    // The deleted entry leaves no item. "/docs/Inner/b.txt" came first and made both folders, and
    // the later entries "/Docs" and "/DOCS/inner" gave them their final names without adding
    // folders. Folder sizes are sums: 10 + 5 + 1 = 16.
    EXPECT_EQ(tree(), "top/16{Photos/10{a.jpg:10} Docs/5{inner/5{b.txt:5}} c.txt:1(ro)}");
    EXPECT_EQ(request->progressCounter()->absoluteProgressCount(), 16u);
    // A successful scan stays in the listing phase; the failures further down end in the stopped
    // phase.
    EXPECT_EQ(request->phase(), uint64_t(CSDropboxScanRequest::kPhaseListing));
    EXPECT_GE(recorder.activity, 3);
}

TEST_F(DropboxScanTest, ASubfolderLosesItsOwnPathAndCarriesThePathRoot)
{
    dropbox.expectedRootID = "3235641";
    // The scanned folder's own entry must not become a child of itself: "/Work" stands for the top
    // item, and "/Work/Sub/y" lands at "Sub/y", with Sub made from the path alone.
    dropbox.pages = {QJsonArray{FakeDropboxServer::folderEntry("/Work"), FakeDropboxServer::fileEntry("/Work/x", 3),
                                FakeDropboxServer::fileEntry("/Work/Sub/y", 4)}};
    request = makeRequest("/Work", "3235641");
    runToTheEnd();
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(tree(), "top/7{Sub/4{y:4} x:3}");
    // The whole object is compared, so any extra key fails the test; the root ID must not travel
    // in the body.
    EXPECT_EQ(QJsonDocument::fromJson(dropbox.http().requestsTo("/2/files/list_folder")[0].body).object(),
              (QJsonObject{{"path", "/Work"}, {"recursive", true}}));
}

// Without a cursor there is nothing to continue from, so the scan completes with what it has
// instead of failing or listing from the start again.
TEST_F(DropboxScanTest, HasMoreWithoutACursorEndsTheScan)
{
    dropbox.script("/2/files/list_folder",
                   {FakeHttpReply::json(200, R"({"entries": [{".tag": "file", "path_display": "/a", "size": 2}],)"
                                             R"( "has_more": true})")});
    request = makeRequest("/");
    runToTheEnd();
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(cursorsSent(), QStringList({""}));
    EXPECT_EQ(tree(), "top/2{a:2}");
}

TEST_F(DropboxScanTest, ARateLimitPausesForRetryAfterAndResumesWithTheSameCursor)
{
    // At a thousand times speed the 30 s wait takes about 30 ms of real time.
    dispatch::ScaledClock clock(1000.0);
    dropbox.pages = {QJsonArray{FakeDropboxServer::fileEntry("/a", 1)},
                     QJsonArray{FakeDropboxServer::fileEntry("/b", 2)}};
    dropbox.script("/2/files/list_folder/continue",
                   {FakeHttpReply::json(503, "{}").withHeader("Retry-After", "30")});
    request = makeRequest("/", QString(), clock);
    // When the server heard each listing: the limited one before the pause
    // began, the next one after it ended, however late the pause is told.
    std::vector<dispatch::TimePoint> heardAt;
    dropbox.http().onRequest = [&](const FakeHttpRequest& heard) {
        // The prefix matches both the first listing and its continuations, so the three times
        // belong to the first page, the refused second page and its repeat.
        if (heard.path.startsWith(QStringLiteral("/2/files/list_folder")))
            heardAt.push_back(clock.now());
    };
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    // The hook refers to locals of this test, so it is removed before they go.
    dropbox.http().onRequest = nullptr;
    EXPECT_FALSE(recorder.error) << recorder.error->message;
    EXPECT_EQ(recorder.pauses, 1);
    ASSERT_EQ(heardAt.size(), 3u);
    // The service's 30 s rather than the 5 s default (a scaled wait may end a
    // hair early: the real timer's slack is multiplied by the scale).
    EXPECT_GE(heardAt[2] - heardAt[1], dispatch::fromSeconds(25.0));
    // The refused cursor is sent again, so the limited page is neither skipped nor restarted from
    // the beginning.
    EXPECT_EQ(cursorsSent(), QStringList({"", "cursor-1", "cursor-1"}));
    EXPECT_EQ(tree(), "top/3{b:2 a:1}");
    request.reset(); // before its clock
}

TEST_F(DropboxScanTest, RateLimitsBeyondTheRetriesFailWithTheApiError)
{
    // Even a minute of waiting passes in under a millisecond at this speed, so ten pauses cost the
    // test almost nothing.
    dispatch::ScaledClock clock(100000.0);
    QList<FakeHttpReply> limits;
    for (int i = 0; i < 11; ++i)
        limits << FakeHttpReply::json(429, R"({"error": {".tag": "too_many_requests"}})");
    dropbox.script("/2/files/list_folder", limits);
    request = makeRequest("/", QString(), clock);
    runToTheEnd();
    // Eleven refusals give ten pauses: each of the first ten is followed by a wait and another
    // try, and the eleventh ends the scan. The error type is then the same 2 as for a plain 500.
    EXPECT_EQ(recorder.pauses, 10);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.errorType, 2u);
    EXPECT_EQ(dropbox.http().requestsTo("/2/files/list_folder").size(), 11);
    request.reset(); // before its clock
}

TEST_F(DropboxScanTest, FailuresAndTheirErrorTypes)
{
    struct Case {
        const char* name;
        FakeHttpReply reply;
        uint64_t errorType;
        // Null where only the error type is checked.
        const char* message;
    };
    // JSON bodies come back in compact form, so {"e": 1} is reported as {"e":1}, while plain text
    // is kept as it is. A 200 whose body is an array is reported with code 0, not 200.
    const Case cases[] = {
        {"500", FakeHttpReply::json(500, R"({"e": 1})"), 2, R"([CSDropboxScanRequest] [500] {"e":1})"},
        {"501", FakeHttpReply::text(501, "down"), 3, "[CSDropboxScanRequest] [501] down"},
        {"403", FakeHttpReply::json(403, "{}"), 2, "[CSDropboxScanRequest] [403] {}"},
        {"not found", FakeHttpReply::json(409, FakeDropboxServer::notFoundError("path")), 5, nullptr},
        {"200 without a dictionary", FakeHttpReply::json(200, "[]"), 2, "[CSDropboxScanRequest] [0] []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropbox.script("/2/files/list_folder", {c.reply});
        recorder = ScanRecorder();
        request = makeRequest("/Gone");
        runToTheEnd();
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.errorType, c.errorType);
        EXPECT_EQ(recorder.error->domain, "CSDropboxScanRequest");
        if (c.message) {
            EXPECT_EQ(recorder.error->message, c.message);
        }
        EXPECT_EQ(request->phase(), uint64_t(CSDropboxScanRequest::kPhaseStopped));
    }
    // Both replies drop the connection, so a repeated attempt fails as well. The error then
    // carries the domain of the list request rather than that of the scan.
    dropbox.script("/2/files/list_folder", {FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    recorder = ScanRecorder();
    request = makeRequest("/");
    runToTheEnd();
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.errorType, 4u);
    EXPECT_EQ(recorder.error->domain, "CSDropboxListFolderRequestError");
}

TEST_F(DropboxScanTest, AnExpiredTokenIsRefreshedOnceAndTheListingGoesOn)
{
    // With no valid token the fake refuses the first listing, which starts the refresh; the new
    // token is then accepted and the same listing is sent again, hence two listings for one page.
    dropbox.validAccessTokens = {}; // the token of the credentials has expired
    dropbox.pages = {QJsonArray{FakeDropboxServer::fileEntry("/a", 1)}};
    request = makeRequest("/");
    runToTheEnd();
    EXPECT_FALSE(recorder.error) << recorder.error->message;
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(dropbox.refreshCount(), 1);
    ASSERT_EQ(recorder.reauthorized.size(), 1u);
    EXPECT_EQ(recorder.reauthorized[0]->accessToken(), dropbox.refreshedAccessToken);
    const auto refresh = dropbox.http().requestsTo("/oauth2/token");
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0].formField("grant_type"), "refresh_token");
    EXPECT_EQ(refresh[0].formField("refresh_token"), dropbox.refreshToken);
    EXPECT_FALSE(refresh[0].body.contains("scope"));
    const auto lists = dropbox.http().requestsTo("/2/files/list_folder");
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[1].header("Authorization"), "Bearer " + dropbox.refreshedAccessToken.toUtf8());
}

TEST_F(DropboxScanTest, ASecondRefusalWithinAMinuteFailsAsAuthorisation)
{
    const QByteArray expired = R"({"error": {".tag": "expired_access_token"}})";
    // Both refusals are scripted, so the second one comes even though the token has just been
    // refreshed. It falls within the same minute, so no second refresh is made and the scan fails
    // with type 1.
    dropbox.script("/2/files/list_folder", {FakeHttpReply::json(401, expired), FakeHttpReply::json(401, expired)});
    request = makeRequest("/");
    runToTheEnd();
    EXPECT_EQ(dropbox.refreshCount(), 1);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.errorType, 1u);
}

TEST_F(DropboxScanTest, ARefusedRefreshIsAnAuthorisationFailureAndALostOneAConnectionFailure)
{
    const QByteArray expired = R"({"error": {".tag": "expired_access_token"}})";
    // Only the 400 says that the refresh token itself was refused, which gives type 1. A 503 or a
    // dropped connection from the token endpoint says nothing about the credentials and counts as
    // a connection failure, type 4.
    const std::pair<FakeHttpReply, uint64_t> cases[] = {
        {FakeHttpReply::json(400, R"({"error": "invalid_grant"})"), 1},
        {FakeHttpReply::json(503, R"({"error": "temporarily_unavailable"})"), 4},
        {FakeHttpReply::dropped(), 4},
    };
    for (const auto& [reply, type] : cases) {
        dropbox.script("/2/files/list_folder", {FakeHttpReply::json(401, expired)});
        // The same reply is scripted twice, so a repeated refresh attempt meets the same answer.
        dropbox.script("/oauth2/token", {reply, reply});
        recorder = ScanRecorder();
        request = makeRequest("/");
        runToTheEnd();
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.errorType, type) << recorder.error->message;
    }
}

TEST(DropboxItemBuilderCache, FindsFoldersWithoutRegardToCase)
{
    CSDropboxItemBuilderCache cache;
    auto folder = makeRef<CloudDirectoryItem>();
    cache.addItem(folder, "Docs/Inner");
    EXPECT_EQ(cache.findItemForPath("docs/INNER"), folder.get());
    // The key is the whole relative path: adding "Docs/Inner" does not make its parent "Docs"
    // findable.
    EXPECT_EQ(cache.findItemForPath("Docs"), nullptr);
}

} // namespace
} // namespace qv
