/*
 * Runs Google Drive scans against a fake Drive server and checks the item tree they build, the
 * requests they send and the outcome they report. A test fills the server's file list, may script
 * error replies for an endpoint, then builds a scan around a fresh top item and waits until the
 * recording delegate has seen an end. The tree is read from that top item, and the traffic from
 * the server's request log. A test that scans repeatedly resets the recorder before each further
 * scan, because the wait ends as soon as any completion or failure is on record. The last test
 * drives the same scan through an account and the cloud scan adapter, with a recorder of its own.
 */
#include "cloud/accounts/CSCredentials.h"
#include "cloud/googledrive/CSGoogleDriveAccount.h"
#include "cloud/googledrive/CSGoogleDriveScanRequest.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/scan/CloudSourceScanItemBuilder.h"
#include "cloud/scan/CloudSourceScanRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeGoogleDriveServer.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <optional>

namespace qv {
namespace {

using test::FakeDriveEndpoint;
using test::FakeDriveFile;
using test::FakeGoogleDriveServer;
using test::FakeHttpReply;

// Counts callbacks instead of setting flags, so a test that expects exactly one completion or
// failure also notices a second one that arrived before its check. Assigning {} resets counts,
// error, credentials and the activity hook together, while the object keeps its address, so it can
// go on serving as a delegate.
struct ScanRecorder final : CSScanRequestDelegate {
    int completions = 0, failures = 0, activity = 0, reauthorizations = 0;
    std::optional<RequestError> error;
    uint64_t errorType = 0;
    std::shared_ptr<CSCredentials> credentials;
    // Keeps only the credentials of the latest refresh; the count tells how many refreshes were
    // reported.
    void scanRequestDidReauthorize(CSScanRequestProtocol&, std::shared_ptr<CSCredentials> c) override
    {
        ++reauthorizations;
        credentials = std::move(c);
    }
    std::function<void()> onActivity;
    void scanRequestActivityDidHappen(CSScanRequestProtocol&) override
    {
        ++activity;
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
    // True for success and failure alike, so a test must still check which of the two happened.
    bool ended() const { return completions + failures > 0; }
};

// Looks at direct children only and returns the first match, or null if there is none. The pointer
// is not owning: it is good only as long as the directory keeps the child.
const Item* childNamed(const Item& directory, const std::string& name)
{
    for (const Ref<Item>& child : directory.childItems())
        if (child->name() == name)
            return child.get();
    return nullptr;
}

// Adds to the caller's counter without resetting it, so the counter must start at zero.
// Directories are descended into but not counted, and a leaf with a cloud tag, such as one
// standing for another service's storage, is left out. A file placed in two folders counts twice.
void countFiles(const Item& item, int& files)
{
    for (const Ref<Item>& child : item.childItems()) {
        if (child->isDirectory())
            countFiles(*child, files);
        else if (child->tag() == kCloudItemTagNone)
            ++files;
    }
}

class GoogleDriveScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no scan starts without a
        // listening server.
        ASSERT_TRUE(server.listen());
        server.installSettings();
    }
    void TearDown() override
    {
        // Applies to each test of the fixture: whatever was logged during the test, tokens and the
        // client secret must not appear in it. The log is read here because the capture ends with
        // the fixture's members, after TearDown.
        const QString logged = log.text();
        for (const QString& secret : {QString("ACCESS-0"), QString("ACCESS-1"), QString("REFRESH-0"),
                                      QString(FakeGoogleDriveServer::kClientSecret)})
            EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
    }

