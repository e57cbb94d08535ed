// The collector view controller on a source controller with a stepped clock:
// which state the drop area shows, counting and indexing the collected items,
// the drawer's table, and a countdown that deletes a folder of a temporary
// folder (or nothing when stopped). Pictures of every state go to
// build/screenshots/.

#include "collector/CZBar.h"
#include "collector/CZDropAreaStates.h"
#include "collector/CollectorViewController.h"
#include "collector/DeletionReasonTexts.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "sources/tests/support/PrivateTestSettings.h"
#include "engine/items/Collector.h"
#include "engine/items/DirectoryItem.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/CollapsibleStringPresenter.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CZDrawerViewStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;

// Registered while static objects are initialized, so the environment is in place before the first
// test runs. GoogleTest takes ownership of the object; the pointer must not be deleted here.
const auto* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new test::PrivateTestSettings(QStringLiteral("collector")));

// Looks at direct children only and returns the first match, or null if there is none. The pointer
// does not own the item, so the tree must stay alive while it is used.
Item* child(Item* directory, const std::string& name)
{
    for (const auto& item : directory->childItems())
        if (item->name() == name)
            return item.get();
    return nullptr;
}

// The page's part: it tells the collector of every countdown tick and
// deletion step, as the report page does.
class UpdatingReportPage final : public ReportPageController {
public:
    // Keeps a reference, so the collector must outlive the page; the fixture declares the
    // collector first for that reason.
    explicit UpdatingReportPage(CollectorViewController& collector) : collector_(collector) {}
    void countdownDidStart(SourceController*) override { update("start"); }
    // The number comes from the controller at the moment of the call, so the log shows the count
    // that the collector could read during that tick.
    void countdownDidTick(SourceController* c) override { update("tick " + std::to_string(c->countdown())); }
    void countdownDidStop(SourceController*) override { update("stop"); }
    // The empty entry refreshes the drop area and records its state but adds nothing to the log.
    // How many progress reports a deletion makes therefore does not affect tests that compare the
    // log.
    void deletionProgressDidUpdate(SourceController*, double, uint8_t) override { update({}); }
    void deletionDidFinish(SourceController*) override
    {
        // The table is rebuilt before the drop area is refreshed, so both have dropped the deleted
        // items by the time "deleted" is logged.
        collector_.rebuildCollectorItemTable();
        update("deleted");
    }
    void showErrorScopeBarMessage(const std::string&, const SourceButtonDescription*) override {}
    void hideErrorScopeBar() override {}
    void deletionIncompleteInTableDidDismiss() override
    {
        // Takes the error marking off the drawer's rows, as dismissing the notice in the table
        // demands of the page. It writes the log directly instead of going through update, so this
        // call records no drop area state.
        collector_.resetCollectorItemTableErrorMode();
        log.push_back("marking withdrawn");
    }
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override { return nullptr; }
    SourceController* sourceController() const override { return nullptr; }

    std::vector<std::string> log;
    std::vector<std::string> states;

private:
    // The order matters: the collector chooses the new state first, and only then is the state's
    // name read, so each recorded name is the one that results from the event.
    void update(const std::string& entry)
    {
        collector_.updateCollectorDropAreaState();
        if (!entry.empty())
            log.push_back(entry);
        states.push_back(stateName());
    }
    std::string stateName() const;
    CollectorViewController& collector_;
};


std::string UpdatingReportPage::stateName() const
{
    return dropAreaStateName(*collector_.collectorDropAreaView());
}

