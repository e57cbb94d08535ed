/*
 * Runs the same rate-limit tests over the Box and OneDrive folder listings, each against a fake
 * server. services() describes a service as data and lambdas, so the test bodies name neither
 * request class. A test scripts the server's replies and starts a listing on a dispatch clock it
 * controls; the service's probe delegate turns the callbacks into counts in a ListingProbe. The
 * tests then alternate between moving the clock and turning the event loop until those counts
 * change. Server, clock and probe are used by the running listing, so each test declares the
 * listing after them and it is released first.
 */
#include "cloud/box/CSBoxFolderItemsRequest.h"
#include "cloud/onedrive/CSOneDriveFilesListRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudServices.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Both services' listings wait out a 429 the same way: the reply's
// "Retry-After" (else 5 s) plus up to a tenth, the same page again, and the
// 11th rate-limited reply in a row is the failure.

namespace qv {
namespace {

using test::FakeHttpReply;

// What a test sees of one listing, whichever service's.
struct ListingProbe {
    int pauses = 0;
    int retries = 0;
    int pages = 0;
    int failures = 0;
    // Stays 0 after a connection error, and also when a failure arrives without error data.
    uint64_t failedStatus = 0;
};

// Holds the counts by reference, so the ListingProbe must outlive this delegate and the request
// that calls it.
struct BoxProbe final : CSBoxFolderItemsRequestDelegate {
    ListingProbe& probe;
    explicit BoxProbe(ListingProbe& p) : probe(p) {}
    void folderItemsRequestDidFailWithConnectionError(CSBoxFolderItemsRequest&, const RequestError&) override
    {
        ++probe.failures;
    }
    void folderItemsRequestDidFailWithErrorData(CSBoxFolderItemsRequest&, const std::optional<CSBoxErrorResponseData>& d,
                                                const QJsonValue&) override
    {
        ++probe.failures;
        probe.failedStatus = d ? d->httpStatusCode : 0;
    }
    void folderItemsRequestDidComplete(CSBoxFolderItemsRequest&, std::shared_ptr<const CSBoxFolderItemsResponseData>,
                                       const QString&) override
    {
        ++probe.pages;
    }
    void folderItemsRequestDidPause(CSBoxFolderItemsRequest&) override { ++probe.pauses; }
    void folderItemsRequestDidRetry(CSBoxFolderItemsRequest&) override { ++probe.retries; }
};

struct GraphProbe final : CSOneDriveFilesListRequestDelegate {
    ListingProbe& probe;
    explicit GraphProbe(ListingProbe& p) : probe(p) {}
    void filesListRequestDidFailWithConnectionError(CSOneDriveFilesListRequest&, const RequestError&) override
    {
        ++probe.failures;
    }
    void filesListRequestDidFailWithErrorData(CSOneDriveFilesListRequest&,
                                              const std::optional<CSOneDriveErrorResponseData>& d,
                                              const QJsonValue&) override
    {
        ++probe.failures;
        probe.failedStatus = d ? d->httpStatusCode : 0;
    }
    void filesListRequestDidComplete(CSOneDriveFilesListRequest&,
                                     std::shared_ptr<const CSOneDriveFilesListResponseData>, const QString&) override
    {
        ++probe.pages;
    }
    void filesListRequestDidPause(CSOneDriveFilesListRequest&) override { ++probe.pauses; }
    void filesListRequestDidRetry(CSOneDriveFilesListRequest&) override { ++probe.retries; }
};

// One service: its fake, the listed path, and a listing of folder "A".
struct Service {
    const char* name;
    // Builds a new server for each run, so scripted replies and recorded requests do not carry
    // over from one row or status to the next.
    std::function<std::unique_ptr<test::FakeCloudServiceBase>()> makeServer;
    QString path;
    // The returned handle hides the request's type but still owns the request and its delegate;
    // dropping it releases both.
    std::function<std::shared_ptr<void>(test::FakeCloudServiceBase&, ListingProbe&, dispatch::Clock&)> startListing;
};

std::vector<Service> services()
{
    return {
        {"Box",
         [] {
             auto box = std::make_unique<test::FakeBoxServer>();
             box->pointSettingsHere();
             // Once the scripted replies are used up, this one-file folder is what a repeated
             // request gets, and it is counted as a page.
             box->addFolder("A", {test::FakeBoxServer::entry("file", "f", "f", 1)});
             return std::unique_ptr<test::FakeCloudServiceBase>(std::move(box));
         },
         "/2.0/folders/A/items",
         [](test::FakeCloudServiceBase& server, ListingProbe& probe, dispatch::Clock& clock) {
             auto delegate = std::make_shared<BoxProbe>(probe);
             auto request = std::make_shared<CSBoxFolderItemsRequest>(Ref<DirectoryItem>(), "A", "m7", clock);
             request->setDelegate(delegate.get());
             request->startWithAccessToken(server.accessToken);
             // setDelegate gets a raw pointer, so the delegate has to be kept beside the request.
             // A pair destroys its second member first, so the request is let go before its
             // delegate.
             return std::shared_ptr<void>(std::make_shared<std::pair<decltype(delegate), decltype(request)>>(
                 delegate, request));
         }},
        {"OneDrive",
         [] {
             auto graph = std::make_unique<test::FakeGraphServer>();
             graph->pointSettingsHere();
             graph->addFolder("A", {test::FakeGraphServer::item("f", "f", "A", false, 1)});
             return std::unique_ptr<test::FakeCloudServiceBase>(std::move(graph));
         },
         "/v1.0/me/drive/items/A/children",
         [](test::FakeCloudServiceBase& server, ListingProbe& probe, dispatch::Clock& clock) {
             auto delegate = std::make_shared<GraphProbe>(probe);
             auto request = std::make_shared<CSOneDriveFilesListRequest>("A", 0, QString(), clock);
             request->setDelegate(delegate.get());
             request->startWithAccessToken(server.accessToken);
             return std::shared_ptr<void>(std::make_shared<std::pair<decltype(delegate), decltype(request)>>(
                 delegate, request));
         }},
    };
}

class ListingRateLimitTest : public ::testing::TestWithParam<int> {
protected:
    // Returns a copy, because the vector that services() builds is gone once this line ends.
    Service service() const { return services()[size_t(GetParam())]; }
    // Turns the event loop a little: long enough for a request to reach the
    // fake and come back, never a measure of time.
    static void settle() { test::runUntil([] { return false; }, 100); }

