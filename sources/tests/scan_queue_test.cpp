// Scan queues: sources on one disk that cannot take parallel work wait for
// each other, with the combined progress of the queue; sources on a parallel
// disk run together. Real source controllers with hand-driven scan requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <filesystem>
#include <future>
#include <utility>

#include "engine/admin/AdminController.h"
#include "engine/tests/support/FakeAdminHelper.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"
#include "sources/DiskProperties.h"
#include "sources/NavigationHistory.h"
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

    std::shared_ptr<TestFolderController> controllerFor(std::shared_ptr<Source> source, QVSTItemView* view = nullptr)
    {
        auto controller = std::make_shared<TestFolderController>(clock);
        controller->useFakeScans = true;
        controller->bindToModel(source, view);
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
    // The running fake scan of `controller` reports a tree (a file alone
    // unless given); the completion runs after the short finishing delay.
    void finish(TestFolderController& controller, Ref<DirectoryItem> tree = {})
    {
        auto request = controller.lastFakeScan;
        ASSERT_TRUE(request);
        if (!tree)
            tree = fixture::directory("tree", {fixture::file("f", 10)});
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
    // Rows outlive the controllers bound to them.
    std::deque<RecordingView> views;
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

namespace {

// Each way an administrator scan can fail to start: what the administrator
// controller is set up with, and whether the user's own choice (dismissing
// the question) ends the scan silently rather than with the row's error.
struct AdminFailure {
    const char* what;
    std::function<void(AdminController::Configuration&)> configure;
    bool cancelled;
    bool withoutPkexec = false;
};

std::vector<AdminFailure> adminFailures()
{
    auto installerExits = [](int status) {
        return [status](AdminController::Configuration& configuration) {
            configuration.runInstaller = [status](const std::vector<std::string>&) { return status; };
        };
    };
    return {
        {"no pkexec", installerExits(0), false, true},
        {"no authority",
         [](AdminController::Configuration& configuration) {
             configuration.runInstaller = [](const std::vector<std::string>&) {
                 return AdminController::kPkexecNotAuthorized;
             };
             configuration.polkitAuthorityRuns = [] { return false; };
         },
         false},
        {"the administrator says no",
         [](AdminController::Configuration& configuration) {
             configuration.runInstaller = [](const std::vector<std::string>&) {
                 return AdminController::kPkexecNotAuthorized;
             };
             configuration.polkitAuthorityRuns = [] { return true; };
         },
         false},
        {"the question is dismissed", installerExits(AdminController::kPkexecDismissed), true},
        {"the installer fails", installerExits(1), false},
        // Installed, but nothing listens on the helper's socket.
        {"the helper does not answer", installerExits(0), false},
    };
}

// The administrator controller set up for one way of failing; PATH holds no
// pkexec while it lives when that is the way.
class ScopedFailingAdmin {
public:
    ScopedFailingAdmin(const AdminFailure& failure, const std::string& root)
    {
        AdminController::Configuration configuration;
        configuration.paths.root = root;
        configuration.applicationExecutable = "/bin/sh"; // owned by root: installed
        configuration.version = "1.2.3";
        configuration.runsAsRoot = [] { return false; };
        configuration.isCurrentUserAdmin = [] { return false; };
        failure.configure(configuration);
        AdminController::singleton().configure(configuration);
        // A pkexec on PATH, whatever this machine has, unless it is the way;
        // the installer is run through the configuration, never through it.
        const std::string programs = root + "/programs";
        std::filesystem::create_directories(programs);
        if (!failure.withoutPkexec) {
            test::writeFile(programs + "/pkexec", 10);
            std::filesystem::permissions(programs + "/pkexec", std::filesystem::perms::owner_all);
        }
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", programs.c_str(), 1);
    }
    ~ScopedFailingAdmin()
    {
        setenv("PATH", savedPath_.c_str(), 1);
        AdminController::singleton().shutdown();
        AdminController::singleton().configure({});
    }

private:
    std::string savedPath_;
};

std::string helperUnavailable() { return "scan fail " + std::to_string(kFileRequestResultHelperUnavailable); }

// A fake helper whose installer asks as pkexec does: the main loop turns
// while the password is typed, and `meanwhile` runs on the main thread then
// (once); the installer answers `status` afterwards.
class QuestionThatTurnsTheLoop {
public:
    explicit QuestionThatTurnsTheLoop(const std::string& root)
        : fake_(root, [this](const std::vector<std::string>&) { return ask(); })
    {
    }

    FakeHelperSocket& helper() { return fake_.helper(); }
    int questions() const { return questions_; }

    std::function<void()> meanwhile;
    int status = 0;

private:
    // On the installer's thread.
    int ask()
    {
        std::promise<int> answer;
        dispatch::Queue::main().async([this, &answer] {
            ++questions_;
            if (auto run = std::exchange(meanwhile, nullptr))
                run();
            answer.set_value(status);
        });
        return answer.get_future().get();
    }

    int questions_ = 0;
    test::ScopedFakeAdminHelper fake_;
};

} // namespace

// An administrator scan that cannot start, however it fails, leaves the
// queue: its row says why (or, dismissed, returns as it was), and a folder
// scan of the same disk asked for afterwards runs at once.
TEST_F(ScanQueueTest, AnAdministratorScanThatCannotStartLeavesTheQueue)
{
    for (const AdminFailure& failure : adminFailures()) {
        SCOPED_TRACE(failure.what);
        test::TempDir helperRoot;
        ScopedFailingAdmin admin(failure, helperRoot.path());
        auto volume = makeVolume("/mnt/rotational4", HardDiskRotational, DiskTypeLocal, "sdv");
        auto refused = controllerFor(TestFolderSource::create(dirA.path(), volume));
        auto next = controllerFor(TestFolderSource::create(dirB.path(), volume));

        refused->rescanRestrictedFoldersAsAdmin();
        EXPECT_FALSE(refused->isScanning());
        EXPECT_FALSE(refused->isWaiting());
        EXPECT_FALSE(refused->isAdmin());
        EXPECT_FALSE(queues().hasScanProgress()) << "nothing stays queued";
        EXPECT_TRUE(queues().queues().empty());
        if (failure.cancelled) {
            EXPECT_TRUE(refused->scanWasCanceled());
            EXPECT_TRUE(refused->errors.log.empty());
        } else {
            EXPECT_EQ(refused->errors.log, std::vector<std::string>{helperUnavailable()});
        }

        next->scanSourceAsNormalUser();
        EXPECT_TRUE(next->isScanning()) << "the next scan starts";
        EXPECT_FALSE(next->isWaiting());
        finish(*next);
        EXPECT_FALSE(queues().hasScanProgress());
        controllers.clear();
    }
}

// An administrator scan asked for behind a running one waits only when it
// got its administrator mode; refused, it leaves the queue, and when its turn
// would have come nothing of it starts (not a scan as the user).
TEST_F(ScanQueueTest, AnAdministratorScanRefusedWhileAnotherRunsDoesNotWait)
{
    for (const AdminFailure& failure : adminFailures()) {
        SCOPED_TRACE(failure.what);
        test::TempDir helperRoot;
        ScopedFailingAdmin admin(failure, helperRoot.path());
        auto volume = makeVolume("/mnt/rotational5", HardDiskRotational, DiskTypeLocal, "sdw");
        auto running = controllerFor(TestFolderSource::create(dirA.path(), volume));
        RecordingView& view = views.emplace_back();
        auto refused = controllerFor(TestFolderSource::create(dirB.path(), volume), &view);

        running->scanSourceAsNormalUser();
        refused->rescanRestrictedFoldersAsAdmin();
        EXPECT_FALSE(refused->isWaiting());
        EXPECT_FALSE(view.waiting);
        EXPECT_NE(view.state, "progress");
        if (!failure.cancelled) {
            EXPECT_EQ(refused->errors.log, std::vector<std::string>{helperUnavailable()});
        }

        finish(*running);
        EXPECT_FALSE(refused->isScanning()) << "no scan as the user in its place";
        EXPECT_FALSE(queues().hasScanProgress());
        controllers.clear();
    }
}

// A waiting administrator scan whose turn comes once its administrator mode
// is gone (the link broke and could not be made again) does not hold up the
// queue: the row says why, and the scan behind it runs.
TEST_F(ScanQueueTest, AWaitingAdministratorScanRefusedAtItsTurnLetsTheNextOneRun)
{
    test::TempDir helperRoot, dirC;
    test::ScopedFakeAdminHelper fake(helperRoot.path());
    auto volume = makeVolume("/mnt/rotational6", HardDiskRotational, DiskTypeLocal, "sdx");
    auto running = controllerFor(TestFolderSource::create(dirA.path(), volume));
    RecordingView& view = views.emplace_back();
    auto admin = controllerFor(TestFolderSource::create(dirB.path(), volume), &view);
    auto last = controllerFor(TestFolderSource::create(dirC.path(), volume));

    running->scanSourceAsNormalUser();
    admin->rescanRestrictedFoldersAsAdmin();
    ASSERT_TRUE(admin->isWaiting());
    ASSERT_TRUE(admin->isAdmin());
    EXPECT_TRUE(view.waiting);
    last->scanSourceAsNormalUser();
    ASSERT_TRUE(last->isWaiting());

    // The link goes and the administrator now says no to it anew.
    fake.helper().answerScansWith(AdminAuthorization::Refused);
    fake.helper().dropAll();
    ASSERT_TRUE(dispatch::MainLoop::runUntil([] { return !AdminController::singleton().isRunning(); },
                                             std::chrono::seconds(30)));
    dispatch::MainLoop::drain();

    finish(*running);
    EXPECT_FALSE(admin->isScanning());
    EXPECT_FALSE(admin->isWaiting());
    EXPECT_FALSE(view.waiting) << "the row no longer waits";
    EXPECT_EQ(admin->errors.log.back(), helperUnavailable());
    EXPECT_TRUE(last->isScanning()) << "the scan behind it runs";
    finish(*last);
    EXPECT_FALSE(queues().hasScanProgress());
}

// An administrator scan asked for behind a running one, which ends while the
// administrator is asked: consented, the scan runs at once, in its listed
// queue; dismissed, nothing stays queued.
TEST_F(ScanQueueTest, TheScanAheadEndsDuringTheAdministratorsQuestion)
{
    for (const bool consents : {true, false}) {
        SCOPED_TRACE(consents ? "consented" : "dismissed");
        test::TempDir helperRoot;
        QuestionThatTurnsTheLoop question(helperRoot.path());
        question.status = consents ? 0 : AdminController::kPkexecDismissed;
        auto volume = makeVolume("/mnt/rotational7", HardDiskRotational, DiskTypeLocal, "sdy");
        auto running = controllerFor(TestFolderSource::create(dirA.path(), volume));
        RecordingView& view = views.emplace_back();
        auto asked = controllerFor(TestFolderSource::create(dirB.path(), volume), &view);

        running->scanSourceAsNormalUser();
        question.meanwhile = [&] { finish(*running); };
        asked->rescanRestrictedFoldersAsAdmin();
        ASSERT_EQ(question.questions(), 1);
        EXPECT_FALSE(running->isScanning());
        EXPECT_FALSE(asked->isWaiting()) << "nothing is left to wait for";
        EXPECT_FALSE(view.waiting);
        EXPECT_EQ(asked->isScanning(), consents);
        if (consents) {
            EXPECT_TRUE(asked->isAdmin());
            ASSERT_EQ(queues().queues().size(), 1u) << "the queue that runs it is listed";
            asked->lastFakeScan->progressValue = 0.5;
            tick();
            EXPECT_DOUBLE_EQ(dock.values.back(), 0.75); // (scanned 1 + 0.5) / (1 + 0 + 1)
            finish(*asked);
        }
        EXPECT_TRUE(queues().queues().empty());
        EXPECT_EQ(dock.values.back(), -1.0);
        controllers.clear();
    }
}

// A folder's administrator scan starts at once beside a volume scan of the
// same rotational disk, and the volume scan ends during the question: the
// folder scan runs in the disk's queue, the dock counts it, and another
// folder scan of the disk waits behind it.
TEST_F(ScanQueueTest, AVolumeScanEndsWhileAFoldersAdministratorScanStarts)
{
    test::TempDir helperRoot, dirC;
    QuestionThatTurnsTheLoop question(helperRoot.path());
    auto volume = makeVolume(dirA.path(), HardDiskRotational, DiskTypeLocal, "sdz");
    auto whole = controllerFor(volume);
    auto folder = controllerFor(TestFolderSource::create(dirB.path(), volume));
    auto next = controllerFor(TestFolderSource::create(dirC.path(), volume));

    whole->scanSourceAsNormalUser();
    question.meanwhile = [&] { finish(*whole); };
    folder->rescanRestrictedFoldersAsAdmin();
    ASSERT_EQ(question.questions(), 1);
    EXPECT_FALSE(whole->isScanning());
    ASSERT_TRUE(folder->isScanning());
    ASSERT_EQ(queues().queues().size(), 1u) << "the disk's queue holds the folder scan";
    folder->lastFakeScan->progressValue = 0.5;
    tick();
    EXPECT_DOUBLE_EQ(dock.values.back(), 0.5) << "the dock counts it";

    next->scanSourceAsNormalUser();
    EXPECT_FALSE(next->isScanning()) << "a second folder scan of the disk waits";
    ASSERT_TRUE(next->isWaiting());
    EXPECT_EQ(next->waitedSource(), folder->source());
    finish(*folder);
    EXPECT_TRUE(next->isScanning());
    finish(*next);
    EXPECT_TRUE(queues().queues().empty());
}

// A waiting administrator scan whose start asks the administrator again (its
// link went meanwhile), when its turn comes or when the user starts it at
// once, holds the disk while it is asked: a scan asked for then waits behind
// it, and that scan's leaving does not start the asked one a second time.
TEST_F(ScanQueueTest, AScanWhoseStartAsksTheAdministratorHoldsTheDisk)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "started at once" : "its turn");
        test::TempDir helperRoot, dirC;
        QuestionThatTurnsTheLoop question(helperRoot.path());
        auto volume = makeVolume("/mnt/rotational8", HardDiskRotational, DiskTypeLocal, "sdab");
        auto running = controllerFor(TestFolderSource::create(dirA.path(), volume));
        auto admin = controllerFor(TestFolderSource::create(dirB.path(), volume));
        auto later = controllerFor(TestFolderSource::create(dirC.path(), volume));

        running->scanSourceAsNormalUser();
        admin->rescanRestrictedFoldersAsAdmin();
        ASSERT_TRUE(admin->isWaiting());
        ASSERT_EQ(question.questions(), 1);
        question.helper().dropAll();
        ASSERT_TRUE(dispatch::MainLoop::runUntil([] { return !AdminController::singleton().isRunning(); },
                                                 std::chrono::seconds(30)));
        dispatch::MainLoop::drain();
        const size_t errors = admin->errors.log.size();

        bool laterWaitedForIt = false;
        question.meanwhile = [&] {
            if (forced)
                finish(*running);
            later->scanSourceAsNormalUser();
            laterWaitedForIt = later->isWaiting() && !later->isScanning() && later->waitedSource() == admin->source();
            later->cancelScan();
        };
        if (forced)
            queues().forceParallelScanSourceController(admin.get(), true);
        else
            finish(*running);
        ASSERT_EQ(question.questions(), 2) << "its start asked again";
        EXPECT_TRUE(laterWaitedForIt) << "a scan asked for during the question waits behind it";
        EXPECT_FALSE(later->isScanning());
        EXPECT_FALSE(running->isScanning());
        EXPECT_TRUE(admin->isScanning());
        EXPECT_EQ(std::vector<std::string>(admin->errors.log.begin() + std::ptrdiff_t(errors), admin->errors.log.end()),
                  std::vector<std::string>{"scan start"})
            << "its start was not tried again under the question";
        finish(*admin);
        EXPECT_TRUE(queues().queues().empty());
        controllers.clear();
    }
}

