// The source controller: a real scan of a temporary folder merged into the
// source, the five-tick countdown and the deletion with its pruning, progress
// rules, the stall watchdog, rescans of one folder, and reports of replaced
// requests. Time is a stepped clock throughout.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <unistd.h>

#include "engine/admin/AdminController.h"
#include "engine/items/Collector.h"
#include "engine/tasks/FileCountRequest.h"
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/links/FileLinkTableRecord.h"
#include "engine/tests/support/FakeAdminHelper.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "engine/items/SpecialItem.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/DiskProperties.h"
#include "sources/PageServices.h"
#include "sources/ScanQueueController.h"
#include "support/ControllerFixtures.h"
#include "support/PrivateTestSettings.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// The call has to run before the tests do, so it sits in the initialiser of a namespace-scope
// constant. GoogleTest takes ownership of the environment it is handed, so nothing here may delete
// the pointer.
const auto* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new test::PrivateTestSettings(QStringLiteral("controller")));

// Turns the controller's calls into plain data that a test can compare. Countdown events and the
// end of a deletion go to one log, in the order they arrive, while progress goes to its own list;
// a test can therefore expect an exact log without knowing how many progress updates came in
// between.
class RecordingReportPage final : public ReportPageController {
public:
    void countdownDidStart(SourceController*) override { log.push_back("start"); }
    void countdownDidTick(SourceController* controller) override
    {
        // The count is read during the callback, so the entry shows the value at that moment. A
        // fresh countdown logs "tick 5" right after "start", before any time has passed.
        log.push_back("tick " + std::to_string(controller->countdown()));
    }
    void countdownDidStop(SourceController*) override { log.push_back("stop"); }
    void deletionProgressDidUpdate(SourceController*, double progress, uint8_t phase) override
    {
        updates.emplace_back(progress, phase);
    }
    void deletionDidFinish(SourceController*) override { log.push_back("deleted"); }
    void showErrorScopeBarMessage(const std::string&, const SourceButtonDescription*) override {}
    void hideErrorScopeBar() override {}
    void deletionIncompleteInTableDidDismiss() override {}
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override { return nullptr; }
    SourceController* sourceController() const override { return nullptr; }
    std::vector<std::string> log;
    std::vector<std::pair<double, uint8_t>> updates;
};

// Looks at direct children and returns the first with this name, or null when there is none. The
// pointer is borrowed from the tree: once a deletion or a rescan may have dropped the item, look
// it up again by name rather than use the old pointer.
Item* child(Item* directory, const std::string& name)
{
    for (const auto& item : directory->childItems()) {
        if (item->name() == name)
            return item.get();
    }
    return nullptr;
}

// Binds one controller to a source on a temporary folder, with a recording view and report page
// and a clock that moves when a test steps it. A test either lets real requests work on the folder
// or calls useFixtureTree() first and then plays the part of the requests itself.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The singleton is a bare pointer to a member of this fixture. TearDown has to clear it,
        // or the next test would start with a pointer to a destroyed page.
        ReportPageController::setSingleton(&report);
        volume = makeVolume("/mnt/controller-test", HardDiskSolidState, DiskTypeLocal, "nvme7n1");
        source = TestFolderSource::create(dir.path(), volume);
        controller = std::make_shared<TestFolderController>(clock);
        controller->bindToModel(source, &view);
    }
    void TearDown() override
    {
        // The fixture's reference to the controller goes first, while the page, the view and the
        // clock it was set up with still exist.
        controller.reset();
        ReportPageController::setSingleton(nullptr);
        // Settings outlive a test, so a time-out set by one of the watchdog tests would otherwise
        // apply to the tests that run after it.
        QSettings().remove(QStringLiteral("Watchdog_timeout"));
    }
    void step(double seconds)
    {
        // The clock moves first so that timers fall due, and the drain then runs what is waiting
        // on the main loop. Without the drain the controller would not yet have reacted when the
        // test looks at it.
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }
    // A scanned tree without touching the disk:
    //   root / mid / gone (100), mid / x (30), y (7)
    void useFixtureTree()
    {
        // The sizes used further down follow from this tree: mid holds 100 + 30 = 130 and the root
        // 130 + 7 = 137. Changing a file size here changes the expected numbers in the rescan and
        // deletion tests.
        tree = fixture::directory(dir.path(), {fixture::directory("mid", {fixture::directory("gone", {fixture::file("g", 100)}),
                                                                           fixture::file("x", 30)}),
                                               fixture::file("y", 7)});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        source->setTopmostDirectory(tree);
        // With these two flags a started scan or deletion is a fake, reached through lastFakeScan
        // or lastFakeDeletion. It makes no progress and does not end until the test tells it to.
        controller->useFakeScans = true;
        controller->useFakeDeletions = true;
    }
    // The countdown's timer ticks once a second; firings that fall due
    // together are coalesced into one, as any timer's are.
    void runCountdown()
    {
        // Five separate steps are needed. One step of five intervals would make the firings fall
        // due together, count as a single tick and leave the countdown running.
        for (int i = 0; i < 5; ++i)
            step(SourceController::kCountdownInterval);
    }
    // An item counts as collected in two places, the collector's list and the item's own flag, and
    // this sets both. The items must not be null, so a child() lookup passed in here has to
    // succeed.
    void collect(std::initializer_list<Item*> items)
    {
        std::vector<Ref<Item>> refs;
        for (Item* item : items)
            refs.emplace_back(item);
        source->collector().addCollectedItems(refs);
        for (Item* item : items)
            item->setCollected(true);
    }

    test::TempDir dir;
    dispatch::ManualClock clock;
    RecordingView view;
    RecordingReportPage report;
    std::shared_ptr<VolumeSource> volume;
    std::shared_ptr<DirectorySource> source;
    std::shared_ptr<TestFolderController> controller;
    // Null until useFixtureTree() fills it. The test that scans the real folder reads its tree
    // from the source instead.
    Ref<DirectoryItem> tree;
};

} // namespace

