#include "chart/TreePieView.h"
#include "collector/CZDropAreaStates.h"
#include "collector/tests/support/CollectorFixtures.h"
#include "engine/items/FileItem.h"
#include "engine/admin/AdminController.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/tests/support/ItemLookup.h"
#include "engine/tests/support/ScanFixtures.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "uikit/controls/ISMessageBox.h"
#include "uikit/controls/IXButton.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/ToolbarHostedView.h"
#include "window/report/ReportNavigationHistory.h"
#include "window/report/ReportPageCollecting.h"
#include "window/report/ReportPageController.h"
#include "window/tests/support/SummaryContextMenu.h"
#include "sources/DirectorySource.h"
#include "sources/InfoMessageLogic.h"
#include "sources/SourceCommands.h"
#include "sources/SourceErrorController.h"
#include "sources/VolumeSpaceSummary.h"

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qv::window {
namespace {

using namespace qv::test;

// Passes every call on to the page and notes what the page showed after it.
class RecordingPage final : public qv::ReportPageController {
public:
    explicit RecordingPage(window::ReportPageController& page) : page_(page) {}
    void countdownDidStart(SourceController* c) override { page_.countdownDidStart(c), note("start"); }
    void countdownDidTick(SourceController* c) override { page_.countdownDidTick(c), note("tick"); }
    void countdownDidStop(SourceController* c) override { page_.countdownDidStop(c), note("stop"); }
    void deletionProgressDidUpdate(SourceController* c, double p, uint8_t f) override
    {
        page_.deletionProgressDidUpdate(c, p, f);
    }
    void deletionDidFinish(SourceController* c) override { page_.deletionDidFinish(c), note("deleted"); }
    void showErrorScopeBarMessage(const std::string& m, const SourceButtonDescription* b) override
    {
        page_.showErrorScopeBarMessage(m, b);
    }
    void hideErrorScopeBar() override { page_.hideErrorScopeBar(); }
    void deletionIncompleteInTableDidDismiss() override {}
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override { return page_.currentDirectory(); }
    SourceController* sourceController() const override { return page_.sourceController(); }

    std::vector<std::string> log;

private:
    void note(const std::string& event)
    {
        log.push_back(event + (page_.isDeleteButtonDisabled() ? " (delete off)" : " (delete on)"));
    }
    window::ReportPageController& page_;
};

class ReportPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        // A folder whose chart has a few large parts and a tail of small files.
        makeDirectory(dir / "Projects");
        makeDirectory(dir / "Projects/Alpha");
        writeFile(dir / "Projects/Alpha/model.bin", 600'000);
        makeDirectory(dir / "Projects/Beta");
        writeFile(dir / "Projects/Beta/data.bin", 400'000);
        makeDirectory(dir / "Music");
        writeFile(dir / "Music/album.flac", 300'000);
        writeFile(dir / "backup.tar", 200'000);
        makeDirectory(dir / "Empty");
        for (int i = 0; i < 6; ++i)
            writeFile(dir / ("note" + std::to_string(i) + ".txt"), 100);

        volume = makeVolume("/mnt/report-page-test", HardDiskSolidState, DiskTypeLocal, "nvme7n1");
        source = TestFolderSource::create(dir.path(), volume);
        controller = std::make_shared<TestFolderController>(clock);
        controller->bindToModel(source, &view);
        ASSERT_TRUE(scanToEnd(*controller));
        ASSERT_NE(source->topmostDirectory(), nullptr);
        ASSERT_NE(ReportNavigationHistory::of(source->navigationHistory()), nullptr);

        page = std::make_unique<ReportPageController>();
        page->view()->resize(1200, 800);
        page->setSourceController(controller.get());
    }

    void TearDown() override
    {
        page.reset();
        controller.reset();
    }

    // The fixture's folder as a volume of its own, scanned.
    struct ScannedVolume {
        std::shared_ptr<VolumeSource> source;
        std::shared_ptr<TestFolderController> controller;
        RecordingView view;
    };
    std::unique_ptr<ScannedVolume> scanFolderAsVolume()
    {
        auto volume = std::make_unique<ScannedVolume>();
        volume->source = makeVolume(dir.path(), HardDiskSolidState, DiskTypeLocal, "nvme7n1");
        volume->controller = std::make_shared<TestFolderController>(clock);
        volume->controller->bindToModel(volume->source, &volume->view);
        return scanToEnd(*volume->controller) ? std::move(volume) : nullptr;
    }

    // Scans as the user, the progress polled on the stepped clock.
    bool scanToEnd(SourceController& scanning)
    {
        scanning.scanSourceAsNormalUser();
        return dispatch::MainLoop::runUntil(
            [&] {
                step(SourceController::kScanProgressInterval);
                return !scanning.isScanning();
            },
            std::chrono::seconds(60));
    }

    void step(double seconds)
    {
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }

    DirectoryItem* folder(const std::string& path) const
    {
        Item* item = source->topmostDirectory();
        size_t start = 0;
        while (item && start <= path.size()) {
            const size_t slash = std::min(path.find('/', start), path.size());
            const std::string name = path.substr(start, slash - start);
            Item* next = nullptr;
            for (const auto& child : item->childItems())
                if (child->name() == name)
                    next = child.get();
            item = next;
            start = slash + 1;
        }
        return item && item->isDirectory() ? static_cast<DirectoryItem*>(item) : nullptr;
    }

    // What each path segment stands for.
    std::vector<QVariant> segments() const
    {
        std::vector<QVariant> out;
        for (const auto& segment : page->pathButton()->segments())
            out.push_back(segment->representedObject());
        return out;
    }

    bool backDisabled() const { return page->historyButton()->segments()[0]->isDisabled(); }
    bool forwardDisabled() const { return page->historyButton()->segments()[1]->isDisabled(); }

    // The page under its title strip, as the main window shows them.
    // `shown` runs once the page is on screen, before the picture is taken.
    QImage grabWithTitlebar(const std::function<void()>& shown = {})
    {
        QWidget frame;
        frame.resize(1200, 800 + ToolbarHostedView::kHeight);
        frame.setStyleSheet(QStringLiteral("background: #262a31;"));
        auto* strip = new ToolbarHostedView(&frame);
        strip->setGeometry(0, 0, 1200, ToolbarHostedView::kHeight);
        strip->addItem(page->titlebarItem());
        strip->performLayout();
        page->view()->setParent(&frame);
        page->view()->setGeometry(0, ToolbarHostedView::kHeight, 1200, 800);
        page->view()->show();
        page->didSlide(true);
        if (shown)
            shown();
        MediaClock::advance(3.0);
        frame.show();
        QApplication::processEvents();
        QImage image = frame.grab().toImage();
        strip->removeItem(page->titlebarItem());
        page->view()->setParent(nullptr);
        return image;
    }

    ManualClockScope mediaClock;
    QTemporaryDir settings;
    ScopedEnglishTexts texts;
    TempDir dir;
    dispatch::ManualClock clock;
    RecordingView view;
    std::shared_ptr<VolumeSource> volume;
    std::shared_ptr<DirectorySource> source;
    std::shared_ptr<TestFolderController> controller;
    std::unique_ptr<ReportPageController> page;
};

TEST_F(ReportPageTest, BindingShowsTheSourceInTwoSegmentsWithoutHistory)
{
    EXPECT_EQ(page->currentDirectory(), source->topmostDirectory());
    const QStringList labels = page->pathSegmentLabels();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0], QString::fromStdString(localizedString("ReportPageView", "Report_Button_DisksAndFolders")));
    EXPECT_TRUE(backDisabled());
    EXPECT_TRUE(forwardDisabled());
    EXPECT_TRUE(page->pathButton()->segments().back()->isDisabled());
    EXPECT_FALSE(page->pathButton()->segments().front()->isDisabled());
}

TEST_F(ReportPageTest, TwoLevelsDownGiveFourSegmentsAndASiblingReplacesTheLast)
{
    page->setCurrentDirectory(folder("Projects"));
    page->setCurrentDirectory(folder("Projects/Alpha"));
    ASSERT_EQ(page->pathSegmentLabels(),
              (QStringList{page->pathSegmentLabels()[0], page->pathSegmentLabels()[1], "Projects", "Alpha"}));
    EXPECT_FALSE(backDisabled());
    EXPECT_TRUE(forwardDisabled());
    const std::vector<QVariant> before = segments();

    page->setCurrentDirectory(folder("Projects/Beta"));
    const std::vector<QVariant> after = segments();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(std::vector<QVariant>(after.begin(), after.begin() + 3),
              std::vector<QVariant>(before.begin(), before.begin() + 3));
    EXPECT_NE(after[3], before[3]);
    EXPECT_EQ(page->pathSegmentLabels().back(), QStringLiteral("Beta"));

    page->goBack(nullptr);
    EXPECT_EQ(page->currentDirectory(), folder("Projects/Alpha"));
    EXPECT_FALSE(forwardDisabled());
    page->setCurrentDirectory(source->topmostDirectory());
    EXPECT_EQ(page->pathSegmentLabels().size(), 2);
}

TEST_F(ReportPageTest, GoingUpMovesTheTitleFirstThenTheFolder)
{
    page->setCurrentDirectory(folder("Projects"));
    page->selectionController()->selectItemFromTreePie(folder("Projects/Alpha"), false);
    EXPECT_EQ(page->selectionController()->titleSummaryItem(), folder("Projects/Alpha"));
    page->goUp(nullptr);
    EXPECT_EQ(page->selectionController()->titleSummaryItem(), folder("Projects"));
    EXPECT_EQ(page->currentDirectory(), folder("Projects"));
    page->goUp(nullptr);
    EXPECT_EQ(page->currentDirectory(), source->topmostDirectory());
    page->goUp(nullptr);
    EXPECT_EQ(page->currentDirectory(), source->topmostDirectory());
}

TEST_F(ReportPageTest, ClicksOpenFoldersGoUpFromTheCentreAndExpandTheGroupInTheList)
{
    ReportViewControllerProtocol* chart = page->treePieViewController();
    ReportViewControllerProtocol* summary = page->summaryViewController();
    page->expandItemDependingOnType(folder("Music"), chart);
    EXPECT_EQ(page->currentDirectory(), folder("Music"));
    page->expandItemDependingOnType(folder("Music"), chart); // the centre: one level up
    EXPECT_EQ(page->currentDirectory(), source->topmostDirectory());
    page->expandItemDependingOnType(source->topmostDirectory(), chart);
    EXPECT_EQ(page->currentDirectory(), source->topmostDirectory());

    Item* group = page->summaryViewController()->smallerItemsGroup();
    ASSERT_NE(group, nullptr);
    page->expandItemDependingOnType(group, summary);
    EXPECT_EQ(page->summaryViewController()->smallerItemsGroup(), nullptr);
    EXPECT_EQ(page->currentDirectory(), source->topmostDirectory());
}

TEST_F(ReportPageTest, ReselectingTheCurrentFolderDoesNothing)
{
    page->setCurrentDirectory(folder("Music"));
    MediaClock::advance(3.0);
    auto* history = page->navigationHistory();
    const size_t back = history->undoStack().size();
    const std::vector<QVariant> before = segments();
    page->setCurrentDirectory(folder("Music"));
    EXPECT_EQ(history->undoStack().size(), back);
    EXPECT_EQ(segments(), before);
    EXPECT_FALSE(page->treePieViewController()->isManipulating());
}

TEST_F(ReportPageTest, TheCountdownReachesThePageInOrderAndKeepsDeleteOff)
{
    RecordingPage recorder(*page);
    qv::ReportPageController::setSingleton(&recorder);
    controller->useFakeDeletions = true;
    Item* backup = nullptr;
    for (const auto& child : source->topmostDirectory()->childItems())
        if (child->name() == "backup.tar")
            backup = child.get();
    ASSERT_NE(backup, nullptr);
    const std::vector<Ref<Item>> collected{Ref<Item>(backup)};
    source->collector().addCollectedItems(collected);
    backup->setCollected(true);
    page->updateDeleteButton();
    EXPECT_FALSE(page->isDeleteButtonDisabled());

    page->startCountdown(nullptr);
    for (int i = 0; i < 5; ++i)
        step(SourceController::kCountdownInterval);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"start (delete off)", "tick (delete off)", "tick (delete off)",
                                                      "tick (delete off)", "tick (delete off)", "tick (delete off)",
                                                      "stop (delete off)"}));
    EXPECT_TRUE(controller->isDeleting());
    qv::ReportPageController::setSingleton(page.get());
}