    // A scan of `top` (the account's topmost folder when `topmost`).
    std::shared_ptr<CSGoogleDriveScanRequest> makeScan(const Ref<DirectoryItem>& top, const QString& parentID,
                                                       uint64_t parentTag, bool topmost,
                                                       dispatch::Clock& clock = dispatch::Clock::system())
    {
        // Every call replaces the fixture's builder with one bound to the new top item, so a test
        // can scan several times. The link table and the queue stay the same for all scans of a
        // test.
        builder = std::make_shared<CloudSourceScanItemBuilder>(top, links, queue);
        // The credentials are taken from the server's tokens at this moment. A token the server
        // changes later reaches the scan only through a refresh.
        auto scan = std::make_shared<CSGoogleDriveScanRequest>(
            std::make_shared<CSAccessTokenCredentials>(server.accessToken, server.refreshToken),
            FakeGoogleDriveServer::kClientID, FakeGoogleDriveServer::kClientSecret, parentID, parentTag, topmost,
            false, builder, queue, 1000, clock);
        // The delegate is passed as a plain pointer to a fixture member, so it outlives scans that
        // a test holds in local variables.
        scan->setDelegate(&recorder);
        return scan;
    }
    // Returns false if neither outcome arrives within the limit, which is why the tests assert on
    // the result before looking at the recorder. The argument keeps the scan alive during the
    // wait, even when the caller passes a temporary.
    bool run(const std::shared_ptr<CSGoogleDriveScanRequest>& scan)
    {
        scan->start();
        return test::runUntil([&] { return recorder.ended(); }, 60000);
    }
    static Ref<CloudDirectoryItem> accountTop()
    {
        auto top = Item::makeWithName<CloudDirectoryItem>("ann@example.org");
        top->setIsTopmostDirectory(true);
        return top;
    }