// A scan asked for again while its own start waits for the administrator (a
// later launch hands its folder over meanwhile) starts nothing more: the
// start that asked runs, once, on a serial disk as on a parallel one.
TEST_F(ScanQueueTest, AScanAskedForAgainDuringItsQuestionStartsOnce)
{
    for (const uint64_t kind : {HardDiskRotational, HardDiskSolidState}) {
        SCOPED_TRACE(kind == HardDiskRotational ? "serial disk" : "parallel disk");
        test::TempDir helperRoot;
        QuestionThatTurnsTheLoop question(helperRoot.path());
        auto volume = makeVolume("/mnt/handed-over", kind, DiskTypeLocal, "sdad");
        auto asked = controllerFor(TestFolderSource::create(dirA.path(), volume));

        question.meanwhile = [&] { asked->scanSourceAsNormalUser(); };
        asked->rescanRestrictedFoldersAsAdmin();
        ASSERT_EQ(question.questions(), 1);
        ASSERT_TRUE(asked->isScanning());
        EXPECT_TRUE(asked->isAdmin()) << "as the administrator, as first asked";
        EXPECT_EQ(asked->errors.log, std::vector<std::string>{"scan start"});
        EXPECT_EQ(asked->lastFakeScan->startCount, 1);
        EXPECT_TRUE(queues().hasScanProgress());
        finish(*asked);
        EXPECT_FALSE(queues().hasScanProgress());
        controllers.clear();
    }
}

