// A listing that never ends, over the four services' scans on their fakes:
// the same marker again, two markers taking turns, and fresh markers forever
// (ended by the page ceiling, lowered here). Each fails as a service error
// (the source's result 10) naming the service and the folder, after a
// bounded number of pages; Box builds no item twice.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/box/CSBoxScanRequest.h"
#include "cloud/dropbox/CSDropboxScanRequest.h"
#include "cloud/googledrive/CSGoogleDriveScanRequest.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/onedrive/CSOneDriveScanRequest.h"
#include "cloud/requests/CSListingMarkers.h"
#include "cloud/requests/CloudRequestSupport.h"
#include "cloud/scan/CloudSourceScanItemBuilder.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "cloud/tests/support/FakeDropboxServer.h"
#include "cloud/tests/support/FakeGoogleDriveServer.h"
#include "engine/items/CloudDirectoryItem.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <map>

namespace qv {
namespace {

using test::FakePaging;

// Keeps the final result of a scan; token renewals and activity don't affect the verdict.
struct Recorder final : CSScanRequestDelegate {
    int completions = 0;
    int failures = 0;
    uint64_t errorType = 0;
    RequestError error;
    void scanRequestDidReauthorize(CSScanRequestProtocol&, std::shared_ptr<CSCredentials>) override {}
    void scanRequestActivityDidHappen(CSScanRequestProtocol&) override {}
    void scanRequestDidComplete(CSScanRequestProtocol&) override { ++completions; }
    void scanRequestDidFail(CSScanRequestProtocol&, const RequestError& e, uint64_t type) override
    {
        ++failures;
        error = e;
        errorType = type;
    }
    // True for either ending, so a scan that wrongly completes stops the wait at once and is
    // caught by the completions check instead of running into the timeout.
    bool done() const { return completions + failures > 0; }
};

// Every name below `item`, with how often it occurs.
void countNames(const Item& item, std::map<std::string, int>& names)
{
    // All depths share one map, so an item built a second time under another folder raises the
    // same count.
    for (const Ref<Item>& child : item.childItems()) {
        ++names[child->name()];
        countNames(*child, names);
    }
}

// The values serve as indexes into serviceNames in the test below, so both must keep the same
// order.
enum class Service { Box, OneDrive, Dropbox, GoogleDrive };

// The name becomes the last part of the test's name, where GoogleTest allows only letters, digits
// and underscores and wants no duplicates.
struct Case {
    const char* name;
    Service service;
    FakePaging paging;
};

class ListingLoopsTest : public ::testing::TestWithParam<Case> {
protected:
    // The expected message spells this number out as "more than 25 pages", so the two have to
    // change together.
    static constexpr uint64_t kCeiling = 25;

    // The ceiling is set through a static call and so outlives the fixture; TearDown has to undo
    // it, or later tests in the same process would run with 25.
    void SetUp() override { CSListingMarkers::setPageCeiling(kCeiling); }
    void TearDown() override
    {
        // The order matters: the scan is let go first, then the empty block waits until the work
        // already on the serial queue is done. Only after that do the ceiling change and the
        // members it may use go away.
        scan.reset();
        queue.sync([] {});
        CSListingMarkers::setPageCeiling(0);
    }

