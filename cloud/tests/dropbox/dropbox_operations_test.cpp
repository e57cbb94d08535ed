// Dropbox deletion and preview on the cloud bases, and the account's requests
// driven by the cloud adapters (scan results, deletion marks, preview files),
// against a fake Dropbox. Waits run on a scaled clock.

#include "cloud/adapters/CloudSourceDeletionRequest.h"
#include "cloud/adapters/CloudSourcePreviewRequest.h"
#include "cloud/dropbox/CSDropboxAccount.h"
#include "cloud/dropbox/CSDropboxDeletionRequest.h"
#include "cloud/dropbox/CSDropboxPreviewRequest.h"
#include "cloud/scan/CloudSourceScanRequest.h"
#include "cloud/tests/dropbox/DropboxTestFixture.h"
#include "engine/items/CloudDirectoryItem.h"
#include "engine/items/CloudFileItem.h"
#include "platform/dispatch/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <optional>

namespace qv {
namespace {

using test::FakeDropboxServer;
using test::FakeHttpReply;

// Runs the Dropbox deletion, preview and scan code against a fake server and checks what comes out
// at the end, first on the requests themselves, then through an account and the cloud adapters. A
// test sets the server's files, scripted replies and accepted tokens, starts a request with a
// recorder as its delegate, and turns the event loop until the recorder shows an ending. The
// credentials object is shared by fixture, requests and account, so a token refresh shows in it.
// Waits pass on the scaled clock; cases that need two token refusals close together use a manual
// clock that is not moved.
const QByteArray kExpired = R"({"error": {".tag": "expired_access_token"}})";

struct DeletionRecorder final : CSDeletionRequestDelegate {
    int completions = 0, pauses = 0;
    // Empty means no failure has come, which a plain 0 could not say.
    std::optional<uint64_t> errorType;
    std::vector<std::shared_ptr<CSCredentials>> reauthorized;
    void deletionRequestDidComplete(CSDeletionRequestProtocol&) override { ++completions; }
    void deletionRequestDidFail(CSDeletionRequestProtocol&, const RequestError&, uint64_t type) override
    {
        errorType = type;
    }
    void deletionRequestDidReauthorize(CSDeletionRequestProtocol&, std::shared_ptr<CSCredentials> c) override
    {
        reauthorized.push_back(std::move(c));
    }
    void deletionRequestActivityDidHappen(CSDeletionRequestProtocol&) override {}
    void deletionRequestDidPause(CSDeletionRequestProtocol&) override { ++pauses; }
    // A pause is not an ending, so a wait on this runs through rate limits.
    bool ended() const { return completions > 0 || errorType.has_value(); }
};

struct PreviewRecorder final : CSPreviewRequestDelegate {
    int calls = 0;
    QByteArray data;
    QString ext;
    uint64_t type = 0;
    std::optional<RequestError> error;
    int reauthorized = 0;
    void previewRequestDidComplete(CSPreviewRequestProtocol&, const QByteArray& d, const QString& e) override
    {
        ++calls;
        data = d;
        ext = e;
    }
    void previewRequestDidFail(CSPreviewRequestProtocol&, uint64_t t, const RequestError* e) override
    {
        ++calls;
        type = t;
        // The error may be null; the optional then stays empty. It is copied because the recorder
        // is read after the callback has returned.
        if (e)
            error = *e;
    }
    void previewRequestDidReauthorize(CSPreviewRequestProtocol&, std::shared_ptr<CSCredentials>) override
    {
        ++reauthorized;
    }
    void previewRequestActivityDidHappen(CSPreviewRequestProtocol&) override {}
};

class DropboxOperationsTest : public test::DropboxTest {
protected:
    std::vector<CSDeletionRequestItem> itemsFor(const QStringList& paths)
    {
        std::vector<CSDeletionRequestItem> items;
        for (const QString& path : paths)
            items.emplace_back(path, QString(), false, false, false);
        return items;
    }

    QStringList deletedPaths(const CSDeletionRequest& request) const
    {
        QStringList paths;
        // The indexes point into items(), and capacity() is how many there are.
        for (size_t i = 0; i < request.deletedItemIndexes().capacity(); ++i)
            paths << request.items()[request.deletedItemIndexes()[i]].itemID();
        // Sorted so that the order in which the items finished does not matter; the expected lists
        // have to be sorted too.
        paths.sort();
        return paths;
    }