// Joins a real collector view controller to a test source, a test source controller and a page
// that forwards events. Time moves only when a test moves it: step runs the countdown's clock,
// settle runs the clock of the animations. Members are declared in order of dependence, since
// report refers to collector and the controller is built on clock.
class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object, so it comes before the page is built. This is also
        // why page is a pointer filled here and not a plain member.
        ensureApplication();
        page = std::make_unique<CollectorPage>(collector);
        collector.setDelegate(&delegate);
        // The singleton now points at a member of this fixture, so TearDown has to clear it before
        // the fixture goes away.
        ReportPageController::setSingleton(&report);
        source = CollectorTestSource::create(dir.path());
        controller = std::make_shared<CollectorTestController>(clock);
        controller->bindToModel(source, &view);
        // The canonical path has its symbolic links resolved. The call throws if the folder does
        // not exist, so the temporary folder must already be on disk.
        controller->allowedRoot = std::filesystem::canonical(dir.path()).string();
    }
    void TearDown() override
    {
        // Cleared first, so that whatever unbinding the controller sets off does not reach the
        // report page.
        ReportPageController::setSingleton(nullptr);
        // The collector lets go of the controller before the fixture drops its own reference,
        // while the source, the view and the clock are still alive.
        collector.setSourceController(nullptr);
        controller.reset();
    }
    void step(double seconds)
    {
        // Advancing the clock only makes timers due; draining the main loop afterwards runs what
        // has become due, so its effects are visible when step returns.
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }
    // root / junk / (big 4000, small 10), keep / (k 20), loose 7; the same
    // files on disk.
    void useTree()
    {
        // The files on disk and the item tree below are written out separately and have to be kept
        // the same by hand. Tests of deletion and of missing files look at the disk, the others
        // mostly at the tree.
        makeDirectory(dir / "junk");
        makeDirectory(dir / "keep");
        writeFile(dir / "junk/big", 4000);
        writeFile(dir / "junk/small", 10);
        writeFile(dir / "keep/k", 20);
        writeFile(dir / "loose", 7);
        tree = fixture::directory(dir.path(), {fixture::directory("junk", {fixture::file("big", 4000),
                                                                           fixture::file("small", 10)}),
                                               fixture::directory("keep", {fixture::file("k", 20)}),
                                               fixture::file("loose", 7)});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        source->setTopmostDirectory(tree);
    }
    void collect(std::initializer_list<Item*> items)
    {
        std::vector<Ref<Item>> refs(items.begin(), items.end());
        ItemArray inserted;
        ItemArray removed;
        // Reports through its two output arrays what the collection gained and what it lost.
        // Adding a folder whose descendant is already collected puts the descendant in the removed
        // array.
        source->collector().addCollectedItems(refs, &inserted, &removed);
        // The items' own flags are set here, apart from the collection's list. Removed items are
        // cleared before inserted ones are set, so an item in both arrays would end up collected.
        for (const auto& item : removed)
            item->setCollected(false);
        for (const auto& item : inserted)
            item->setCollected(true);
    }
    // Asks the drop area itself, so it reports what is shown and not what the page last recorded.
    std::string state() const { return dropAreaStateName(*page->dropArea); }
    // Moves the animations' clock by 40 frames without touching the countdown's clock, so pictures
    // can settle while a countdown stands still.
    void settle() { MediaClock::advanceFrames(40); }

    ScopedEnglishTexts texts;
    // Puts the animations on a clock moved by hand. It is separate from the clock below, which the
    // source controller uses for its countdown.
    ManualClockScope mediaClock{3.0};
    CollectorViewController collector;
    // Null until SetUp, because its widgets cannot be created before the application object.
    std::unique_ptr<CollectorPage> page;
    RecordingCollectorDelegate delegate;
    UpdatingReportPage report{collector};
    TempDir dir;
    dispatch::ManualClock clock;
    RecordingView view;
    std::shared_ptr<CollectorTestSource> source;
    std::shared_ptr<CollectorTestController> controller;
    Ref<DirectoryItem> tree;
};