    // Members are constructed in this order and destroyed in reverse, so the settings scope is
    // open before the server exists and closes after it is gone.
    test::ScopedCloudTestSettings settings;
    // The tests look children up by English names such as "Trash" and "Shared with me".
    test::ScopedEnglishTexts texts;
    FakeGoogleDriveServer server;
    // Being serial, the queue runs one block at a time in order. A test can therefore hold up the
    // tree building with a block of its own, or wait for earlier blocks with an empty sync.
    dispatch::Queue queue = dispatch::Queue::serial("org.quorvanta.test.GoogleDriveBuilder");
    std::shared_ptr<CloudHardLinkTable> links = std::make_shared<CloudHardLinkTable>();
    std::shared_ptr<CloudSourceScanItemBuilder> builder;
    ScanRecorder recorder;
    test::ScopedLogCapture log;
};

TEST_F(GoogleDriveScanTest, WholeDriveScanBuildsTheTreeFromPagedListings)
{
    using F = FakeGoogleDriveServer;
    const QString root = server.rootFolderID;
    server.files = {F::folder("F1", "One", {root}), F::folder("F2", "Two", {root})};
    // A file listed before its folder, a file in two folders, a trashed
    // folder holding a trashed file, an item shared with the user.
    server.files.append(F::plainFile("multi", "both.txt", {"F1", "F2"}, 700));
    // Its parent "late" is appended after all the other files and so comes on the last page. Until
    // then the scan knows the parent by ID only and has to keep a place for it.
    server.files.append(F::plainFile("early", "early.txt", {"late"}, 5));
    server.files.append(F::folder("Old", "Old", {root}));
    server.files.last().trashed = true;
    server.files.append(F::plainFile("old", "old.txt", {"Old"}, 9));
    server.files.last().trashed = true;
    server.files.append(F::plainFile("gift", "gift.txt", {}, 77));
    server.files.last().ownedByMe = false;
    // The 700 bytes of the file in two folders count once. The 77 bytes of the shared file are
    // left out, since it is expected to have size 0 in the tree.
    uint64_t expectedBytes = 700 + 5 + 9;
    // Seven entries stand in the list here, three folders and four files, so the loop adds 2503 -
    // 7 = 2496 files of 3 bytes. That brings the expected sum to 714 + 7488 = 8202 bytes before
    // the other service's storage is added.
    while (server.files.size() < 3 + 2500) { // three folders, 2500 files
        const int n = int(server.files.size());
        server.files.append(F::plainFile(QString("f%1").arg(n), QString("file%1").arg(n), {n % 2 ? root : "F1"}, 3));
        expectedBytes += 3;
    }
    server.files.append(F::folder("late", "Late", {"F2"}));
    // The repeated entry must change nothing: the checks below still expect two links for it, one
    // count of its bytes and 2501 files in all.
    server.files.append(server.files[2]); // the two-folder file again on the last page
    server.quotaBytesByService = QJsonArray{QJsonObject{{"serviceName", "DRIVE"}, {"bytesUsed", "1"}},
                                            QJsonObject{{"serviceName", "PHOTOS"}, {"bytesUsed", "5368709120"}}};
    // Only the PHOTOS figure is added. The byte reported for DRIVE is not, as the files themselves
    // account for that service.
    expectedBytes += 5368709120ull;

    auto top = accountTop();
    auto scan = makeScan(top, QString(), 0, true);
    ASSERT_TRUE(run(scan));
    ASSERT_EQ(recorder.completions, 1) << (recorder.error ? recorder.error->message : "");

    const auto listings = server.http().requestsTo("/drive/v3/files");
    // The list holds 2505 entries by now: 2503 from the loop, the late folder and the repeated
    // file. The pages carry 1000, 1000 and 505 of them, hence the third request's token
    // "page-2000".
    ASSERT_EQ(listings.size(), 3); // one paged listing of the whole drive
    // Without a filter the one listing also brings the trashed and shared items, and the scan has
    // to sort them into their own folders.
    EXPECT_FALSE(listings[0].query.contains("q"));
    EXPECT_EQ(listings[2].query.value("pageToken"), "page-2000");
    EXPECT_EQ(server.http().requestsTo("/drive/v2/about").size(), 1);

    int files = 0;
    countFiles(*top, files);
    EXPECT_EQ(files, 2501); // 2500 files, the one in two folders twice
    EXPECT_EQ(links->linkCountForItemID("multi"), 2u);
    EXPECT_EQ(scan->progressCounter()->absoluteProgressCount(), expectedBytes);

    // The root's children stand directly under the topmost folder.
    const Item* one = childNamed(*top, "One");
    const Item* two = childNamed(*top, "Two");
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(childNamed(*one, "both.txt") && childNamed(*two, "both.txt"));
    EXPECT_TRUE(childNamed(*one, "both.txt")->isAnyLink());
    // The placeholder took the folder's name and place.
    const Item* late = childNamed(*two, "Late");
    ASSERT_TRUE(late);
    EXPECT_TRUE(childNamed(*late, "early.txt"));
    // Trash: the trashed folder moved, its trashed file stayed inside it.
    const Item* trash = childNamed(*top, "Trash");
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->tag(), uint64_t(kCloudItemTagTrash));
    EXPECT_TRUE(trash->isReadOnly());
    const Item* old = childNamed(*trash, "Old");
    ASSERT_TRUE(old);
    // Standing under Trash is what marks these items as trashed; neither the folder nor the file
    // inside it carries the deleted flag as well.
    EXPECT_FALSE(old->isDeleted());
    ASSERT_TRUE(childNamed(*old, "old.txt"));
    EXPECT_FALSE(childNamed(*old, "old.txt")->isDeleted());
    // The folder's parent is still the root in the listing, so this checks that it was moved and
    // not merely added a second time.
    EXPECT_FALSE(childNamed(*top, "Old"));
    // Shared with me, and the storage of another service.
    const Item* shared = childNamed(*top, "Shared with me");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->tag(), uint64_t(kCloudItemTagSharedWithMe));
    ASSERT_TRUE(childNamed(*shared, "gift.txt"));
    EXPECT_EQ(childNamed(*shared, "gift.txt")->sizeInBytes(), 0u);
    const Item* photos = childNamed(*top, "PHOTOS");
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->tag(), uint64_t(kCloudItemTagOtherServiceStorage));
    EXPECT_EQ(photos->sizeInBytes(), 5368709120u);
    EXPECT_FALSE(childNamed(*top, "DRIVE"));
}

