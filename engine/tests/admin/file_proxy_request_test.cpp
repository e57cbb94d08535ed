// Proxy requests: registration with their context, progress forwarding that
// only grows, and stop messages only while registered and started.

#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/FileProxyRequest.h"
#include "engine/tests/support/NullAdminHelper.h"

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

class RecordingHelper final : public test::NullAdminHelper {
public:
    std::vector<uint64_t> stoppedScans;
    void stopScanRequest(uint64_t id) override { stoppedScans.push_back(id); }
};

class Context final : public FileProxyRequestContext {
public:
    std::shared_ptr<AdminHelperProtocol> helper;
    AbsoluteProgressCounter counter{1000};
    std::map<uint64_t, std::shared_ptr<FileProxyRequestProtocol>> registry;
    // A null `helper`, the default, plays the case where no helper can be had. The flag is cleared
    // even then, so a missing helper doesn't read as a cancel.
    std::shared_ptr<AdminHelperProtocol> acquireAdmin(bool* outWasCanceled) override
    {
        if (outWasCanceled)
            *outWasCanceled = false;
        return helper;
    }
    void atomicRegisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request) override
    {
        // The key is read from the request at this moment, so the request must already carry its
        // new identifier when it files itself.
        registry[request->requestID()] = request;
    }
    void atomicUnregisterRestrictedRequest(const std::shared_ptr<FileProxyRequestProtocol>& request) override
    {
        // Erasing also goes by the current identifier: were it reset to 0 before this call, the
        // entry would stay behind.
        registry.erase(request->requestID());
    }
    ProgressCounterProtocol* progressCounter() override { return &counter; }
    // One answer for whichever identifier is asked about; set it before registering to play a
    // context that was stopped first.
    bool stopped = false;
    bool atomicRestrictedRequestsStopped(uint64_t) override { return stopped; }
};

class ScanProxy final : public FileProxyRequest {
public:
    using FileProxyRequest::FileProxyRequest;

protected:
    // The hook through which the general stop() becomes a scan's own message, and so ends up in
    // `stoppedScans`.
    void sendStop(AdminHelperProtocol& helper, uint64_t id) override { helper.stopScanRequest(id); }
};

TEST(FileProxyRequest, RegistersUnderAFreshIdentifierAndStopsOnlyWhileRegistered)
{
    auto context = std::make_shared<Context>();
    auto helper = std::make_shared<RecordingHelper>();
    context->helper = helper;
    auto first = std::make_shared<ScanProxy>(context);
    auto second = std::make_shared<ScanProxy>(context);

    second->stop(); // not registered: nothing is sent, and the stop is kept
    EXPECT_TRUE(helper->stoppedScans.empty());

    ASSERT_EQ(first->registerWithProxy(nullptr), helper);
    ASSERT_EQ(second->registerWithProxy(nullptr), helper);
    EXPECT_NE(first->requestID(), 0u);
    EXPECT_NE(first->requestID(), second->requestID());
    EXPECT_EQ(context->registry.size(), 2u);

    // Kept aside because unregistering resets the request's identifier to 0, and the registry is
    // checked for the old one afterwards.
    const uint64_t id = first->requestID();
    std::vector<uint64_t> started;
    const auto start = [&started](AdminHelperProtocol&, uint64_t requestID) { started.push_back(requestID); };
    EXPECT_TRUE(first->startUnlessStopped(start));
    // The stop made before `second` was registered outlasts registration, so its start is refused
    // and `started` holds only the identifier of `first`.
    EXPECT_FALSE(second->startUnlessStopped(start));
    EXPECT_EQ(started, std::vector<uint64_t>{id});
    first->stop();
    EXPECT_EQ(helper->stoppedScans, std::vector<uint64_t>{id});

    first->unregisterWithProxy();
    EXPECT_EQ(first->requestID(), 0u);
    EXPECT_EQ(context->registry.count(id), 0u);
    // With the request unregistered this sends nothing, so the count stays at the one stop sent
    // earlier.
    first->stop();
    EXPECT_EQ(helper->stoppedScans.size(), 1u);
}

// A stop that comes before the start, whether after filing or to the context
// before it, keeps the start from being sent; one after it follows the start.
TEST(FileProxyRequest, AStopBeforeTheStartIsRememberedAndNoStartGoes)
{
    for (const bool contextStoppedFirst : {false, true}) {
        SCOPED_TRACE(contextStoppedFirst ? "the context stopped before filing" : "stopped after filing");
        auto context = std::make_shared<Context>();
        auto helper = std::make_shared<RecordingHelper>();
        context->helper = helper;
        context->stopped = contextStoppedFirst;
        auto request = std::make_shared<ScanProxy>(context);
        ASSERT_EQ(request->registerWithProxy(nullptr), helper);
        if (!contextStoppedFirst)
            request->stop();
        EXPECT_TRUE(helper->stoppedScans.empty()) << "nothing to stop in the helper yet";
        int starts = 0;
        EXPECT_FALSE(request->startUnlessStopped([&starts](AdminHelperProtocol&, uint64_t) { ++starts; }));
        EXPECT_EQ(starts, 0);
        // The start was refused, so the helper has no scan under this identifier and a further
        // stop must stay silent too.
        request->stop();
        EXPECT_TRUE(helper->stoppedScans.empty());
    }
}

TEST(FileProxyRequest, WithoutAHelperOrContextNothingIsFiled)
{
    auto context = std::make_shared<Context>();
    auto request = std::make_shared<ScanProxy>(context);
    // Begins as true so that the false expected below can only have been written during the call.
    bool canceled = true;
    EXPECT_EQ(request->registerWithProxy(&canceled), nullptr);
    EXPECT_FALSE(canceled);
    EXPECT_TRUE(context->registry.empty());

    // An empty weak pointer can't be locked, just like one whose context has been destroyed.
    auto orphan = std::make_shared<ScanProxy>(std::weak_ptr<FileProxyRequestContext>());
    EXPECT_EQ(orphan->registerWithProxy(nullptr), nullptr);
    orphan->atomicallyUpdateAbsoluteProgressCount(5, 0.5L); // no context: nothing to do
}

TEST(FileProxyRequest, ForwardsOnlyTheGrowthOfTheHelpersProgress)
{
    auto context = std::make_shared<Context>();
    auto request = std::make_shared<ScanProxy>(context);
    // The reports are running totals, not steps: 10, 7, 25 must leave the counter at 10, 10, 25,
    // whereas adding them up would give 42. The request is never registered here, so forwarding
    // needs only the context.
    request->atomicallyUpdateAbsoluteProgressCount(10, 0);
    EXPECT_EQ(context->counter.absoluteProgressCount(), 10u);
    request->atomicallyUpdateAbsoluteProgressCount(7, 0); // late, lower report
    EXPECT_EQ(context->counter.absoluteProgressCount(), 10u);
    request->atomicallyUpdateAbsoluteProgressCount(25, 0);
    EXPECT_EQ(context->counter.absoluteProgressCount(), 25u);
}

} // namespace
} // namespace qv
