/*
 * Runs the Box and OneDrive folder scans directly, without the adapter, and checks the item tree,
 * paging, limits, token refresh and error types. runBox() and runGraph() make a request from the
 * fixture's builder, queue and clock and wait for its end; tests that hold the queue, move the
 * clock or watch the scan midway make the request themselves. Listing answers become items on the
 * serial builder queue, so blocking that queue freezes the tree at a known point. Time is a manual
 * clock that the tests advance. The last test needs no server and checks progress counting alone.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxScanRequest.h"
#include "cloud/http/JsonConnection.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/onedrive/CSOneDriveScanRequest.h"
#include "cloud/scan/CloudSourceScanItemBuilder.h"
#include "cloud/settings/CloudServiceSettings.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "engine/items/CloudFileItem.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSettings>
#include <QTcpServer>

#include <algorithm>
#include <map>
#include <optional>

namespace qv {
namespace {

using test::FakeBoxServer;
using test::FakeGraphServer;
using test::FakeHttpReply;

// A wait for one thing to happen: ends as soon as it does, and gives a
// process that a loaded machine hardly schedules time to get there.
constexpr int kOneEventBoundMs = 60000;

// Counts calls instead of setting flags, so a second report of the same end is noticed too.
struct ScanRecorder final : CSScanRequestDelegate {
    int completions = 0;
    int failures = 0;
    int reauthorizations = 0;
    int activity = 0;
    uint64_t errorType = 0;
    RequestError error;
    // Called from inside the scan's activity callback, which lets a test sample the scan's
    // counters or stop it while it is at work.
    std::function<void()> onActivity;
    void scanRequestDidReauthorize(CSScanRequestProtocol&, std::shared_ptr<CSCredentials>) override
    {
        ++reauthorizations;
    }
    void scanRequestActivityDidHappen(CSScanRequestProtocol&) override
    {
        ++activity;
        // Calling an empty std::function throws, and the tests that only need the counts leave it
        // unset.
        if (onActivity)
            onActivity();
    }
    void scanRequestDidComplete(CSScanRequestProtocol&) override { ++completions; }
    void scanRequestDidFail(CSScanRequestProtocol&, const RequestError& e, uint64_t type) override
    {
        ++failures;
        error = e;
        errorType = type;
    }
    bool done() const { return completions + failures > 0; }
};

// The children of a folder by name.
std::map<std::string, Ref<Item>> childrenOf(const Item& directory)
{
    // Keyed by name, so two children of the same name would leave one entry; size checks on the
    // map count distinct names.
    std::map<std::string, Ref<Item>> children;
    for (const Ref<Item>& child : directory.childItems())
        children[child->name()] = child;
    return children;
}

class ServiceScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.pointSettingsHere();
        graph.pointSettingsHere();
        // This item's ID does not decide what is listed: that follows from the parentID given to
        // the request. The item is where the results are attached.
        top = Item::makeWithName<CloudDirectoryIDItem>("/", "root");
        top->setIsTopmostDirectory(true);
        // The builder and the scan requests share one serial queue, so a test that blocks it holds
        // back the building of items.
        builder = std::make_shared<CloudSourceScanItemBuilder>(top, std::make_shared<CloudHardLinkTable>(), queue);
    }
    void TearDown() override
    {
        // Released before the queue is drained, so that the fixture's hold on the scan is gone
        // when the last chunks run.
        scan.reset();
        // Chunks still on the builder queue finish before the tree goes.
        dispatch::Semaphore drained;
        // On a serial queue this block runs after whatever was queued before it, so its signal
        // means that those chunks are finished.
        queue.async([&] { drained.signal(); });
        drained.wait();
        // Searched after the drain, so that lines logged by late chunks are covered as well. The
        // check runs after every test of this fixture, including those that expect a failure.
        for (const QString& secret : box.secrets() + graph.secrets())
            EXPECT_FALSE(log.text().contains(secret)) << secret.toStdString();
    }

    // Reads the server's tokens when called, so a later scan in the same test starts with the pair
    // the fake holds by then.
    std::shared_ptr<CSAccessTokenCredentials> credentials(test::FakeCloudServiceBase& server) const
    {
        return std::make_shared<CSAccessTokenCredentials>(server.accessToken, server.refreshToken);
    }
    // With no parentID the scan starts at Box's folder "0"; with one, it lists that folder and
    // puts its children directly under the top item.
    void runBox(const QString& parentID = {}, bool topmost = true)
    {
        scan = std::make_shared<CSBoxScanRequest>(credentials(box), box.userID, "box-client", "SECRET-CLIENT", parentID,
                                                  0, topmost, builder, queue, 1000, clock);
        run();
    }
    void runGraph(const QString& parentID = {}, bool topmost = true)
    {
        scan = std::make_shared<CSOneDriveScanRequest>(credentials(graph), "onedrive-client", "SECRET-CLIENT",
                                                       parentID, 9, topmost, builder, queue, 1000, clock);
        run();
    }
    void run()
    {
        scan->setDelegate(&recorder);
        scan->start();
        // A fatal failure in a helper leaves only the helper, not the test that called it, so the
        // tests still check completions or failures themselves.
        ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }, 20000));
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
    FakeBoxServer box;
    FakeGraphServer graph;
    dispatch::ManualClock clock;
    dispatch::Queue queue = dispatch::Queue::serial("test.cloud.builder");
    Ref<CloudDirectoryIDItem> top;
    std::shared_ptr<CloudSourceScanItemBuilder> builder;
    ScanRecorder recorder;
    std::shared_ptr<CSFolderScanRequest> scan;
};

TEST_F(ServiceScanTest, BoxReadsAFolderOfThreePagesAskingEachBeforeBuildingTheLast)
{
    QJsonArray entries;
    // The fake serves these 2500 files as pages of 1000, 1000 and 500. At 2 bytes each they come
    // to the 5000 expected below.
    for (int i = 0; i < 2500; ++i)
        entries.append(FakeBoxServer::entry("file", QString("f%1").arg(i), QString("file %1").arg(i), 2));
    box.addFolder("0", entries);
    // The builder queue is held until all three pages were asked for.
    dispatch::Semaphore release;
    // Until the semaphore is signalled, no chunk can be built, yet the scan must go on asking for
    // pages.
    queue.async([&] { release.wait(); });
    scan = std::make_shared<CSBoxScanRequest>(credentials(box), box.userID, "box-client", "SECRET-CLIENT", QString(),
                                              0, true, builder, queue, 5000, clock);
    scan->setDelegate(&recorder);
    scan->start();
    EXPECT_TRUE(test::runUntil([&] { return box.api.requestsTo("/2.0/folders/0/items").size() == 3; }));
    // The third page's chunk is counted once its answer has been read, after the server saw the request.
    EXPECT_TRUE(test::runUntil([&] { return scan->pendingChunkCount() == 3; }, kOneEventBoundMs));
    EXPECT_EQ(scan->pendingChunkCount(), 3u);
    // With three chunks still unbuilt the scan must not report its end, although the last page has
    // been read.
    EXPECT_EQ(recorder.completions, 0);
    release.signal();
    ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }));
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(top->childItems().size(), 2500u);
    EXPECT_EQ(top->sizeInBytes(), 5000u);
    EXPECT_EQ(scan->progressCounter()->absoluteProgressCount(), 5000u);
    const auto sent = box.api.requestsTo("/2.0/folders/0/items");
    // The first request is sent[0]; the markers name the entry where the second and third page
    // begin.
    EXPECT_EQ(sent[1].query.value("marker"), "m1000");
    EXPECT_EQ(sent[2].query.value("marker"), "m2000");
}

TEST_F(ServiceScanTest, BoxBuildsFoldersFilesOwnersAndPermissions)
{
    box.addFolder("0", {FakeBoxServer::entry("folder", "11", "Docs"),
                        FakeBoxServer::entry("file", "12", "mine.bin", 100),
                        FakeBoxServer::entry("file", "13", "theirs.bin", 500, "2002"),
                        FakeBoxServer::entry("web_link", "14", "link", 7, "1001", false),
                        FakeBoxServer::entry("file", "", "no id", 9), FakeBoxServer::entry("file", "16", "", 9)});
    box.addFolder("11", {FakeBoxServer::entry("file", "21", "inner.txt", 40)});
    runBox();
    ASSERT_EQ(recorder.completions, 1) << recorder.error.message;
    auto children = childrenOf(*top);
    // Six entries were served, but the one with an empty ID and the one with an empty name are
    // left out.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_TRUE(children["Docs"]->isDirectory());
    EXPECT_EQ(children["Docs"]->sizeInBytes(), 40u);
    EXPECT_EQ(childrenOf(*children["Docs"]).count("inner.txt"), 1u);
    EXPECT_EQ(children["mine.bin"]->sizeInBytes(), 100u);
    EXPECT_EQ(children["theirs.bin"]->sizeInBytes(), 0u); // another owner's file counts nothing
    EXPECT_FALSE(children["link"]->isDirectory());         // any type but "folder" is a file
    EXPECT_TRUE(children["link"]->isReadOnly());
    EXPECT_FALSE(children["mine.bin"]->isReadOnly());
    // Seconds since the Unix epoch; the time of day is 18:20:30 UTC.
    EXPECT_EQ(dynamic_cast<CloudFileItem&>(*children["mine.bin"]).modTime(), 1709317230.0);
    // Docs counts 40 through inner.txt, mine.bin 100 and the link 7, which makes 147. The 500
    // bytes of theirs.bin are not in it.
    EXPECT_EQ(top->sizeInBytes(), 147u);
    // Largest first.
    EXPECT_EQ(top->childItems()[0]->name(), "mine.bin");
}

TEST_F(ServiceScanTest, BoxScanOfOneFolder)
{
    box.addFolder("11", {FakeBoxServer::entry("file", "21", "inner.txt", 40)});
    runBox("11", false);
    ASSERT_EQ(recorder.completions, 1);
    // inner.txt hangs directly under the top item: the scanned folder gets no item of its own in
    // between.
    EXPECT_EQ(childrenOf(*top).count("inner.txt"), 1u);
    EXPECT_TRUE(box.api.requestsTo("/2.0/folders/0/items").isEmpty());
}

TEST_F(ServiceScanTest, TwentyListingsRunAtMostAndTheLastQueuedStartsFirst)
{
    QJsonArray folders;
    for (int i = 1; i <= 25; ++i) {
        folders.append(FakeBoxServer::entry("folder", QString("d%1").arg(i), QString("dir %1").arg(i)));
        // The subfolders are empty, so no further listings join the 25 that the root's answer
        // queues.
        box.addFolder(QString("d%1").arg(i), {});
    }
    box.addFolder("0", folders);
    size_t mostRunning = 0;
    size_t mostWaiting = 0;
    scan = std::make_shared<CSBoxScanRequest>(credentials(box), box.userID, "box-client", "SECRET-CLIENT", QString(),
                                              0, true, builder, queue, 0, clock);
    scan->setDelegate(&recorder);
    // Sampled as each listing ends: the first of the 25 leaves 19 running and 5 waiting.
    recorder.onActivity = [&] {
        mostRunning = std::max(mostRunning, scan->runningListingCount());
        mostWaiting = std::max(mostWaiting, scan->waitingListingCount());
    };
    scan->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }));
    EXPECT_EQ(recorder.completions, 1);
    // Only an upper bound, since the samples are taken as listings end and a full set of 20 need
    // not be caught.
    EXPECT_LE(mostRunning, 20u);
    EXPECT_EQ(mostWaiting, 5u);
    QStringList order;
    // Split at slashes, "/2.0/folders/d25/items" has "d25" as section 3, after an empty section,
    // "2.0" and "folders".
    for (const auto& request : box.api.requests())
        if (request.path.startsWith("/2.0/folders/d"))
            order.append(request.path.section('/', 3, 3));
    ASSERT_EQ(order.size(), 25);
    EXPECT_EQ(order.mid(0, 20).size(), 20);
    // d21 to d25 are the five left waiting, and d25 was queued last. The order among the first
    // twenty is not checked, as they run side by side.
    EXPECT_EQ(order[20], "d25"); // deep before wide: the last queued goes first
    EXPECT_EQ(childrenOf(*top).size(), 25u);
}

TEST_F(ServiceScanTest, ServerErrorsFailWithTheirTypes)
{
    // Only 503 has a type of its own here. A 403 ends like a 500, with type 2, and is not taken
    // for a refused token, which fails with type 1.
    for (const auto& [status, type] : {std::pair{500, 2u}, std::pair{503, 3u}, std::pair{403, 2u}}) {
        SCOPED_TRACE(status);
        // Cleared for each status, so that a single failure is expected in every round.
        recorder = ScanRecorder();
        box.script("GET", "/2.0/folders/0/items", {FakeHttpReply::text(status, "<html>err</html>", "text/html")});
        box.addFolder("0", {});
        runBox();
        EXPECT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.errorType, type);
        EXPECT_EQ(recorder.error.domain, "CSBoxScanRequestError");
        EXPECT_EQ(recorder.error.code, 2);
        // The status and the reply's body are put into the message unchanged, even when the body
        // is HTML and not JSON.
        EXPECT_EQ(recorder.error.message,
                  "Box scan request received error from server: [" + std::to_string(status) + "] <html>err</html>");
        scan.reset();
    }
}

TEST_F(ServiceScanTest, ARateLimitPausesOneListingAndTheEleventhFailsTheScan)
{
    box.addFolder("0", {FakeBoxServer::entry("file", "12", "a.bin", 100)});
    QList<FakeHttpReply> limited;
    // The first request and ten repeats use up these eleven replies. The stored folder would be
    // served only to a twelfth request, which must not come.
    for (int i = 0; i < 11; ++i)
        limited.append(FakeHttpReply::json(429, "{}"));
    box.script("GET", "/2.0/folders/0/items", limited);
    scan = std::make_shared<CSBoxScanRequest>(credentials(box), box.userID, "box-client", "SECRET-CLIENT", QString(),
                                              0, true, builder, queue, 0, clock);
    scan->setDelegate(&recorder);
    scan->start();
    ASSERT_TRUE(test::runUntil([&] {
        // The pause runs on the manual clock and would not end by itself. Each poll moves the
        // clock on by 5.5 seconds, so the ten pauses take little real time.
        clock.advance(dispatch::fromSeconds(5.5));
        return recorder.done();
    }));
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 2u);
    EXPECT_EQ(recorder.error.message, "Box scan request received error from server: [429] {}");
    EXPECT_EQ(box.api.requestsTo("/2.0/folders/0/items").size(), 11);
    // A rate limit says nothing about the token, so it must not set off a refresh.
    EXPECT_EQ(box.refreshCount, 0);
}

TEST_F(ServiceScanTest, ADroppedConnectionFailsWithTypeFour)
{
    box.addFolder("0", {});
    // Scripted twice so that a repeated request would be cut off as well and could not reach the
    // stored folder.
    box.script("GET", "/2.0/folders/0/items", {FakeHttpReply::dropped(), FakeHttpReply::dropped()});
    runBox();
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 4u);
    // The domain is that of the folder items request, not of the scan: a connection error is
    // passed on as it came, while a server's error reply gets the scan's own domain.
    EXPECT_EQ(recorder.error.domain, "CSBoxFolderItemsRequestError");
}

TEST_F(ServiceScanTest, AReplyTooLargeToReadIsAServiceError)
{
    // Retrying would fetch the same reply: the service's error, not a lost connection.
    box.addFolder("0", {});
    // The body is only two bytes long. It is the declared length, one byte over the limit, that
    // makes the reply too large.
    box.script("GET", "/2.0/folders/0/items",
               {FakeHttpReply::json(200, "{}").withHeader("Content-Length",
                                                          QByteArray::number(JsonConnection::kMaxJsonBytes + 1))});
    runBox();
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 2u);
    EXPECT_TRUE(JsonConnectionReplyWasTooLarge(recorder.error)) << recorder.error.message;
}

TEST_F(ServiceScanTest, TwoRefusedTokensWithinAMinuteFailTheScan)
{
    box.addFolder("0", {FakeBoxServer::entry("folder", "11", "Docs")});
    box.addFolder("11", {});
    // The first refusal refreshes; the second, at once, is one too many.
    box.script("GET", "/2.0/folders/0/items",
               {FakeHttpReply::json(401, "{}"), FakeHttpReply::json(401, R"({"message":"again"})")});
    runBox();
    // The manual clock is not moved in this test, so the two refusals are zero seconds apart and
    // fall within the same minute.
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 1u);
    // The refresh after the first 401 succeeded and was reported, so the delegate hears of new
    // credentials once before it hears of the failure.
    EXPECT_EQ(recorder.reauthorizations, 1);
    EXPECT_EQ(box.refreshCount, 1);
    // Box's refresh grant needs the client secret: the scan's refresh carries it.
    const auto refresh = box.tokenRequests();
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0].formField("grant_type"), "refresh_token");
    EXPECT_EQ(refresh[0].formField("client_id"), "box-client");
    EXPECT_EQ(refresh[0].formField("client_secret"), "SECRET-CLIENT");
}

TEST_F(ServiceScanTest, RefusedTokensNinetySecondsApartRefreshTwice)
{
    box.addFolder("0", {FakeBoxServer::entry("folder", "11", "Docs")});
    box.addFolder("11", {FakeBoxServer::entry("file", "21", "inner.txt", 40)});
    box.script("GET", "/2.0/folders/0/items", {FakeHttpReply::json(401, "{}")});
    box.script("GET", "/2.0/folders/11/items", {FakeHttpReply::json(401, "{}")});
    // Runs during the refresh, between the two refusals. The root is refused at 0 seconds and
    // folder 11 at 90, more than a minute later, so the second refusal is met with another refresh
    // instead of an error.
    box.onRefresh = [&] { clock.advance(dispatch::fromSeconds(90)); };
    runBox();
    EXPECT_EQ(recorder.completions, 1) << recorder.error.message;
    EXPECT_EQ(recorder.reauthorizations, 2);
    EXPECT_EQ(box.refreshCount, 2);
    // Both refused listings were repeated after their refresh: inner.txt's 40 bytes are reached
    // only through the root and then folder 11.
    EXPECT_EQ(top->sizeInBytes(), 40u);
    // Every listing after a refresh carried the new token.
    EXPECT_EQ(box.api.requests().last().header("Authorization"), "Bearer " + box.accessToken.toUtf8());
}

TEST_F(ServiceScanTest, NoListingStartsWhileTheTokenIsBeingRefreshed)
{
    // The root's first page names three folders; its second page is refused.
    QJsonArray entries;
    for (int i = 1; i <= 3; ++i) {
        entries.append(FakeBoxServer::entry("folder", QString("d%1").arg(i), QString("dir %1").arg(i)));
        box.addFolder(QString("d%1").arg(i), {});
    }
    entries.append(FakeBoxServer::entry("file", "f", "f", 1));
    box.addFolder("0", entries);
    // The marker makes the scan ask for a second page, and that request gets the 401 which starts
    // the refresh.
    box.script("GET", "/2.0/folders/0/items",
               {FakeHttpReply::json(200, R"({"entries":[{"type":"folder","id":"d1","name":"dir 1"},
                                                       {"type":"folder","id":"d2","name":"dir 2"},
                                                       {"type":"folder","id":"d3","name":"dir 3"}],
                                           "next_marker":"m3"})"),
                FakeHttpReply::json(401, "{}")});
    // A token endpoint that never answers keeps the refresh running.
    QTcpServer silent;
    // Port 0 lets the system choose a free one. Connections are accepted by the system, but
    // nothing here reads or answers them, so the refresh neither succeeds nor fails.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Replaces the token address that SetUp() had pointed at the fake, and has to be stored before
    // the scan asks for a refresh.
    QSettings().setValue(CloudServiceSettings::key(CloudService::Box, "tokenURL"),
                         QString("http://127.0.0.1:%1/oauth2/token").arg(silent.serverPort()));
    // The first page's folders come back from the builder only once the scan is paused.
    dispatch::Semaphore release;
    queue.async([&] { release.wait(); });
    scan = std::make_shared<CSBoxScanRequest>(credentials(box), box.userID, "box-client", "SECRET-CLIENT", QString(),
                                              0, true, builder, queue, 0, clock);
    scan->setDelegate(&recorder);
    scan->start();
    // Waited for before the release. Folders handed back earlier could start their listings
    // rightly, and the test would prove nothing.
    ASSERT_TRUE(test::runUntil([&] { return scan->isPaused(); }));
    release.signal();
    // At zero the builder has handled the first page, so the three folders are known to the scan.
    ASSERT_TRUE(test::runUntil([&] { return scan->pendingChunkCount() == 0; }));
    // The predicate is never true, so this simply runs for 100 ms and its result is ignored. A
    // listing started wrongly would have time to reach the server.
    test::runUntil([] { return false; }, 100);
    // The folders are kept in the waiting list during the pause, neither started nor dropped.
    EXPECT_EQ(scan->waitingListingCount(), 3u);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(box.api.requestsTo(QString("/2.0/folders/d%1/items").arg(i)).isEmpty()) << i;
    EXPECT_FALSE(recorder.done());
}

TEST_F(ServiceScanTest, ARefusedRefreshFailsByItsOAuthCode)
{
    // invalid_grant is OAuth's answer for a refresh token that no longer holds, so it gets type 1
    // like a twice refused token. server_error gets type 4, like a dropped connection.
    for (const auto& [code, type] : {std::pair{"invalid_grant", 1u}, std::pair{"server_error", 4u}}) {
        SCOPED_TRACE(code);
        recorder = ScanRecorder();
        box.addFolder("0", {});
        box.script("GET", "/2.0/folders/0/items", {FakeHttpReply::json(401, "{}")});
        // Joined, the pieces give a body such as {"error":"invalid_grant"}.
        box.script("POST", "/oauth2/token",
                   {FakeHttpReply::json(400, QByteArray(R"({"error":")") + code + "\"}")});
        runBox();
        EXPECT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.errorType, type);
        scan.reset();
        // The two rounds share the manual clock. Two minutes keep the next round's 401 more than a
        // minute away from this one.
        clock.advance(dispatch::fromSeconds(120));
    }
}

TEST_F(ServiceScanTest, StopEndsEverythingAndReportsNothing)
{
    QJsonArray folders;
    for (int i = 1; i <= 5; ++i) {
        folders.append(FakeBoxServer::entry("folder", QString("d%1").arg(i), QString("dir %1").arg(i)));
        box.addFolder(QString("d%1").arg(i), {});
    }
    box.addFolder("0", folders);
    scan = std::make_shared<CSBoxScanRequest>(credentials(box), box.userID, "box-client", "SECRET-CLIENT", QString(),
                                              0, true, builder, queue, 0, clock);
    scan->setDelegate(&recorder);
    bool stopped = false;
    recorder.onActivity = [&] {
        // With more than one listing running, the root's answer has been built and its subfolders
        // are being listed, so the stop meets work in progress.
        if (scan && scan->runningListingCount() > 1) {
            // Called from within the scan's own callback, so stop() has to cope with being entered
            // while the scan is reporting.
            scan->stop();
            stopped = true;
        }
    };
    scan->start();
    ASSERT_TRUE(test::runUntil([&] { return stopped; }, kOneEventBoundMs));
    // Nothing may be reported after the stop.
    test::runUntil([&] { return recorder.done(); }, 500);
    EXPECT_EQ(recorder.completions + recorder.failures, 0);
    // A stop has to empty both lists; a listing left waiting could otherwise still start.
    EXPECT_EQ(scan->runningListingCount(), 0u);
    EXPECT_EQ(scan->waitingListingCount(), 0u);
}

// OneDrive

TEST_F(ServiceScanTest, OneDriveWholeDrivePutsTheRootsFoldersAndFilesUnderTheTopmostDirectory)
{
    graph.addFolder(graph.rootID, {FakeGraphServer::item("A", "Docs", graph.rootID, true),
                                   FakeGraphServer::item("F", "top.txt", graph.rootID, false, 10),
                                   FakeGraphServer::item("P", "Notebook", graph.rootID, true, 0, true)});
    graph.addFolder("A", {FakeGraphServer::item("B", "Deeper", "A", true),
                          FakeGraphServer::item("G", "a.txt", "A", false, 20, false, "2024-03-01T18:20:30Z")});
    graph.addFolder("B", {FakeGraphServer::item("H", "b.txt", "B", false, 30)});
    graph.addFolder("P", {FakeGraphServer::item("I", "page.one", "P", false, 5)});
    runGraph();
    ASSERT_EQ(recorder.completions, 1) << recorder.error.message;
    auto children = childrenOf(*top);
    // Docs, top.txt and Notebook sit directly under the top item; the drive's root adds no level
    // of its own.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children["top.txt"]->sizeInBytes(), 10u);
    EXPECT_EQ(dynamic_cast<CloudFileItem&>(*children["top.txt"]).modTime(), 1709288430.0); // 10:20:30.123Z
    auto docs = childrenOf(*children["Docs"]);
    // A time without fraction digits is read as 0, and the file is still kept in the tree.
    EXPECT_EQ(dynamic_cast<CloudFileItem&>(*docs["a.txt"]).modTime(), 0.0); // no fraction digits
    EXPECT_EQ(childrenOf(*docs["Deeper"]).count("b.txt"), 1u);
    EXPECT_TRUE(children["Notebook"]->isDirectory());
    // A package is still a directory with children of its own: Notebook's page.one is listed and
    // counted.
    EXPECT_TRUE(children["Notebook"]->isPackage());
    EXPECT_FALSE(children["Docs"]->isPackage());
    // top.txt 10, a.txt 20, b.txt 30 and page.one 5 make 65, over three levels of folders.
    EXPECT_EQ(top->sizeInBytes(), 65u);
    // Listings carry the scan's parent tag, and the root is listed by its own path.
    EXPECT_EQ(graph.api.requestsTo("/v1.0/me/drive/root/children").size(), 1);
}

TEST_F(ServiceScanTest, OneDriveRootWithOnlyFilesKeepsThem)
{
    // With no folder among the entries, no further listing follows the root's, so the files have
    // to be attached from that one answer.
    graph.addFolder(graph.rootID, {FakeGraphServer::item("F1", "one.txt", graph.rootID, false, 10),
                                   FakeGraphServer::item("F2", "two.txt", graph.rootID, false, 20)});
    runGraph();
    ASSERT_EQ(recorder.completions, 1);
    EXPECT_EQ(childrenOf(*top).size(), 2u);
    EXPECT_EQ(top->sizeInBytes(), 30u);
}

TEST_F(ServiceScanTest, OneDriveFolderScanAttachesDeeperItemsByParent)
{
    // Three children at two to a page make the two requests for folder A expected below.
    graph.pageSize = 2; // pages chained by next links
    graph.addFolder("A", {FakeGraphServer::item("B", "Deeper", "A", true), FakeGraphServer::item("G", "a.txt", "A", false, 20),
                          FakeGraphServer::item("G2", "a2.txt", "A", false, 2)});
    graph.addFolder("B", {FakeGraphServer::item("H", "b.txt", "B", false, 30)});
    runGraph("A", false);
    ASSERT_EQ(recorder.completions, 1) << recorder.error.message;
    auto children = childrenOf(*top);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(childrenOf(*children["Deeper"]).count("b.txt"), 1u);
    // a.txt and a2.txt give 22 and b.txt inside Deeper 30, so sizes from both pages and from the
    // deeper listing reach the top.
    EXPECT_EQ(top->sizeInBytes(), 52u);
    const auto pages = graph.api.requestsTo("/v1.0/me/drive/items/A/children");
    ASSERT_EQ(pages.size(), 2);
    // The second page is asked for by the next link from the reply, without adding the first
    // request's field selection again.
    EXPECT_FALSE(pages[1].query.contains("$select"));
}

TEST_F(ServiceScanTest, OneDriveRefusesANextLinkToAnotherHost)
{
    graph.addFolder("A", {});
    // The page itself is valid and merely empty; the link's host alone makes the scan fail, as a
    // service error of type 2.
    graph.script("GET", "/v1.0/me/drive/items/A/children",
                 {FakeHttpReply::json(200, R"({"value":[],"@odata.nextLink":"https://elsewhere.example/next"})")});
    runGraph("A", false);
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, 2u);
    EXPECT_EQ(recorder.error.domain, "CSOneDriveScanRequestError");
}

TEST_F(ServiceScanTest, OneDriveRefreshesWithoutTheSecretAndGoesOn)
{
    graph.addFolder("A", {FakeGraphServer::item("G", "a.txt", "A", false, 20)});
    // A single refusal, so the listing repeated after the refresh gets the stored folder and the
    // scan completes.
    graph.script("GET", "/v1.0/me/drive/items/A/children", {FakeHttpReply::json(401, "{}")});
    runGraph("A", false);
    ASSERT_EQ(recorder.completions, 1) << recorder.error.message;
    EXPECT_EQ(recorder.reauthorizations, 1);
    ASSERT_EQ(graph.tokenRequests().size(), 1);
    // The whole body is searched for the name, so even an empty field would fail. Box's refresh,
    // by contrast, must carry the secret.
    EXPECT_FALSE(graph.tokenRequests()[0].body.contains("client_secret"));
    EXPECT_EQ(graph.tokenRequests()[0].formField("client_id"), "onedrive-client");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(CSScanProgress, ANewTotalKeepsTheCountReached)
{
    CSScanProgress progress(100);
    progress.add(30);
    // The count is in bytes and not a share of the total: 30 stays 30 when the total doubles, and
    // the 10 added later make 40 of 200.
    progress.setTotalBytes(200);
    progress.add(10);
    EXPECT_EQ(progress.counter()->totalCount(), 200u);
    EXPECT_EQ(progress.counter()->absoluteProgressCount(), 40u);
}

} // namespace
} // namespace qv