// Runs the whole path on real files: scan, collect, count down, delete. The root is looked up once
// after the scan, and the same object is expected at the end, because a deletion prunes the
// existing tree rather than building a new one.
TEST_F(ControllerTest, ScanCountdownAndDeletionOfARealFolder)
{
    writeFile(dir / "keep.bin", 4096);
    writeFile(dir / "big.bin", 65536);
    makeDirectory(dir / "zdir");
    writeFile(dir / "zdir/a.bin", 8192);
    // zlink is a second name for the file keep.bin. Deleting zdir takes away one name of the two,
    // so keep.bin must survive on disk and its link set must shrink to a single link.
    ASSERT_EQ(::link((dir / "keep.bin").c_str(), (dir / "zdir/zlink").c_str()), 0);

    controller->scanSourceAsNormalUser();
    ASSERT_TRUE(controller->isScanning());
    EXPECT_EQ(controller->lastPath, dir.path()) << "a folder never scanned sends its path";
    ASSERT_EQ(controller->lastInputs.size(), 1u);
    EXPECT_FALSE(controller->lastInputs[0]) << "with a single null input";
    EXPECT_EQ(controller->lastTaskCount, FileSourceController::kParallelScanTaskCount);
    EXPECT_EQ(view.state, "progress");
    // Real requests work while the stepped clock stands still, so each poll moves the clock by one
    // progress interval to let the controller's timer fire. The 60 seconds end the wait if the
    // scan never finishes.
    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            step(SourceController::kScanProgressInterval);
            return !controller->isScanning();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(controller->errors.log, (std::vector<std::string>{"scan start", "scan complete"}));
    EXPECT_EQ(view.state, "overview");

    // Progress never goes backwards and moves by a hundredth or more.
    ASSERT_FALSE(view.progresses.empty());
    for (size_t i = 1; i < view.progresses.size(); ++i)
        EXPECT_GE(view.progresses[i], view.progresses[i - 1]);
    EXPECT_EQ(view.progresses.back(), 1.0);

    DirectoryItem* root = source->topmostDirectory();
    ASSERT_TRUE(root);
    Item* big = child(root, "big.bin");
    Item* zdir = child(root, "zdir");
    ASSERT_TRUE(big && zdir);
    ASSERT_EQ(source->hardLinks().count(), 1u);
    // These three sizes are taken before anything is collected, since collecting changes current
    // sizes, and before the deletion, since big and zdir must not be read once they have left the
    // tree.
    const uint64_t rootBefore = root->sizeInBytes();
    const uint64_t rootOriginalBefore = root->originalSizeInBytes();
    const uint64_t removed = big->sizeInBytes() + zdir->sizeInBytes();

    collect({big, zdir});
    controller->startCountdown();
    ASSERT_TRUE(controller->isCountingDown());
    ASSERT_TRUE(controller->countRequest());
    // Four ticks take the count from 5 to 1, which leaves one second. The deletion must not start
    // before the fifth.
    for (int tick = 1; tick <= 4; ++tick) {
        step(1.0);
        EXPECT_TRUE(controller->isCountingDown()) << tick;
    }
    EXPECT_NEAR(controller->countdownTimeLeft(), 1.0, 1e-9);
    step(1.0);
    EXPECT_FALSE(controller->isCountingDown());
    ASSERT_TRUE(controller->isDeleting()) << "the fifth tick starts the deletion";
    // "tick 5" belongs to the start and the four steps add 4, 3, 2 and 1. The fifth step logs
    // "stop" and no "tick 0".
    EXPECT_EQ(report.log, (std::vector<std::string>{"start", "tick 5", "tick 4", "tick 3", "tick 2", "tick 1", "stop"}));

    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            step(SourceController::kDeletionProgressInterval);
            return !controller->isDeleting();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(controller->deletionResult(), kFileRequestResultNone);
    // The entry carries the result code and then whether everything collected was deleted. A
    // stopped deletion that removed nothing ends in "some" instead.
    EXPECT_EQ(controller->errors.log.back(), "deletion end 0 all");
    EXPECT_EQ(report.log.back(), "deleted");

    EXPECT_FALSE(std::filesystem::exists(dir / "big.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "zdir"));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.bin"));
    EXPECT_EQ(source->topmostDirectory(), root);
    // big and zdir are looked up by name here, as their old pointers may no longer be valid.
    EXPECT_FALSE(child(root, "big.bin"));
    EXPECT_FALSE(child(root, "zdir"));
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_EQ(root->sizeInBytes(), rootBefore - removed);
    EXPECT_EQ(root->originalSizeInBytes(), rootOriginalBefore - removed);
    // Enumerating needs the concrete table type, hence the cast. A failing ASSERT inside the
    // lambda leaves the lambda and not the test; it is there to keep name() from being called on a
    // null item.
    static_cast<FileLinkTable&>(source->hardLinks()).enumerateTable([&](const LinkKey&, FileLinkTableRecord& record, bool&) {
        EXPECT_EQ(record.linkCount(), 1u) << "the deleted link left its set";
        ASSERT_TRUE(record.primaryItem());
        EXPECT_EQ(record.primaryItem()->name(), "keep.bin");
    });
}