    test::ScopedCloudTestSettings settings;
    // The log text checked below is English, so the language is fixed for the test.
    test::ScopedEnglishTexts texts;
    test::ScopedLogCapture log;
};

TEST_P(ListingRateLimitTest, WaitsTheRetryAfterThenAsksForTheSamePage)
{
    const Service svc = service();
    struct Row {
        const char* retryAfter;
        double notBefore;
        double byThen;
    };
    for (const Row& row : {Row{"7", 7.0, 7.7}, Row{nullptr, 5.0, 5.5}}) {
        SCOPED_TRACE(row.retryAfter ? row.retryAfter : "no header");
        auto server = svc.makeServer();
        FakeHttpReply limited = FakeHttpReply::json(429, R"({"message":"Too many requests"})");
        if (row.retryAfter)
            limited.withHeader("Retry-After", row.retryAfter);
        // One 429 only: the second request finds no scripted reply left and gets the real folder.
        server->script("GET", svc.path, {limited});
        dispatch::ManualClock clock;
        ListingProbe probe;
        auto listing = svc.startListing(*server, probe, clock);
        ASSERT_TRUE(test::runUntil([&] { return probe.pauses == 1; }));

        // Stops just short of the earliest allowed retry: at 6.99 s for a header of 7, at 4.99 s
        // without one.
        clock.advance(dispatch::fromSeconds(row.notBefore - 0.01));
        // A retry sent too early needs some turns of the loop to reach the server; without them
        // the two checks below would pass before it showed.
        settle();
        EXPECT_EQ(server->api.requestsTo(svc.path).size(), 1);
        EXPECT_EQ(probe.retries, 0);

        // Moves to the latest allowed moment: 6.99 + 0.71 = 7.70 s, or 4.99 + 0.51 = 5.50 s. The
        // added tenth may fall anywhere in between, so only the two ends are tested.
        clock.advance(dispatch::fromSeconds(row.byThen - row.notBefore + 0.01));
        ASSERT_TRUE(test::runUntil([&] { return probe.pages == 1; }));
        EXPECT_EQ(probe.retries, 1);
        EXPECT_EQ(probe.failures, 0);
        const auto sent = server->api.requestsTo(svc.path);
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[1].target, sent[0].target); // the same page again
        EXPECT_TRUE(log.text().contains("exceeded the allowed rate limit"));
    }
}

TEST_P(ListingRateLimitTest, TheEleventhRateLimitInARowFails)
{
    const Service svc = service();
    auto server = svc.makeServer();
    QList<FakeHttpReply> replies;
    for (int i = 0; i < 11; ++i)
        replies.append(FakeHttpReply::json(429, R"({"message":"Too many requests"})"));
    server->script("GET", svc.path, replies);
    dispatch::ScaledClock clock(2000.0); // 10 waits of 5 s in a few real milliseconds
    ListingProbe probe;
    // Without a header each wait is 5 to 5.5 s, 50 to 55 s in all, so the clock runs fast by
    // itself instead of being stepped wait by wait.
    auto listing = svc.startListing(*server, probe, clock);
    ASSERT_TRUE(test::runUntil([&] { return probe.failures > 0; }));
    // The first ten replies each lead to a pause and a retry; the eleventh is reported as the
    // failure without another pause.
    EXPECT_EQ(probe.pauses, 10);
    EXPECT_EQ(probe.retries, 10);
    EXPECT_EQ(probe.pages, 0);
    EXPECT_EQ(probe.failedStatus, 429u);
    // The first request plus ten retries.
    EXPECT_EQ(server->api.requestsTo(svc.path).size(), 11);
}

TEST_P(ListingRateLimitTest, OtherErrorsAreReportedAtOnce)
{
    const Service svc = service();
    for (const int status : {500, 503, 401, 404}) {
        SCOPED_TRACE(status);
        auto server = svc.makeServer();
        server->script("GET", svc.path, {FakeHttpReply::json(status, "{}")});
        // This clock is not advanced here, so a listing that waited on it would not report and the
        // test would time out.
        dispatch::ManualClock clock;
        ListingProbe probe;
        auto listing = svc.startListing(*server, probe, clock);
        ASSERT_TRUE(test::runUntil([&] { return probe.failures > 0; }));
        EXPECT_EQ(probe.pauses, 0);
        // The status comes from the error data, so this also shows that an empty JSON object is
        // enough to produce it.
        EXPECT_EQ(probe.failedStatus, uint64_t(status));
    }
}

// The values are indexes into services(), which are not range-checked; a new entry there needs its
// index added here. The lambda puts the service's name into the test's name, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BoxAndOneDrive, ListingRateLimitTest, ::testing::Values(0, 1),
                         [](const auto& info) { return std::string(services()[size_t(info.param)].name); });

} // namespace
} // namespace qv
