/*
 * Checks how a reachability monitor turns a provider's status into reports to its delegate.
 * Starting the monitor queues one forced check on the main loop, and after the first report only
 * changes are passed on. The monitor owns its provider, so the fake shares a state object through
 * which the test sets the status and sends changes. Where drain() stands relative to those changes
 * decides which order of events is being tested.
 */
#include "cloud/timing/NetworkReachability.h"

#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

// A provider whose status the test sets and whose changes the test sends.
struct FakeProvider final : NetworkReachabilityProvider {
    // The callback is set from start() until stop(); calling it outside that span would throw, as
    // an empty std::function does.
    struct State {
        bool status = true;
        bool canWatch = true;
        std::function<void(bool)> changed;
    };
    explicit FakeProvider(std::shared_ptr<State> state) : state(std::move(state)) {}
    bool start(std::function<void(bool)> changed) override
    {
        state->changed = std::move(changed);
        return state->canWatch;
    }
    void stop() override { state->changed = nullptr; }
    bool currentStatus() const override { return state->status; }
    std::shared_ptr<State> state;
};

struct Reports final : NetworkReachabilityDelegate {
    std::vector<bool> statuses;
    void networkReachabilityDidDetectNetworkStatus(NetworkReachability&, bool isReachable) override
    {
        statuses.push_back(isReachable);
    }
};

TEST(NetworkReachabilityTest, FirstStatusIsAlwaysReportedThenOnlyChanges)
{
    auto state = std::make_shared<FakeProvider::State>();
    state->status = false;
    NetworkReachability reachability(std::make_unique<FakeProvider>(state));
    Reports reports;
    reachability.setDelegate(&reports);
    reachability.startMonitoring();
    dispatch::MainLoop::drain();
    EXPECT_EQ(reports.statuses, std::vector<bool>{false}); // the forced check, although "unreachable"

    // After the first false, the sequence false, true, true, false adds only true and false, as
    // repeats are dropped. These calls report directly, with no drain() needed.
    state->changed(false);
    state->changed(true);
    state->changed(true);
    state->changed(false);
    EXPECT_EQ(reports.statuses, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(reachability.isReachable());
}

TEST(NetworkReachabilityTest, LateForcedCheckIsIgnored)
{
    auto state = std::make_shared<FakeProvider::State>();
    state->status = true;
    NetworkReachability reachability(std::make_unique<FakeProvider>(state));
    Reports reports;
    reachability.setDelegate(&reports);
    reachability.startMonitoring(); // queues the forced check
    state->changed(false);          // a real report comes first
    dispatch::MainLoop::drain();    // the forced "reachable" arrives late
    EXPECT_EQ(reports.statuses, std::vector<bool>{false});
    EXPECT_FALSE(reachability.isReachable());
}

TEST(NetworkReachabilityTest, WithoutABackendTheNetworkCountsAsReachableOnce)
{
    auto state = std::make_shared<FakeProvider::State>();
    // start() now answers false, so no changes can be expected; the one report has to come from
    // the monitor's own check.
    state->canWatch = false;
    state->status = true;
    NetworkReachability reachability(std::make_unique<FakeProvider>(state));
    Reports reports;
    reachability.setDelegate(&reports);
    reachability.startMonitoring();
    dispatch::MainLoop::drain();
    EXPECT_EQ(reports.statuses, std::vector<bool>{true});
}

TEST(NetworkReachabilityTest, DestroyedMonitorDropsItsQueuedCheck)
{
    auto state = std::make_shared<FakeProvider::State>();
    Reports reports;
    {
        // The inner scope ends the monitor while its check is still queued. The reports live
        // outside it, so a check that ran anyway would show up there.
        NetworkReachability reachability(std::make_unique<FakeProvider>(state));
        reachability.setDelegate(&reports);
        reachability.startMonitoring();
    }
    dispatch::MainLoop::drain();
    EXPECT_TRUE(reports.statuses.empty());
}

TEST(NetworkReachabilityTest, SystemProviderAnswersWithOrWithoutABackend)
{
    // Whatever this machine has (a network manager or none), the system
    // provider gives a status and never holds the accounts offline for lack
    // of a backend.
    test::cloudTestApplication();
    auto provider = makeSystemNetworkReachabilityProvider();
    const bool watching = provider->start([](bool) {});
    // With a backend the status depends on the machine, so only the case without one has a fixed
    // answer.
    if (!watching) {
        EXPECT_TRUE(provider->currentStatus());
    }
    provider->stop();
}

} // namespace
} // namespace qv
