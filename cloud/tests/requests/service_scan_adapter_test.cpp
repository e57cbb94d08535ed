// The Box and OneDrive scans as the application runs them: made by their
// account, driven by the cloud scan adapter, their failures turned into the
// adapter's result codes.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxAccount.h"
#include "cloud/onedrive/CSOneDriveAccount.h"
#include "cloud/scan/CloudSourceScanRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "engine/items/CloudDirectoryItem.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeBoxServer;
using test::FakeGraphServer;
using test::FakeHttpReply;

// Runs Box and OneDrive scans through the cloud scan adapter against local fake servers and checks
// what the adapter tells its delegate. A test fills the fake's folders or scripts its replies,
// makes an account with the fake's tokens and calls scan(), which starts a request and waits until
// the recorder has heard a finish or a failure. Folders and scripts must be in place before
// scan(), since the scan is normally over when it returns. The recorder is shared through the
// fixture and cleared by scan(), so its counts describe the latest scan alone.
struct Recorder final : ScanRequestDelegate {
    int finishes = 0;
    int failures = 0;
    uint64_t failResult = 0;
    std::vector<Ref<Item>> outputs;

    void scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& outputDirectories,
                              const std::vector<Ref<DirectoryItem>>&, const std::shared_ptr<LinkTableProtocol>&,
                              const std::shared_ptr<FileCloneTable>&, const std::shared_ptr<const VolumeSpaceSummary>&,
                              const Ref<Item>&, double) override
    {
        ++finishes;
        outputs = outputDirectories;
    }
    void scanRequestDidFail(ScanRequestProtocol*, uint64_t result, const std::shared_ptr<const RequestError>&) override
    {
        ++failures;
        failResult = result;
    }
    // Either outcome ends the wait, so a scan that fails where it should finish shows up as a
    // wrong count instead of a timeout.
    bool done() const { return finishes + failures > 0; }
};

class ServiceScanAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.pointSettingsHere();
        graph.pointSettingsHere();
    }

    // A timeout is a nonfatal failure here and the request is still returned, so callers check the
    // recorder's counts before they touch its outputs.
    std::shared_ptr<CloudSourceScanRequest> scan(const std::shared_ptr<CSAccount>& account, const std::string& rootID)
    {
        recorder = Recorder();
        auto top = Item::makeWithName<CloudDirectoryIDItem>("/", rootID);
        top->setIsTopmostDirectory(true);
        auto request = std::make_shared<CloudSourceScanRequest>(account, std::nullopt, true,
                                                                std::vector<Ref<Item>>{top},
                                                                std::make_shared<CloudSpaceSummary>(1000, 600, 0));
        // Set before start() so that no callback is missed. The recorder is a fixture member and
        // outlives the request, which the tests hold in a local.
        request->setDelegate(&recorder);
        request->start();
        EXPECT_TRUE(test::runUntil([&] { return recorder.done(); }));
        return request;
    }
    // Copies the tokens the fake holds at this moment. A refresh may replace them, so a test that
    // scans repeatedly makes a new account for each scan.
    std::shared_ptr<CSAccount> boxAccount()
    {
        auto account = std::make_shared<CSBoxAccount>();
        account->setUserIDUserNameRootIDCredentials(box.userID, box.login, {},
                                                    std::make_shared<CSAccessTokenCredentials>(box.accessToken,
                                                                                               box.refreshToken));
        return account;
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    FakeBoxServer box;
    FakeGraphServer graph;
    Recorder recorder;
};

TEST_F(ServiceScanAdapterTest, ABoxAccountIsScannedIntoTheOutputFolder)
{
    box.addFolder("0", {FakeBoxServer::entry("folder", "11", "Docs"), FakeBoxServer::entry("file", "12", "a.bin", 100)});
    box.addFolder("11", {FakeBoxServer::entry("file", "21", "b.bin", 50)});
    auto request = scan(boxAccount(), "0");
    ASSERT_EQ(recorder.finishes, 1);
    ASSERT_EQ(recorder.outputs.size(), 1u);
    ASSERT_TRUE(recorder.outputs[0]);
    // a.bin's 100 bytes and the 50 of b.bin inside Docs add up to 150, while only Docs and a.bin
    // are direct children.
    EXPECT_EQ(recorder.outputs[0]->sizeInBytes(), 150u);
    EXPECT_EQ(recorder.outputs[0]->childItems().size(), 2u);
}

TEST_F(ServiceScanAdapterTest, FailuresBecomeResultCodes)
{
    struct Row {
        QList<FakeHttpReply> replies;
        uint64_t result;
    };
    // The same replies end the service's own scan with error types 2, 3 and 1, as ServiceScanTest
    // checks; the adapter turns these into 10, 9 and 7.
    const Row rows[] = {
        {{FakeHttpReply::text(500, "<html>oops</html>", "text/html")}, 10},
        {{FakeHttpReply::json(503, "{}")}, 9},
        {{FakeHttpReply::json(401, "{}"), FakeHttpReply::json(401, "{}")}, 7}, // refreshed once, refused again
    };
    box.addFolder("0", {});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        // Scripted replies are served ahead of the stored folder, which is only listed once they
        // are used up.
        box.script("GET", "/2.0/folders/0/items", row.replies);
        auto account = boxAccount();
        auto request = scan(account, "0");
        EXPECT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.failResult, row.result);
    }
}

TEST_F(ServiceScanAdapterTest, ARefreshedTokenReachesTheAccount)
{
    box.addFolder("0", {FakeBoxServer::entry("file", "12", "a.bin", 100)});
    // One refusal only: after the refresh the repeated listing gets the stored folder, so the scan
    // finishes.
    box.script("GET", "/2.0/folders/0/items", {FakeHttpReply::json(401, "{}")});
    auto account = boxAccount();
    auto request = scan(account, "0");
    EXPECT_EQ(recorder.finishes, 1);
    const auto tokens = std::dynamic_pointer_cast<CSAccessTokenCredentials>(account->credentials());
    ASSERT_TRUE(tokens);
    // Compared after the scan, against the pair the fake holds now and not the pair the account
    // was made with.
    EXPECT_EQ(tokens->accessToken(), box.accessToken);
    EXPECT_EQ(tokens->refreshToken(), box.refreshToken);
}

TEST_F(ServiceScanAdapterTest, AOneDriveAccountIsScannedWhole)
{
    graph.addFolder(graph.rootID, {FakeGraphServer::item("A", "Docs", graph.rootID, true),
                                   FakeGraphServer::item("F", "top.txt", graph.rootID, false, 10)});
    graph.addFolder("A", {FakeGraphServer::item("G", "a.txt", "A", false, 20)});
    auto account = std::make_shared<CSOneDriveAccount>();
    account->setUserIDUserNameRootIDCredentials(
        graph.userID, graph.userName, {}, std::make_shared<CSAccessTokenCredentials>(graph.accessToken, graph.refreshToken));
    auto request = scan(account, "");
    ASSERT_EQ(recorder.finishes, 1);
    ASSERT_TRUE(recorder.outputs[0]);
    // top.txt's 10 bytes plus the 20 of a.txt one level down; the two children are Docs and
    // top.txt.
    EXPECT_EQ(recorder.outputs[0]->sizeInBytes(), 30u);
    EXPECT_EQ(recorder.outputs[0]->childItems().size(), 2u);
}

} // namespace
} // namespace qv
