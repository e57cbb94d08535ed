// The trees a source and its controller let go of are freed off the main
// thread, which turns its loop meanwhile: the tree a rescan replaced (whole
// or one folder) once its request's hold is over, the tree a source forgets,
// the items a deletion removed (once the count of them goes with the next
// countdown), and the tree of a source that goes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <functional>

#include "engine/items/Collector.h"
#include "engine/tests/support/FreeingProbe.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ReleaseOffMainThread.h"
#include "sources/DiskProperties.h"
#include "support/ControllerFixtures.h"
#include "support/PrivateTestSettings.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

const auto* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new test::PrivateTestSettings(QStringLiteral("released-trees")));

// How long a freeing waits for the main loop to turn: only a main thread
// that does the freeing itself comes near it.
constexpr dispatch::Duration kTurnBound = 20s;

class ReleasedTreesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        volume = makeVolume("/mnt/released-trees-test", HardDiskSolidState, DiskTypeLocal, "nvme7n1");
        source = TestFolderSource::create(dir.path(), volume);
        controller = std::make_shared<TestFolderController>(clock);
        controller->bindToModel(source, &view);
        controller->useFakeScans = true;
        controller->useFakeDeletions = true;
    }
    void TearDown() override
    {
        controller.reset();
        dispatch::MainLoop::runUntil([] { return !dispatch::hasPendingReleasesOffMainThread(); }, kTurnBound);
    }
    void step(double seconds)
    {
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }
    // root / mid / (x, the probe), y; mid is returned.
    DirectoryItem* plantTree(const std::shared_ptr<FreeingProbe>& probe)
    {
        auto mid = fixture::directory("mid", {fixture::file("x", 30)});
        mid->addObjectToChildItems(makeRef<ProbeFile>(probe));
        auto root = fixture::directory(dir.path(), {mid, fixture::file("y", 7)});
        fixture::finish(root.get());
        root->setIsTopmostDirectory(true);
        source->navigationHistory()->reset();
        source->setTopmostDirectory(root);
        return mid.get();
    }
    // The fakes keep their requests and inputs for tests: dropped before the
    // controller lets go of its own, which is then the last.
    void dropTheFakesHolds()
    {
        controller->lastFakeScan.reset();
        controller->lastInputs.clear();
    }
    static Ref<Item> freshTree(const std::string& name, bool topmost)
    {
        auto fresh = fixture::directory(name, {fixture::file("z", 5)});
        fixture::finish(fresh.get());
        fresh->setIsTopmostDirectory(topmost);
        return Ref<Item>(fresh);
    }

    test::TempDir dir;
    dispatch::ManualClock clock;
    RecordingView view;
    std::shared_ptr<VolumeSource> volume;
    std::shared_ptr<DirectorySource> source;
    std::shared_ptr<TestFolderController> controller;
};

TEST_F(ReleasedTreesTest, TreesLetGoOfAreFreedOffTheMainThreadWhileItsLoopTurns)
{
    struct Case {
        const char* name;
        std::function<void(DirectoryItem* mid)> letGo;
    };
    const Case cases[] = {
        {"a whole rescan",
         [&](DirectoryItem*) {
             controller->scanSourceAsNormalUser();
             controller->lastFakeScan->finishWith({freshTree(dir.path(), true)});
             dropTheFakesHolds();
             step(SourceController::kFinishDelay);
         }},
        {"a rescan of one folder",
         [&](DirectoryItem* mid) {
             static_cast<TestNavigationHistory*>(source->navigationHistory())->setCurrentDirectory(mid);
             controller->rescanCurrentFolder();
             controller->lastFakeScan->finishWith({freshTree("mid", false)});
             dropTheFakesHolds();
             step(SourceController::kFinishDelay);
         }},
        {"a deletion", [&](DirectoryItem* mid) {
             // No count of the test's own: one left to the end of this
             // function was the last, and freed the tree on the main thread
             // whenever the release thread had let go of its counts first.
             source->collector().addCollectedItems(ItemArray{Ref<Item>(mid)});
             mid->setCollected(true);
             controller->startCountdown();
             for (uint64_t tick = 0; tick < SourceController::kCountdownTicks; ++tick)
                 step(SourceController::kCountdownInterval);
             controller->lastFakeDeletion->finishDeletingAll();
             controller->lastFakeDeletion.reset();
             step(SourceController::kFinishDelay);
             // The next countdown lets go of the last count of them.
             const ItemArray next{source->topmostDirectory()->childItems()[0]};
             source->collector().addCollectedItems(next);
             next[0]->setCollected(true);
             controller->startCountdown();
             controller->stopCountdown();
         }},
        {"the source forgetting its tree", [&](DirectoryItem*) { controller->resetTopmostDirectory(); }},
        {"the source going", [&](DirectoryItem*) {
             controller.reset();
             source.reset();
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        auto probe = std::make_shared<FreeingProbe>();
        auto loopTurned = std::make_shared<std::atomic<bool>>(false);
        probe->whileFreeing = waitForAMainLoopTurn(loopTurned, kTurnBound);
        each.letGo(plantTree(probe));
        ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return probe->freed.load(); }, 60s));
        EXPECT_FALSE(probe->freedOnMainThread.load());
        EXPECT_TRUE(loopTurned->load()) << "the main loop stood still while the tree was freed";
    }
}

} // namespace