// Walks through the order of precedence: no source, then read-only, countdown, drag, collected
// items, and empty last. Each row sets several conditions at once, so that it shows which one wins
// and not merely that one works.
TEST_F(CollectorTest, StateChoice)
{
    useTree();
    Item* junk = child(tree.get(), "junk");
    // The defaults describe a bound, writable source with nothing going on, so a row names only
    // what differs. Designated initializers must follow the order of these fields.
    struct Row {
        const char* name;
        bool bound = true;
        bool readOnly = false;
        bool countdown = false;
        bool dragging = false;
        std::optional<QString> itemName = std::nullopt;
        // Counts only together with an item name: a name with status 2 gives "system", while a
        // name with status 0, or status 5 without a name, stays "dragging".
        int64_t status = 0;
        bool collected = false;
        bool marked = false;
        bool expanded = false;
        std::string expected;
    };
    const Row rows[] = {
        {.name = "no source", .bound = false, .dragging = true, .collected = true, .expected = "none"},
        {.name = "read-only beats drag and items", .readOnly = true, .countdown = false, .dragging = true,
         .itemName = "x", .status = 2, .collected = true, .expected = "readonly"},
        {.name = "countdown beats drag", .countdown = true, .dragging = true, .itemName = "x", .status = 2,
         .collected = true, .expected = "countdown"},
        {.name = "blocked item dragged", .dragging = true, .itemName = "x", .status = 2, .expected = "system"},
        {.name = "name without status", .dragging = true, .itemName = "x", .status = 0, .expected = "dragging"},
        {.name = "status without name", .dragging = true, .status = 5, .expected = "dragging"},
        {.name = "drag beats items", .dragging = true, .collected = true, .expected = "dragging"},
        {.name = "marked, collapsed", .collected = true, .marked = true, .expected = "error"},
        {.name = "marked, expanded", .collected = true, .marked = true, .expanded = true, .expected = "full"},
        {.name = "nothing collected", .expected = "empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        source->readOnly = row.readOnly;
        // Emptying the collection does not go through collect, so the item's own flag has to be
        // cleared separately on the next line. Otherwise one row would leak into the next.
        source->collector().reset();
        junk->setCollected(false);
        if (row.collected)
            collect({junk});
        controller->errors.setIsDeletionIncompleteInTableShowing(row.marked);
        // The page's notice is kept off in every row, so the rows differ only in the marking of
        // the table.
        controller->errors.setIsDeletionIncompleteShowing(false);
        delegate.draggingIn = row.dragging;
        collector.setSourceController(row.bound ? controller : nullptr);
        collector.setCollectorDrawerExpanded(row.expanded, false);
        // Started only after the controller is bound, so that the collector sees the countdown of
        // its own source.
        if (row.countdown)
            controller->startCountdown();
        // Set to zero as late as possible: starting the countdown makes the report page refresh
        // the drop area, and that already asks both questions once.
        delegate.draggingQuestions = 0;
        delegate.hiddenQuestions = 0;
        collector.updateCollectorDropAreaState(row.itemName, {}, row.status);
        EXPECT_EQ(state(), row.expected);
        // Holds for every row, even the one without a source, so the questions must be asked
        // before any condition returns early.
        EXPECT_EQ(delegate.draggingQuestions, 1) << "both questions are asked first";
        EXPECT_EQ(delegate.hiddenQuestions, 1);
        // Stopped in every row, also where none was started, and the drawer is closed again, so
        // that the next row begins from the same position.
        controller->stopCountdown();
        collector.setCollectorDrawerExpanded(false, false);
    }
}

TEST_F(CollectorTest, ErrorStateAndTheDrawerOpeningFromIt)
{
    useTree();
    collect({child(tree.get(), "junk")});
    collector.setSourceController(controller);
    controller->errors.setIsDeletionIncompleteInTableShowing(true);
    // Two separate flags are in play: one marks the drawer's rows, the other shows the notice on
    // the page. With both set the error state offers no Delete button; clearing the notice alone
    // brings the button back.
    controller->errors.setIsDeletionIncompleteShowing(true);
    collector.updateCollectorDropAreaState();
    ASSERT_EQ(state(), "error");
    EXPECT_FALSE(page->dropArea->errorState()->hasDeleteButton()) << "View while the page shows the marking";
    // Expanding re-evaluates before the drawer counts as expanded.
    controller->errors.setIsDeletionIncompleteShowing(false);
    collector.setCollectorDrawerExpanded(true, false);
    EXPECT_EQ(state(), "error");
    EXPECT_TRUE(page->dropArea->errorState()->hasDeleteButton());
    EXPECT_TRUE(collector.collectorItemTable()->errorMode());
    // The first refresh ran while the drawer still counted as collapsed and kept "error". This
    // second one sees it expanded and changes to "full", although the rows are still marked.
    collector.updateCollectorDropAreaState();
    EXPECT_EQ(state(), "full");
}

TEST_F(CollectorTest, AnIncompleteDeletionMarksThroughTheRealErrorControllerUntilDismissed)
{
    useTree();
    collect({child(tree.get(), "junk")});
    collector.setSourceController(controller);
    // What the source controller reports when collected items stayed on disk.
    controller->errors.deletionDidFinishWithResult(kFileRequestResultNone, false);
    ASSERT_TRUE(controller->errors.isDeletionIncompleteInTableShowing());
    collector.updateCollectorDropAreaState();
    ASSERT_EQ(state(), "error");
    EXPECT_FALSE(page->dropArea->errorState()->hasDeleteButton()) << "View while the notice shows";
    EXPECT_EQ(page->dropArea->bar()->runningText().text, QStringLiteral("Some items could not be deleted"))
        << "no reasons known: the message alone";
    // Dismissing the page's notice leaves the marking of the table in force, which is why the
    // drawer opened next still has its error mode.
    controller->errors.dismissDeletionIncomplete();
    collector.setCollectorDrawerExpanded(true, false);
    EXPECT_TRUE(collector.collectorItemTable()->errorMode()) << "the drawer's rows are marked";
    // This dismissal reaches the report page through deletionIncompleteInTableDidDismiss, which
    // resets the table's error mode and writes the log entry checked next.
    controller->errors.dismissDeletionIncompleteInTable();
    EXPECT_EQ(report.log.back(), "marking withdrawn");
    EXPECT_FALSE(collector.collectorItemTable()->errorMode());
    EXPECT_EQ(state(), "full");

    // A deletion that left nothing behind marks nothing.
    controller->errors.deletionDidFinishWithResult(kFileRequestResultNone, true);
    collector.setCollectorDrawerExpanded(false, false);
    collector.updateCollectorDropAreaState();
    EXPECT_EQ(state(), "full");
}

// A Stop is no failure: what it left alone stays unsaid, the collector
// showing what is collected. But a survivor with a reason of its own, such as
// the answer a stopped helper never gave, is told as after a helper's end:
// the notice counts it in its words, and its marked row gives its reason and
// path, so that the scan's size is not taken for what is left.
TEST_F(CollectorTest, AStopTellsTheSurvivorsWithAReasonOfTheirOwnAlone)
{
    useTree();
    Item* junk = child(tree.get(), "junk");
    Item* loose = child(tree.get(), "loose");
    // The reason names a file inside the collected folder, not the folder itself: the item is
    // junk, while the path that resisted is that of big.
    const std::string lostAt = junk->fullPath() + "/big";
    // The two rows differ only in the reasons the deletion reports. Without reasons the drop area
    // goes back to "full"; with one it shows "error" and counts it in the notice.
    const struct {
        const char* what;
        std::vector<DeletionSurvivorReason> reasons;
        const char* state;
        QString notice;
    } rows[] = {
        {"everything left alone", {}, "full", QStringLiteral("KB collected for deletion")},
        {"a lost answer beside an item left alone",
         {{Ref<Item>(junk), DeletionFailureKind::HelperAnswerLost, lostAt}},
         "error",
         QStringLiteral("Some items could not be deleted: 1 ")
             + deletionFailureKindText(DeletionFailureKind::HelperAnswerLost)},
    };
    collector.setSourceController(controller);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        collect({junk, loose});
        controller->startCountdown();
        // Five steps of one second run the countdown out, after which the deletion has begun. It
        // is a fake one whose outcome the test supplies by hand.
        for (int i = 0; i < 5; ++i)
            step(1.0);
        ASSERT_TRUE(controller->isDeleting());
        ASSERT_TRUE(controller->lastFakeDeletion);
        // The Stop comes before the outcome, so the result arrives at a controller that has
        // already been asked to stop.
        controller->stopDeletion();
        DeletionOutcome outcome;
        outcome.result = kFileRequestResultStopped;
        outcome.survivorReasons = row.reasons;
        controller->lastFakeDeletion->report(outcome);
        // Gives the reported outcome a chance to be handled, since step drains the main loop.
        step(0.1);
        ASSERT_FALSE(controller->isDeleting());
        EXPECT_EQ(state(), row.state);
        EXPECT_EQ(test::dropAreaBarText(*page->dropArea), row.notice);
        // One condition drives the remaining expectations: notice, table marking, drawer error
        // mode and row tip must all appear together or not at all.
        const bool marked = !row.reasons.empty();
        EXPECT_EQ(controller->errors.isDeletionIncompleteShowing(), marked);
        EXPECT_EQ(controller->errors.isDeletionIncompleteInTableShowing(), marked);
        EXPECT_EQ(controller->errors.reportScopeError(), 0u) << "the helper was not missing";

        collector.setCollectorDrawerExpanded(true, false);
        EXPECT_EQ(collector.collectorItemTable()->errorMode(), marked);
        // Finds the item's row in the table and asks for the tip at its centre, as a resting
        // pointer would. It needs the drawer expanded, which is done just above.
        const auto tip = [&](Item* item) {
            const QRectF frame = collector.collectorItemTable()->itemFrameForItem(item, false, false);
            return collector.drawerToolTipAtPoint(*page->drawer, frame.center().toPoint());
        };
        EXPECT_EQ(tip(junk), marked ? deletionFailureKindText(DeletionFailureKind::HelperAnswerLost) + "\n"
                                          + QString::fromStdString(lostAt)
                                    : QString());
        // Nothing was reported for loose, so its row has no tip even in the case where junk is
        // marked beside it.
        EXPECT_EQ(tip(loose), QString()) << "left alone by the Stop";
        // From here to the end of the loop the fixture is put back: drawer closed, marking
        // dismissed, collection emptied and both item flags cleared. The next row collects the
        // same two items again.
        collector.setCollectorDrawerExpanded(false, false);
        controller->errors.dismissDeletionIncompleteInTable();
        source->collector().reset();
        junk->setCollected(false);
        loose->setCollected(false);
    }
}