    // Starts the service's scan of a folder of three files whose listing
    // pages as the case says; answers the pages the fake served.
    std::function<int()> startScan()
    {
        // Only sets things up; the test attaches its delegate and calls start() itself. The
        // builder and the scan get the same queue, which keeps their work on the tree in one
        // order.
        top = Item::makeWithName<CloudDirectoryIDItem>("/", "root");
        top->setIsTopmostDirectory(true);
        builder = std::make_shared<CloudSourceScanItemBuilder>(top, std::make_shared<CloudHardLinkTable>(), queue);
        const FakePaging paging = GetParam().paging;
        switch (GetParam().service) {
        case Service::Box: {
            box.pointSettingsHere();
            box.paging = paging;
            // "0" is the ID of Box's root folder, where the scan begins.
            box.addFolder("0", {test::FakeBoxServer::entry("file", "f1", "a", 1),
                                test::FakeBoxServer::entry("file", "f2", "b", 1),
                                test::FakeBoxServer::entry("file", "f3", "c", 1)});
            scan = std::make_shared<CSBoxScanRequest>(credentials(box.accessToken, box.refreshToken), box.userID,
                                                      "box-client", "SECRET-CLIENT", QString(), 0, true, builder,
                                                      queue, 3, clock);
            // The counter is read when the returned function is called, not here, so it can be
            // fetched before the scan has run.
            return [this] { return box.listingPages; };
        }
        case Service::OneDrive: {
            graph.pointSettingsHere();
            graph.paging = paging;
            graph.addFolder(graph.rootID, {test::FakeGraphServer::item("f1", "a", graph.rootID, false, 1),
                                           test::FakeGraphServer::item("f2", "b", graph.rootID, false, 1),
                                           test::FakeGraphServer::item("f3", "c", graph.rootID, false, 1)});
            scan = std::make_shared<CSOneDriveScanRequest>(credentials(graph.accessToken, graph.refreshToken),
                                                           "onedrive-client", "", QString(), 0, true, builder, queue,
                                                           3, clock);
            return [this] { return graph.listingPages; };
        }
        case Service::Dropbox: {
            // A failed listen() can only be noted here, as an ASSERT needs a function that returns
            // void.
            EXPECT_TRUE(dropbox.listen());
            dropbox.installSettings();
            dropbox.paging = paging;
            // This fake takes ready-made pages instead of folders: one page with all three files.
            dropbox.pages = {QJsonArray{test::FakeDropboxServer::fileEntry("/a", 1),
                                        test::FakeDropboxServer::fileEntry("/b", 1),
                                        test::FakeDropboxServer::fileEntry("/c", 1)}};
            scan = std::make_shared<CSDropboxScanRequest>(credentials(dropbox.accessToken, dropbox.refreshToken),
                                                          "dropbox-app-key", "SECRET-CLIENT-DBX", QString(), QString(),
                                                          builder, queue, 3, clock);
            return [this] { return dropbox.listingPages; };
        }
        case Service::GoogleDrive: {
            EXPECT_TRUE(drive.listen());
            drive.installSettings();
            drive.paging = paging;
            using F = test::FakeGoogleDriveServer;
            // Drive's files form a flat list in which each names its parent, so they have to name
            // the same root folder ID that the scan is given below.
            drive.files = {F::plainFile("f1", "a", {drive.rootFolderID}, 1),
                           F::plainFile("f2", "b", {drive.rootFolderID}, 1),
                           F::plainFile("f3", "c", {drive.rootFolderID}, 1)};
            scan = std::make_shared<CSGoogleDriveScanRequest>(
                credentials(drive.accessToken, drive.refreshToken), F::kClientID, F::kClientSecret,
                drive.rootFolderID, 0, false, false, builder, queue, 3, clock);
            return [this] { return drive.listings; };
        }
        }
        // Reached only by a value outside the enum, as each case returns; the scan would then
        // still be null.
        return [] { return 0; };
    }
    static std::shared_ptr<CSAccessTokenCredentials> credentials(const QString& access, const QString& refresh)
    {
        return std::make_shared<CSAccessTokenCredentials>(access, refresh);
    }