// A scan whose row is removed (its source went) or that is cancelled while
// the administrator is asked neither runs nor waits, and gives back the
// administrator's link it asked for; the scan ahead of it runs on.
TEST_F(ScanQueueTest, AScanRemovedOrCancelledDuringItsQuestionLeavesNothingBehind)
{
    struct Case {
        const char* what;
        bool cancelled;
        bool behindAnother;
    };
    for (const Case c : {Case{"removed behind another scan", false, true}, Case{"removed, starting", false, false},
                         Case{"cancelled behind another scan", true, true}}) {
        SCOPED_TRACE(c.what);
        test::TempDir helperRoot;
        QuestionThatTurnsTheLoop question(helperRoot.path());
        auto volume = makeVolume("/mnt/rotational9", HardDiskRotational, DiskTypeLocal, "sdae");
        auto running = controllerFor(TestFolderSource::create(dirA.path(), volume));
        RecordingView& view = views.emplace_back();
        auto asked = controllerFor(TestFolderSource::create(dirB.path(), volume), &view);
        const std::weak_ptr<SourceController> weak = asked;
        if (c.behindAnother)
            running->scanSourceAsNormalUser();

        question.meanwhile = [&] {
            if (c.cancelled) {
                asked->cancelScan();
                return;
            }
            // As the source page does: the row lets its controller go.
            asked->unbindFromModelAndView();
            std::erase(controllers, asked);
            asked.reset();
        };
        SourceController* controller = asked.get();
        controller->rescanRestrictedFoldersAsAdmin();
        ASSERT_EQ(question.questions(), 1);
        if (c.cancelled) {
            EXPECT_FALSE(asked->isWaiting());
            EXPECT_FALSE(asked->isScanning());
            EXPECT_FALSE(asked->isAdmin());
            EXPECT_FALSE(view.waiting);
        } else {
            EXPECT_TRUE(weak.expired()) << "the controller went with its row";
        }
        EXPECT_FALSE(AdminController::singleton().isRunning()) << "nothing holds the administrator's link";
        EXPECT_EQ(running->isScanning(), c.behindAnother);
        if (c.behindAnother) {
            ASSERT_EQ(queues().queues().size(), 1u);
            auto* queue = dynamic_cast<CompositeScanQueue*>(queues().queues().front().get());
            ASSERT_NE(queue, nullptr);
            EXPECT_EQ(queue->directoryQueue().waitingSourceControllers(), std::vector<SourceController*>{})
                << "nothing waits behind the running scan";
            finish(*running);
        }
        EXPECT_TRUE(queues().queues().empty());
        controllers.clear();
    }
}

