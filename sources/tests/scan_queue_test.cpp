// Scan queues: sources on one disk that cannot take parallel work wait for
// each other, with the combined progress of the queue; sources on a parallel
// disk run together. Real source controllers with hand-driven scan requests.

#include <gtest/gtest.h>

#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/DiskProperties.h"
#include "sources/PageServices.h"
#include "sources/ScanQueueController.h"
#include "support/ControllerFixtures.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

class RecordingDock : public DockProgressController {
public:
    void setCurrentProgress(double progress) override { values.push_back(progress); }
    std::vector<double> values;
};

class ScanQueueTest : public ::testing::Test {
protected:
    void SetUp() override { DockProgressController::setSingleton(&dock); }
    void TearDown() override
    {
        controllers.clear();
        DockProgressController::setSingleton(nullptr);
        EXPECT_TRUE(queues().queues().empty());
        EXPECT_TRUE(queues().parallelQueue().empty());
    }
    static ScanQueueController& queues() { return ScanQueueController::singleton(); }

    std::shared_ptr<TestFolderController> controllerFor(std::shared_ptr<Source> source)
    {
        auto controller = std::make_shared<TestFolderController>(clock);
        controller->useFakeScans = true;
        controller->bindToModel(source, nullptr);
        controllers.push_back(controller);
        sources.push_back(std::move(source));
        return controller;
    }
    // Polls progress as the row's animation does.
    void tick()
    {
        clock.advance(dispatch::fromSeconds(SourceController::kScanProgressInterval));
        dispatch::MainLoop::drain();
    }
    // The running fake scan of `controller` reports a tree; the completion
    // runs after the short finishing delay.
    void finish(TestFolderController& controller)
    {
        auto request = controller.lastFakeScan;
        ASSERT_TRUE(request);
        auto tree = fixture::directory("tree", {fixture::file("f", 10)});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        request->finishWith({Ref<Item>(tree)});
        clock.advance(dispatch::fromSeconds(SourceController::kFinishDelay));
        dispatch::MainLoop::drain();
        EXPECT_FALSE(controller.isScanning());
    }

    dispatch::ManualClock clock;
    RecordingDock dock;
    std::vector<std::shared_ptr<Source>> sources;
    std::vector<std::shared_ptr<TestFolderController>> controllers;
    test::TempDir dirA, dirB;
};

} // namespace

TEST_F(ScanQueueTest, FoldersOnARotationalDiskWaitForEachOther)
{
    auto volume = makeVolume("/mnt/rotational", HardDiskRotational, DiskTypeLocal, "sdq");
    auto a = controllerFor(TestFolderSource::create(dirA.path(), volume));
    auto b = controllerFor(TestFolderSource::create(dirB.path(), volume));
    ASSERT_FALSE(volume->supportsParallelScan());

    a->scanSourceAsNormalUser();
    b->scanSourceAsNormalUser();
    EXPECT_TRUE(a->isScanning());
    EXPECT_FALSE(b->isScanning());
    ASSERT_TRUE(b->isWaiting());
    EXPECT_EQ(b->waitedSource(), a->source());
    ASSERT_EQ(queues().queues().size(), 1u);
    EXPECT_TRUE(queues().parallelQueue().empty());

    // (scanned 0 + slowest 0.5) / (scanned 0 + waiting 1 + 1)
    a->lastFakeScan->progressValue = 0.5;
    tick();
    EXPECT_DOUBLE_EQ(queues().currentScanProgress(), 0.25);
    EXPECT_DOUBLE_EQ(dock.values.back(), 0.25);

    finish(*a);
    EXPECT_TRUE(b->isScanning()) << "the waiting scan starts when the running one ends";
    EXPECT_FALSE(b->isWaiting());
    EXPECT_DOUBLE_EQ(queues().currentScanProgress(), 0.5); // (1 + 0) / (1 + 0 + 1)
    b->lastFakeScan->progressValue = 0.5;
    tick();
    EXPECT_DOUBLE_EQ(queues().currentScanProgress(), 0.75);

    finish(*b);
    EXPECT_TRUE(queues().queues().empty()) << "a queue without progress goes";
    EXPECT_FALSE(queues().hasScanProgress());
    EXPECT_EQ(dock.values.back(), -1.0);
}

TEST_F(ScanQueueTest, ParallelDisksRunTogether)
{
    auto volume = makeVolume("/mnt/ssd", HardDiskSolidState, DiskTypeLocal, "nvme9n1");
    auto a = controllerFor(TestFolderSource::create(dirA.path(), volume));
    auto b = controllerFor(TestFolderSource::create(dirB.path(), volume));
    a->scanSourceAsNormalUser();
    b->scanSourceAsNormalUser();
    EXPECT_TRUE(a->isScanning());
    EXPECT_TRUE(b->isScanning());
    EXPECT_TRUE(queues().queues().empty());
    EXPECT_EQ(queues().parallelQueue().size(), 2u);
    EXPECT_EQ(a->lastTaskCount, 0u); // fakes: the factory table is checked elsewhere

    a->lastFakeScan->progressValue = 0.8;
    b->lastFakeScan->progressValue = 0.3;
    tick();
    EXPECT_DOUBLE_EQ(queues().currentScanProgress(), 0.3) << "the slowest scan";
    finish(*b);
    EXPECT_DOUBLE_EQ(queues().currentScanProgress(), 0.8);
    finish(*a);
    EXPECT_FALSE(queues().hasScanProgress());
}