TEST_F(ControllerTest, StoppingTheCountdownAtAnyTickDeletesNothing)
{
    useFixtureTree();
    Item* y = child(tree.get(), "y");
    collect({y});
    // Tries a stop after 0, 1, 2, 3 and 4 ticks. The same item stays collected throughout, so each
    // round can start a new countdown.
    for (int ticks = 0; ticks < 5; ++ticks) {
        SCOPED_TRACE(ticks);
        report.log.clear();
        controller->startCountdown();
        std::shared_ptr<FileCountRequest> count = controller->countRequest();
        ASSERT_TRUE(count);
        for (int i = 0; i < ticks; ++i)
            step(1.0);
        controller->stopCountdown();
        EXPECT_FALSE(controller->isCountingDown());
        EXPECT_FALSE(controller->countRequest()) << "the count request is stopped and dropped";
        // A timer that survived the stop would fire during these ten seconds and add a tick, and
        // then "stop" would no longer be the last entry.
        step(10.0);
        EXPECT_FALSE(controller->isDeleting());
        EXPECT_FALSE(controller->lastFakeDeletion);
        EXPECT_EQ(report.log.back(), "stop");
        // The fixed three are "start", "tick 5" and "stop". With two ticks the log is start, 5, 4,
        // 3, stop, which makes 3 + 2 = 5 entries.
        EXPECT_EQ(report.log.size(), size_t(3 + ticks));
    }
    EXPECT_EQ(source->collector().collectedItems().size(), 1u);
    EXPECT_EQ(child(tree.get(), "y"), y);
}

// A question that holds the countdown is told to the row and the report page,
// and so is its end; nested holds tell only the first and the last.
TEST_F(ControllerTest, HoldingTheCountdownIsToldWhereItShows)
{
    useFixtureTree();
    collect({child(tree.get(), "y")});
    controller->startCountdown();
    step(1.0);
    report.log.clear();
    // Holds are counted: two pauses need two resumes. The first pause repeats the current count to
    // the page as "tick 4", one second having passed since 5, and the second adds nothing.
    controller->pauseCountdown();
    controller->pauseCountdown();
    EXPECT_TRUE(view.deletionVisible);
    EXPECT_TRUE(view.deletionHeld);
    EXPECT_EQ(report.log, std::vector<std::string>{"tick 4"});
    // Time spent on hold is not made up for. After these ten seconds the count is still 4, and the
    // first second after the last resume brings it to 3.
    step(10.0);
    controller->resumeCountdown();
    EXPECT_TRUE(view.deletionHeld) << "still held by the other question";
    controller->resumeCountdown();
    EXPECT_FALSE(view.deletionHeld);
    EXPECT_EQ(report.log, (std::vector<std::string>{"tick 4", "tick 4"}));
    step(1.0);
    EXPECT_EQ(controller->countdown(), 3u);
    controller->stopCountdown();
}

// Goes through the states in turn and asks for the other actions in each. A refused request is
// silently dropped: it neither queues up nor disturbs what is running.
TEST_F(ControllerTest, ScansCountdownsAndDeletionsExcludeEachOther)
{
    useFixtureTree();
    collect({child(tree.get(), "y")});
    controller->scanSourceAsNormalUser();
    ASSERT_TRUE(controller->isScanning());
    controller->startCountdown();
    EXPECT_FALSE(controller->isCountingDown());
    // Ends the scan at once, without a step, so the countdown that follows is accepted.
    controller->cancelScan();

    controller->startCountdown();
    ASSERT_TRUE(controller->isCountingDown());
    controller->scanSourceAsNormalUser();
    EXPECT_FALSE(controller->isScanning());
    runCountdown();
    ASSERT_TRUE(controller->isDeleting());
    controller->scanSourceAsNormalUser();
    EXPECT_FALSE(controller->isScanning());
    controller->startCountdown();
    EXPECT_FALSE(controller->isCountingDown());

    // Stopping only passes the stop code to the request. The deletion lasts until the request
    // reports its outcome and the controller has handled it, which is why the test sends a report
    // and then steps.
    controller->stopDeletion();
    EXPECT_EQ(controller->lastFakeDeletion->stops, std::vector<uint64_t>{kFileRequestResultStopped});
    EXPECT_TRUE(controller->deletionWasCanceled());
    DeletionOutcome stopped;
    stopped.result = kFileRequestResultStopped;
    controller->lastFakeDeletion->report(stopped);
    step(0.1);
    EXPECT_FALSE(controller->isDeleting());
    EXPECT_EQ(controller->deletionResult(), kFileRequestResultStopped);
    EXPECT_EQ(controller->errors.log.back(), "deletion end 1 some");
    EXPECT_TRUE(child(tree.get(), "y")) << "nothing was deleted";
}