TEST_F(GoogleDriveScanTest, AtMostTwentyListingsRunAndTheLastQueuedStartsFirst)
{
    using F = FakeGoogleDriveServer;
    // 22 folders shared with the user in one page: each needs a listing of its own.
    for (int i = 1; i <= 22; ++i) {
        server.files.append(F::folder(QString("S%1").arg(i), QString("Shared %1").arg(i), {}));
        server.files.last().ownedByMe = false;
    }
    size_t mostRunning = 0;
    size_t mostQueued = 0;
    QList<QStringList> queues; // the waiting listings each time a page arrives
    // Declared before the callbacks, which capture it by reference, and assigned before the scan
    // starts. The first request therefore already finds a scan to ask.
    std::shared_ptr<CSGoogleDriveScanRequest> scan;
    server.onListing = [&](const test::FakeHttpRequest&) {
        mostRunning = std::max(mostRunning, scan->runningListingCount());
        mostQueued = std::max(mostQueued, scan->queuedListingCount());
    };
    recorder.onActivity = [&] {
        // Records the queue only when it differs from the last record, so a state that lasts
        // through several activities appears once.
        if (queues.isEmpty() || queues.last() != scan->queuedListingDirIDs())
            queues.append(scan->queuedListingDirIDs());
    };
    auto top = accountTop();
    scan = makeScan(top, QString(), 0, true);
    ASSERT_TRUE(run(scan));
    ASSERT_EQ(recorder.completions, 1);
    EXPECT_EQ(mostRunning, CSGoogleDriveScanRequest::kMaxRunningListings);
    // Of the 22 listings found in one page, 20 can run at once and 2 have to wait.
    EXPECT_EQ(mostQueued, 2u);
    // One listing of the whole drive and one for each of the 22 shared folders.
    EXPECT_EQ(server.http().requestsTo("/drive/v3/files").size(), 23);
    // S22, queued last, left the queue first.
    EXPECT_TRUE(queues.contains(QStringList({"S21", "S22"})));
    // Two listings wait at first, S21 and S22. If the newest leaves first, the queue shrinks to
    // S21 alone; if the oldest left first, S22 alone would be seen instead.
    EXPECT_TRUE(queues.contains(QStringList({"S21"})));
    EXPECT_FALSE(queues.contains(QStringList({"S22"})));
    // The hook captures locals of this test, while the recorder is a fixture member that lives
    // longer.
    recorder.onActivity = {};
}

TEST_F(GoogleDriveScanTest, FolderScansOfTrashAndSharedWithMe)
{
    using F = FakeGoogleDriveServer;
    server.files = {F::folder("Old", "Old", {"root-id"}), F::plainFile("in-old", "in-old.txt", {"Old"}, 1),
                    F::plainFile("loose", "loose.txt", {"root-id"}, 2), F::plainFile("kept", "kept.txt", {"root-id"}, 3),
                    F::plainFile("theirs", "theirs.txt", {"elsewhere"}, 4), F::plainFile("orphan", "orphan.txt", {}, 5)};
    // Both the folder and the file in it are trashed, so the listing returns the two side by side
    // and only the parent ID tells that one belongs inside the other.
    for (const char* id : {"Old", "in-old", "loose"})
        server.file(id)->trashed = true;
    server.file("theirs")->ownedByMe = false;

    auto trash = Item::makeWithName<CloudTaggedDirectoryItem>("Trash", kCloudItemTagTrash);
    ASSERT_TRUE(run(makeScan(trash, QString(), kCloudItemTagTrash, false)));
    ASSERT_EQ(recorder.completions, 1);
    auto listings = server.http().requestsTo("/drive/v3/files");
    ASSERT_EQ(listings.size(), 1);
    EXPECT_EQ(listings[0].query.value("q"), "trashed = true");
    // The storage of other services is asked for in the scan of the whole drive, not in the scan
    // of a single folder.
    EXPECT_TRUE(server.http().requestsTo("/drive/v2/about").isEmpty());
    ASSERT_TRUE(childNamed(*trash, "Old"));
    EXPECT_TRUE(childNamed(*childNamed(*trash, "Old"), "in-old.txt"));
    EXPECT_TRUE(childNamed(*trash, "loose.txt"));
    // Three items are trashed, but "in-old.txt" stands inside "Old", which leaves two direct
    // children.
    EXPECT_EQ(trash->childItems().size(), 2u);

    server.http().clearRequests();
    // Needed before the second scan: with the first completion still on record, the wait would
    // return at once.
    recorder = {};
    auto shared = Item::makeWithName<CloudTaggedDirectoryItem>("Shared with me", kCloudItemTagSharedWithMe);
    ASSERT_TRUE(run(makeScan(shared, QString(), kCloudItemTagSharedWithMe, false)));
    ASSERT_EQ(recorder.completions, 1);
    listings = server.http().requestsTo("/drive/v3/files");
    ASSERT_EQ(listings.size(), 1);
    EXPECT_FALSE(listings[0].query.contains("q"));
    // Only parentless items stand here; an item of someone else's folder has no place.
    EXPECT_TRUE(childNamed(*shared, "orphan.txt"));
    EXPECT_FALSE(childNamed(*shared, "kept.txt"));
    // Having no parent decides here, not the owner: "theirs.txt" is marked as someone else's, yet
    // its parent "elsewhere" keeps it out.
    EXPECT_EQ(shared->childItems().size(), 1u);
}