TEST(DeletionReasonTextsTest, KindsAreCountedInTheGivenOrderAndARowNamesItsPath)
{
    // This test has no fixture, so it asks for the English texts itself; the expected strings are
    // in English.
    ScopedEnglishTexts texts;
    EXPECT_EQ(deletionReasonCountsText({{DeletionFailureKind::PermissionDenied, 2},
                                        {DeletionFailureKind::ChangedSinceScan, 1},
                                        {DeletionFailureKind::InUse, 0}}),
              QStringLiteral("2 permission denied, 1 changed since the scan"));
    EXPECT_TRUE(deletionReasonCountsText({}).isEmpty());
    // The item is left null because the text is built from the kind and the path alone.
    DeletionSurvivorReason reason{Ref<Item>(), DeletionFailureKind::MountPoint, "/data/col/mnt"};
    EXPECT_EQ(deletionSurvivorReasonText(reason), QStringLiteral("another volume mounted there\n/data/col/mnt"));
    // Every key begins with "Report_", so a text that starts that way would be a raw key shown to
    // the user. Looping over the list of kinds extends the check to kinds that have no expected
    // wording here.
    for (const DeletionFailureKind kind : kDeletionFailureKinds)
        EXPECT_FALSE(deletionFailureKindText(kind).startsWith(QStringLiteral("Report_"))) << int(kind);
    // A locked file is not said to be refused for its permissions, and a
    // lock the administrator's deletion lifts is told apart from one it
    // leaves on, each saying what lets the item go.
    EXPECT_EQ(deletionReasonCountsText({{DeletionFailureKind::Locked, 1}, {DeletionFailureKind::PermissionDenied, 1}}),
              QStringLiteral("1 locked: deleting it as administrator lifts the lock, "
                             "1 permission denied"));
    // Reasons whose words say what to do, each with its own words.
    const struct {
        DeletionFailureKind kind;
        const char* words;
    } told[] = {
        {DeletionFailureKind::LockedBeyondRoot, "locked even for the administrator's deletion: sudo chattr -ia lifts it"},
        {DeletionFailureKind::HelperAnswerLost,
         "not known yet: the privileged helper stopped; rescan to see what is left"},
        {DeletionFailureKind::NotAskedFor, "not asked for: an earlier question was declined, or none could name it"},
        // Never the user's own "permission denied" for what the helper was to remove.
        {DeletionFailureKind::HelperUnavailable, "no helper: the privileged helper could not be reached"},
    };
    for (const auto& reason : told)
        EXPECT_EQ(deletionFailureKindText(reason.kind).toStdString(), reason.words) << int(reason.kind);
}