TEST_F(ControllerTest, ProgressLimitsAndHundredths)
{
    // Each row is value, finished, expected. A finished request gives 1 whatever its value, and
    // values above 1 are cut to 1. Negative values split at -0.1: -0.05 becomes 0, while -0.1 and
    // -0.5 pass through unchanged.
    const std::tuple<double, bool, double> limits[] = {
        {-0.05, false, 0.0}, {-0.5, false, -0.5}, {-0.1, false, -0.1}, {1.2, false, 1.0}, {0.4, true, 1.0}, {0.4, false, 0.4},
    };
    for (const auto& [value, finished, expected] : limits)
        EXPECT_EQ(SourceController::limitProgress(value, finished), expected) << value;

    useFixtureTree();
    controller->scanSourceAsNormalUser();
    auto request = controller->lastFakeScan;
    // Drops whatever was reported when the scan started, so that the list compared below holds the
    // values set here and nothing else.
    view.progresses.clear();
    // A value is passed on when it is at least a hundredth past the last one shown. After 0.3,
    // both 0.305 and 0.309 are held back, and 0.31 goes through.
    request->progressValue = 0.300;
    step(SourceController::kScanProgressInterval);
    request->progressValue = 0.305;
    step(SourceController::kScanProgressInterval);
    request->progressValue = 0.309;
    step(SourceController::kScanProgressInterval);
    request->progressValue = 0.31;
    step(SourceController::kScanProgressInterval);
    EXPECT_EQ(view.progresses, (std::vector<double>{0.3, 0.31}));
    EXPECT_DOUBLE_EQ(controller->scanProgress(), 0.31);
    controller->cancelScan();
}

TEST_F(ControllerTest, DeletionProgressInHundredths)
{
    useFixtureTree();
    collect({child(tree.get(), "y")});
    controller->startCountdown();
    runCountdown();
    auto request = controller->lastFakeDeletion;
    ASSERT_TRUE(request);
    report.updates.clear();
    // Deletion progress is rounded to the nearest hundredth, unlike scan progress, which keeps the
    // value it was given. So 0.333 shows as 0.33 and 0.335 as 0.34.
    const std::pair<double, double> rounding[] = {{0.333, 0.33}, {0.335, 0.34}, {0.5, 0.5}};
    for (const auto& [value, shown] : rounding) {
        request->progressValue = value;
        step(SourceController::kDeletionProgressInterval);
        EXPECT_EQ(controller->deletionProgress(), shown) << value;
    }
    report.updates.clear();
    // The last value shown was 0.5, so 0.331 gives one update to 0.33. 0.334 rounds to the same
    // 0.33 and gives none. The phase then changes with the value unmoved, and that alone is enough
    // for the second update.
    request->progressValue = 0.331;
    step(0.1);
    request->progressValue = 0.334;
    step(0.1);
    EXPECT_EQ(report.updates.size(), 1u) << "0.331 -> 0.334 is no change";
    request->phase = 1;
    step(0.1);
    ASSERT_EQ(report.updates.size(), 2u) << "a phase change is";
    EXPECT_EQ(report.updates.back(), (std::pair<double, uint8_t>{0.33, 1}));
    controller->stopDeletion();
}

TEST_F(ControllerTest, WatchdogStopsAStalledScan)
{
    // The time-out is in seconds and is set before the scan starts.
    QSettings().setValue(QStringLiteral("Watchdog_timeout"), 1);
    useFixtureTree();
    controller->scanSourceAsNormalUser();
    auto request = controller->lastFakeScan;
    const double start = SecondsOfClock(clock);
    // Activity is measured on the stepped clock, so the idle time is exactly what the steps add.
    // After one step it is 1 second, not more than the time-out; after the second it is 2, and the
    // watchdog acts.
    request->lastActivity = start;
    step(1.0);
    EXPECT_TRUE(request->stops.empty()) << "idle exactly the time-out";
    step(1.0);
    EXPECT_EQ(request->stops, std::vector<uint64_t>{kFileRequestResultTimedOut});
    EXPECT_EQ(request->logCount, 1);
    // The time-out does not end the scan on the spot. It is marked as finishing, and the next step
    // reports the failure and leaves the scanning state.
    EXPECT_TRUE(controller->isFinishingScanRequest());
    step(0.1);
    EXPECT_FALSE(controller->isScanning());
    EXPECT_EQ(controller->errors.log.back(), "scan fail 5");
    // The request's own late failure report changes nothing.
    request->fail(kFileRequestResultTimedOut);
    step(0.1);
    EXPECT_EQ(controller->errors.log.back(), "scan fail 5");
    // Counting the entries, and not just reading the last, shows that the late report did not log
    // the same failure twice.
    EXPECT_EQ(std::count(controller->errors.log.begin(), controller->errors.log.end(), "scan fail 5"), 1);
}

TEST_F(ControllerTest, WatchdogNeverFiresWhileBusyOrSwitchedOff)
{
    useFixtureTree();
    // With 1 the watchdog is on and the busy flag holds it back. With 0 and -2 the request is not
    // busy, so the setting alone must keep it quiet. Activity lies 1000 seconds back in all three
    // rounds, far beyond any of these limits.
    for (int setting : {1, 0, -2}) {
        SCOPED_TRACE(setting);
        QSettings().setValue(QStringLiteral("Watchdog_timeout"), setting);
        controller->scanSourceAsNormalUser();
        auto request = controller->lastFakeScan;
        request->lastActivity = SecondsOfClock(clock) - 1000;
        request->busy = setting > 0; // with a time-out only busy-processing keeps it quiet
        step(30.0);
        EXPECT_TRUE(request->stops.empty());
        EXPECT_TRUE(controller->isScanning());
        controller->cancelScan();
    }
}