    PreviewRecorder preview(const QString& path)
    {
        PreviewRecorder recorder;
        auto request = std::make_shared<CSDropboxPreviewRequest>(credentials, "dropbox-app-key", "SECRET-CLIENT-DBX",
                                                                 QString(), path, true, standing);
        request->setDelegate(&recorder);
        request->start();
        // EXPECT and not ASSERT, as ASSERT returns without a value and this method has to give
        // back a recorder.
        EXPECT_TRUE(test::runUntil([&] { return recorder.calls > 0; }));
        // The predicate is never true, so the loop turns for the whole time limit. A second, late
        // ending would raise calls to 2 and fail the next check.
        test::runUntil([] { return false; }, 20);
        EXPECT_EQ(recorder.calls, 1);
        return recorder;
    }

    dispatch::ScaledClock clock{1000.0};
    // A preview waits for nothing; its clock only says whether a second
    // refusal of the token comes within the minute after a refresh. On the
    // scaled clock a loaded machine's pause between the two would pass for
    // that minute, and the preview would refresh again and succeed.
    dispatch::ManualClock standing;
    std::shared_ptr<CSAccessTokenCredentials> credentials =
        std::make_shared<CSAccessTokenCredentials>(dropbox.accessToken, dropbox.refreshToken);
};

TEST_F(DropboxOperationsTest, DeletionCountsMissingItemsAsGoneSkipsRefusedOnesAndWaitsOutRateLimits)
{
    dropbox.expectedRootID = "77";
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
        paths << QString("/f%1.txt").arg(i);
        dropbox.files.insert(paths.last(), "x");
    }
    // Nine items in all: seven files, one that the server does not have, and one that it refuses
    // to delete. The capital in /Locked.txt against the server's /locked.txt also shows that paths
    // match whatever their case.
    paths << "/missing.txt" << "/Locked.txt";
    dropbox.files.insert("/locked.txt", "x");
    dropbox.undeletable.insert("/locked.txt");
    // One scripted reply: a single delete call is told to wait, hence the single pause below, and
    // the calls after it get the server's ordinary answers.
    dropbox.script("/2/files/delete_v2", {FakeHttpReply::json(429, "{}").withHeader("Retry-After", "3")});

    DeletionRecorder recorder;
    auto request = std::make_shared<CSDropboxDeletionRequest>(credentials, "dropbox-app-key", "SECRET-CLIENT-DBX",
                                                              "77", itemsFor(paths), clock);
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    EXPECT_FALSE(recorder.errorType);
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_EQ(recorder.pauses, 1);
    QStringList gone = paths;
    // Eight of the nine remain: the item that was not there counts as deleted, the refused one
    // does not, and neither fails the request.
    gone.removeAll("/Locked.txt");
    gone.sort();
    EXPECT_EQ(deletedPaths(*request), gone);
    EXPECT_EQ(dropbox.files.keys(), QStringList({"/locked.txt"}));
}

TEST_F(DropboxOperationsTest, DeletionRefreshesARefusedTokenOnceAMinute)
{
    dropbox.files = {{"/a", "a"}, {"/b", "b"}};
    // No token is accepted until the server issues one, so the first access token is refused.
    dropbox.validAccessTokens = {};
    DeletionRecorder recorder;
    auto request = std::make_shared<CSDropboxDeletionRequest>(credentials, "dropbox-app-key", "SECRET-CLIENT-DBX",
                                                              QString(), itemsFor({"/a", "/b"}), clock);
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.completions, 1);
    // Two items but one refresh: it serves the whole request, not a single item.
    EXPECT_EQ(dropbox.refreshCount(), 1);
    ASSERT_EQ(recorder.reauthorized.size(), 1u);
    EXPECT_EQ(credentials->accessToken(), dropbox.refreshedAccessToken);
    EXPECT_EQ(deletedPaths(*request), QStringList({"/a", "/b"}));
}