TEST_F(CollectorTest, ACollectedFileRemovedByAnotherProgramShowsMissingInTheOpenDrawer)
{
    useTree();
    Item* loose = child(tree.get(), "loose");
    Item* junk = child(tree.get(), "junk");
    collect({junk, loose});
    collector.setSourceController(controller);
    page->page->show();
    page->page->activateWindow();
    QApplication::setActiveWindow(page->page.get());
    collector.refreshItems();
    collector.setCollectorDrawerExpanded(true, false);
    ASSERT_TRUE(collector.itemTableRefreshController().isRefreshing());
    // Removes the file behind the item's back: the tree still lists it, so only a check of the
    // disk can mark it missing.
    std::filesystem::remove(dir / "loose");
    // Rows checked moments ago, or still in the first pass's check, wait
    // for a later pass: the timer's passes, stepped.
    EXPECT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            // Each turn moves the media clock on by 3 seconds and fires the timer by hand, then
            // looks at the result. A later turn catches a row that an earlier pass skipped; after
            // 20 seconds without success the wait fails.
            MediaClock::advance(3.0);
            collector.itemTableRefreshController().timerDidFire();
            return loose->isMissing();
        },
        std::chrono::seconds(20)));
    // The folder is still on disk, so passing over both rows must mark only the one that is gone.
    EXPECT_FALSE(junk->isMissing());
    collector.setCollectorDrawerExpanded(false, false);
    EXPECT_FALSE(collector.itemTableRefreshController().isRefreshing()) << "a closed drawer is not checked";
    // Two things run independently: closing the drawer ends the checks of its rows, while the
    // refreshing of the items goes on until stopRefreshingItems.
    EXPECT_TRUE(collector.isRefreshingItems());
    collector.stopRefreshingItems();
    page->page->hide();
}