TEST_F(ReportPageTest, AnotherControllersDeletionIsIgnored)
{
    auto otherSource = TestFolderSource::create(dir.path(), volume);
    auto other = std::make_shared<TestFolderController>(clock);
    RecordingView otherView;
    other->bindToModel(otherSource, &otherView);
    Item* music = folder("Music");
    page->selectionController()->selectItemFromSummary(music, false);
    page->deletionDidFinish(other.get());
    EXPECT_EQ(page->selectionController()->selectedSummaryItem(), music);
    EXPECT_EQ(page->sourceController(), controller.get());
    // The bound controller's own end binds the page again, from a fresh selection.
    page->deletionDidFinish(controller.get());
    EXPECT_EQ(page->selectionController()->selectedSummaryItem(), nullptr);
    EXPECT_EQ(page->sourceController(), controller.get());
}

TEST_F(ReportPageTest, WithdrawingTheInTableMarkingClearsTheCollectorTablesErrorMode)
{
    DirectoryItem* music = folder("Music");
    source->collector().addCollectedItems(std::vector<Ref<Item>>{Ref<Item>(music)});
    music->setCollected(true);
    CollectorViewController& collector = page->collecting()->collector();
    // The marking an incomplete deletion leaves on the survivors.
    controller->errors.setIsDeletionIncompleteInTableShowing(true);
    collector.rebuildCollectorItemTable();
    collector.updateCollectorDropAreaState();
    ASSERT_TRUE(collector.collectorItemTable()->errorMode());
    EXPECT_EQ(dropAreaStateName(*page->collecting()->dropArea()), "error");

    controller->errors.dismissDeletionIncompleteInTable();
    EXPECT_FALSE(controller->errors.isDeletionIncompleteInTableShowing());
    EXPECT_FALSE(collector.collectorItemTable()->errorMode());
    EXPECT_EQ(dropAreaStateName(*page->collecting()->dropArea()), "full");
}