TEST_F(ControllerTest, ARescanWhoseFolderIsGoneRemovesItAndResizesItsAncestors)
{
    useFixtureTree();
    DirectoryItem* mid = static_cast<DirectoryItem*>(child(tree.get(), "mid"));
    Item* gone = child(mid, "gone");
    const uint64_t rootSize = tree->sizeInBytes(), midSize = mid->sizeInBytes();
    // The folder open in the history decides what a rescan of the current folder reads, so it has
    // to be set before the rescan.
    static_cast<TestNavigationHistory*>(source->navigationHistory())->setCurrentDirectory(static_cast<DirectoryItem*>(gone));

    controller->rescanCurrentFolder();
    ASSERT_TRUE(controller->lastFakeScan);
    EXPECT_FALSE(controller->lastIsTopmost);
    ASSERT_EQ(controller->lastInputs.size(), 1u);
    EXPECT_EQ(controller->lastInputs[0].get(), gone);
    // The result list has one entry for the one input, and a null entry says that the folder was
    // not found. This is not the same as an empty list.
    controller->lastFakeScan->finishWith({Ref<Item>()});
    step(0.1);
    EXPECT_FALSE(controller->isScanning());
    EXPECT_EQ(controller->scanMode(), kSourceScanModeWhole) << "the mode applies to one scan";
    EXPECT_FALSE(child(mid, "gone"));
    // Both ancestors lose the 100 bytes of gone: mid goes from 130 to 30 and the root from 137 to
    // 37.
    EXPECT_EQ(mid->sizeInBytes(), midSize - 100);
    EXPECT_EQ(tree->sizeInBytes(), rootSize - 100);
    EXPECT_EQ(source->topmostDirectory(), tree.get());
}

TEST_F(ControllerTest, CollectedItemsBelowARescannedFolderStayCollected)
{
    useFixtureTree();
    DirectoryItem* mid = static_cast<DirectoryItem*>(child(tree.get(), "mid"));
    collect({child(mid, "x")});
    static_cast<TestNavigationHistory*>(source->navigationHistory())->setCurrentDirectory(mid);

    controller->rescanCurrentFolder();
    ASSERT_TRUE(controller->lastFakeScan);
    // The folder read again: x grew, gone went.
    auto fresh = fixture::directory("mid", {fixture::file("x", 50)});
    fixture::finish(fresh.get());
    controller->lastFakeScan->finishWith({Ref<Item>(fresh)});
    step(0.1);

    ASSERT_EQ(source->collector().collectedItems().size(), 1u);
    Item* collected = source->collector().collectedItems()[0].get();
    EXPECT_EQ(collected, child(fresh.get(), "x")) << "the collector follows the new tree";
    EXPECT_TRUE(collected->isCollected());
    EXPECT_EQ(child(tree.get(), "mid"), fresh.get());
    // Current sizes leave collected items out; original sizes keep them.
    EXPECT_EQ(tree->originalSizeInBytes(), 57u);
    EXPECT_EQ(tree->sizeInBytes(), 7u);
    EXPECT_EQ(static_cast<TestNavigationHistory*>(source->navigationHistory())->currentDirectory(), fresh.get());
}