TEST_F(DropboxOperationsTest, PreviewOutcomesInTheBasesTerms)
{
    dropbox.files = {{"/a.jpg", "img"}};
    // The server keys the file in lower case and marks a thumbnail with JPEG:, so the data shows
    // which kind of fetch was made.
    const PreviewRecorder image = preview("/A.JPG");
    EXPECT_EQ(image.data, "JPEG:img");
    EXPECT_EQ(image.ext, "jpg");

    struct Case {
        const char* name;
        QList<FakeHttpReply> replies;
        uint64_t type;
        const char* message;
    };
    // Replies are used up in order. The dropped case needs two, because Qt sends a request again
    // once when the connection drops before a reply. In the last case the first 401 leads to a
    // refresh and the second, with the clock standing still, to type 1.
    const Case cases[] = {
        {"gone", {FakeHttpReply::json(409, FakeDropboxServer::notFoundError("path"))}, 5, nullptr},
        {"text", {FakeHttpReply::text(409, "unsupported")}, 2, "[CSDropboxPreviewRequest] [409] unsupported"},
        {"internal", {FakeHttpReply::json(502, "{}")}, 3, nullptr},
        {"dropped", {FakeHttpReply::dropped(), FakeHttpReply::dropped()}, 4, nullptr},
        {"refused twice", {FakeHttpReply::json(401, kExpired), FakeHttpReply::json(401, kExpired)}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropbox.script("/2/files/get_thumbnail_v2", c.replies);
        const PreviewRecorder recorder = preview("/a.jpg");
        EXPECT_EQ(recorder.type, c.type);
        if (c.message) {
            ASSERT_TRUE(recorder.error);
            EXPECT_EQ(recorder.error->message, c.message);
        }
    }
}

TEST_F(DropboxOperationsTest, PreviewRefreshesARefusedTokenAndFetchesAgain)
{
    dropbox.files = {{"/x.xlsx", "<table/>"}};
    dropbox.validAccessTokens = {};
    const PreviewRecorder recorder = preview("/x.xlsx");
    EXPECT_EQ(recorder.data, "<table/>");
    EXPECT_EQ(recorder.ext, "html");
    EXPECT_EQ(recorder.reauthorized, 1);
    // Two calls: the refused one and the repeat with the new token.
    EXPECT_EQ(dropbox.http().requestsTo("/2/files/get_preview").size(), 2);
}

// ----- The account's requests through the cloud adapters

struct ScanListener final : ScanRequestDelegate {
    int finishes = 0, failures = 0;
    uint64_t result = 0;
    // The references keep the scanned items alive after the callback, for the test to look into.
    std::vector<Ref<Item>> outputs;
    void scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& o,
                              const std::vector<Ref<DirectoryItem>>&, const std::shared_ptr<LinkTableProtocol>&,
                              const std::shared_ptr<FileCloneTable>&, const std::shared_ptr<const VolumeSpaceSummary>&,
                              const Ref<Item>&, double) override
    {
        ++finishes;
        outputs = o;
    }
    void scanRequestDidFail(ScanRequestProtocol*, uint64_t r, const std::shared_ptr<const RequestError>&) override
    {
        ++failures;
        result = r;
    }
};

struct DeletionListener final : DeletionRequestDelegate {
    int finishes = 0;
    DeletionOutcome outcome;
    void deletionRequestDidFinish(DeletionRequestProtocol*, const DeletionOutcome& o) override
    {
        ++finishes;
        outcome = o;
    }
};

struct PreviewListener final : CloudSourcePreviewRequestDelegate {
    int calls = 0;
    std::string path;
    uint64_t result = 0;
    void previewRequestDidSucceed(CloudSourcePreviewRequest&, const std::string& p) override
    {
        ++calls;
        path = p;
    }
    void previewRequestDidFail(CloudSourcePreviewRequest&, uint64_t r, const RequestError*) override
    {
        ++calls;
        result = r;
    }
};

class DropboxAccountRequestsTest : public DropboxOperationsTest {
protected:
    void SetUp() override
    {
        DropboxOperationsTest::SetUp();
        // The class has to be registered before the factory can find it under the name Dropbox,
        // and the base SetUp comes first so that the account is made with the test settings in
        // place.
        CSDropboxAccount::registerAccountClass();
        account = std::dynamic_pointer_cast<CSDropboxAccount>(
            CSAccount::factoryWithCloudName("Dropbox", "dbid:1", "ada@example.org", QString(), "77"));
        ASSERT_TRUE(account);
        account->setCredentials(credentials);
        account->setRequestClock(clock);
        dropbox.expectedRootID = "77";
    }

    // The request is returned to keep it alive while the caller reads the listener. Either ending
    // stops the wait; the caller checks which one it was.
    std::shared_ptr<CloudSourceScanRequest> scanWholeAccount(ScanListener& listener)
    {
        auto request = std::make_shared<CloudSourceScanRequest>(
            account, std::optional<std::string>("/"), true, std::vector<Ref<Item>>{Ref<Item>()},
            std::make_shared<const CloudSpaceSummary>(1000, 100, 0), clock);
        request->setDelegate(&listener);
        request->start();
        EXPECT_TRUE(test::runUntil([&] { return listener.finishes + listener.failures > 0; }));
        return request;
    }

    std::shared_ptr<CSDropboxAccount> account;
};

TEST_F(DropboxAccountRequestsTest, AWholeAccountScanListsTheRoot)
{
    // The listing names the file alone. The /Docs directory checked below is made from its path,
    // and the 4 bytes of the file add up to the size of the root.
    dropbox.pages = {QJsonArray{FakeDropboxServer::fileEntry("/Docs/a.txt", 4)}};
    ScanListener listener;
    auto request = scanWholeAccount(listener);
    ASSERT_EQ(listener.finishes, 1);
    ASSERT_EQ(listener.outputs.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(dropbox.http().requestsTo("/2/files/list_folder")[0].body).object(),
              (QJsonObject{{"path", ""}, {"recursive", true}}));
    const auto* top = dynamic_cast<const DirectoryItem*>(listener.outputs[0].get());
    ASSERT_TRUE(top);
    ASSERT_EQ(top->childCount(), 1u);
    EXPECT_EQ(top->childItems()[0]->fullPath(), "/Docs");
    EXPECT_EQ(top->sizeInBytes(), 4u);
}