    test::ScopedCloudTestSettings settings;
    test::ScopedEnglishTexts texts;
    test::FakeBoxServer box;
    test::FakeGraphServer graph;
    test::FakeDropboxServer dropbox;
    test::FakeGoogleDriveServer drive;
    // Never advanced here, so no time passes by this clock during a scan.
    dispatch::ManualClock clock;
    dispatch::Queue queue = dispatch::Queue::serial("test.cloud.loops");
    Ref<CloudDirectoryIDItem> top;
    std::shared_ptr<CloudSourceScanItemBuilder> builder;
    std::shared_ptr<CSScanRequestProtocol> scan;
    // Declared last and therefore destroyed first, before the scan that was given its address.
    // TearDown drops the scan earlier, which keeps that order harmless.
    Recorder recorder;
};

TEST_P(ListingLoopsTest, AListingThatNeverEndsFailsAsAServiceError)
{
    // Taken before start(), so the count covers the first page too.
    const std::function<int()> pagesServed = startScan();
    scan->setDelegate(&recorder);
    scan->start();
    ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }, 30000));
    EXPECT_EQ(recorder.completions, 0);
    ASSERT_EQ(recorder.failures, 1);
    // The scan reports type 2, and the call below checks that the source turns that type into its
    // API error result.
    EXPECT_EQ(recorder.errorType, 2u);
    EXPECT_EQ(CloudSourceResultForErrorType(nullptr, recorder.errorType), uint64_t(kCloudSourceResultAPIError));
    EXPECT_EQ(recorder.error.code, CSListingMarkers::kErrorCode);
    const QString text = QString::fromStdString(recorder.error.message);
    const char* serviceNames[] = {"Box", "OneDrive", "Dropbox", "Google Drive"};
    EXPECT_TRUE(text.startsWith(serviceNames[int(GetParam().service)])) << recorder.error.message;
    // There are two wordings: reaching the ceiling names the number of pages, while a marker seen
    // before, whether straight away or in a cycle, is described with "again".
    const bool endless = GetParam().paging == FakePaging::Endless;
    EXPECT_TRUE(text.contains(endless ? "more than 25 pages" : "again")) << recorder.error.message;
    // The same marker ends the listing at its second page, a cycle at its
    // third, fresh markers at the ceiling.
    const int expectedPages = GetParam().paging == FakePaging::SameMarker ? 2
                              : GetParam().paging == FakePaging::Cycle    ? 3
                                                                          : int(kCeiling);
    // The condition is never true, so this just keeps the loop running for a while. A page
    // requested after the failure would arrive in that time and raise the count read next.
    test::runUntil([] { return false; }, 50);
    // With one marker, page 1 hands out A and page 2 hands out A again, so it stops at 2. In a
    // cycle the pages hand out A, B, A, so the repeat shows at 3. Fresh markers never repeat,
    // which leaves the ceiling of 25.
    EXPECT_EQ(pagesServed(), expectedPages);

    // Box skips an identifier already built (OneDrive likewise, though its
    // items hang under the root's placeholder until a scan completes; Dropbox
    // and Drive build the pages before the one that ends the listing as they
    // came; a failed scan's tree is not the source's).
    if (GetParam().service == Service::Box) {
        std::map<std::string, int> names;
        // The tree is read on the queue that builds it; sync() also waits for building steps
        // queued earlier, so the count is of a settled tree.
        queue.sync([&] { countNames(*top, names); });
        EXPECT_EQ(names.size(), 3u);
        for (const auto& [name, count] : names)
            EXPECT_EQ(count, 1) << name;
    }
}

// Each of the four services meets each of the three paging patterns, twelve cases in all. A new
// service needs its three cases here, a branch in startScan() and an entry in serviceNames.
INSTANTIATE_TEST_SUITE_P(
    FourServices, ListingLoopsTest,
    ::testing::Values(Case{"BoxSameMarker", Service::Box, FakePaging::SameMarker},
                      Case{"BoxCycle", Service::Box, FakePaging::Cycle},
                      Case{"BoxEndless", Service::Box, FakePaging::Endless},
                      Case{"OneDriveSameMarker", Service::OneDrive, FakePaging::SameMarker},
                      Case{"OneDriveCycle", Service::OneDrive, FakePaging::Cycle},
                      Case{"OneDriveEndless", Service::OneDrive, FakePaging::Endless},
                      Case{"DropboxSameMarker", Service::Dropbox, FakePaging::SameMarker},
                      Case{"DropboxCycle", Service::Dropbox, FakePaging::Cycle},
                      Case{"DropboxEndless", Service::Dropbox, FakePaging::Endless},
                      Case{"GoogleDriveSameMarker", Service::GoogleDrive, FakePaging::SameMarker},
                      Case{"GoogleDriveCycle", Service::GoogleDrive, FakePaging::Cycle},
                      Case{"GoogleDriveEndless", Service::GoogleDrive, FakePaging::Endless}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qv