namespace {

// New sources get the tests' navigation history while it lives, as the report
// page gives them one with a current folder.
class ScopedNavigationHistory {
public:
    ScopedNavigationHistory() { installTestNavigationHistory(); }
    ~ScopedNavigationHistory() { NavigationHistory::setFactory({}); }
    ScopedNavigationHistory(const ScopedNavigationHistory&) = delete;
    ScopedNavigationHistory& operator=(const ScopedNavigationHistory&) = delete;
};

} // namespace

// A row whose scan waits behind another scan of the disk, asked to scan as
// the administrator from its menu: after the question it runs once, as the
// administrator when consented, else its earlier scan (here the rescan of
// its current folder), and its row shows that scan, whether the scan ahead
// ended during the question or runs on.
TEST_F(ScanQueueTest, AWaitingRowAskedToScanAsTheAdministratorRunsOnceAsAskedLast)
{
    struct Case {
        const char* what;
        bool rescan;
        int status;
        bool aheadEndsDuringQuestion;
    };
    const Case cases[] = {
        {"rescan, consented", true, 0, true},
        {"rescan, refused", true, AdminController::kPkexecNotAuthorized, true},
        {"rescan, dismissed", true, AdminController::kPkexecDismissed, true},
        {"first scan, consented", false, 0, true},
        {"rescan, refused, the scan ahead runs on", true, AdminController::kPkexecNotAuthorized, false},
    };
    ScopedNavigationHistory history;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir helperRoot;
        QuestionThatTurnsTheLoop question(helperRoot.path());
        question.status = c.status;
        auto volume = makeVolume("/mnt/rotational10", HardDiskRotational, DiskTypeLocal, "sdaf");
        volume->diskProperties()->setScannableAsAdmin(true);
        auto running = controllerFor(TestFolderSource::create(dirA.path(), volume));
        RecordingView& view = views.emplace_back();
        auto asked = controllerFor(TestFolderSource::create(dirB.path(), volume), &view);
        DirectoryItem* folder = nullptr;
        if (c.rescan) {
            asked->scanSourceAsNormalUser();
            finish(*asked, fixture::directory("tree", {fixture::directory("mid", {fixture::file("m", 5)}),
                                                       fixture::file("f", 10)}));
            DirectoryItem* tree = asked->source()->topmostDirectory();
            ASSERT_TRUE(tree);
            for (const auto& item : tree->childItems())
                if (item->name() == "mid")
                    folder = static_cast<DirectoryItem*>(item.get());
            ASSERT_TRUE(folder);
            static_cast<TestNavigationHistory*>(asked->source()->navigationHistory())->setCurrentDirectory(folder);
        }

        running->scanSourceAsNormalUser();
        if (c.rescan)
            asked->rescanCurrentFolder();
        else
            asked->scanSourceAsNormalUser();
        ASSERT_TRUE(asked->isWaiting());
        const size_t logged = asked->errors.log.size();
        if (c.aheadEndsDuringQuestion)
            question.meanwhile = [&] { finish(*running); };
        // As the row's menu does; the full rescan as the administrator.
        SourceMenuItem item;
        item.action = c.rescan ? SourceAction::RescanSourceAsAdmin : SourceAction::ScanSourceAsAdmin;
        ASSERT_TRUE(asked->validateMenuItem(item)) << "offered on the waiting row";
        asked->setRescanAsAdminMenuMode(1);
        asked->performAction(item.action);
        ASSERT_EQ(question.questions(), 1);

        const bool consented = c.status == 0;
        if (!c.aheadEndsDuringQuestion) {
            EXPECT_TRUE(asked->isWaiting()) << "its earlier scan waits on";
            EXPECT_EQ(view.state, "progress");
            EXPECT_TRUE(view.waiting);
            finish(*running);
        }
        ASSERT_TRUE(asked->isScanning());
        EXPECT_FALSE(asked->isWaiting());
        EXPECT_EQ(asked->isAdmin(), consented);
        EXPECT_EQ(AdminController::singleton().isRunning(), consented) << "a consent is kept, nothing else opens";
        EXPECT_EQ(asked->lastFakeScan->startCount, 1);
        std::vector<std::string> expected{"scan start"};
        if (c.status == AdminController::kPkexecNotAuthorized)
            expected.insert(expected.begin(), helperUnavailable());
        EXPECT_EQ(std::vector<std::string>(asked->errors.log.begin() + std::ptrdiff_t(logged), asked->errors.log.end()),
                  expected)
            << "told the refusal, and started once";
        EXPECT_EQ(view.state, "progress") << "the row shows the scan, with its Cancel";
        EXPECT_FALSE(view.waiting);
        if (c.rescan) {
            EXPECT_EQ(asked->lastIsTopmost, consented);
            if (!consented) {
                EXPECT_EQ(asked->lastInputs, std::vector<Ref<Item>>{Ref<Item>(folder)}) << "the earlier scan";
            }
        }
        asked->cancelScan();
        EXPECT_TRUE(queues().queues().empty());
        controllers.clear();
    }
}