TEST_F(ControllerTest, ScanInputsByMode)
{
    useFixtureTree();
    auto* history = static_cast<TestNavigationHistory*>(source->navigationHistory());
    struct Case {
        const char* name;
        DirectoryItem* current;
        uint64_t mode;
        bool topmost;
    };
    // Kept in its own reference because the table below holds raw pointers.
    auto special = makeRef<SpecialItem>(SpecialType::FreeSpace);
    // A rescan of part of the tree needs a current folder that is a real one below the topmost.
    // The other rows fall back to the whole tree, including the quick administrator mode when the
    // scan does not run as administrator.
    const Case cases[] = {
        {"whole", nullptr, kSourceScanModeWhole, true},
        {"current is the topmost", tree.get(), kSourceScanModeCurrentFolder, true},
        {"current is free space", special.get(), kSourceScanModeCurrentFolder, true},
        {"current folder", static_cast<DirectoryItem*>(child(tree.get(), "mid")), kSourceScanModeCurrentFolder, false},
        {"quick admin without admin mode", nullptr, kSourceScanModeAdminQuick, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history->setCurrentDirectory(c.current);
        controller->setScanMode(c.mode);
        controller->startScanAsAdmin(false);
        ASSERT_TRUE(controller->isScanning());
        EXPECT_EQ(controller->lastIsTopmost, c.topmost);
        ASSERT_EQ(controller->lastInputs.size(), 1u);
        EXPECT_EQ(controller->lastInputs[0].get(), c.topmost ? tree.get() : c.current);
        EXPECT_TRUE(controller->lastPath.empty()) << "a scanned source sends its tree";
        controller->cancelScan();
        // The mode is used up by one scan, even a cancelled one, so each round has to set its own.
        EXPECT_EQ(controller->scanMode(), kSourceScanModeWhole);
    }
}

// Replacing a request stops it and takes away its delegate, but a report may already be on its
// way. The controller therefore has to tell by the request itself whether a report belongs to the
// current scan. The second half checks this for ends that are already being merged.
TEST_F(ControllerTest, ReportsOfAReplacedRequestAreIgnored)
{
    useFixtureTree();
    controller->scanSourceAsNormalUser();
    auto first = controller->lastFakeScan;
    controller->startScanAsAdmin(false); // replaces the running request
    auto second = controller->lastFakeScan;
    ASSERT_NE(first, second);
    EXPECT_EQ(first->stops, std::vector<uint64_t>{kFileRequestResultStopped});
    EXPECT_EQ(first->delegate(), nullptr);
    // Even a report that reaches the controller directly changes nothing.
    auto other = fixture::directory("other");
    controller->scanRequestDidFinish(first.get(), {Ref<Item>(other)}, {}, nullptr, nullptr, nullptr, Ref<Item>(), 1);
    controller->scanRequestDidFail(first.get(), 3, nullptr);
    step(0.1);
    EXPECT_TRUE(controller->isScanning());
    EXPECT_EQ(source->topmostDirectory(), tree.get());

    // Cancelling while a finished scan is merged has no effect.
    second->finishWith({Ref<Item>(tree)});
    controller->cancelScanCommand();
    EXPECT_FALSE(controller->scanWasCanceled());
    step(0.1);
    EXPECT_FALSE(controller->isScanning());
    EXPECT_EQ(controller->errors.log.back(), "scan complete");

    // A request replaced while its end is merged: the replacement's own end
    // is taken, and the replaced one's late end leaves the replacement's alone.
    controller->errors.log.clear();
    controller->scanSourceAsNormalUser();
    auto merged = controller->lastFakeScan;
    merged->finishWith({Ref<Item>(tree)});
    ASSERT_TRUE(controller->isFinishingScanRequest());
    // An end falls due 0.1 seconds after its report. The first report comes at 0 and the
    // replacement's at 0.05, so the replaced end falls due at 0.1 and the valid one at 0.15. The
    // steps of 0.05 stop at each of these moments.
    step(0.05);
    controller->startScanAsAdmin(false);
    auto replacement = controller->lastFakeScan;
    ASSERT_NE(merged, replacement);
    EXPECT_FALSE(controller->isFinishingScanRequest());
    replacement->finishWith({Ref<Item>(tree)});
    EXPECT_TRUE(controller->isFinishingScanRequest()) << "the replacement's end is merged";
    step(0.05); // the replaced request's end falls due
    EXPECT_TRUE(controller->isFinishingScanRequest());
    controller->cancelScanCommand();
    EXPECT_FALSE(controller->scanWasCanceled()) << "no cancel while the replacement's end is merged";
    step(0.05);
    EXPECT_FALSE(controller->isScanning()) << "the replacement ended";
    EXPECT_FALSE(controller->isFinishingScanRequest());
    const auto& log = controller->errors.log;
    // One completion for two finished requests: the replaced one must not be logged, and neither
    // may the refused cancel.
    EXPECT_EQ(std::count(log.begin(), log.end(), "scan complete"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "scan cancel"), 0);
}

// Another source holds the helper's link when this one asks to scan as
// administrator: the administrator is asked about this folder, and a no
// starts no scan (not one as the user, which would pass for the
// administrator's) and is told in the row, the link left to its user.
TEST_F(ControllerTest, AnAdministratorScanTheAdministratorRefusesOnARunningLinkStartsNothing)
{
    useFixtureTree();
    QTemporaryDir helperRoot, otherSource;
    test::ScopedFakeAdminHelper fake(helperRoot.path().toStdString());
    AdminController& admin = fake.controller();
    test::FakeHelperSocket& helper = fake.helper();
    // The other source connects while the helper still consents. This makes it the first folder
    // asked about and the one client of the link.
    ASSERT_TRUE(admin.incrementClientCount(otherSource.path().toStdString())) << admin.lastLaunchFailure();

    helper.answerScansWith(AdminAuthorization::Refused);
    controller->errors.log.clear();
    controller->startScanAsAdmin(true);
    EXPECT_FALSE(controller->isScanning());
    EXPECT_FALSE(controller->isAdmin());
    EXPECT_EQ(controller->errors.log, std::vector<std::string>{"scan fail " + std::to_string(kFileRequestResultHelperUnavailable)});
    EXPECT_EQ(helper.scanFolders().size(), 2u) << "this folder was asked about";
    EXPECT_TRUE(admin.isRunning());
    // The refused source must not stay counted as a client. The one left is the other source,
    // whose link goes on running.
    EXPECT_EQ(admin.clientCount(), 1u);
}

// A source scanning as administrator starts another administrator scan on
// a link made anew for another folder (its own broke, and another source
// connected): the administrator is asked about this folder again, and a no
// starts nothing, told in the row, as on any other path.
TEST_F(ControllerTest, AnAdministratorScanOnALinkMadeForAnotherFolderAsksAndARefusalStartsNothing)
{
    useFixtureTree();
    QTemporaryDir helperRoot, otherSource;
    test::ScopedFakeAdminHelper fake(helperRoot.path().toStdString());
    AdminController& admin = fake.controller();
    test::FakeHelperSocket& helper = fake.helper();
    controller->startScanAsAdmin(true);
    ASSERT_TRUE(controller->isScanning());
    ASSERT_TRUE(controller->isAdmin());
    // The helper must have accepted the connection before dropAll(), so that there is a link to
    // break.
    ASSERT_TRUE(helper.waitForAccepted(1));
    helper.dropAll();
    // The loss of the link is noticed on the main loop. The other source may connect only after
    // that, or it would join the old link instead of making a new one.
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return !admin.isRunning(); }, std::chrono::seconds(30)));
    dispatch::MainLoop::drain();
    ASSERT_TRUE(admin.incrementClientCount(otherSource.path().toStdString())) << admin.lastLaunchFailure();
    // The folders asked about so far are this source's, on the first link, and the other source's,
    // on the second.
    ASSERT_EQ(helper.scanFolders().size(), 2u);

    helper.answerScansWith(AdminAuthorization::Refused);
    controller->errors.log.clear();
    controller->startScanAsAdmin(true); // replaces the running scan
    EXPECT_FALSE(controller->isScanning()) << "no scan passes for the administrator's";
    EXPECT_EQ(controller->errors.log, std::vector<std::string>{"scan fail " + std::to_string(kFileRequestResultHelperUnavailable)});
    ASSERT_EQ(helper.scanFolders().size(), 3u) << "this folder was asked about on the new link";
    // The third question names the same folder as the first: consent given on the broken link does
    // not carry over to the new one.
    EXPECT_EQ(helper.scanFolders()[2], helper.scanFolders()[0]);
    EXPECT_TRUE(admin.isRunning());
    EXPECT_EQ(admin.clientCount(), 2u) << "the source's own reference and the other source's";

    // Consented, the next one starts.
    helper.answerScansWith(AdminAuthorization::Authorized);
    controller->startScanAsAdmin(true);
    EXPECT_TRUE(controller->isScanning());
    EXPECT_EQ(helper.scanFolders().size(), 4u);
    // The source still had its reference from the refused attempt, so a scan that starts must not
    // add another.
    EXPECT_EQ(admin.clientCount(), 2u);
    controller->cancelScan();
}