TEST_F(GoogleDriveScanTest, AFolderScanListsTheFoldersItFindsInOneQuery)
{
    using F = FakeGoogleDriveServer;
    server.files = {F::folder("A", "A", {"P"}), F::folder("B", "B", {"P"}), F::plainFile("a1", "a1", {"A"}, 1),
                    F::plainFile("b1", "b1", {"B"}, 2), F::folder("C", "C", {"A"}), F::plainFile("c1", "c1", {"C"}, 4)};
    auto top = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
    ASSERT_TRUE(run(makeScan(top, "P", 0, false)));
    ASSERT_EQ(recorder.completions, 1);
    QStringList queries;
    for (const auto& request : server.http().requestsTo("/drive/v3/files"))
        queries.append(request.query.value("q"));
    // Each level of folders becomes known only from the listing of the level above, so the order
    // of the queries is fixed. A and B are found together and share one query; C is found inside A
    // and needs a third.
    EXPECT_EQ(queries, QStringList({" ('P' in parents) ", " ('A' in parents) or ('B' in parents) ", " ('C' in parents) "}));
    // The sizes 1, 2 and 4 add up to 7 only if the files of all three subfolders arrived, each of
    // them once.
    EXPECT_EQ(top->sizeInBytes(), 7u);
    ASSERT_TRUE(childNamed(*top, "A"));
    EXPECT_TRUE(childNamed(*childNamed(*childNamed(*top, "A"), "C"), "c1"));
}

// A folder with many subfolders: their listings are merged a hundred at a
// time, so no address grows past what the service takes.
TEST_F(GoogleDriveScanTest, ManySubfoldersAreListedAHundredAtATime)
{
    using F = FakeGoogleDriveServer;
    // Each subfolder holds one file of one byte, so the total size at the end shows whether any
    // subfolder was missed or listed twice.
    for (int i = 0; i < 250; ++i) {
        server.files.append(F::folder(QString("D%1").arg(i), QString("D%1").arg(i), {"P"}));
        server.files.append(F::plainFile(QString("f%1").arg(i), "f", {QString("D%1").arg(i)}, 1));
    }
    auto top = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
    ASSERT_TRUE(run(makeScan(top, "P", 0, false)));
    ASSERT_EQ(recorder.completions, 1);
    QList<int> clauses;
    for (const auto& request : server.http().requestsTo("/drive/v3/files")) {
        QStringList ids;
        ASSERT_TRUE(test::FakeDriveParseParentsQuery(request.query.value("q"), &ids));
        clauses.append(int(ids.size()));
        EXPECT_LT(request.target.size(), 8000);
    }
    std::sort(clauses.begin(), clauses.end()); // the three start together
    // One query for P itself, then its 250 subfolders split into 100, 100 and 50.
    EXPECT_EQ(clauses, (QList<int>{1, 50, 100, 100}));
    EXPECT_EQ(top->childItems().size(), 250u);
    EXPECT_EQ(top->sizeInBytes(), 250u);
}