TEST_F(CollectorTest, CountingSkipsItemsBeingUncollected)
{
    useTree();
    Item* junk = child(tree.get(), "junk");
    Item* loose = child(tree.get(), "loose");
    collect({junk, loose});
    collector.setSourceController(controller);
    uint64_t count = 0;
    uint64_t size = 0;
    collector.getCollectorItemCount(&count, &size);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, junk->fixedSizeInBytes() + loose->fixedSizeInBytes());
    // The item stays in the collection but is left out of both figures: the count drops from 2 to
    // 1 and the size to that of loose alone.
    junk->setBeingUncollected(true);
    // Either output may be null, so a caller can ask for the count or the size alone.
    collector.getCollectorItemCount(&count, nullptr);
    collector.getCollectorItemCount(nullptr, &size);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(size, loose->fixedSizeInBytes());
    junk->setBeingUncollected(false);
}

TEST_F(CollectorTest, IndexesWindowLocationsAndTheEmptyDrawer)
{
    useTree();
    Item* junk = child(tree.get(), "junk");
    Item* keep = child(tree.get(), "keep");
    Item* loose = child(tree.get(), "loose");
    EXPECT_EQ(collector.indexOfItem(junk), CollectorViewController::NotFound) << "no source bound";
    collector.setSourceController(controller);
    collect({junk, loose});
    std::vector<Item*> sorted{junk, keep, loose};
    // The indexes are positions among the collected items, not in the list passed in: loose is
    // third in that list but gets 1, because keep is not collected and gets NotFound.
    const auto indexes = collector.getIndexesOfSortedItems(sorted);
    EXPECT_EQ(indexes, (std::vector<uint64_t>{0, CollectorViewController::NotFound, 1}));
    // An item that is not collected has no location, and the result is empty.
    EXPECT_FALSE(collector.windowLocationOfItem(keep, false));
    const auto location = collector.windowLocationOfItem(junk, false);
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, QRectF(page->dropArea->geometry()).center()) << "the drop area's centre while collapsed";

    source->collector().reset();
    collector.setCollectorDrawerExpanded(true, false);
    // Read from the styles, so a change of row height does not break the test. An empty drawer
    // still takes the height of four rows plus a fixed part.
    const double rows = CZDrawerViewStylesShared()->itemTable()->rowHeight();
    EXPECT_DOUBLE_EQ(page->drawer->frame().height(), 4 * rows + 46);
}

