// The report page's collecting on a scanned temporary folder, with stepped
// clocks: Ctrl+Backspace moves the selected folder into the collector (or,
// for the current folder, only points at it), a collected folder replaces
// its collected descendant, Delete counts down five ticks and deletes the
// collected folder and nothing else, and Stop at any tick deletes nothing.
// Deletions are real and happen only inside the test's temporary folder.

#include "chart/ColorSchemeFromStyles.h"
#include "chart/NormalColorScheme.h"
#include "chart/TPSimpleAnimationView.h"
#include "chart/TreePieView.h"
#include "chart/TreePieViewController.h"
#include "collector/CZDropAreaStates.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "engine/items/Collector.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/report/ReportNavigationHistory.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/report/SelectionController.h"
#include "window/report/SummaryViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ReportPageStyles.h"

namespace qv::window {
namespace {

using namespace qv::test;


// Tells a file that was left alone from one made again under the same name, as far as the file
// system does not reuse the number. A failed stat gives 0, so a comparison means something only if
// the file existed when the first number was taken.
ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Scans a real temporary folder and binds a report page to it. Two clocks are moved by hand:
// step() drives the controller's scans, countdown and deletions, and MediaClock drives the
// animations. A test has to advance the one its expectation depends on, and often both.
class ReportPageCollectingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget, and the page below is made of
        // widgets.
        ensureApplication();
        // Settings and caches go to a temporary folder, so a run neither reads nor changes those
        // of the user.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        qputenv("XDG_CACHE_HOME", settings.path().toUtf8());
        makeDirectory(dir / "keep");
        writeFile(dir / "keep/one.txt", 3000);
        writeFile(dir / "keep/two.txt", 5000);
        // junk outweighs everything else written here: 400,000 + 100,000 + 20 × 100 = 502,000
        // bytes, against 8,000 in keep, 5,000 in .git and 2,000 in loose.txt.
        makeDirectory(dir / "junk");
        makeDirectory(dir / "junk/sub");
        writeFile(dir / "junk/big.bin", 400'000);
        writeFile(dir / "junk/sub/deep.bin", 100'000);
        for (int i = 0; i < 20; ++i)
            writeFile(dir / ("junk/small" + std::to_string(i)), 100);
        writeFile(dir / "loose.txt", 2000);
        // The scan treats .git as a package, which gives the package tests a folder that starts
        // out closed.
        makeDirectory(dir / ".git");
        makeDirectory(dir / ".git/objects");
        writeFile(dir / ".git/objects/pack", 5000);
        // Called before the scan, so a subclass's files are part of the tree. The call is made
        // from SetUp and not from a constructor, where the override would not be reached.
        writeMoreFiles();

        source = CollectorTestSource::create(dir.path());
        controller = std::make_shared<CollectorTestController>(clock);
        controller->bindToModel(source, &view);
        controller->useRealDeletion = true;
        // canonical() resolves symbolic links, so a temporary folder reached through a link is
        // given by its real location.
        controller->allowedRoot = std::filesystem::canonical(dir.path()).string();
        controller->scanSourceAsNormalUser();
        // The scan makes progress only while the clock is stepped, which scanned() does.
        ASSERT_TRUE(scanned());
        ASSERT_NE(source->topmostDirectory(), nullptr);

        // Made after the scan, so the page is bound to a finished tree with a topmost folder.
        page = std::make_unique<ReportPageController>();
        page->view()->resize(1000, 700);
        // Standing alone, the page takes the window's background, as in the application.
        page->view()->setAutoFillBackground(true);
        {
            QPalette palette = page->view()->palette();
            palette.setColor(QPalette::Window, CommonStylesShared()->backgroundColor());
            page->view()->setPalette(palette);
        }
        page->setViewHidden(false);
        page->setSourceController(controller.get());
        page->updateLayoutWithResizeAxis(0, true);
        page->didSlide(true);
        // Lets the animations started by binding and sliding in run out before a test looks at the
        // page.
        MediaClock::advance(3.0);
        // A plain pointer to an object the page owns: it is of no use once TearDown has reset the
        // page.
        collecting = page->collecting();
        ASSERT_TRUE(collecting);
    }

    void TearDown() override
    {
        // The page goes first because it was given the controller as a plain pointer.
        page.reset();
        controller.reset();
    }

    virtual void writeMoreFiles() {}

    // Steps the clock until the scan under way ends.
    bool scanned()
    {
        // Each look at the condition moves the clock by one progress interval and then asks again.
        // The 60 seconds bound the wait, so a scan that never ends fails the test instead of
        // hanging it.
        return dispatch::MainLoop::runUntil(
            [&] {
                step(SourceController::kScanProgressInterval);
                return !controller->isScanning();
            },
            std::chrono::seconds(60));
    }

    // Steps the clock until the deletion under way ends.
    bool deleted()
    {
        // Works like scanned(), with the deletion's interval. It also returns true when no
        // deletion is running, so the countdown has to be stepped to its end before this is
        // called.
        return dispatch::MainLoop::runUntil(
            [&] {
                step(SourceController::kDeletionProgressInterval);
                return !controller->isDeleting();
            },
            std::chrono::seconds(60));
    }

    // Timers that fall due may post work to the main loop, so the loop is drained after the
    // advance. When step() returns, that work is done and the state can be read.
    void step(double seconds)
    {
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }

    // Looks at direct children only and gives null when the name is not there; after a deletion
    // that null is the result the tests want.
    Item* child(Item* directory, const std::string& name) const
    {
        for (const auto& item : directory->childItems())
            if (item->name() == name)
                return item.get();
        return nullptr;
    }

    // The chart's and lists' animations run their course afterwards.
    bool pressCtrlBackspace()
    {
        // The key goes straight to the collecting object, so neither keyboard focus nor Qt's event
        // delivery plays a part. The two seconds afterwards let the move into the collector
        // finish.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
        const bool handled = collecting->viewKeyDown(*static_cast<DelegateView*>(page->view()), IXKeyEvent(key));
        MediaClock::advance(2.0);
        return handled;
    }

    // The tests meet the names empty, full, countdown, deleting and error.
    std::string state() const { return dropAreaStateName(*collecting->dropArea()); }

    // Declared first, so it is made before the other members and destroyed after them: the
    // animation clock stays under manual control for the page's whole life.
    ManualClockScope mediaClock{10.0};
    QTemporaryDir settings;
    ScopedEnglishTexts texts;
    TempDir dir;
    dispatch::ManualClock clock;
    RecordingView view;
    std::shared_ptr<CollectorTestSource> source;
    std::shared_ptr<CollectorTestController> controller;
    std::unique_ptr<ReportPageController> page;
    ReportPageCollecting* collecting = nullptr;
};

TEST_F(ReportPageCollectingTest, CtrlBackspaceCollectsTheSelectedFolder)
{
    DirectoryItem* root = source->topmostDirectory();
    Item* junk = child(root, "junk");
    ASSERT_TRUE(junk);
    EXPECT_EQ(state(), "empty");
    // The command acts on the selection, which is made here as if the row in the list had been
    // picked.
    page->selectionController()->selectItemFromSummary(junk, false);
    EXPECT_TRUE(pressCtrlBackspace());
    EXPECT_TRUE(junk->isCollected());
    ASSERT_EQ(source->collector().collectedItems().size(), 1u);
    EXPECT_EQ(state(), "full");
    EXPECT_EQ(collecting->dropArea()->fullState()->sizeInBytes, junk->fixedSizeInBytes());
    EXPECT_FALSE(page->isDeleteButtonDisabled());
    MediaClock::advance(1.0);
    saveScreenshot(page->view()->grab().toImage(), QStringLiteral("report_page_collector_full.png"));
}

// A drag takes the checked rows of its list when there are any, whichever
// row it starts on, else that row; from the chart its segment alone.
TEST_F(ReportPageCollectingTest, ADragTakesTheCheckedRowsOfItsList)
{
    DirectoryItem* root = source->topmostDirectory();
    Item* junk = child(root, "junk");
    Item* keep = child(root, "keep");
    Item* loose = child(root, "loose.txt");
    ASSERT_TRUE(junk && keep && loose);
    SelectionController& selection = *page->selectionController();
    ReportViewControllerProtocol* summary = page->summaryViewController();
    ReportViewControllerProtocol* chart = page->treePieViewController();
    ReportViewControllerProtocol* drawer = &collecting->collector();
    using Items = std::vector<Item*>;
    EXPECT_EQ(collecting->itemsToDrag(summary, junk), Items{junk}) << "nothing checked";
    // With no row under the pointer and nothing checked there is nothing to drag.
    EXPECT_EQ(collecting->itemsToDrag(summary, nullptr), Items{});

    selection.checkSummaryItems({loose, keep});
    // In the list's order.
    Items checked;
    for (const auto& each : selection.checkedSummaryItems())
        checked.push_back(each.get());
    // The rows are read back because they come in the list's order and not in the order they were
    // checked. The set confirms which rows they are; the vector then serves as the expected order.
    ASSERT_EQ(std::set<Item*>(checked.begin(), checked.end()), (std::set<Item*>{keep, loose}));
    // The sender decides whose check marks count. With keep and loose.txt checked in the list, a
    // drag of junk from there takes those two, while the same item dragged from the chart or the
    // collector goes alone. A sender that is none of the page's views gives an empty list.
    struct Case {
        const char* name;
        ReportViewControllerProtocol* sender;
        Item* item;
        Items expected;
    };
    const Case cases[] = {
        {"a checked row of the list", summary, keep, checked},
        {"an unchecked row of the list", summary, junk, checked},
        {"the chart", chart, junk, {junk}},
        {"the collector, nothing checked in it", drawer, junk, {junk}},
        {"no view of the page", nullptr, junk, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collecting->itemsToDrag(c.sender, c.item), c.expected) << c.name;

    // The move collects every checked row, and leaves none checked.
    const std::optional<QPointF> at = page->summaryViewController()->windowLocationOfItem(keep, true);
    ASSERT_TRUE(at);
    // keep is the row picked up, but itemsToDrag() returns both checked rows, so loose.txt is
    // collected along with it.
    collecting->dragSortedItems(collecting->itemsToDrag(summary, keep), summary, *at, nullptr);
    MediaClock::advance(2.0);
    EXPECT_TRUE(keep->isCollected());
    EXPECT_TRUE(loose->isCollected());
    EXPECT_FALSE(junk->isCollected());
    EXPECT_EQ(source->collector().collectedItems().size(), 2u);
    EXPECT_TRUE(selection.checkedSummaryItems().empty());

    // In the collector, its own checked rows.
    collecting->collector().setCollectorDrawerExpanded(true, false);
    selection.checkCollectorItems({loose});
    // loose.txt alone is checked in the collector, so it is dragged although keep is the row
    // named.
    EXPECT_EQ(collecting->itemsToDrag(drawer, keep), Items{loose});
}

TEST_F(ReportPageCollectingTest, AFolderReplacesItsCollectedDescendant)
{
    DirectoryItem* root = source->topmostDirectory();
    auto* junk = static_cast<DirectoryItem*>(child(root, "junk"));
    Item* sub = child(junk, "sub");
    // sub is a child of junk, so the page has to show junk before sub can be selected in the list.
    page->setCurrentDirectory(junk);
    page->selectionController()->selectItemFromSummary(sub, false);
    EXPECT_TRUE(pressCtrlBackspace());
    EXPECT_TRUE(sub->isCollected());
    // Besides bringing junk into the list, this makes it stop being the current folder, which
    // could not be collected.
    page->goUp(nullptr);
    ASSERT_EQ(page->currentDirectory(), root);
    page->selectionController()->selectItemFromSummary(junk, false);
    EXPECT_TRUE(pressCtrlBackspace());
    // sub lies inside junk, so keeping both would count its contents twice: the new entry takes
    // the old one's place and sub loses its mark.
    ASSERT_EQ(source->collector().collectedItems().size(), 1u);
    EXPECT_EQ(source->collector().collectedItems().front().get(), junk);
    EXPECT_FALSE(sub->isCollected());
    collecting->collector().setCollectorDrawerExpanded(true, false);
    EXPECT_EQ(collecting->collector().allCheckableItems(), (std::vector<Item*>{junk}));
}

TEST_F(ReportPageCollectingTest, TheCurrentFolderIsNotCollectedButPointedAt)
{
    DirectoryItem* root = source->topmostDirectory();
    auto* junk = static_cast<DirectoryItem*>(child(root, "junk"));
    page->setCurrentDirectory(junk);
    page->selectionController()->selectItemFromSummary(junk, false);
    EXPECT_TRUE(pressCtrlBackspace()) << "Ctrl+Backspace is always answered";
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_FALSE(junk->isCollected());
    EXPECT_EQ(page->selectionController()->selectedItem(), junk) << "selected again to be zoomed";
    EXPECT_EQ(state(), "empty");
    // Without Ctrl the key is reported as not handled, so that it can go on to whoever else wants
    // it.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_FALSE(collecting->viewKeyDown(*static_cast<DelegateView*>(page->view()), IXKeyEvent(plain)));
}

TEST_F(ReportPageCollectingTest, DeleteCountsDownAndDeletesOnlyTheCollectedFolder)
{
    DirectoryItem* root = source->topmostDirectory();
    Item* junk = child(root, "junk");
    // Taken before anything is deleted, so that the comparison below shows the very same file
    // survived and not merely one of that name.
    const ino_t keepOne = inodeOf(dir / "keep/one.txt");
    page->selectionController()->selectItemFromSummary(junk, false);
    pressCtrlBackspace();
    ASSERT_EQ(state(), "full");
    CZDropAreaView& dropArea = *collecting->dropArea();
    // The one button has two meanings: it starts the countdown when the collector is full and
    // stops it while it runs.
    dropArea.barButtonDidClick(*dropArea.bar());
    ASSERT_TRUE(controller->isCountingDown());
    std::vector<std::string> numbers;
    // The number is read before each step: "5" as soon as the button is clicked and "1" at the
    // last look. The fifth step ends the countdown and starts the deletion.
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(state(), "countdown") << tick;
        numbers.push_back(dropArea.ball()->textLayer().text().value_or(QString()).toStdString());
        step(1.0);
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    // Has to be read before deleted(), which steps the clock until this state is over.
    EXPECT_EQ(state(), "deleting");
    ASSERT_TRUE(deleted());
    EXPECT_EQ(state(), "empty");
    EXPECT_FALSE(std::filesystem::exists(dir / "junk"));
    EXPECT_EQ(inodeOf(dir / "keep/one.txt"), keepOne);
    EXPECT_TRUE(std::filesystem::exists(dir / "keep/two.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "loose.txt"));
    // Asked for again, so that the checks are made on the tree the source holds after the
    // deletion.
    root = source->topmostDirectory();
    EXPECT_EQ(child(root, "junk"), nullptr);
    for (Item* row : page->summaryViewController()->allCheckableItems())
        EXPECT_NE(row->name(), "junk");
}

// A file removed and made again under its name between the scan and the
// deletion (ext4 may hand it the freed inode number): the new file is not
// what the user saw, so it stays, the collector's error state names why,
// and the tree keeps the size the scan counted for it.
TEST_F(ReportPageCollectingTest, AFileMadeAgainAfterTheScanStaysAndTheCollectorSaysWhy)
{
    DirectoryItem* root = source->topmostDirectory();
    auto* junk = static_cast<DirectoryItem*>(child(root, "junk"));
    // Read before the file is replaced: the last check wants the size the scan counted, not the
    // 5,000 bytes of the new file.
    const uint64_t scannedSize = child(junk, "big.bin")->sizeInBytes();
    page->selectionController()->selectItemFromSummary(junk, false);
    pressCtrlBackspace();
    ASSERT_EQ(state(), "full");
    std::filesystem::remove(dir / "junk/big.bin");
    writeFile(dir / "junk/big.bin", 5000);
    // Taken after the file was written again, so the check below proves that this new file is the
    // one left alone.
    const ino_t remade = inodeOf(dir / "junk/big.bin");

    CZDropAreaView& dropArea = *collecting->dropArea();
    dropArea.barButtonDidClick(*dropArea.bar());
    ASSERT_TRUE(controller->isCountingDown());
    for (int tick = 0; tick < 5; ++tick)
        step(1.0);
    ASSERT_TRUE(deleted());

    EXPECT_EQ(inodeOf(dir / "junk/big.bin"), remade);
    EXPECT_EQ(std::filesystem::file_size(dir / "junk/big.bin"), 5000u);
    // One changed file does not stop the rest: sub and the small files go, and junk itself stays
    // only as the folder around big.bin.
    EXPECT_FALSE(std::filesystem::exists(dir / "junk/sub"));
    EXPECT_FALSE(std::filesystem::exists(dir / "junk/small0"));
    ASSERT_EQ(state(), "error");
    // The reason comes with the number of items it applies to, here the one file that was
    // replaced.
    EXPECT_EQ(dropArea.errorState()->reasons.toStdString(), "1 changed since the scan");
    root = source->topmostDirectory();
    auto* left = static_cast<DirectoryItem*>(child(root, "junk"));
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(left->childCount(), 1u);
    EXPECT_EQ(left->childItems()[0]->name(), "big.bin");
    EXPECT_EQ(left->childItems()[0]->sizeInBytes(), scannedSize);
}

TEST_F(ReportPageCollectingTest, TheMarkingOfAnIncompleteDeletionEndsAsTheUserMovesOn)
{
    // Withdrawn again at the end of the test, because TearDown destroys the page this pointer
    // refers to.
    qv::ReportPageController::setSingleton(page.get());
    // Two flags are kept here: one for the notice on the drop area, the other for the marked rows
    // in the drawer's table. They can end separately, which is what opening and then closing the
    // drawer shows.
    DirectorySourceErrorController& errors = controller->errors;
    CollectorViewController& collector = collecting->collector();
    Item* top = source->topmostDirectory();
    Item* junk = child(top, "junk");
    Item* loose = child(top, "loose.txt");
    collecting->moveItemToCollector(junk, page->summaryViewController());
    MediaClock::advance(2.0);
    ASSERT_TRUE(junk->isCollected());
    // Reports an incomplete deletion without deleting anything, then has the drop area work out
    // its state again, since the report goes to the error controller alone. junk is still
    // collected, so the state returns to full once the marking ends.
    auto markAsIncomplete = [&] {
        errors.deletionDidFinishWithResult(kFileRequestResultNone, false);
        collecting->updateCollectorDropAreaState();
        ASSERT_EQ(state(), "error");
    };

    markAsIncomplete();
    // Opening the drawer ends the notice; the rows stay marked.
    collector.setCollectorDrawerExpanded(true, false);
    EXPECT_FALSE(errors.isDeletionIncompleteShowing());
    EXPECT_TRUE(errors.isDeletionIncompleteInTableShowing());
    EXPECT_TRUE(collector.collectorItemTable()->errorMode());
    // Closing it ends the marking.
    collector.setCollectorDrawerExpanded(false, false);
    EXPECT_FALSE(errors.isDeletionIncompleteInTableShowing());
    EXPECT_FALSE(collector.collectorItemTable()->errorMode());
    EXPECT_EQ(state(), "full");

    // So do collecting and uncollecting.
    markAsIncomplete();
    collecting->moveItemToCollector(loose, page->summaryViewController());
    MediaClock::advance(2.0);
    EXPECT_FALSE(errors.isDeletionIncompleteShowing());
    EXPECT_FALSE(errors.isDeletionIncompleteInTableShowing());
    EXPECT_EQ(state(), "full");
    markAsIncomplete();
    // Takes out just the item added above; junk remains, so the collector is full and not empty.
    collecting->removeItemFromCollector(loose);
    MediaClock::advance(2.0);
    EXPECT_FALSE(errors.isDeletionIncompleteInTableShowing());
    EXPECT_EQ(state(), "full");

    // Remove All takes the survivors, and their advice with them.
    collecting->moveItemToCollector(loose, page->summaryViewController());
    MediaClock::advance(2.0);
    markAsIncomplete();
    // Set after the marking, so that removing everything has a scope error to clear as well as the
    // two flags.
    errors.setReportScopeError(kErrorScopeNoAdminHelper);
    collecting->removeAllFromCollector();
    EXPECT_FALSE(errors.isDeletionIncompleteShowing());
    EXPECT_FALSE(errors.isDeletionIncompleteInTableShowing());
    EXPECT_EQ(errors.reportScopeError(), 0u) << "the helper's advice outlived the survivors";

    // The page's refresh drives the collector's too.
    page->refreshItemViews();
    EXPECT_TRUE(collector.isRefreshingItems());
    page->stopRefreshingItemViews();
    EXPECT_FALSE(collector.isRefreshingItems());
    qv::ReportPageController::setSingleton(nullptr);
}

TEST_F(ReportPageCollectingTest, StopAtAnyTickDeletesNothing)
{
    Item* junk = child(source->topmostDirectory(), "junk");
    page->selectionController()->selectItemFromSummary(junk, false);
    pressCtrlBackspace();
    CZDropAreaView& dropArea = *collecting->dropArea();
    // Covers a stop right after the click, with 0 ticks gone, up to a stop after 4. A fifth tick
    // would start the deletion.
    for (int ticks = 0; ticks < 5; ++ticks) {
        SCOPED_TRACE(ticks);
        dropArea.barButtonDidClick(*dropArea.bar());
        ASSERT_TRUE(controller->isCountingDown());
        for (int i = 0; i < ticks; ++i)
            step(1.0);
        dropArea.barButtonDidClick(*dropArea.bar());
        EXPECT_FALSE(controller->isCountingDown());
        // Twice the length of the countdown: a timer left running by the stop would start the
        // deletion within it. The collector is full afterwards, so the next round can begin
        // without collecting again.
        step(10.0);
        EXPECT_FALSE(controller->isDeleting());
        EXPECT_EQ(state(), "full");
        EXPECT_TRUE(std::filesystem::exists(dir / "junk/big.bin"));
    }
}

TEST_F(ReportPageCollectingTest, CommandsTakeItemsOutAndMenusFollowThePage)
{
    Item* junk = child(source->topmostDirectory(), "junk");
    page->selectionController()->selectItemFromSummary(junk, false);
    pressCtrlBackspace();
    collecting->collector().setCollectorDrawerExpanded(true, false);
    page->selectionController()->selectCollectorItem(junk);
    ASSERT_EQ(page->selectionController()->selectedCollectorItem(), junk);
    QMenu& menu = *collecting->contextMenu();
    // Validation updates the actions in place, so it has to follow the selection and come before
    // any action is read.
    collecting->validateMenu(menu, true, false);
    // Actions are found by the command number kept in their data, because their texts change with
    // the selected item. The result is null when the menu has no such command.
    auto actionFor = [&](ReportCommand command) {
        for (QAction* action : menu.actions())
            if (action->data().toInt() == int(command))
                return action;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_TRUE(actionFor(ReportCommand::RemoveFromCollector));
    EXPECT_TRUE(actionFor(ReportCommand::RemoveFromCollector)->isEnabled());
    EXPECT_EQ(actionFor(ReportCommand::RemoveFromCollector)->text(), QStringLiteral("Take “junk” out of the Collector"));
    EXPECT_FALSE(actionFor(ReportCommand::RemoveAllFromCollector)->isVisible());

    // The item leaves the collector at once, but the drop area reads full until the row's fade has
    // run. The state is therefore checked before and after the clock is moved.
    collecting->removeFromCollector();
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_FALSE(junk->isCollected());
    EXPECT_EQ(state(), "full") << "while the last row fades out";
    MediaClock::advance(2.0);
    EXPECT_EQ(state(), "empty");
    EXPECT_FALSE(collecting->drawer()->isExpanded()) << "the empty collector closes its drawer";

    // Takes each direct child of the shown folder, so the two counts must agree.
    collecting->moveAllToCollector();
    EXPECT_EQ(source->collector().collectedItems().size(), source->topmostDirectory()->childItems().size());
    collecting->removeAllFromCollector();
    EXPECT_TRUE(source->collector().isEmpty());

    page->setViewHidden(true);
    // A menu is not refreshed by hiding the page; it has to be validated again before its actions
    // are disabled.
    collecting->validateMenu(menu, true, false);
    for (QAction* action : menu.actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
}

// Colours are positions in the tree by original sizes: collecting one folder,
// then everything, and taking them out again changes no item's colour.
TEST_F(ReportPageCollectingTest, CollectingAndUncollectingChangeNoColour)
{
    // Lists every item's path with its colour, depth first. The lists are compared in order, so a
    // change in the order of children shows up as well as a changed colour.
    const auto colours = [&] {
        std::vector<std::pair<std::string, uint32_t>> all;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(Item*, const std::string&)> walk = [&](Item* item, const std::string& path) {
            all.emplace_back(path, item->color().value);
            for (const auto& child : item->childItems())
                walk(child.get(), path + "/" + child->name());
        };
        walk(source->topmostDirectory(), "");
        return all;
    };
    const auto before = colours();
    ASSERT_GT(before.size(), 3u);
    Item* junk = child(source->topmostDirectory(), "junk");
    page->selectionController()->selectItemFromSummary(junk, false);
    // The steps build on one another: each starts from what the last one left in the collector.
    struct Step {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"junk collected", [&] { pressCtrlBackspace(); }},
        {"junk taken out", [&] { collecting->removeAllFromCollector(); }},
        {"all collected", [&] { collecting->moveAllToCollector(); }},
        {"all taken out", [&] { collecting->removeAllFromCollector(); }},
    };
    for (const Step& step : steps) {
        step.act();
        MediaClock::advance(2.0);
        // Compared with the colours before the first step and not with the previous step's, so
        // that small shifts cannot add up unnoticed.
        EXPECT_EQ(colours(), before) << step.what;
    }
    EXPECT_TRUE(source->collector().isEmpty());
}

// Each way up closes the package left behind once the chart has arrived: its
// row and the chart show it closed, and no segment draws its contents.
TEST_F(ReportPageCollectingTest, PackagesOpenOnTheWayAndCloseWhenLeftUpwards)
{
    DirectoryItem* root = source->topmostDirectory();
    auto* git = static_cast<DirectoryItem*>(child(root, ".git"));
    ASSERT_TRUE(git && git->isPackage());
    // This folder lies inside the package, so making it current has to open .git on the way.
    auto* objects = static_cast<DirectoryItem*>(child(git, "objects"));
    ASSERT_TRUE(objects);
    EXPECT_FALSE(git->isPackageExpanded());
    TreePieView* chart = page->treePieViewController()->treePieView();
    // The chart's animations run their second phase from the main queue.
    const auto settle = [] {
        // Draining and advancing take turns: one long advance would end the first phase without
        // having started the second, which waits in the main queue.
        for (int i = 0; i < 4; ++i) {
            dispatch::MainLoop::drain();
            MediaClock::advance(1.0);
        }
    };
    // A real mouse click on the centre of the chart, which goes up one level.
    const auto clickCentre = [&] {
        const QPoint centre = chart->calculateCenterPoint().toPoint();
        QTest::mouseClick(chart, Qt::LeftButton, {}, centre);
        settle();
    };
    // Worked out when it is used, since the labels depend on the folder shown at that moment.
    const auto topIndex = [&] { return page->pathSegmentLabels().indexOf(QString::fromStdString(root->displayName())); };
    // objects lies two levels below the top. Enclosing Folder and the chart's centre climb one
    // level at a time, objects to .git to root, so they act twice with a settle between. Back and
    // the path control reach the top in one step.
    struct Way {
        const char* name;
        std::function<void()> up;
    } ways[] = {
        {"Enclosing Folder", [&] { page->goUp(nullptr); settle(); page->goUp(nullptr); }},
        {"Back", [&] { page->goBack(nullptr); }},
        {"the path control", [&] { page->navigateByPath(nullptr, QVariant(topIndex())); }},
        {"the chart's centre", [&] { clickCentre(); clickCentre(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each round starts from the top folder, where the one before ended, so a single Back
        // returns there and not to .git.
        page->setCurrentDirectory(objects);
        settle();
        ASSERT_TRUE(git->isPackageExpanded()) << "a package above the current folder is open";
        way.up();
        settle();
        ASSERT_EQ(page->currentDirectory(), root);
        EXPECT_FALSE(git->isPackageExpanded());
        // The test for a null item comes first, so a segment without an item passes, and the
        // message is built only when there is an item to name.
        for (const auto& segment : chart->segments())
            EXPECT_FALSE(segment->item() && segment->item()->isDescendentOf(git))
                << segment->item()->name() << " of the closed package is drawn";
    }
}

TEST_F(ReportPageCollectingTest, ChartAndSummaryCarryTheReportCommands)
{
    ASSERT_EQ(page->treePieViewController()->contextMenu(), collecting->chartContextMenu());
    Item* junk = child(source->topmostDirectory(), "junk");
    page->selectionController()->selectItemFromSummary(junk, false);
    QMenu& menu = *collecting->summaryContextMenu();
    // The texts and states of the actions are those of the last validation, so it is run after
    // junk is selected and before the loop reads them.
    collecting->validateMenu(menu, true, true);
    for (QAction* action : menu.actions()) {
        if (action->data().toInt() == int(ReportCommand::MoveToCollector)) {
            EXPECT_TRUE(action->isEnabled());
            EXPECT_TRUE(action->isVisible());
            EXPECT_EQ(action->text(), QStringLiteral("Move “junk” to the Collector"));
        }
        if (action->data().toInt() == int(ReportCommand::MoveAllToCollector)) {
            EXPECT_FALSE(action->isVisible()) << "an item is selected";
        }
    }
}


// ----- The chart after collecting, deleting, rescanning and opening a package

// A folder holding one large file leads the top folder's children by its
// original size; the other folders and files lie between it and the small
// items. Whatever lowers current sizes below that order, every child large
// enough keeps its segment.
class ReportPageChartTest : public ReportPageCollectingTest {
protected:
    void writeMoreFiles() override
    {
        // At 2,000,000 bytes this is about four times the whole of junk, which puts media first
        // among the top folder's children.
        makeDirectory(dir / "media");
        writeFile(dir / "media/huge.bin", 2'000'000);
    }

    TreePieView& chart() const { return *page->treePieViewController()->treePieView(); }

    // "ring name" per segment of rings 0 and 1 (the shown folder and its
    // children), "<group>" for a smaller-items group.
    std::vector<std::string> segmentList() const
    {
        std::vector<std::string> list;
        for (const TPSegmentRef& segment : chart().segments()) {
            // Deeper rings are left out, so the lists show the order of the children and not what
            // lies inside them.
            if (segment->ring()->index() > 1)
                continue;
            const Item* item = segment->item();
            const bool group = item->specialType() == SpecialType::SmallerItemsGroup;
            list.push_back(std::to_string(segment->ring()->index()) + " " + (group ? "<group>" : item->name()));
        }
        return list;
    }

    // Every child of the shown folder at or above the minimum share has its segment.
    void expectLargeEnoughChildrenShown() const
    {
        DirectoryItem* shown = chart().currentDirectory();
        ASSERT_TRUE(shown);
        for (const Ref<Item>& item : shown->childItems()) {
            // Collected and hidden children are not owed a segment, so they are passed over.
            if (item->isCollected() || item->hidden())
                continue;
            // A child below the minimum share is not checked at all: it may be drawn within a
            // smaller-items group.
            if (item->sizeRelativeToDirectory(shown, false) >= chart().minVisualizableRelativeSize()) {
                EXPECT_NE(chart().segmentFromItem(item.get()), nullptr) << item->name();
            }
        }
    }

    // Looks for the segment object itself and not for its item: a segment that was replaced by a
    // new one for the same item counts as gone.
    bool inSegments(const TPSegmentRef& segment) const
    {
        const auto& segments = chart().segments();
        return std::find(segments.begin(), segments.end(), segment) != segments.end();
    }

    void settle()
    {
        // The media clock comes first, so that work the ending animations post to the main loop is
        // run by the step after it.
        MediaClock::advance(2.0);
        step(0.1);
    }

    // The page on screen with `item` selected: its segment, selected and
    // glowing (null when it is not).
    TPSegmentRef showAndSelect(Item* item)
    {
        page->view()->show();
        page->selectionController()->selectItemFromSummary(item, false);
        settle();
        const TPSegmentRef segment = chart().segmentFromItem(item);
        // The chart's selected segment and the glowing one both have to be this item's segment; if
        // either differs, the null makes the calling test stop.
        if (!segment || chart().selectedSegment() != segment
            || chart().simpleAnimationView()->pulsationSegment() != segment)
            return nullptr;
        return segment;
    }
};

TEST_F(ReportPageChartTest, SiblingsKeepTheirSegmentsWhenTheLargeFileIsCollectedAndDeleted)
{
    DirectoryItem* root = source->topmostDirectory();
    auto* media = static_cast<DirectoryItem*>(child(root, "media"));
    ASSERT_TRUE(media);
    Item* huge = child(media, "huge.bin");
    ASSERT_EQ(root->childItems().front().get(), media) << "largest first";
    const std::vector<std::string> before = segmentList();

    // (1) Collected with the page's command, then away and back.
    page->setCurrentDirectory(media);
    // The file can be selected in the list only while media is the folder shown.
    page->selectionController()->selectItemFromSummary(huge, false);
    ASSERT_TRUE(pressCtrlBackspace());
    ASSERT_TRUE(huge->isCollected());
    page->goUp(nullptr);
    settle();
    // Going into another folder and back makes the chart build the top folder's picture again, so
    // the list below is not what was left standing from before.
    page->setCurrentDirectory(static_cast<DirectoryItem*>(child(root, "keep")));
    settle();
    page->goUp(nullptr);
    settle();
    ASSERT_EQ(page->currentDirectory(), root);
    // The media folder keeps a segment for its own blocks, in its place
    // while its file is only collected.
    const std::vector<std::string> collected = {"0 " + root->name(), "1 media", "1 junk",
                                                "1 .git",                "1 keep",  "1 loose.txt"};
    EXPECT_EQ(segmentList(), collected);
    expectLargeEnoughChildrenShown();
    // Before, the media folder led with its file.
    ASSERT_GE(before.size(), 3u);
    // Entry 0 is the shown folder itself on ring 0, so the children start at index 1.
    EXPECT_EQ(before[1], "1 media");
    EXPECT_EQ(before[2], "1 junk");

    // (2) Deleted for real: the same picture.
    CZDropAreaView& dropArea = *collecting->dropArea();
    dropArea.barButtonDidClick(*dropArea.bar());
    ASSERT_TRUE(controller->isCountingDown());
    for (int tick = 0; tick < 5; ++tick)
        step(1.0);
    ASSERT_TRUE(deleted());
    settle();
    EXPECT_FALSE(std::filesystem::exists(dir / "media/huge.bin"));
    // The large file of junk was never collected, so it has to outlive the deletion.
    EXPECT_TRUE(std::filesystem::exists(dir / "junk/big.bin"));
    root = source->topmostDirectory();
    ASSERT_EQ(chart().currentDirectory(), root);
    // Then the siblings keep theirs, and the emptied folder takes the place
    // its own blocks give it.
    EXPECT_EQ(segmentList(), (std::vector<std::string>{"0 " + root->name(), "1 junk", "1 .git", "1 keep", "1 media",
                                                       "1 loose.txt"}));
    expectLargeEnoughChildrenShown();
}

TEST_F(ReportPageChartTest, SiblingsKeepTheirSegmentsAfterARescanWhileSomethingIsCollected)
{
    DirectoryItem* root = source->topmostDirectory();
    // (3) An item inside another large folder collected...
    auto* junk = static_cast<DirectoryItem*>(child(root, "junk"));
    // big.bin and huge.bin are collected in two different folders, so both large folders go into
    // the rescan with lowered current sizes.
    page->setCurrentDirectory(junk);
    page->selectionController()->selectItemFromSummary(child(junk, "big.bin"), false);
    ASSERT_TRUE(pressCtrlBackspace());
    page->goUp(nullptr);
    settle();
    page->setCurrentDirectory(static_cast<DirectoryItem*>(child(root, "media")));
    page->selectionController()->selectItemFromSummary(child(child(root, "media"), "huge.bin"), false);
    ASSERT_TRUE(pressCtrlBackspace());
    page->goUp(nullptr);
    settle();
    // ... then a folder shrunk on disk and the top folder rescanned.
    std::filesystem::remove(dir / "junk/sub/deep.bin");
    // deep.bin was removed behind the page's back, so the rescan finds junk smaller by 100,000
    // bytes. With big.bin collected too, only the small files and the empty sub are left to it,
    // yet the list below still expects it second, ahead of .git and keep.
    controller->rescanCurrentFolder();
    ASSERT_TRUE(scanned());
    // The window shows the report for the rescanned source again.
    page->setSourceController(controller.get());
    settle();
    // The rescan gives the source new items, so the root is fetched again before children are
    // looked up.
    root = source->topmostDirectory();
    ASSERT_EQ(chart().currentDirectory(), root);
    ASSERT_TRUE(child(child(root, "media"), "huge.bin")->isCollected()) << "collected across the rescan";
    EXPECT_EQ(segmentList(), (std::vector<std::string>{"0 " + root->name(), "1 media", "1 junk", "1 .git", "1 keep",
                                                       "1 loose.txt"}));
    expectLargeEnoughChildrenShown();
}

// Rescans of the same folder keep memory flat only when nothing holds the
// tree a rescan replaced: not the history, the selection, the chart, the
// list, the collector or the finished request once its short hold is over.
TEST_F(ReportPageChartTest, NothingHoldsTheTreeAWholeRescanReplaced)
{
    // These three references keep the replaced items alive so that their counts can be read, and
    // they are part of those counts. The root is left with this one alone, hence 1; media and
    // huge.bin also have their parent's child array, hence 2.
    const Ref<DirectoryItem> oldRoot = source->topmostDirectoryRef();
    const Ref<Item> oldMedia(child(oldRoot.get(), "media"));
    const Ref<Item> oldHuge(child(oldMedia.get(), "huge.bin"));
    page->view()->show();
    // From here on the page is filled with pointers into the old tree: a selected file, a folder
    // behind and, after Back, one ahead, plus what the chart and the list show.
    page->setCurrentDirectory(static_cast<DirectoryItem*>(oldMedia.get()));
    page->selectionController()->selectItemFromSummary(oldHuge.get(), false);
    settle();
    page->setCurrentDirectory(static_cast<DirectoryItem*>(child(oldRoot.get(), "junk")));
    settle();
    page->goBack(nullptr);
    settle();
    ASSERT_EQ(page->currentDirectory(), oldMedia.get());

    page->rescanSourceAsLastTime(nullptr);
    ASSERT_TRUE(scanned());
    page->setSourceController(controller.get());
    settle();
    // Makes sure the rescan really replaced the tree; had it been kept, the counts below would say
    // nothing.
    ASSERT_NE(source->topmostDirectory(), oldRoot.get());
    ASSERT_EQ(page->currentDirectory()->name(), "media") << "the history found the folder in the new tree";
    ASSERT_NE(page->currentDirectory(), oldMedia.get());

    // The old tree's own links (a folder's child array) stay; nothing else does.
    EXPECT_TRUE(dispatch::MainLoop::runUntil(
        [&] { return oldRoot->referenceCount() == 1; }, std::chrono::seconds(60)))
        << "the replaced tree is still held " << oldRoot->referenceCount() - 1 << " times";
    EXPECT_EQ(oldMedia->referenceCount(), 2u);
    EXPECT_EQ(oldHuge->referenceCount(), 2u);
}

// The colours of the whole tree, depth first.
std::vector<uint32_t> treeColors(const DirectoryItem* directory)
{
    // Begins with the children: the colour of the folder passed in is not part of the list.
    std::vector<uint32_t> out;
    for (const Ref<Item>& child : directory->childItems()) {
        out.push_back(child->color().value);
        if (child->isDirectory()) {
            const auto below = treeColors(static_cast<const DirectoryItem*>(child.get()));
            out.insert(out.end(), below.begin(), below.end());
        }
    }
    return out;
}

// What colouring the tree on the spot with the page's scheme gives.
std::vector<uint32_t> colorsOnTheSpot(DirectoryItem* root)
{
    NormalColorScheme scheme;
    FillColorSchemeFromStyles(scheme, *ReportPageStylesShared());
    // Writes the colours into the items of this same tree, so those they had before are lost. A
    // caller that still needs them takes a copy first, as fromWorker does below.
    scheme.cacheColorsRecursivelyFromDirectory(root);
    return treeColors(root);
}

TEST_F(ReportPageChartTest, ColoursFollowEveryChangeOfTheTreeWithoutTheBinding)
{
    DirectoryItem* root = source->topmostDirectory();
    ASSERT_TRUE(source->treeColoring().colorsAreReady()) << "coloured at the first binding";
    // An item that was never coloured would still have the default value.
    EXPECT_NE(child(root, "media")->color(), RGBA{});
    EXPECT_EQ(treeColors(root), colorsOnTheSpot(root));

    // A rescan: the source's worker colours the new tree before the page
    // binds it again, and the binding finds the colours ready.
    std::filesystem::remove(dir / "media/huge.bin");
    // Without huge.bin the shares of the remaining items differ, so colours carried over from the
    // old tree would not do.
    controller->rescanCurrentFolder();
    ASSERT_TRUE(scanned());
    // Waited for before the page is bound again, so the colours can only come from the source's
    // own work and not from the binding.
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return source->treeColoring().colorsAreReady(); },
                                             std::chrono::seconds(60)));
    root = source->topmostDirectory();
    // Copied before the binding: the first comparison below shows that the binding changed
    // nothing, the second that the worker's colours equal a direct colouring.
    const std::vector<uint32_t> fromWorker = treeColors(root);
    page->setSourceController(controller.get());
    settle();
    EXPECT_EQ(treeColors(root), fromWorker);
    EXPECT_EQ(fromWorker, colorsOnTheSpot(root));

    // A real deletion: the survivors' hues move with the freed room.
    auto* junk = static_cast<DirectoryItem*>(child(root, "junk"));
    page->setCurrentDirectory(junk);
    page->selectionController()->selectItemFromSummary(child(junk, "big.bin"), false);
    ASSERT_TRUE(pressCtrlBackspace());
    // Read after collecting and before deleting, so the difference found below is the work of the
    // deletion.
    const RGBA keepBefore = child(root, "keep")->color();
    CZDropAreaView& dropArea = *collecting->dropArea();
    dropArea.barButtonDidClick(*dropArea.bar());
    for (int tick = 0; tick < 5; ++tick)
        step(1.0);
    ASSERT_TRUE(deleted());
    settle();
    root = source->topmostDirectory();
    ASSERT_FALSE(std::filesystem::exists(dir / "junk/big.bin"));
    EXPECT_TRUE(source->treeColoring().colorsAreReady());
    EXPECT_NE(child(root, "keep")->color(), keepBefore);
    EXPECT_EQ(treeColors(root), colorsOnTheSpot(root));
}

// Without the large file, so that .git has a segment of its own.
class ReportPagePackageTest : public ReportPageChartTest {
protected:
    void writeMoreFiles() override {}
};

// Show Package Contents on .git: the contents fade in over 0.2 s in place,
// nothing outside .git changes, and the selection and the glow follow .git
// to its new segment.
TEST_F(ReportPagePackageTest, PackageContentsFadeInPlaceAndTheGlowFollows)
{
    auto* git = static_cast<DirectoryItem*>(child(source->topmostDirectory(), ".git"));
    const TPSegmentRef closed = showAndSelect(git);
    ASSERT_TRUE(closed);
    struct Outside {
        TPSegmentRef segment;
        TPSpan span;
        double alpha;
    };
    // Remembers the segment objects with their span and alpha, so the end of the test can tell an
    // untouched segment from one rebuilt in the same place.
    std::vector<Outside> outside;
    for (const TPSegmentRef& segment : chart().segments())
        if (segment->item() != git && !segment->item()->isDescendentOf(git))
            outside.push_back({segment, segment->span(), segment->alpha()});

    // Every frame drawn: its time into the fade, the contents' alpha, and
    // whether the glow and the selection hold segments that are shown.
    struct Frame {
        double time;
        std::vector<double> alphas;
        bool glowShown;
        bool selectionShown;
    };
    std::vector<Frame> frames;
    const double start = MediaClock::now();
    // The filter sees each paint event before the chart handles it, and returning false lets the
    // painting go ahead.
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        // Both flags start as true: a frame in which the chart has no glow or no selection passes,
        // and only one that still holds a segment no longer shown fails.
        Frame frame{MediaClock::now() - start, {}, true, true};
        for (const TPSegmentRef& segment : chart().segments())
            if (segment->item()->isDescendentOf(git))
                frame.alphas.push_back(segment->alpha());
        if (const TPSegmentRef& glow = chart().simpleAnimationView()->pulsationSegment())
            frame.glowShown = inSegments(glow);
        if (const TPSegmentRef selected = chart().selectedSegment())
            frame.selectionShown = inSegments(selected);
        frames.push_back(frame);
    };
    chart().installEventFilter(&watch);
    // The strip: as the fade starts (the contents still at alpha 0 over the
    // package's colour), then every 0.05 s.
    std::vector<QImage> strip{chart().grab().toImage()};
    QTimer grabber;
    // With an interval of 0 the timer fires on each turn of the event loop, so it gets its chance
    // between the steps of the animation.
    grabber.setInterval(0);
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        const double time = MediaClock::now() - start;
        // Times on the media clock are sums of steps and may be off by a rounding error, hence the
        // tolerance. The limit of five leaves room for the picture taken above and one for each of
        // the four times.
        for (double at : {0.05, 0.1, 0.15, 0.2})
            if (std::abs(time - at) < 1e-6 && strip.size() < 5)
                strip.push_back(chart().grab().toImage());
    });
    grabber.start();
    // Runs the whole fade before it returns. The filter and the timer therefore have to be in
    // place before the call and can be removed directly after it.
    collecting->showPackageContents(nullptr);
    grabber.stop();
    chart().removeEventFilter(&watch);

    // Finds the first frame at that time which has contents; a frame drawn at the same time but
    // before the contents exist is passed over. Without a match the result is empty and not 0, so
    // a missing frame cannot pass for a transparent one.
    const auto alphaAt = [&](double time) -> std::optional<double> {
        for (const Frame& frame : frames)
            if (std::abs(frame.time - time) < 1e-6 && !frame.alphas.empty())
                return frame.alphas.front();
        return std::nullopt;
    };
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(alphaAt(0.0), 0.0);
    ASSERT_TRUE(alphaAt(0.1));
    // 0.1 s is half of the 0.2 s fade, so the contents are half opaque.
    EXPECT_NEAR(*alphaAt(0.1), 0.5, 1e-6);
    EXPECT_EQ(alphaAt(0.2), 1.0);
    // The list's own change may draw the page before the chart's.
    const auto firstWithContents = std::find_if(frames.begin(), frames.end(),
                                                [](const Frame& frame) { return !frame.alphas.empty(); });
    ASSERT_NE(firstWithContents, frames.end());
    // Starts at the very first frame: even a picture drawn before the contents appear must not
    // hold a glow or a selection on a segment that is gone.
    for (auto frame = frames.begin(); frame != frames.end(); ++frame) {
        SCOPED_TRACE(frame->time);
        EXPECT_TRUE(frame->glowShown);
        EXPECT_TRUE(frame->selectionShown);
    }
    // Once the contents have appeared, each later frame has to draw them, and all with the same
    // alpha, so that they fade as one.
    for (auto it = firstWithContents; it != frames.end(); ++it) {
        const Frame& frame = *it;
        SCOPED_TRACE(frame.time);
        EXPECT_GE(frame.alphas.size(), 2u) << "objects and pack";
        for (double alpha : frame.alphas)
            EXPECT_DOUBLE_EQ(alpha, frame.alphas.front());
    }
    // Compared exactly and by object: nothing outside the package may be laid out again, not even
    // to the same result.
    for (const Outside& segment : outside) {
        EXPECT_TRUE(inSegments(segment.segment)) << segment.segment->item()->name();
        EXPECT_EQ(segment.segment->span(), segment.span);
        EXPECT_EQ(segment.segment->alpha(), segment.alpha);
    }

    // The open package has a new segment for the same item, so anything still holding the old one
    // would point at something no longer drawn.
    const TPSegmentRef opened = chart().segmentFromItem(git);
    ASSERT_TRUE(opened);
    EXPECT_NE(opened, closed);
    EXPECT_TRUE(inSegments(opened));
    EXPECT_EQ(chart().selectedSegment(), opened);
    EXPECT_EQ(chart().simpleAnimationView()->pulsationSegment(), opened);
    chart().zoomSelectedItem();
    // Zoom animations are looked up by segment, so finding one here shows that the command acted
    // on the new segment.
    EXPECT_NE(chart().zoomAnimationForSegment(opened.get()), nullptr);

    ASSERT_EQ(strip.size(), 5u);
    const QSize frameSize = strip.front().size();
    // Wide enough for the five pictures side by side, from the start of the fade on the left to
    // its end on the right.
    QImage image(frameSize.width() * 5, frameSize.height(), QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < 5; ++i)
        painter.drawImage(QPoint(i * frameSize.width(), 0), strip[size_t(i)]);
    // The painter has to finish with the image before the image is saved.
    painter.end();
    saveScreenshot(image, QStringLiteral("chart_package_contents_fade_strip.png"));
}

TEST_F(ReportPagePackageTest, PackageContentsWithoutAnimationAlsoMoveTheSelectionAndTheGlow)
{
    auto* git = static_cast<DirectoryItem*>(child(source->topmostDirectory(), ".git"));
    const TPSegmentRef closed = showAndSelect(git);
    ASSERT_TRUE(closed);
    // The test sets this itself because it calls the chart's controller directly instead of the
    // page's command, which left nothing else to do in the test above.
    git->setPackageExpanded(true);
    // Passing false leaves the animation out, so the results are checked at once, without moving a
    // clock.
    page->treePieViewController()->showPackageContentsForItem(git, false);
    const TPSegmentRef opened = chart().segmentFromItem(git);
    ASSERT_TRUE(opened);
    EXPECT_NE(opened, closed);
    EXPECT_NE(chart().segmentFromItem(child(git, "objects")), nullptr);
    EXPECT_EQ(chart().selectedSegment(), opened);
    EXPECT_EQ(chart().simpleAnimationView()->pulsationSegment(), opened);
    chart().zoomSelectedItem();
    EXPECT_NE(chart().zoomAnimationForSegment(opened.get()), nullptr);
    // The segment of the closed package must not be zoomed in place of the new one.
    EXPECT_EQ(chart().zoomAnimationForSegment(closed.get()), nullptr);
}

} // namespace
} // namespace qv::window