TEST_F(ScanQueueTest, VolumeAndFolderScansOfOneDisk)
{
    struct Case {
        uint64_t diskType;
        bool folderWaits;
    };
    // A rotational disk keeps one queue for volumes and one for folders; an
    // optical disk takes one scan at a time.
    for (const Case c : {Case{DiskTypeLocal, false}, Case{DiskTypeDVD, true}}) {
        SCOPED_TRACE(c.diskType);
        auto volume = makeVolume(dirA.path(), HardDiskRotational, c.diskType, "sdr");
        auto v = controllerFor(volume);
        auto f = controllerFor(TestFolderSource::create(dirB.path(), volume));
        v->scanSourceAsNormalUser();
        f->scanSourceAsNormalUser();
        EXPECT_TRUE(v->isScanning());
        EXPECT_EQ(f->isWaiting(), c.folderWaits);
        EXPECT_EQ(f->isScanning(), !c.folderWaits);
        finish(*v);
        EXPECT_TRUE(f->isScanning());
        finish(*f);
        EXPECT_FALSE(queues().hasScanProgress());
        controllers.clear();
    }
}

TEST_F(ScanQueueTest, CancellingInTheQueue)
{
    auto volume = makeVolume("/mnt/rotational2", HardDiskRotational, DiskTypeLocal, "sds");
    auto a = controllerFor(TestFolderSource::create(dirA.path(), volume));
    auto b = controllerFor(TestFolderSource::create(dirB.path(), volume));
    test::TempDir dirC;
    auto c = controllerFor(TestFolderSource::create(dirC.path(), volume));
    a->scanSourceAsNormalUser();
    b->scanSourceAsNormalUser();
    c->scanSourceAsNormalUser();
    ASSERT_TRUE(b->isWaiting());
    ASSERT_TRUE(c->isWaiting());

    b->cancelScan();
    EXPECT_FALSE(b->isWaiting());
    EXPECT_FALSE(b->isScanning());
    EXPECT_TRUE(a->isScanning()) << "a waiting scan's cancel leaves the running one alone";

    auto first = a->lastFakeScan;
    a->cancelScan();
    EXPECT_EQ(first->stops, std::vector<uint64_t>{kFileRequestResultStopped});
    EXPECT_TRUE(a->scanWasCanceled());
    EXPECT_TRUE(c->isScanning()) << "the next waiting scan starts";
    EXPECT_DOUBLE_EQ(queues().currentScanProgress(), 0.0) << "a cancelled scan is not counted as scanned";

    // A waiting scan the user starts at once runs beside the other.
    b->scanSourceAsNormalUser();
    ASSERT_TRUE(b->isWaiting());
    queues().forceParallelScanSourceController(b.get(), false);
    EXPECT_TRUE(b->isScanning());
    EXPECT_TRUE(c->isScanning());
    finish(*c);
    finish(*b);
}

TEST_F(ScanQueueTest, AControllerThatGoesAwayLeavesItsQueue)
{
    auto volume = makeVolume("/mnt/rotational3", HardDiskRotational, DiskTypeLocal, "sdt");
    auto a = controllerFor(TestFolderSource::create(dirA.path(), volume));
    auto b = controllerFor(TestFolderSource::create(dirB.path(), volume));
    a->scanSourceAsNormalUser();
    b->scanSourceAsNormalUser();
    ASSERT_TRUE(b->isWaiting());
    auto request = a->lastFakeScan;
    controllers.erase(controllers.begin());
    a.reset();
    EXPECT_EQ(request->stops, std::vector<uint64_t>{kFileRequestResultStopped});
    EXPECT_EQ(request->delegate(), nullptr);
    EXPECT_TRUE(b->isScanning()) << "the scan that waited behind it starts";
    finish(*b);
}

TEST_F(ScanQueueTest, AVolumeControllerThatGoesAwayLeavesItsQueue)
{
    // Two volumes of one rotational disk share the queue for whole volumes;
    // the controller that goes away must leave it, waiting or scanning.
    for (const bool scanningOneGoes : {false, true}) {
        SCOPED_TRACE(scanningOneGoes ? "the scanning controller goes" : "the waiting controller goes");
        auto first = controllerFor(makeVolume(dirA.path(), HardDiskRotational, DiskTypeLocal, "sdu"));
        auto second = controllerFor(makeVolume(dirB.path(), HardDiskRotational, DiskTypeLocal, "sdu"));
        first->scanSourceAsNormalUser();
        second->scanSourceAsNormalUser();
        ASSERT_TRUE(first->isScanning());
        ASSERT_TRUE(second->isWaiting());
        ASSERT_EQ(queues().queues().size(), 1u);
        auto* queue = dynamic_cast<CompositeScanQueue*>(queues().queues().front().get());
        ASSERT_NE(queue, nullptr);

        auto& leaving = scanningOneGoes ? first : second;
        const SourceController* gone = leaving.get();
        std::erase(controllers, leaving);
        leaving.reset();
        for (const ScanQueue* each : {&queue->volumeQueue(), &queue->directoryQueue()}) {
            EXPECT_EQ(std::count(each->scanningSourceControllers().begin(),
                                 each->scanningSourceControllers().end(), gone), 0);
            EXPECT_EQ(std::count(each->waitingSourceControllers().begin(),
                                 each->waitingSourceControllers().end(), gone), 0);
        }
        auto& staying = scanningOneGoes ? second : first;
        EXPECT_TRUE(staying->isScanning()) << "the scan that waited behind it starts";
        // Cancelling the remaining scan must not start the one that went.
        staying->cancelScan();
        EXPECT_TRUE(queues().queues().empty());
        controllers.clear();
    }
}