TEST_F(CollectorTest, AFolderReplacesItsCollectedDescendantInOneRow)
{
    useTree();
    Item* junk = child(tree.get(), "junk");
    Item* big = child(junk, "big");
    collector.setSourceController(controller);
    // The descendant goes first and its folder second, so the second call has something to
    // replace.
    collect({big});
    collect({junk});
    EXPECT_FALSE(big->isCollected());
    collector.setCollectorDrawerExpanded(true, false);
    EXPECT_EQ(collector.allCheckableItems(), (std::vector<Item*>{junk}));
    collector.updateCollectorDropAreaState();
    EXPECT_EQ(state(), "full");
    // The size is that of junk alone; the bytes of big, which lies inside it, are not added a
    // second time.
    EXPECT_EQ(page->dropArea->fullState()->sizeInBytes, junk->fixedSizeInBytes());
    EXPECT_EQ(page->dropArea->fullState()->itemCount, 1u);
}

TEST_F(CollectorTest, DeleteCountsDownDeletesTheFolderAndEmpties)
{
    useTree();
    // From here on files really disappear from the temporary folder, and the checks at the end
    // look at the disk.
    controller->useRealDeletion = true;
    Item* junk = child(tree.get(), "junk");
    struct stat keepBefore {};
    // Taken before the deletion so that the inode can be compared afterwards. An equal inode shows
    // that the file was left in place, not removed and written again under the same name.
    ASSERT_EQ(::stat((dir / "keep/k").c_str(), &keepBefore), 0);
    collector.setSourceController(controller);
    collect({junk});
    collector.updateCollectorDropAreaState();
    ASSERT_EQ(state(), "full");
    // The page starts the countdown when Delete is clicked.
    page->dropArea->barButtonDidClick(*page->dropArea->bar());
    // The click only tells the delegate; nothing counts down until the test starts it in the
    // page's place.
    ASSERT_EQ(delegate.log.back(), "delete");
    controller->startCountdown();
    EXPECT_EQ(state(), "countdown");
    EXPECT_EQ(page->dropArea->ball()->textLayer().text(), QStringLiteral("5"));
    for (int i = 0; i < 5; ++i)
        step(1.0);
    // The whole log is compared, so a tick that is repeated or left out fails. The deletion has
    // begun by now but adds no entry, because progress is reported with an empty one.
    EXPECT_EQ(report.log, (std::vector<std::string>{"start", "tick 5", "tick 4", "tick 3", "tick 2", "tick 1", "stop"}));
    EXPECT_EQ(state(), "deleting");
    // Each turn steps the clock by one progress interval until the controller reports the end,
    // with a limit of 60 seconds.
    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            step(SourceController::kDeletionProgressInterval);
            return !controller->isDeleting();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(state(), "empty");
    EXPECT_FALSE(std::filesystem::exists(dir / "junk"));
    struct stat keepAfter {};
    ASSERT_EQ(::stat((dir / "keep/k").c_str(), &keepAfter), 0);
    EXPECT_EQ(keepAfter.st_ino, keepBefore.st_ino);
    EXPECT_TRUE(std::filesystem::exists(dir / "loose"));
}