TEST_F(GoogleDriveScanTest, RateLimitedPagesRepeatAndTheEleventhFails)
{
    // The waits between repeats run on this clock, so they take a small part of their nominal
    // time. It has to outlive the scans, which receive it by reference.
    dispatch::ScaledClock fast(1000.0);
    server.files = {FakeGoogleDriveServer::plainFile("f", "f", {"P"}, 1)};
    server.script(FakeDriveEndpoint::FilesList, FakeGoogleDriveServer::driveError(403, "userRateLimitExceeded", "slow", 7),
                  3);
    auto top = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
    ASSERT_TRUE(run(makeScan(top, "P", 0, false, fast)));
    ASSERT_EQ(recorder.completions, 1);
    // Three refused requests and the fourth, which succeeds.
    EXPECT_EQ(server.http().requestsTo("/drive/v3/files").size(), 4);
    EXPECT_TRUE(childNamed(*top, "f"));

    recorder = {};
    server.http().clearRequests();
    server.script(FakeDriveEndpoint::FilesList, FakeGoogleDriveServer::driveError(403, "userRateLimitExceeded", "slow"),
                  11);
    auto again = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
    ASSERT_TRUE(run(makeScan(again, "P", 0, false, fast)));
    ASSERT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.errorType, uint64_t(kCSErrorTypeService));
    EXPECT_EQ(recorder.error->domain, kCSGoogleDriveScanRequestErrorDomain);
    // The first request and ten repeats are all refused; the eleventh refusal ends the scan with
    // no further request.
    EXPECT_EQ(server.http().requestsTo("/drive/v3/files").size(), 11);
}

TEST_F(GoogleDriveScanTest, ARefusedTokenIsRefreshedOnceAMinute)
{
    struct Row {
        double secondsBetween;
        int refreshes;
        bool completes;
    };
    // Both rows get two refusals in a row. With 30 seconds between requests, the second refusal
    // comes less than a minute after the refresh, so the scan fails with one refresh done. With 90
    // seconds a second refresh is allowed, and the third request succeeds.
    for (const Row& row : {Row{30, 1, false}, Row{90, 2, true}}) {
        SCOPED_TRACE(row.secondsBetween);
        server.http().clearRequests();
        server.refreshGrants = 0;
        recorder = {};
        dispatch::ManualClock clock;
        server.files = {FakeGoogleDriveServer::plainFile("f", "f", {"P"}, 1)};
        // Time moves only when a listing request arrives, so the gap between two refusals is
        // exactly the row's value, however fast the test runs.
        server.onListing = [&](const test::FakeHttpRequest&) { clock.advance(dispatch::fromSeconds(row.secondsBetween)); };
        server.script(FakeDriveEndpoint::FilesList, FakeGoogleDriveServer::driveError(401, "authError", "Invalid"), 2);
        auto top = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
        ASSERT_TRUE(run(makeScan(top, "P", 0, false, clock)));
        EXPECT_EQ(server.refreshGrants, row.refreshes);
        if (row.completes) {
            EXPECT_EQ(recorder.completions, 1);
            EXPECT_EQ(recorder.reauthorizations, 2);
            // The delegate must receive the same token the server now accepts, since an owner that
            // kept the old one would start its next scan with a refused token.
            auto tokens = std::dynamic_pointer_cast<CSAccessTokenCredentials>(recorder.credentials);
            ASSERT_TRUE(tokens);
            EXPECT_EQ(tokens->accessToken(), server.accessToken);
            EXPECT_EQ(server.http().requestsTo("/drive/v3/files").last().header("Authorization"),
                      "Bearer " + server.accessToken.toUtf8());
        } else {
            EXPECT_EQ(recorder.failures, 1);
            EXPECT_EQ(recorder.errorType, uint64_t(kCSErrorTypeAuthorization));
        }
        const auto refresh = server.http().requestsTo("/token");
        ASSERT_FALSE(refresh.isEmpty());
        EXPECT_EQ(refresh[0].formField("grant_type"), "refresh_token");
        EXPECT_EQ(refresh[0].formField("client_secret"), FakeGoogleDriveServer::kClientSecret);
        // The hook refers to the clock and the row of this pass, which end with it.
        server.onListing = {};
        // The refreshes have replaced the server's token; setting it back lets the next row start
        // from the same state.
        server.accessToken = "ACCESS-0";
    }
}

