// The report page's collecting on a scanned temporary folder, with stepped
// clocks: Ctrl+Backspace moves the selected folder into the collector (or,
// for the current folder, only points at it), a collected folder replaces
// its collected descendant, Delete counts down five ticks and deletes the
// collected folder and nothing else, and Stop at any tick deletes nothing.
// Deletions are real and happen only inside the test's temporary folder.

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

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"

namespace qv::window {
namespace {

using namespace qv::test;


ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ReportPageCollectingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        qputenv("XDG_CACHE_HOME", settings.path().toUtf8());
        makeDirectory(dir / "keep");
        writeFile(dir / "keep/one.txt", 3000);
        writeFile(dir / "keep/two.txt", 5000);
        makeDirectory(dir / "junk");
        makeDirectory(dir / "junk/sub");
        writeFile(dir / "junk/big.bin", 400'000);
        writeFile(dir / "junk/sub/deep.bin", 100'000);
        for (int i = 0; i < 20; ++i)
            writeFile(dir / ("junk/small" + std::to_string(i)), 100);
        writeFile(dir / "loose.txt", 2000);
        makeDirectory(dir / ".git");
        makeDirectory(dir / ".git/objects");
        writeFile(dir / ".git/objects/pack", 5000);

        source = CollectorTestSource::create(dir.path());
        controller = std::make_shared<CollectorTestController>(clock);
        controller->bindToModel(source, &view);
        controller->useRealDeletion = true;
        controller->allowedRoot = std::filesystem::canonical(dir.path()).string();
        controller->scanSourceAsNormalUser();
        ASSERT_TRUE(dispatch::MainLoop::runUntil(
            [&] {
                step(SourceController::kScanProgressInterval);
                return !controller->isScanning();
            },
            std::chrono::seconds(60)));
        ASSERT_NE(source->topmostDirectory(), nullptr);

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
        MediaClock::advance(3.0);
        collecting = page->collecting();
        ASSERT_TRUE(collecting);
    }

    void TearDown() override
    {
        page.reset();
        controller.reset();
    }

    void step(double seconds)
    {
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }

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
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
        const bool handled = collecting->viewKeyDown(*static_cast<DelegateView*>(page->view()), IXKeyEvent(key));
        MediaClock::advance(2.0);
        return handled;
    }