TEST_F(CollectorTest, StopAtAnyTickDeletesNothing)
{
    useTree();
    controller->useRealDeletion = true;
    Item* junk = child(tree.get(), "junk");
    collector.setSourceController(controller);
    collect({junk});
    // Stops after 0 to 4 seconds. Five would be too many, since the previous test shows that the
    // deletion has begun by then.
    for (int ticks = 0; ticks < 5; ++ticks) {
        SCOPED_TRACE(ticks);
        controller->startCountdown();
        for (int i = 0; i < ticks; ++i)
            step(1.0);
        EXPECT_EQ(state(), "countdown");
        page->dropArea->barButtonDidClick(*page->dropArea->bar());
        // Here too the click only reports the wish, and the test stops the countdown as the page
        // would.
        EXPECT_EQ(delegate.log.back(), "stop countdown");
        controller->stopCountdown();
        // Longer than a whole countdown, so a timer that survived the stop would have time to
        // start the deletion and be noticed below.
        step(10.0);
        // The item is still collected, so the next round can count down for it again without
        // setting anything up.
        EXPECT_EQ(state(), "full");
        EXPECT_TRUE(std::filesystem::exists(dir / "junk/big"));
    }
}

// Makes no comparisons of its own; it brings the drop area into each state and saves a picture for
// people to look at.
TEST_F(CollectorTest, Screenshots)
{
    useTree();
    Item* junk = child(tree.get(), "junk");
    collector.setSourceController(controller);
    // Lets the animations settle before the picture is taken, and puts the name into the file
    // name: "empty" becomes collector_empty.png.
    auto shoot = [&](const char* name) {
        settle();
        saveScreenshot(page->render(), QStringLiteral("collector_%1.png").arg(QLatin1String(name)));
    };
    collector.updateCollectorDropAreaState();
    shoot("empty");
    delegate.draggingIn = true;
    collector.updateCollectorDropAreaState();
    shoot("dragging");
    collector.updateCollectorDropAreaState(QStringLiteral("kernel"), {}, 2);
    shoot("system");
    // The drag has to end before items are collected, because a drag takes precedence and "full"
    // would not appear.
    delegate.draggingIn = false;
    collect({junk, child(tree.get(), "loose")});
    collector.updateCollectorDropAreaState();
    shoot("full");
    // From here several states are set on the drop area directly, past the collector, with figures
    // that the small test tree could not supply.
    page->dropArea->setStateFull(3'200'000'000, 1000, 12, true);
    shoot("full_large");
    collector.setCollectorDrawerExpanded(true, true);
    shoot("drawer_open");
    collector.setCollectorDrawerExpanded(false, true);
    page->dropArea->setStateCountdown(3, 1.0);
    // Only 10 frames, and the picture is saved without shoot, which would first run another 40
    // frames through settle.
    MediaClock::advanceFrames(10);
    saveScreenshot(page->render(), QStringLiteral("collector_countdown.png"));
    page->dropArea->setStateDeleting(0.42, 0);
    shoot("deleting");
    page->dropArea->setStateError(false);
    shoot("error");
    page->dropArea->setStateReadonly(QStringLiteral("Backup Disk"), false);
    shoot("readonly");
}

} // namespace
} // namespace qv