TEST_F(ControllerTest, AScanEndingOnAnUnmountedFolderFails)
{
    useFixtureTree();
    controller->scanSourceAsNormalUser();
    auto request = controller->lastFakeScan;
    // The path changes after the scan has started, so the start is normal and the request itself
    // reports success. The failure comes from the controller, which looks at the source's folder
    // again before it accepts the result.
    source->setPath(dir.path() + "/no-longer-there");
    request->finishWith({Ref<Item>(tree)});
    step(0.1);
    EXPECT_FALSE(controller->isScanning());
    EXPECT_EQ(controller->errors.log.back(), "scan fail 3");
}

TEST_F(ControllerTest, DeletedSpecialItemsStayAndDeletedFilesGo)
{
    useFixtureTree();
    auto free = makeRef<SpecialItem>(SpecialType::FreeSpace);
    free->setFixedSizeInBytes(1000);
    tree->addObjectToChildItems(free);
    // Needed again after a child was added by hand; the size to compare with is read after it.
    fixture::finish(tree.get());
    Item* y = child(tree.get(), "y");
    const uint64_t before = tree->originalSizeInBytes();
    collect({y, static_cast<Item*>(free.get())});
    controller->startCountdown();
    runCountdown();
    ASSERT_TRUE(controller->lastFakeDeletion);
    controller->lastFakeDeletion->finishDeletingAll();
    step(0.1);
    EXPECT_FALSE(child(tree.get(), "y"));
    ASSERT_EQ(child(tree.get(), free->name()), free.get());
    EXPECT_FALSE(free->isDeleted()) << "a special item stays with its mark cleared";
    // Both items were collected and reported as deleted, but only the 7 bytes of y leave the
    // total. The free space keeps its 1000.
    EXPECT_EQ(tree->originalSizeInBytes(), before - 7);
}

TEST_F(ControllerTest, StepsThatFailedWithoutAnItemAreKeptForTheDeletionsEnd)
{
    useFixtureTree();
    collect({child(tree.get(), "y")});
    controller->startCountdown();
    runCountdown();
    ASSERT_TRUE(controller->lastFakeDeletion);
    DeletionOutcome outcome;
    outcome.failures = {"purge of /mnt/v did not complete", "snapshot s1 still exists"};
    controller->lastFakeDeletion->report(outcome);
    step(0.1);
    EXPECT_FALSE(controller->isDeleting());
    EXPECT_EQ(controller->deletionFailures(), outcome.failures);

    // The next deletion starts with none.
    controller->startCountdown();
    runCountdown();
    ASSERT_TRUE(controller->isDeleting());
    EXPECT_TRUE(controller->deletionFailures().empty());
    controller->lastFakeDeletion->report(DeletionOutcome{});
    step(0.1);
    EXPECT_TRUE(controller->deletionFailures().empty());
}