TEST_F(DropboxAccountRequestsTest, ScanFailuresBecomeTheSourcesResults)
{
    // A second rejection of the token is a refused sign-in only when it comes
    // within the refresh interval of the first refresh. The scaled clock would
    // let a loaded machine's pause between the two pass for that interval, so
    // the token's case runs on a clock that stands still (it waits for nothing).
    dispatch::ManualClock standing;
    struct Case {
        QList<FakeHttpReply> replies;
        uint64_t result;
        // A reference, so each row picks either the fixture's scaled clock or the standing one
        // above.
        dispatch::Clock& requestClock;
    };
    const Case cases[] = {
        {{FakeHttpReply::json(500, "{}")}, 10, clock},
        {{FakeHttpReply::json(501, "{}")}, 9, clock},
        {{FakeHttpReply::json(401, kExpired), FakeHttpReply::json(401, kExpired)}, 7, standing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        dropbox.script("/2/files/list_folder", c.replies);
        // Set before the scan is made. It governs the account's requests; the scan itself is given
        // the fixture's clock in each case.
        account->setRequestClock(c.requestClock);
        ScanListener listener;
        auto request = scanWholeAccount(listener);
        EXPECT_EQ(listener.failures, 1);
        EXPECT_EQ(listener.result, c.result);
    }
    // The standing clock is local to this test and the account outlives it, so the account gets
    // the fixture's clock back.
    account->setRequestClock(clock);
    // The one refresh belongs to the last case, between its two 401 replies; the 500 and 501 cases
    // do not touch the token.
    EXPECT_EQ(dropbox.refreshCount(), 1);
    EXPECT_FALSE(account->credentials()); // a refused sign-in is cleared
    // Without credentials each of the four factories answers null.
    EXPECT_FALSE(account->factoryScanRequest("/", 0, true, false, nullptr, dispatch::Queue::main(), 0));
    EXPECT_FALSE(account->factorySummaryRequest());
    EXPECT_FALSE(account->factoryDeletionRequest({}, QString()));
    EXPECT_FALSE(account->factoryPreviewRequest("/a", true));
}

TEST_F(DropboxAccountRequestsTest, DeletionAndPreviewOfScannedItems)
{
    auto top = Item::makeWithName<CloudDirectoryItem>("/");
    top->setIsTopmostDirectory(true);
    auto docs = Item::makeWithName<CloudDirectoryItem>("Docs");
    // Linking the items gives them their paths: report.pdf under Docs is asked for as
    // /Docs/report.pdf, which the server matches to /docs/report.pdf.
    top->addObjectToChildItems(docs);
    auto report = Item::makeWithName<CloudFileItem>("report.pdf");
    docs->addObjectToChildItems(report);
    auto photo = Item::makeWithName<CloudFileItem>("A.JPG");
    top->addObjectToChildItems(photo);
    dropbox.files = {{"/docs/report.pdf", "%PDF"}, {"/a.jpg", "img"}};

    QTemporaryDir temp;
    PreviewListener previewListener;
    auto previewRequest = std::make_shared<CloudSourcePreviewRequest>(account, photo, temp.path().toStdString());
    previewRequest->setDelegate(&previewListener);
    previewRequest->start();
    ASSERT_TRUE(test::runUntil([&] { return previewListener.calls > 0; }));
    ASSERT_EQ(previewListener.result, 0u);
    // The file is named after the item with .preview and the fetched extension added: A.JPG
    // becomes A.JPG.preview.jpg.
    EXPECT_TRUE(QString::fromStdString(previewListener.path).endsWith("/A.JPG.preview.jpg"));
    QFile written(QString::fromStdString(previewListener.path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "JPEG:img");

    DeletionListener deletionListener;
    auto deletion = std::make_shared<CloudSourceDeletionRequest>(account, std::vector<Ref<Item>>{report, photo},
                                                                 nullptr, nullptr, QString(), clock);
    deletion->setDelegate(&deletionListener);
    deletion->start();
    ASSERT_TRUE(test::runUntil([&] { return deletionListener.finishes > 0; }));
    EXPECT_EQ(deletion->result(), 0u);
    // A finished deletion has left its mark on the items themselves, next to its result of 0.
    EXPECT_TRUE(report->isDeleted());
    EXPECT_TRUE(photo->isDeleted());
    EXPECT_TRUE(dropbox.files.isEmpty());
}

} // namespace
} // namespace qv