// Folders found while the listings wait for a new token wait with them, and
// start with the new token: started with the refused one, they would be
// refused again within the minute and fail the scan.
TEST_F(GoogleDriveScanTest, ListingsQueuedDuringARefreshStartWithTheNewToken)
{
    using F = FakeGoogleDriveServer;
    // The folder comes first and so is on page one, together with 999 of the files. The thousandth
    // file is left for a second page, whose request is where the token is refused.
    server.files = {F::folder("A", "A", {"P"})};
    for (int i = 0; i < 1000; ++i)
        server.files.append(F::plainFile(QString("p%1").arg(i), QString("p%1").arg(i), {"P"}, 1));
    server.files.append(F::plainFile("a1", "a1", {"A"}, 1));
    server.onListing = [&](const test::FakeHttpRequest& request) {
        // The grant count limits this to one refusal: when the page is asked for again after the
        // refresh, the token is left alone.
        if (request.query.value("pageToken") == "page-1000" && server.refreshGrants == 0)
            server.expireAccessToken();
    };
    // The first page's chunk waits on the builder queue until the refresh is asked for.
    std::atomic<bool> release{false};
    // Holds the serial queue, so the first page cannot be built and folder A stays undiscovered
    // while the second page is requested.
    queue.async([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    server.onToken = [&](const test::FakeHttpRequest&) {
        release = true;
        // The empty block runs only after everything queued before it, so the refresh reply is
        // held back until the chunk that reveals folder A is built.
        queue.sync([] {}); // the chunk is built and on its way back
    };
    auto top = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
    ASSERT_TRUE(run(makeScan(top, "P", 0, false)));
    ASSERT_EQ(recorder.completions, 1) << (recorder.error ? recorder.error->message : "");
    EXPECT_EQ(server.refreshGrants, 1);
    ASSERT_TRUE(childNamed(*top, "A"));
    // Shows that A was really listed. Without it, the loop below would also pass if no request for
    // A had been sent.
    EXPECT_TRUE(childNamed(*childNamed(*top, "A"), "a1"));
    for (const auto& listing : server.http().requestsTo("/drive/v3/files")) {
        if (listing.query.value("q") == " ('A' in parents) ") {
            EXPECT_EQ(listing.header("Authorization"), "Bearer " + server.accessToken.toUtf8());
        }
    }
}

TEST_F(GoogleDriveScanTest, ARefusedRefreshFailsWithTheRightType)
{
    struct Row {
        FakeHttpReply reply;
        uint64_t type;
    };
    // The error code is compared without regard to case: "Invalid_Grant" still means that the user
    // has to sign in again. A 503 from the token endpoint says nothing about the grant, so it
    // counts as a connection problem.
    const Row rows[] = {{FakeHttpReply::json(400, R"({"error":"Invalid_Grant"})"), kCSErrorTypeAuthorization},
                        {FakeHttpReply::json(503, R"({"error":"temporarily_unavailable"})"), kCSErrorTypeConnection}};
    for (const Row& row : rows) {
        recorder = {};
        server.script(FakeDriveEndpoint::FilesList, FakeGoogleDriveServer::driveError(401, "authError", "Invalid"));
        server.script(FakeDriveEndpoint::Token, row.reply);
        auto top = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
        ASSERT_TRUE(run(makeScan(top, "P", 0, false)));
        ASSERT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.errorType, row.type);
    }
}

TEST_F(GoogleDriveScanTest, ServerErrorsAndDroppedConnectionsFail)
{
    struct Row {
        FakeHttpReply reply;
        int times;
        uint64_t type;
    };
    // The HTML row shows that status 200 is not enough: a body that is no JSON listing fails as a
    // service error. The drop is scripted three times, so that up to two repeats of the request
    // would be dropped too.
    const Row rows[] = {{FakeGoogleDriveServer::driveError(500, "backendError", "oops"), 1, kCSErrorTypeInternalServer},
                        {FakeGoogleDriveServer::driveError(404, "notFound", "gone"), 1, kCSErrorTypeService},
                        {FakeHttpReply::text(200, "<html/>", "text/html"), 1, kCSErrorTypeService},
                        {FakeHttpReply::dropped(), 3, kCSErrorTypeConnection}};
    for (const Row& row : rows) {
        recorder = {};
        server.script(FakeDriveEndpoint::FilesList, row.reply, row.times);
        auto top = Item::makeWithName<CloudDirectoryIDItem>("P", "P");
        ASSERT_TRUE(run(makeScan(top, "P", 0, false)));
        ASSERT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.errorType, row.type);
    }
}