// A volume's new space summary while its topmost folder shows: a collected
// special item's row is drawn again and the drop area's total follows its
// new size; below the topmost folder nothing is rebuilt.
TEST_F(ReportPageTest, ANewSpaceSummaryAtTheTopmostFolderRefreshesTheCollector)
{
    const auto volume = scanFolderAsVolume();
    ASSERT_TRUE(volume);
    VolumeSource* disk = volume->source.get();
    TestFolderController* diskController = volume->controller.get();
    auto summary = [](uint64_t reserved) {
        return std::make_shared<const VolumeSpaceSummary>(8'000'000'000, 3'000'000'000, 0, reserved);
    };
    disk->setSpaceSummary(summary(100'000'000));
    page->setSourceController(diskController);
    page->didSlide(true);
    ASSERT_EQ(page->currentDirectory(), disk->topmostDirectory());
    SpecialItem* reserved = disk->specialItem(SpecialType::ReservedSpace);
    ASSERT_NE(reserved, nullptr);
    ASSERT_EQ(reserved->fixedSizeInBytes(), 100'000'000u);

    // Collected as the collector holds it; the drawer shows its row.
    disk->collector().addCollectedItems(std::vector<Ref<Item>>{Ref<Item>(reserved)});
    reserved->setCollected(true);
    CollectorViewController& collector = page->collecting()->collector();
    collector.setCollectorDrawerExpanded(true, false);
    collector.rebuildCollectorItemTable();
    collector.updateCollectorDropAreaState();
    CZFullDropAreaState* full = page->collecting()->dropArea()->fullState();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->sizeInBytes, 100'000'000u);
    LayerPtr row;
    for (const auto& view : collector.collectorItemTable()->itemList().refreshableItemViews())
        if (view->item() == reserved)
            row = view->layer();
    ASSERT_NE(row, nullptr) << "the reserved space's row is on screen";
    row->displayIfNeeded();
    const QImage before = row->contents();
    ASSERT_FALSE(before.isNull());

    disk->setSpaceSummary(summary(250'000'000));
    EXPECT_EQ(reserved->fixedSizeInBytes(), 250'000'000u);
    EXPECT_EQ(full->sizeInBytes, 250'000'000u);
    row->displayIfNeeded();
    const QImage after = row->contents();
    EXPECT_NE(after, before) << "the row shows the new size";

    for (const auto& child : disk->topmostDirectory()->childItems())
        if (child->isDirectory() && !child->isSpecial()) {
            page->setCurrentDirectory(static_cast<DirectoryItem*>(child.get()));
            break;
        }
    ASSERT_NE(page->currentDirectory(), disk->topmostDirectory());
    disk->setSpaceSummary(summary(400'000'000));
    EXPECT_EQ(full->sizeInBytes, 250'000'000u);
    row->displayIfNeeded();
    EXPECT_EQ(row->contents(), after);
    page->setSourceController(controller.get());
}