// The Dock while a scan is asked for behind another, fresh or on a waiting
// row: it counts each scan once, and once the scan ahead has ended the asked
// one stands in for it, so the Dock does not fall back during the question.
TEST_F(ScanQueueTest, TheDockCountsEachAskedScanOnceAndKeepsItsPlaceDuringTheQuestion)
{
    for (const bool waitingRow : {false, true}) {
        SCOPED_TRACE(waitingRow ? "a waiting row asked again" : "a scan asked for afresh");
        test::TempDir helperRoot;
        QuestionThatTurnsTheLoop question(helperRoot.path());
        auto volume = makeVolume("/mnt/rotational11", HardDiskRotational, DiskTypeLocal, "sdag");
        auto running = controllerFor(TestFolderSource::create(dirA.path(), volume));
        auto asked = controllerFor(TestFolderSource::create(dirB.path(), volume));
        running->scanSourceAsNormalUser();
        if (waitingRow)
            asked->scanSourceAsNormalUser();

        const size_t before = dock.values.size();
        std::vector<double> duringQuestion;
        question.meanwhile = [&] {
            running->lastFakeScan->progressValue = 0.6;
            tick();
            duringQuestion.push_back(dock.values.back());
            finish(*running);
            duringQuestion.push_back(dock.values.back());
        };
        asked->performAction(SourceAction::ScanSourceAsAdmin);
        ASSERT_EQ(question.questions(), 1);
        ASSERT_EQ(duringQuestion.size(), 2u);
        EXPECT_DOUBLE_EQ(duringQuestion[0], 0.3); // (scanned 0 + 0.6) / (0 + 1 to come + 1)
        EXPECT_DOUBLE_EQ(duringQuestion[1], 0.5); // (scanned 1 + the asked one at 0) / (1 + 0 + 1)
        ASSERT_TRUE(asked->isScanning());
        EXPECT_TRUE(std::is_sorted(dock.values.begin() + std::ptrdiff_t(before), dock.values.end()))
            << "the Dock never went back";
        asked->cancelScan();
        EXPECT_TRUE(queues().queues().empty());
        controllers.clear();
    }
}