    std::string state() const { return dropAreaStateName(*collecting->dropArea()); }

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

TEST_F(ReportPageCollectingTest, AFolderReplacesItsCollectedDescendant)
{
    DirectoryItem* root = source->topmostDirectory();
    auto* junk = static_cast<DirectoryItem*>(child(root, "junk"));
    Item* sub = child(junk, "sub");
    page->setCurrentDirectory(junk);
    page->selectionController()->selectItemFromSummary(sub, false);
    EXPECT_TRUE(pressCtrlBackspace());
    EXPECT_TRUE(sub->isCollected());
    page->goUp(nullptr);
    ASSERT_EQ(page->currentDirectory(), root);
    page->selectionController()->selectItemFromSummary(junk, false);
    EXPECT_TRUE(pressCtrlBackspace());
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
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_FALSE(collecting->viewKeyDown(*static_cast<DelegateView*>(page->view()), IXKeyEvent(plain)));
}

TEST_F(ReportPageCollectingTest, DeleteCountsDownAndDeletesOnlyTheCollectedFolder)
{
    DirectoryItem* root = source->topmostDirectory();
    Item* junk = child(root, "junk");
    const ino_t keepOne = inodeOf(dir / "keep/one.txt");
    page->selectionController()->selectItemFromSummary(junk, false);
    pressCtrlBackspace();
    ASSERT_EQ(state(), "full");
    CZDropAreaView& dropArea = *collecting->dropArea();
    dropArea.barButtonDidClick(*dropArea.bar());
    ASSERT_TRUE(controller->isCountingDown());
    std::vector<std::string> numbers;
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(state(), "countdown") << tick;
        numbers.push_back(dropArea.ball()->textLayer().text().value_or(QString()).toStdString());
        step(1.0);
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    EXPECT_EQ(state(), "deleting");
    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            step(SourceController::kDeletionProgressInterval);
            return !controller->isDeleting();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(state(), "empty");
    EXPECT_FALSE(std::filesystem::exists(dir / "junk"));
    EXPECT_EQ(inodeOf(dir / "keep/one.txt"), keepOne);
    EXPECT_TRUE(std::filesystem::exists(dir / "keep/two.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "loose.txt"));
    root = source->topmostDirectory();
    EXPECT_EQ(child(root, "junk"), nullptr);
    for (Item* row : page->summaryViewController()->allCheckableItems())
        EXPECT_NE(row->name(), "junk");
}

TEST_F(ReportPageCollectingTest, TheMarkingOfAnIncompleteDeletionEndsAsTheUserMovesOn)
{
    qv::ReportPageController::setSingleton(page.get());
    DirectorySourceErrorController& errors = controller->errors;
    CollectorViewController& collector = collecting->collector();
    Item* top = source->topmostDirectory();
    Item* junk = child(top, "junk");
    Item* loose = child(top, "loose.txt");
    collecting->moveItemToCollector(junk, page->summaryViewController());
    MediaClock::advance(2.0);
    ASSERT_TRUE(junk->isCollected());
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
    collecting->removeItemFromCollector(loose);
    MediaClock::advance(2.0);
    EXPECT_FALSE(errors.isDeletionIncompleteInTableShowing());
    EXPECT_EQ(state(), "full");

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
    for (int ticks = 0; ticks < 5; ++ticks) {
        SCOPED_TRACE(ticks);
        dropArea.barButtonDidClick(*dropArea.bar());
        ASSERT_TRUE(controller->isCountingDown());
        for (int i = 0; i < ticks; ++i)
            step(1.0);
        dropArea.barButtonDidClick(*dropArea.bar());
        EXPECT_FALSE(controller->isCountingDown());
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
    collecting->validateMenu(menu, true, false);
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

    collecting->removeFromCollector();
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_FALSE(junk->isCollected());
    EXPECT_EQ(state(), "full") << "while the last row fades out";
    MediaClock::advance(2.0);
    EXPECT_EQ(state(), "empty");
    EXPECT_FALSE(collecting->drawer()->isExpanded()) << "the empty collector closes its drawer";

    collecting->moveAllToCollector();
    EXPECT_EQ(source->collector().collectedItems().size(), source->topmostDirectory()->childItems().size());
    collecting->removeAllFromCollector();
    EXPECT_TRUE(source->collector().isEmpty());

    page->setViewHidden(true);
    collecting->validateMenu(menu, true, false);
    for (QAction* action : menu.actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(ReportPageCollectingTest, PackagesOpenOnTheWayAndCloseWhenLeft)
{
    DirectoryItem* root = source->topmostDirectory();
    auto* git = static_cast<DirectoryItem*>(child(root, ".git"));
    ASSERT_TRUE(git && git->isPackage());
    auto* objects = static_cast<DirectoryItem*>(child(git, "objects"));
    ASSERT_TRUE(objects);
    EXPECT_FALSE(git->isPackageExpanded());
    page->setCurrentDirectory(objects);
    EXPECT_TRUE(git->isPackageExpanded()) << "a package above the current folder is open";
    page->goUp(nullptr);
    page->goUp(nullptr);
    ASSERT_EQ(page->currentDirectory(), root);
    EXPECT_TRUE(git->isPackageExpanded()) << "until the chart asks";
    page->treePieViewControllerDidRequestToResetExpandedPackages(page->treePieViewController());
    EXPECT_FALSE(git->isPackageExpanded());
}

TEST_F(ReportPageCollectingTest, ChartAndSummaryCarryTheReportCommands)
{
    ASSERT_EQ(page->treePieViewController()->contextMenu(), collecting->chartContextMenu());
    Item* junk = child(source->topmostDirectory(), "junk");
    page->selectionController()->selectItemFromSummary(junk, false);
    QMenu& menu = *collecting->summaryContextMenu();
    collecting->validateMenu(menu, true, true);
    for (QAction* action : menu.actions()) {
        if (action->data().toInt() == int(ReportCommand::MoveToCollector)) {
            EXPECT_TRUE(action->isEnabled());
            EXPECT_TRUE(action->isVisible());
            EXPECT_EQ(action->text(), QStringLiteral("Move “junk” to the Collector"));
        }
        if (action->data().toInt() == int(ReportCommand::MoveAllToCollector))
            EXPECT_FALSE(action->isVisible()) << "an item is selected";
    }
}

} // namespace
} // namespace qv::window