// "/" with a file growing beside it: every second the free space is a
// megabyte smaller. The figures change; no item changes colour (the special
// items neither), and no colouring starts.
TEST_F(ReportPageTest, AGrowingFileBesideTheTopmostFolderChangesNoColour)
{
    const auto volume = scanFolderAsVolume();
    ASSERT_TRUE(volume);
    VolumeSource* disk = volume->source.get();
    auto summary = [](uint64_t free) {
        return std::make_shared<const VolumeSpaceSummary>(8'000'000, free, 0, 300'000);
    };
    disk->setSpaceSummary(summary(3'000'000));
    page->setSourceController(volume->controller.get());
    ASSERT_EQ(page->currentDirectory(), disk->topmostDirectory());
    const auto allColors = [&] {
        std::vector<uint32_t> out;
        std::vector<const Item*> stack{disk->topmostDirectory()};
        while (!stack.empty()) {
            const Item* item = stack.back();
            stack.pop_back();
            out.push_back(item->color().value);
            for (const auto& child : item->childItems())
                stack.push_back(child.get());
        }
        for (const auto& [type, item] : *disk->specialItems())
            out.push_back(item->color().value);
        return out;
    };
    const QImage first = grabWithTitlebar();
    saveScreenshot(first, QStringLiteral("report_page_free_space_0s.png"));
    const std::vector<uint32_t> before = allColors();

    disk->setSpaceSummary(summary(3'000'000 - 100'000));
    EXPECT_TRUE(disk->treeColoring().colorsAreReady()) << "no colouring for new figures";
    EXPECT_EQ(disk->specialItem(SpecialType::FreeSpace)->sizeInBytes(), 3'000'000u - 100'000);
    const QImage second = grabWithTitlebar();
    saveScreenshot(second, QStringLiteral("report_page_free_space_1s.png"));
    EXPECT_EQ(allColors(), before);
    ASSERT_EQ(first.size(), second.size());
    page->setSourceController(controller.get());
}

// The summary's context menu, opened as a user opens it (the pointer over a
// row selects it, then the right click), offers each item's own commands:
// "More about …" for a space the user may read about, the administrator
// rescan for a folder the scan could not read, the current folder's rescan
// on the title row; an ordinary folder offers none of them.
TEST_F(ReportPageTest, TheSummarysMenuOffersEachItemsOwnCommands)
{
    const auto volume = scanFolderAsVolume();
    ASSERT_TRUE(volume);
    VolumeSource* disk = volume->source.get();
    TestFolderController* diskController = volume->controller.get();
    disk->setSpaceSummary(std::make_shared<const VolumeSpaceSummary>(8'000'000'000, 3'000'000'000, 200'000'000,
                                                                      100'000'000));
    page->setSourceController(diskController);
    // In front, as the main window shows it.
    page->setViewHidden(false);
    page->didSlide(true);
    page->updateLayoutWithResizeAxis(0, true);
    MediaClock::advance(3.0);
    DirectoryItem* top = disk->topmostDirectory();
    ASSERT_EQ(page->currentDirectory(), top);
    // The page re-reads the disk while the pointer rests: the scan's mark on
    // the unreadable folder goes on just before the click (these tests may
    // run as root, who reads every folder).
    DirectoryItem* restricted = nullptr;
    const auto rightClick = [&](Item* item) {
        return openSummaryContextMenu(*page, item, [&] { restricted->setRestricted(true); });
    };
    // The chart's navigation runs its second phase from the main queue.
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            dispatch::MainLoop::drain();
            MediaClock::advance(1.0);
        }
    };
    const auto shown = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            if (action->isVisible() && action->isEnabled())
                texts << action->text();
        menu->close();
        return texts;
    };
    auto* projects = static_cast<DirectoryItem*>(test::childNamed(top, "Projects"));
    ASSERT_TRUE(projects);
    restricted = static_cast<DirectoryItem*>(test::childNamed(projects, "Alpha"));
    ASSERT_TRUE(restricted);
    // A local disk that may be scanned as administrator.
    ASSERT_TRUE(disk->diskProperties());
    disk->diskProperties()->setScannableAsAdmin(true);
    ASSERT_TRUE(diskController->canBeAdmin());
    struct Case {
        const char* what;
        Item* item;
        std::vector<QString> offered;
        std::vector<QString> notOffered;
    } cases[] = {
        {"reserved space", disk->specialItem(SpecialType::ReservedSpace), {QStringLiteral("More about “Reserved Space”")},
         {QStringLiteral("Preview"), QStringLiteral("Rescan Current Folder")}},
        {"purgeable space", disk->specialItem(SpecialType::PurgeableSpace),
         {QStringLiteral("More about “Purgeable Space”")}, {}},
        {"a folder the scan could not read", restricted, {QStringLiteral("Rescan “Alpha” as Administrator")},
         {QStringLiteral("More about “Alpha”")}},
        {"an ordinary folder", test::childNamed(top, "Music"), {QStringLiteral("Show in File Manager")},
         {QStringLiteral("Rescan Current Folder"), QStringLiteral("Rescan “Music” as Administrator")}},
        {"the title row", nullptr,
         {QStringLiteral("Preview"), QStringLiteral("Show in File Manager"), QStringLiteral("Open in Terminal"),
          QStringLiteral("Rescan Current Folder")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.item || !c.offered.empty());
        // Where the item's row is (the spaces a volume holds apart lie inside
        // its hidden space; the reserved space, in no folder, on the topmost).
        page->setCurrentDirectory(c.item && c.item->parentDirectory() ? c.item->parentDirectory() : top);
        settle();
        if (c.item == nullptr)
            page->selectionController()->unselectItemToCurrentDirectory(top);
        QMenu* menu = rightClick(c.item);
        ASSERT_TRUE(menu) << "no menu";
        if (c.item) {
            EXPECT_EQ(page->selectionController()->selectedItem(), c.item);
        }
        const QStringList texts = shown(menu);
        for (const QString& text : c.offered)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " not in " << texts.join(" | ").toStdString();
        for (const QString& text : c.notOffered)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
    }

    // A folder the administrator's scan left unread as too large for one
    // such scan offers no rescan that would meet the same bound.
    restricted->setUnread(UnreadReason::TooLargeForAdminScan);
    page->setCurrentDirectory(projects);
    settle();
    QMenu* tooLargeMenu = rightClick(restricted);
    ASSERT_TRUE(tooLargeMenu);
    const QStringList tooLargeTexts = shown(tooLargeMenu);
    EXPECT_FALSE(tooLargeTexts.contains(QStringLiteral("Rescan “Alpha” as Administrator")))
        << tooLargeTexts.join(" | ").toStdString();
    restricted->setUnread(UnreadReason::None);

    // The entry asks for the administrator's consent (refused here: nothing
    // is installed), from the subfolder the page shows.
    makeDirectory(dir / "bin");
    writeFile(dir / "bin/pkexec", 10);
    ASSERT_EQ(::chmod((dir / "bin/pkexec").c_str(), 0755), 0);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(dir / "bin"));
    AdminController::Configuration configuration;
    configuration.paths.root = dir.path() + "/helper-root";
    configuration.applicationExecutable = "/bin/sh";
    configuration.runsAsRoot = [] { return false; };
    configuration.isCurrentUserAdmin = [] { return false; };
    // polkit runs, and it is the one that refuses.
    configuration.polkitAuthorityRuns = [] { return true; };
    int consents = 0;
    configuration.runInstaller = [&consents](const std::vector<std::string>&) {
        ++consents;
        return AdminController::kPkexecNotAuthorized;
    };
    AdminController::singleton().configure(configuration);
    page->setCurrentDirectory(projects);
    settle();
    QMenu* menu = rightClick(restricted);
    ASSERT_TRUE(menu);
    QAction* rescan = shownMenuEntry(*menu, QStringLiteral("Rescan “Alpha” as Administrator"));
    ASSERT_TRUE(rescan);
    menu->close();
    rescan->trigger();
    dispatch::MainLoop::runUntil(
        [&] {
            step(0.1);
            return consents > 0;
        },
        std::chrono::seconds(10));
    qputenv("PATH", savedPath);
    AdminController::singleton().configure({});
    EXPECT_EQ(consents, 1) << "the entry asks for the administrator rescan";
    EXPECT_EQ(AdminController::singleton().lastLaunchFailure(),
              "The administrator authorisation failed or was refused.");
    EXPECT_EQ(page->currentDirectory(), projects);
    page->setSourceController(controller.get());
}

TEST_F(ReportPageTest, ScreenshotOfTheFolder)
{
    const QImage image = grabWithTitlebar();
    saveScreenshot(image, QStringLiteral("report_page_folder.png"));
    ASSERT_NE(page->summaryViewController()->smallerItemsGroup(), nullptr);
    // The six notes and the empty folder.
    EXPECT_EQ(page->summaryViewController()->smallerItemsGroup()->childItems().size(), 7u);

    page->setCurrentDirectory(folder("Empty"));
    MediaClock::advance(3.0);
    ASSERT_EQ(page->summaryViewController()->summaryView()->messageBoxes().size(), 1u);
    saveScreenshot(grabWithTitlebar(), QStringLiteral("report_page_empty_folder.png"));

    // A folder the scan could not read, on a source that may be rescanned as administrator.
    folder("Empty")->setRestricted(true);
    page->summaryViewController()->setTopmostDirectory(source->topmostDirectory(), false, true);
    page->summaryViewController()->rebuildMessage();
    ASSERT_EQ(page->summaryViewController()->summaryView()->messageBoxes().size(), 1u);
    EXPECT_NE(page->summaryViewController()->summaryView()->messageBoxes().front()->button(), nullptr);
    saveScreenshot(grabWithTitlebar(), QStringLiteral("report_page_restricted_folder.png"));

    // One the administrator's scan left unread, as too large for one such
    // scan: the words say why, and no rescan as administrator is offered,
    // which would meet the same bound.
    folder("Empty")->setUnread(UnreadReason::TooLargeForAdminScan);
    page->summaryViewController()->setTopmostDirectory(source->topmostDirectory(), true, true);
    page->summaryViewController()->rebuildMessage();
    ASSERT_EQ(page->summaryViewController()->summaryView()->messageBoxes().size(), 1u);
    const ISMessageBox& tooLarge = *page->summaryViewController()->summaryView()->messageBoxes().front();
    EXPECT_EQ(tooLarge.message().toStdString(),
              "This folder holds more than 1,000,000 entries, more than one administrator scan reads, so what it "
              "holds was not read.");
    EXPECT_EQ(tooLarge.button(), nullptr);
    saveScreenshot(grabWithTitlebar(), QStringLiteral("report_page_folder_too_large_for_admin_scan.png"));

    // One root could not read either (another user's FUSE mount): never
    // called empty after the administrator's scan.
    folder("Empty")->setUnread(UnreadReason::UnreadableByAdminScan);
    page->summaryViewController()->rebuildMessage();
    ASSERT_EQ(page->summaryViewController()->summaryView()->messageBoxes().size(), 1u);
    const ISMessageBox& unreadable = *page->summaryViewController()->summaryView()->messageBoxes().front();
    EXPECT_TRUE(unreadable.message().contains(QStringLiteral("The administrator's scan could not read it either.")))
        << unreadable.message().toStdString();
    EXPECT_EQ(unreadable.button(), nullptr);
    saveScreenshot(grabWithTitlebar(), QStringLiteral("report_page_folder_unreadable_by_admin_scan.png"));

    // One left unread as nested deeper than such a scan sends: the words
    // name that bound.
    folder("Empty")->setUnread(UnreadReason::TooDeepForAdminScan);
    page->summaryViewController()->rebuildMessage();
    ASSERT_EQ(page->summaryViewController()->summaryView()->messageBoxes().size(), 1u);
    const ISMessageBox& tooDeep = *page->summaryViewController()->summaryView()->messageBoxes().front();
    EXPECT_EQ(tooDeep.message().toStdString(),
              "This folder holds folders nested more than 100,000 levels deep, deeper than one administrator scan "
              "reads, so what it holds was not read.");
    EXPECT_EQ(tooDeep.button(), nullptr);
    saveScreenshot(grabWithTitlebar(), QStringLiteral("report_page_folder_too_deep_for_admin_scan.png"));
    folder("Empty")->setUnread(UnreadReason::None);
}

TEST_F(ReportPageTest, ScreenshotOfTheTopmostWithSpecialItems)
{
    DirectoryItem* top = source->topmostDirectory();
    const uint64_t used = top->sizeInBytes();
    auto hidden = SpecialItemFactory::factoryHiddenSpaceItem();
    hidden->setFixedSizeInBytes(used / 3);
    auto free = SpecialItemFactory::factoryFreeSpaceItem();
    free->setFixedSizeInBytes(used);
    {
        // As the source's space figures arrive: a change of the tree, after
        // which it is coloured again (the new items with it).
        const auto change = source->treeChange();
        top->insertObject(hidden, 0);
        top->insertObject(free, 0);
        top->calculateSizeInBytesRecursively();
    }
    page->setSourceController(controller.get());
    saveScreenshot(grabWithTitlebar(), QStringLiteral("report_page_topmost_special_items.png"));
    const std::vector<Item*> rows = page->summaryViewController()->itemTable().itemList().items();
    EXPECT_NE(std::find(rows.begin(), rows.end(), FileItem::dummyItem()), rows.end());
    EXPECT_EQ(rows.back(), free.get());
}

TEST_F(ReportPageTest, ADisplayNameIsInsertedOnceAndNeverReadAsAFormat)
{
    auto description = page->specialItemButtonDescription(kSpecialActionMoreAboutHidden, "50% %@ of %1$@",
                                                           true, nullptr);
    ASSERT_TRUE(description.has_value());
    EXPECT_TRUE(description->title().contains(QStringLiteral("50% %@ of %1$@"))) << description->title().toStdString();
    EXPECT_EQ(description->command()->action(), QByteArray("openHelpForHiddenSpace"));
    // The reserved-space help has a menu entry but no button.
    std::shared_ptr<IXButtonStyles> styles;
    EXPECT_FALSE(page->specialItemButtonDescription(kSpecialActionMoreAboutReserved, std::nullopt, false, &styles));
    EXPECT_EQ(styles, nullptr);
    EXPECT_TRUE(page->specialItemButtonDescription(kSpecialActionMoreAboutReserved, std::nullopt, true, nullptr));
}

TEST_F(ReportPageTest, TheErrorBarSlidesInWithTheSourcesButtonAndOut)
{
    SourceButtonDescription rescan;
    rescan.title = "Rescan";
    rescan.action = SourceAction::RescanSourceAsLastTime;
    rescan.target = controller;
    ScopeBar& bar = page->scopeBarViewController()->errorScopeBar();
    // The page checks its folder when it shows, which withdraws a stale bar:
    // the message comes after that, as the error controller's would.
    saveScreenshot(grabWithTitlebar([&] { page->showErrorScopeBarMessage("The folder is gone", &rescan); }),
                   QStringLiteral("report_page_error_bar.png"));
    EXPECT_TRUE(bar.isShowing());
    ASSERT_FALSE(bar.buttons().empty());
    EXPECT_FALSE(page->scopeBarViewController()->scoreScopeBar().isShowing());
    page->hideErrorScopeBar();
    EXPECT_FALSE(bar.isShowing());
}

// A maximised window is laid out like full screen (a third for the summary);
// any window wider than the chart and 480 points gives the rest to the
// chart's column, with the chart centred in it.
TEST_F(ReportPageTest, MaximisedAndWideWindowsBoundTheSummary)
{
    QWidget* view = page->view();
    SummaryViewController* summary = page->summaryViewController();
    TreePieViewController* chart = page->treePieViewController();
    view->resize(1200, 800);
    page->updateLayoutWithResizeAxis(0, true);
    EXPECT_FALSE(page->isLaidOutAsFullScreen());
    const double plain = summary->view()->width();
    EXPECT_DOUBLE_EQ(plain, 1200 - chart->calculateWidthForHeight(800));

    view->setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(page->isLaidOutAsFullScreen());
    page->updateLayoutWithResizeAxis(0, true);
    EXPECT_EQ(summary->view()->width(), 396) << "33 per cent of 1200";
    EXPECT_EQ(summary->view()->x(), 1200 - 396);
    EXPECT_EQ(chart->rootView()->width(), 1200 - 396);

    view->setWindowState(Qt::WindowNoState);
    view->resize(1900, 800);
    page->updateLayoutWithResizeAxis(0, true);
    EXPECT_EQ(summary->view()->width(), 480);
    EXPECT_EQ(chart->rootView()->width(), 1900 - 480);
    // Without a bar the chart takes the strip above it: the page's height
    // less 72; a showing bar takes its 26 points back.
    EXPECT_EQ(chart->scopebarHeight(), 0.0);
    EXPECT_NEAR(chart->treePieView()->scaledDiameter(), 800 - 72, 1e-6);
    EXPECT_DOUBLE_EQ(chart->treePieView()->calculateCenterPoint().x(), (1900 - 480) / 2.0) << "centred in its column";
    view->show();
    page->showErrorScopeBarMessage("The scanned folder is gone.", nullptr);
    EXPECT_EQ(chart->scopebarHeight(), 26.0);
    EXPECT_NEAR(chart->treePieView()->scaledDiameter(), 800 - 72 - 26, 1e-6);
    page->hideErrorScopeBar();
    EXPECT_NEAR(chart->treePieView()->scaledDiameter(), 800 - 72, 1e-6);
    view->hide();

    // A full-screen query that says yes wins as well.
    view->resize(1366, 700);
    page->setFullScreenQuery([] { return true; });
    page->updateLayoutWithResizeAxis(0, true);
    EXPECT_EQ(summary->view()->width(), 451);
    page->setFullScreenQuery({});

    // In a window, maximising alone lays the page out again, size or not.
    QWidget window;
    window.resize(1000, 700);
    view->setParent(&window);
    view->show();
    page->setViewFrame(QRect(0, 0, 1000, 700));
    const int before = summary->view()->width();
    EXPECT_EQ(before, int(1000 - std::lround(chart->calculateWidthForHeight(700))));
    window.setWindowState(Qt::WindowMaximized);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QSize pageSize = view->size();
    EXPECT_EQ(summary->view()->width(), std::min(480, int(std::lround(pageSize.width() * 0.33))));
    view->setParent(nullptr);
}

TEST_F(ReportPageTest, SnapshotCommandsAreHiddenWithoutAProvider)
{
    EXPECT_FALSE(page->canScriptSnapshots());
    page->scriptForSnapshots(nullptr);
    EXPECT_EQ(page->snapshotScriptDialog(), nullptr);
}

// ---- Layout

TEST(ReportPageLayoutTest, LayoutTable)
{
    ensureApplication();
    const auto styles = ReportPageStylesShared();
    const auto chart = [](double height) { return std::round(height * 1.1); };
    const QSizeF minimum(800, 600); // a = 4/3
    const QSizeF screen(3000, 2000);
    struct Case {
        const char* what;
        bool fullScreen, keep;
        QSizeF request;
        QSizeF size;
        double chart, summary;
    } cases[] = {
        // Between a and 1.07 a: kept.
        {"inside", false, true, {1000, 720}, {1000, 720}, 792, 208},
        // Narrower than a: onto aspect a at the nearest point.
        {"narrow", false, true, {900, 800}, {0, 0}, -1, -1},
        // Wider than 1.07 a: onto 1.07 a.
        {"wide", false, true, {1600, 700}, {0, 0}, -1, -1},
        // Page layout without snapping: chart as wide as it likes, summary the rest.
        {"roomy", false, false, {1340, 800}, {1340, 800}, 880, 460},
        // A wider page: the summary stops at 480, the chart's column takes the rest.
        {"wide page", false, false, {1400, 800}, {1400, 800}, 920, 480},
        {"very wide page", false, false, {2560, 1000}, {2560, 1000}, 2080, 480},
        // Less than 200 points left: the summary keeps 200.
        {"tight", false, false, {1000, 800}, {1000, 800}, 800, 200},
        // Narrower than 200 points: nothing negative.
        {"tiny", false, false, {150, 800}, {150, 800}, 0, 150},
        // Full screen: a third for the summary, whatever the chart wants, up to 480.
        {"full", true, false, {1366, 700}, {1366, 700}, 915, 451},
        {"full and wide", true, false, {1500, 900}, {1500, 900}, 1020, 480},
    };
    for (const Case& c : cases) {
        const bool keep = c.keep;
        const ReportPageLayout layout = CalculateReportPageLayout(
            c.fullScreen, keep, chart, *styles, c.request, keep ? minimum : QSizeF(0, 0),
            keep ? screen : QSizeF(qInf(), qInf()));
        if (c.size.width() > 0) {
            EXPECT_EQ(layout.size, c.size) << c.what;
        }
        if (c.chart >= 0) {
            EXPECT_DOUBLE_EQ(layout.chartWidth, c.chart) << c.what;
            EXPECT_DOUBLE_EQ(layout.summaryWidth, c.summary) << c.what;
        }
        EXPECT_GE(layout.chartWidth, 0.0) << c.what;
        EXPECT_GE(layout.summaryWidth, 0.0) << c.what;
        EXPECT_LE(layout.summaryWidth, layout.size.width()) << c.what;
    }
    const double a = 800.0 / 600.0;
    const ReportPageLayout narrow = CalculateReportPageLayout(false, true, chart, *styles, {900, 800}, minimum, screen);
    EXPECT_NEAR(narrow.size.width() / narrow.size.height(), a, 0.01);
    const ReportPageLayout wide = CalculateReportPageLayout(false, true, chart, *styles, {1600, 700}, minimum, screen);
    EXPECT_NEAR(wide.size.width() / wide.size.height(), a * 1.07, 0.01);
    // Less room than the request (a screen 1600 wide, 960 high under the
    // window's strip): the page keeps its aspect inside the room, never taller
    // nor wider, whatever is asked.
    const QSizeF room(1600, 960);
    for (const QSizeF request : {QSizeF(1600, 960), QSizeF(1600, 700), QSizeF(1600, 2000), QSizeF(3000, 960),
                                 QSizeF(900, 1200)}) {
        const ReportPageLayout fitted = CalculateReportPageLayout(false, true, chart, *styles, request, minimum, room);
        EXPECT_LE(fitted.size.height(), room.height()) << request.width() << "x" << request.height();
        EXPECT_LE(fitted.size.width(), room.width()) << request.width() << "x" << request.height();
        const double aspect = fitted.size.width() / fitted.size.height();
        EXPECT_GE(aspect, a - 0.01) << request.width() << "x" << request.height();
        EXPECT_LE(aspect, a * 1.07 + 0.01) << request.width() << "x" << request.height();
    }
    // A request below the minimum height is taken at the minimum height first.
    const ReportPageLayout low = CalculateReportPageLayout(false, true, chart, *styles, {900, 100}, minimum, screen);
    EXPECT_GE(low.size.height(), 600);
    EXPECT_GE(low.size.width(), 800);
}

} // namespace
} // namespace qv::window