TEST_F(ControllerTest, SurvivorsKeepTheirReasonsUntilTheNextDeletion)
{
    useFixtureTree();
    Item* y = child(tree.get(), "y");
    Item* x = child(child(tree.get(), "mid"), "x");
    collect({y});
    controller->startCountdown();
    runCountdown();
    ASSERT_TRUE(controller->lastFakeDeletion);
    DeletionOutcome outcome;
    // The path may lie below the collected item: it names the place that held the deletion up,
    // while the reason is looked up by the item.
    outcome.survivorReasons = {{Ref<Item>(y), DeletionFailureKind::InUse, y->fullPath() + "/deep"},
                               // no longer collected: dropped
                               {Ref<Item>(x), DeletionFailureKind::Other, x->fullPath()}};
    controller->lastFakeDeletion->report(outcome);
    step(0.1);
    ASSERT_EQ(controller->deletionSurvivorReasons().size(), 1u);
    const DeletionSurvivorReason* reason = controller->deletionSurvivorReason(y);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->kind, DeletionFailureKind::InUse);
    EXPECT_EQ(reason->path, y->fullPath() + "/deep");
    EXPECT_EQ(controller->deletionSurvivorReason(x), nullptr);
    const std::vector<std::pair<DeletionFailureKind, size_t>> counts = {{DeletionFailureKind::InUse, 1}};
    EXPECT_EQ(controller->deletionSurvivorReasonCounts(), counts);

    // The reasons go when the next deletion starts, not when it ends, so old reasons never stand
    // beside a running deletion.
    controller->startCountdown();
    runCountdown();
    ASSERT_TRUE(controller->isDeleting());
    EXPECT_TRUE(controller->deletionSurvivorReasons().empty());
}

// An item whose helper's answer a deletion lost keeps the scan's size in the
// tree: it stays one of a size not known, across later deletions that say
// otherwise of it, until the tree no longer holds it (a rescan put a fresh
// item in its place).
TEST_F(ControllerTest, AnItemWhoseAnswerWasLostStaysOfASizeNotKnownUntilReadAgain)
{
    useFixtureTree();
    Item* y = child(tree.get(), "y");
    collect({y});
    // Runs one full deletion in which y survives for the given reason. y is captured by reference,
    // so after it is pointed at another item below, the same lambda collects its report for that
    // one.
    const auto deleteReporting = [&](DeletionFailureKind kind) {
        controller->startCountdown();
        runCountdown();
        ASSERT_TRUE(controller->lastFakeDeletion);
        DeletionOutcome outcome;
        outcome.survivorReasons = {{Ref<Item>(y), kind, y->fullPath()}};
        controller->lastFakeDeletion->report(outcome);
        step(0.1);
        ASSERT_FALSE(controller->isDeleting());
    };
    deleteReporting(DeletionFailureKind::InUse);
    EXPECT_TRUE(controller->itemsOfSizeNotKnown().empty());
    deleteReporting(DeletionFailureKind::HelperAnswerLost);
    EXPECT_EQ(controller->itemsOfSizeNotKnown(), std::vector<Ref<Item>>{Ref<Item>(y)});
    // The later report gives another reason for y, but it says nothing about the size, so the item
    // must stay listed.
    deleteReporting(DeletionFailureKind::PermissionDenied);
    EXPECT_EQ(controller->itemsOfSizeNotKnown(), std::vector<Ref<Item>>{Ref<Item>(y)});

    // Read again: the tree holds a fresh item in its place.
    const Ref<Item> old(y);
    source->collector().removeCollectedItems(std::vector<Ref<Item>>{old});
    y->setCollected(false);
    tree->removeObjectFromChildItems(y);
    y = child(child(tree.get(), "mid"), "x");
    collect({y});
    // The list is brought up to date by a deletion's end, so another deletion has to run before
    // the old item can be expected to be gone.
    deleteReporting(DeletionFailureKind::InUse);
    EXPECT_TRUE(controller->itemsOfSizeNotKnown().empty());
}

TEST_F(ControllerTest, RequestFactoriesFollowTheDisk)
{
    struct Case {
        uint64_t hardDiskType;
        uint64_t scanBranches;
        uint64_t deletionBranches;
    };
    // The branches are the tasks a request may run at once. A solid-state disk gets 48 for a scan
    // and 8 for a deletion, a rotating disk 4 for both.
    for (const Case c : {Case{HardDiskSolidState, 48, 8}, Case{HardDiskRotational, 4, 4}}) {
        SCOPED_TRACE(c.hardDiskType);
        auto disk = makeVolume("/mnt/factory", c.hardDiskType, DiskTypeLocal, "sdx");
        auto folder = TestFolderSource::create(dir.path(), disk);
        auto other = std::make_shared<TestFolderController>(clock);
        other->bindToModel(folder, nullptr);
        // Naming the class in the call picks FileSourceController's own factory, even where the
        // test controller overrides it. The cast gives null for any other kind of request, which
        // the assertion below catches.
        auto scan = std::dynamic_pointer_cast<FileScanRequest>(
            other->FileSourceController::factoryScanRequest(dir.path(), true, {Ref<Item>()}, false, false, true, false));
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->maxConcurrentTaskCount(), c.scanBranches);
        EXPECT_TRUE(scan->isTopmostDirectory());
        auto deletion = std::dynamic_pointer_cast<FileDeletionRequest>(
            other->FileSourceController::factoryDeletionRequest({}, nullptr));
        ASSERT_TRUE(deletion);
        EXPECT_EQ(deletion->maxConcurrentTaskCount(), c.deletionBranches);
        EXPECT_EQ(deletion->volumePath(), "/mnt/factory");
    }
}