// The account through the cloud scan adapter: what the source controller sees.
TEST_F(GoogleDriveScanTest, TheAccountScansThroughTheAdapter)
{
    using F = FakeGoogleDriveServer;
    server.files = {F::folder("F1", "One", {"root-id"}), F::plainFile("a", "a.txt", {"F1"}, 10)};
    auto account = std::make_shared<CSGoogleDriveAccount>();
    account->setCredentials(std::make_shared<CSAccessTokenCredentials>("ACCESS-0", "REFRESH-0"));

    struct Recorder final : ScanRequestDelegate {
        int finishes = 0, failures = 0;
        uint64_t result = 0;
        std::vector<Ref<Item>> outputs;
        void scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& out,
                                  const std::vector<Ref<DirectoryItem>>&, const std::shared_ptr<LinkTableProtocol>&,
                                  const std::shared_ptr<FileCloneTable>&, const std::shared_ptr<const VolumeSpaceSummary>&,
                                  const Ref<Item>&, double) override
        {
            ++finishes;
            outputs = out;
        }
        void scanRequestDidFail(ScanRequestProtocol*, uint64_t r, const std::shared_ptr<const RequestError>&) override
        {
            ++failures;
            result = r;
        }
    } adapterRecorder;
    const auto scanAccount = [&] {
        // Resets the adapter's recorder before each scan, as the wait below ends on any recorded
        // outcome.
        adapterRecorder = {};
        // The list of items to scan holds one null entry, and one finished item is expected in its
        // place.
        auto request = std::make_shared<CloudSourceScanRequest>(account, std::string("ann@example.org"), true,
                                                                std::vector<Ref<Item>>{Ref<Item>()},
                                                                std::make_shared<CloudSpaceSummary>(100, 10, 0));
        request->setDelegate(&adapterRecorder);
        request->start();
        EXPECT_TRUE(test::runUntil([&] { return adapterRecorder.finishes + adapterRecorder.failures > 0; }, 60000));
        return request;
    };
    auto request = scanAccount();
    ASSERT_EQ(adapterRecorder.finishes, 1);
    ASSERT_EQ(adapterRecorder.outputs.size(), 1u);
    ASSERT_TRUE(childNamed(*adapterRecorder.outputs[0], "One"));

    // Ten rate-limited waits and an eleventh refusal: another service error.
    dispatch::ScaledClock fast(1000.0);
    account->setClock(fast);
    server.script(FakeDriveEndpoint::FilesList, FakeGoogleDriveServer::driveError(403, "rateLimitExceeded", "slow"), 11);
    request = scanAccount();
    EXPECT_EQ(adapterRecorder.failures, 1);
    // The adapter reports plain result numbers in place of the scan's own error types, and these
    // checks pin the mapping: 10 after the rate limit was exhausted, 7 after the refused grant.
    EXPECT_EQ(adapterRecorder.result, 10u);

    // Refused for good: the account must sign in again.
    server.script(FakeDriveEndpoint::FilesList, FakeGoogleDriveServer::driveError(401, "authError", "Invalid"));
    server.script(FakeDriveEndpoint::Token, FakeHttpReply::json(400, R"({"error":"invalid_grant"})"));
    request = scanAccount();
    EXPECT_EQ(adapterRecorder.result, 7u);
    // A refused grant makes the account drop its credentials, so this scan has to come last: a
    // further one would have none to start with.
    EXPECT_FALSE(account->credentials());
    // The fast clock is declared after the account and so is destroyed before it; the account gets
    // the system clock back first.
    account->setClock(dispatch::Clock::system());
}

} // namespace
} // namespace qv
