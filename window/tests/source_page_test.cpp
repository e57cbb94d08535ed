// The source page over a catalog of its own: rows per list, the window sized
// to the rows with its top edge kept, catalog errors in the yellow bar,
// refresh timers on a stepped clock, the rescan items without a last viewed
// source, the folder dialog, double clicks on a row and beside its button,
// and a picture of the page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QStyleHints>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "engine/scan/FileScanConcurrentTask.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/tests/support/ScanFixtures.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/RequestError.h"
#include "platform/core/TextTable.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/dispatch/Clock.h"
#include "platform/qtdispatch/MainQueueQtBinding.h"
#include "sources/FileSourceControllers.h"
#include "sources/StarredSource.h"
#include "lists/sources/QVSTGaugePart.h"
#include "lists/sources/QVSTItemState.h"
#include "sources/VolumeSource.h"
#include "sources/VolumeSourceList.h"
#include "sources/VolumeSpaceSummary.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/tests/support/HostTesting.h"
#include "uikit/tests/support/Screenshots.h"
#include "window/SourcePageController.h"

namespace qv::window {
namespace {

// A cloud account's stand-in: a source that says it is one.
class FakeCloudSource final : public FileSource {
public:
    static std::shared_ptr<FakeCloudSource> make(const std::string& name) { return createSource<FakeCloudSource>(name); }
    VolumeSource* parentVolumeSource() const override { return nullptr; }
    bool isCloud() const override { return true; }
    bool isVolume() const override { return false; }
    std::string volumePath() const override { return {}; }
    bool isReadOnly() const override { return false; }
    bool isReadOnlyPhysically() const override { return false; }
    void acceptVisitor(SourceVisitor&) override {}
};

class CountingCloudController final : public FileSourceController {
public:
    using FileSourceController::FileSourceController;
    SourceErrorController* errorController() override { return &errors; }
    void updateData() override
    {
        if (sourceView())
            sourceView()->updateDescription("network-server", 0, false, source()->path(), "Cloud", 15000000000);
    }
    void refreshSourceAsync() override { ++refreshes; }
    // Scans that run until the test ends them.
    std::shared_ptr<ScanRequestProtocol> factoryScanRequest(const std::string&, bool isTopmostDirectory,
                                                            std::vector<Ref<Item>> inputDirectories, bool, bool, bool,
                                                            bool) override
    {
        auto request = std::make_shared<test::FakeScanRequest>(isTopmostDirectory, std::move(inputDirectories));
        scans.push_back(request);
        return request;
    }
    int refreshes = 0;
    std::vector<std::shared_ptr<test::FakeScanRequest>> scans;
    test::RecordingErrorController errors;
};

class NoCloudList : public CloudSourceListProtocol {
public:
    const std::vector<std::shared_ptr<CloudSource>>& sources() const override { return none_; }
    void setDelegate(CloudSourceListDelegate*) override {}
    void loadSourcesFromUserDefaults() override {}
    void saveSourcesToUserDefaults() override {}
    void addAccountWithCloudName(const std::string& name) override { added.push_back(name); }
    std::vector<std::string> supportedCloudNames() const override { return {"Dropbox", "Google Drive"}; }
    std::vector<std::string> added;

private:
    std::vector<std::shared_ptr<CloudSource>> none_;
};

// As the main window does: the page fills the window below a 38-px strip,
// and follows each resize.
class PageFollowsWindow final : public QObject {
public:
    explicit PageFollowsWindow(SourcePageController* page) : page_(page) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            auto* window = static_cast<QWidget*>(watched);
            page_->setViewFrame(QRect(0, 38, window->width(), window->height() - 38));
        }
        return false;
    }

private:
    SourcePageController* page_;
};

class SourcePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "source_page_test";
        static char* argv[] = {name, nullptr};
        static QTemporaryDir configFolder;
        const QString config = configFolder.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "Offscreen", "x": 0, "y": 0, "width": 1600, "height": 1000,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
        if (!QApplication::instance())
            new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("quorvanta-test-source-page"));
        QCoreApplication::setApplicationName(QStringLiteral("source-page-%1").arg(QCoreApplication::applicationPid()));
        const std::string texts = qEnvironmentVariable("QV_SOURCE_DIR").toStdString() + "/resources/texts/en.texts";
        if (auto table = TextTable::load(texts, nullptr))
            setTextProvider(std::make_shared<const TextTable>(std::move(*table)));
        DialogSkinInitialize(100);
        static MainQueueQtBinding binding;
    }

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        SourcePageController::setCloudRowFactory([this](CloudSource* cloud) {
            SourcePageController::CloudRow row;
            row.source = FakeCloudSource::make("Dropbox");
            auto controller = std::make_shared<CountingCloudController>(clock);
            cloudController = controller.get();
            row.controller = controller;
            cloudKey = cloud;
            return row;
        });
        volumes = std::make_shared<VolumeSourceList>();
        data = test::makeVolume("/media/data", HardDiskSolidState, DiskTypeLocal, "nvme1n1");
        data->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(500000000000, 120000000000, 0, 0));
        hidden = test::makeVolume("/media/hidden", HardDiskSolidState, DiskTypeLocal, "nvme1n1");
        hidden->diskProperties()->setNoBrowse(true);
        volumes->insertSource(data, VolumeSourceList::NotFound);
        volumes->insertSource(hidden, VolumeSourceList::NotFound);
        auto clouds = std::make_unique<NoCloudList>();
        cloudList = clouds.get();
        catalog = std::make_shared<SourceCatalog>(volumes, std::move(clouds));
        SourceCatalog::setSingleton(catalog);
        folder = test::TestFolderSource::create(dir.path(), data);
        folder->setStarred(true);
        catalog->connectDirectorySource(folder, SourceCatalog::NotFound);
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 120, 820, 700);
        page = std::make_unique<SourcePageController>(catalog, clock);
        page->view()->setParent(window.get());
        page->setViewFrame(QRect(0, 38, 820, 662));
        follower = std::make_unique<PageFollowsWindow>(page.get());
        window->installEventFilter(follower.get());
        // As the main window does: the page shown, then sized to its rows.
        page->setViewHidden(false);
        window->show();
        page->collapseWindowWithAnimation(false, false);
        // The cloud account arrives after start-up.
        catalog->cloudSourceListDidAddSource(cloudList, reinterpret_cast<CloudSource*>(&cloudToken));
    }

    void TearDown() override
    {
        window->removeEventFilter(follower.get());
        page.reset();
        window.reset();
        SourceCatalog::setSingleton(nullptr);
        SourcePageController::setCloudRowFactory({});
        dispatch::MainLoop::drain();
    }

    void step(double seconds)
    {
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }

    // The current state's main segment (Scan, Cancel, ...) of a row, in the
    // table's coordinates.
    QRectF mainSegmentFrame(const lists::QVSTItemView& row) const
    {
        QVSTItemState* state = row.currentQVState();
        IXButtonSegment* segment = state ? state->defaultButtonSegment() : nullptr;
        if (!segment)
            return {};
        return page->tableView()->coordinateTransformer().rootRectFromViewRect(segment->frame(),
                                                                               state->button()->layer(), true);
    }

    // A click on the table at the window system's time `pressTime` (ms);
    // `second` sends it as a double click's second.
    void clickTableAt(QPoint at, ulong pressTime, bool second = false)
    {
        QWidget& table = *page->tableView();
        if (second)
            test::secondClickOfDoubleClick(table, at, pressTime);
        else
            test::click(table, at, pressTime);
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            dispatch::MainLoop::drain();
        }
    }

    // Under a ManualClockScope: the fades run to their end first.
    void shoot(const QString& name)
    {
        MediaClock::advance(2.0);
        QApplication::processEvents();
        page->tableView()->rootLayer()->displayTreeIfNeeded();
        test::saveScreenshot(window->grab().toImage(), name);
    }

    QTemporaryDir settings_;
    test::TempDir dir;
    dispatch::ManualClock clock;
    std::shared_ptr<VolumeSourceList> volumes;
    std::shared_ptr<VolumeSource> data, hidden;
    NoCloudList* cloudList = nullptr;
    std::shared_ptr<SourceCatalog> catalog;
    std::shared_ptr<DirectorySource> folder;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SourcePageController> page;
    std::unique_ptr<PageFollowsWindow> follower;
    CountingCloudController* cloudController = nullptr;
    int cloudToken = 0;
    const void* cloudKey = nullptr;
};

TEST_F(SourcePageTest, OneRowPerBrowsableVolumeFolderAndCloudAccount)
{
    EXPECT_EQ(page->rowCounts(), (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(page->sourceControllers().size(), 3u);
    // Paths name sources exactly.
    bool existing = false;
    EXPECT_EQ(page->sourceFromPath("/media/data", false, false, &existing), data);
    EXPECT_TRUE(existing);
    EXPECT_EQ(page->sourceFromPath("/media/DATA", false, false, &existing), nullptr);
    EXPECT_FALSE(existing);
    // A folder whose volume went away is not reused: a new one is made.
    folder->setParentVolumeSourceUnmounted(true);
    auto again = page->sourceFromPath(dir.path(), true, false, &existing);
    EXPECT_NE(again, folder);
    EXPECT_FALSE(existing);
    EXPECT_EQ(page->rowCounts(), (std::vector<size_t>{1, 2, 1}));
    EXPECT_TRUE(page->isDiskAtPath("/media/data"));
    EXPECT_FALSE(page->isDiskAtPath("/media/hidden"));
    EXPECT_TRUE(page->firstDeletingControllerDisplayName().empty());
    EXPECT_FALSE(page->frameForSourceController(page->controllerForPath("/media/data")).isEmpty());
    // Removing the hidden volume, which has no row, changes nothing.
    catalog->volumeSourceListDidRemoveSource(volumes.get(), hidden.get());
    EXPECT_EQ(page->rowCount(), 4u);
    // The connect-account items follow the catalog's services.
    ASSERT_EQ(page->scanFolderMenu()->actions().size(), 2);
    page->scanFolderMenu()->actions()[1]->trigger();
    EXPECT_EQ(cloudList->added, (std::vector<std::string>{"Google Drive"}));
}

TEST_F(SourcePageTest, TheWindowFollowsTheRowsAndKeepsItsTopEdge)
{
    const double chrome = 38;
    auto expected = [&](bool header) {
        double content = page->tableView()->calculateDocumentHeight(true) + 50 + (header ? 26 : 0) + chrome;
        // No floor: a short list makes a short window.
        return std::min(page->expandedWindowHeight(), content);
    };
    EXPECT_DOUBLE_EQ(page->collapsedWindowHeight(), expected(false));
    EXPECT_EQ(window->height(), int(page->collapsedWindowHeight()));

    // Two rows (a volume, a folder) and the footer: far below the report page's 600.
    EXPECT_LT(window->height(), 300);

    // More folders: the window grows with each, the top stays.
    std::vector<test::TempDir> folders(14);
    const int top = window->geometry().top();
    int lastHeight = window->height();
    ManualClockScope frames(10.0);
    for (auto& each : folders) {
        catalog->connectDirectorySource(test::TestFolderSource::create(each.path(), data), SourceCatalog::NotFound);
        // The table adds rows one operation at a time, each an animation.
        MediaClock::advance(2.0);
        page->setViewFrame(QRect(0, 38, window->width(), window->height() - 38));
        EXPECT_EQ(window->geometry().top(), top);
        EXPECT_GE(window->height(), lastHeight);
        lastHeight = window->height();
    }
    EXPECT_GT(window->height(), 600);
    EXPECT_DOUBLE_EQ(page->collapsedWindowHeight(), expected(false));

    // A bar shows the header: 26 more.
    page->tableView()->setAnimationDisabled(true);
    page->sourceCatalogDidHaveError(std::make_shared<RequestError>(RequestError{"OA2RedirectionError", 4, ""}));
    MediaClock::advance(2.0);
    EXPECT_TRUE(page->header().showing());
    EXPECT_DOUBLE_EQ(page->collapsedWindowHeight(), expected(true));
}

TEST_F(SourcePageTest, CatalogErrorsShowInTheYellowBar)
{
    struct Case {
        const char* domain;
        int64_t code;
        const char* key;
        bool viewLog;
    };
    const Case cases[] = {
        {"OA2RedirectionError", 3, "Report_ScopebarError_WaitingTimedOut", false},
        {"OA2RedirectionError", 4, "Report_ScopebarError_ConnectionLost", false},
        {"JsonConnection", 3, "Report_ScopebarError_APIError", true},
    };
    for (const Case& c : cases) {
        page->sourceCatalogDidHaveError(std::make_shared<RequestError>(RequestError{c.domain, c.code, "x"}));
        ScopeBar& bar = page->errorScopeBar();
        EXPECT_TRUE(bar.isShowing());
        EXPECT_EQ(bar.runningString().text().text.toStdString(), localizedString("ReportPageView", c.key));
        const bool hasButton = !bar.buttons().empty() && !bar.buttons().front()->segments().empty();
        EXPECT_EQ(hasButton, c.viewLog) << c.domain << c.code;
        if (hasButton) {
            EXPECT_EQ(bar.buttons().front()->segments().front()->label().toStdString(),
                      localizedString("ReportPageView", "Report_ScopebarError_Button_ViewLog"));
        }
    }
    // A sign-in that cannot start shows its own text, which names what to
    // set or mend, and offers no bug report.
    page->sourceCatalogDidHaveError(std::make_shared<RequestError>(
        RequestError{"CloudSourceAuthRequestError", 2, "Box cannot be signed in to: set it."}));
    EXPECT_EQ(page->errorScopeBar().runningString().text().text, "Box cannot be signed in to: set it.");
    EXPECT_TRUE(page->errorScopeBar().buttons().empty() || page->errorScopeBar().buttons().front()->segments().empty());
    page->sourceCatalogDidHaveError(std::make_shared<RequestError>(RequestError{"JsonConnection", 3, "x"}));
    // With the score bar showing too, only the upper bar's buttons respond.
    page->header().slideInScopeBar(page->scoreScopeBar(), false, QStringLiteral("score"),
                                   std::optional<ButtonDescription>(ButtonDescription::buttonWithTitle(
                                       QStringLiteral("Share"), std::shared_ptr<Command>())),
                                   nullptr);
    EXPECT_FALSE(page->scoreScopeBar().buttons().front()->isDisabled());
    EXPECT_TRUE(page->errorScopeBar().buttons().front()->isDisabled());
    page->hideErrorScopeBar();
    EXPECT_FALSE(page->errorScopeBar().isShowing());
    EXPECT_TRUE(page->header().showing());
}

TEST_F(SourcePageTest, RefreshTimersFollowTheSteppedClock)
{
    ASSERT_NE(cloudController, nullptr);
    const int start = cloudController->refreshes;
    EXPECT_DOUBLE_EQ(page->cloudRefreshInterval(), SourcePageController::kCloudRefreshIntervalVisible);
    step(19);
    EXPECT_EQ(cloudController->refreshes, start);
    step(1);
    EXPECT_EQ(cloudController->refreshes, start + 1);
    // Hidden: every 5 s, and only the source the report shows.
    page->setViewHidden(true);
    EXPECT_DOUBLE_EQ(page->cloudRefreshInterval(), SourcePageController::kCloudRefreshIntervalHidden);
    step(5);
    EXPECT_EQ(cloudController->refreshes, start + 1);
}

TEST_F(SourcePageTest, RescanItemsWithoutALastViewedSource)
{
    for (auto [action, key] : {std::pair{SourceAction::RescanSourceAsLastTime, "Main_Menu_RescanAsLastTimeNone"},
                               std::pair{SourceAction::RescanSourceAsNormalUser, "Main_Menu_RescanAsNormalUserNone"},
                               std::pair{SourceAction::RescanSourceAsAdmin, "Main_Menu_RescanAsAdminQuickNone"}}) {
        const auto state = page->validateRescanMenuItem(action, false);
        EXPECT_FALSE(state.enabled);
        EXPECT_EQ(state.title, localizedString("MainWindow", key));
    }
    EXPECT_EQ(page->alternateRescanAsAdminTitle(true), localizedString("MainWindow", "Main_Menu_RescanAsAdminFullNone"));
}

TEST_F(SourcePageTest, ScanFolderOpensTheDialogAndScansTheChosenFolder)
{
    test::TempDir chosen;
    test::writeFile(chosen / "file", 4096);
    page->scanFolder();
    QFileDialog* dialog = page->scanFolderDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowTitle().toStdString(), localizedString("SourcePageView", "Source_ScanFolderPanel_Title"));
    dialog->setDirectory(QFileInfo(QString::fromStdString(chosen.path())).dir());
    dialog->selectFile(QString::fromStdString(chosen.path()));
    QMetaObject::invokeMethod(dialog, "accept");
    QApplication::processEvents();
    dispatch::MainLoop::drain();
    SourceController* controller = page->controllerForPath(QDir::cleanPath(QString::fromStdString(chosen.path())).toStdString());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->isScanning() || controller->isWaiting() || controller->source()->topmostDirectory());
    EXPECT_TRUE(page->rowForController(controller)->isProgressState() || controller->source()->topmostDirectory());
    controller->cancelScan();
}

TEST_F(SourcePageTest, ARowsStarFollowsAStarSetElsewhere)
{
    test::TempDir returning;
    const std::string path = QDir::cleanPath(QString::fromStdString(returning.path())).toStdString();
    SourceController* controller = page->scanPath(path);
    ASSERT_NE(controller, nullptr);
    for (int i = 0; i < 2000 && (controller->isScanning() || controller->isWaiting()); ++i) {
        QApplication::processEvents();
        dispatch::MainLoop::drain();
    }
    lists::QVSTItemView* row = page->rowForController(controller);
    ASSERT_NE(row, nullptr);
    const auto star = [row] {
        IXButtonSegment* segment = row->currentQVState()->starButtonSegment();
        return segment && segment->isChecked();
    };
    EXPECT_FALSE(star());

    // The folder's starred record from an earlier run finds it again.
    auto record = std::make_shared<StarredSource>(path);
    catalog->starredSourceList().insertSource(record, StarredSourceList::NotFound);
    record->startSummaryRequest();
    dispatch::MainLoop::drain();
    ASSERT_TRUE(controller->source()->isStarred());
    EXPECT_TRUE(star()) << "the row shows the star the folder got";

    // The star on the row now takes it away, and shows that.
    controller->performAction(SourceAction::StarSource, nullptr);
    EXPECT_FALSE(controller->source()->isStarred());
    EXPECT_FALSE(star());
}

TEST_F(SourcePageTest, PurgeableSpaceCountsAsFreeUnlessAltIsHeld)
{
    data->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(500000000000, 120000000000, 30000000000, 0));
    SourceController* controller = page->controllerForPath("/media/data");
    ASSERT_NE(controller, nullptr);
    controller->updateData();
    QVSTGaugePart* gauge = page->rowForController(controller)->overviewState()->gauge();
    EXPECT_EQ(gauge->freeText().toStdString(), "150 GB available");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(page->tableView(), &press);
    EXPECT_EQ(gauge->freeText().toStdString(), "120 GB available") << "purgeable space apart while Alt is held";
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(page->tableView(), &release);
    EXPECT_EQ(gauge->freeText().toStdString(), "150 GB available");
}

// A double click on a row's Scan: the first click scans and Cancel takes
// Scan's place; the second, within the double-click interval of the first,
// presses nothing. Only a click of its own after the interval cancels.
TEST_F(SourcePageTest, ADoubleClickOnScanScansAndCancelsNothing)
{
    ASSERT_NE(cloudController, nullptr);
    ManualClockScope frames(10.0);
    page->tableView()->setAnimationDisabled(true);
    lists::QVSTItemView* row = page->rowForController(cloudController);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->currentQVState(), row->overviewState());
    const ulong interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    ASSERT_GT(interval, 120u);
    const QPoint scan = mainSegmentFrame(*row).center().toPoint();
    const ulong t = 5'000'000;

    clickTableAt(scan, t);
    ASSERT_TRUE(cloudController->isScanning()) << "the first click scans";
    ASSERT_EQ(row->currentQVState(), row->progressState());
    ASSERT_TRUE(mainSegmentFrame(*row).contains(scan)) << "Cancel took Scan's place";

    clickTableAt(scan, t + 120, true);
    EXPECT_TRUE(cloudController->isScanning()) << "the second click cancels nothing";
    EXPECT_EQ(row->currentQVState(), row->progressState());
    ASSERT_EQ(cloudController->scans.size(), 1u);
    EXPECT_TRUE(cloudController->scans.front()->stops.empty());
    shoot(QStringLiteral("source_row_after_double_click_on_scan.png"));

    clickTableAt(scan, t + interval + 200);
    EXPECT_FALSE(cloudController->isScanning()) << "a later click on Cancel cancels";
    EXPECT_EQ(row->currentQVState(), row->overviewState());
    EXPECT_EQ(cloudController->scans.size(), 1u);
}

// A double click beside the button presses the main button: Scan once, and
// a later one, of its own, the Cancel that replaced it.
TEST_F(SourcePageTest, ADoubleClickBesideTheButtonPressesItOnce)
{
    ASSERT_NE(cloudController, nullptr);
    ManualClockScope frames(10.0);
    page->tableView()->setAnimationDisabled(true);
    lists::QVSTItemView* row = page->rowForController(cloudController);
    ASSERT_NE(row, nullptr);
    const ulong interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // On the row's icon, which no state covers with a part of its own.
    const QRectF button = page->tableView()->buttonFrameForItemView(*row);
    const QPoint beside = QPointF(20, button.center().y()).toPoint();
    const ulong t = 5'000'000;

    clickTableAt(beside, t);
    EXPECT_FALSE(cloudController->isScanning()) << "one click beside the button presses nothing";
    clickTableAt(beside, t + 120, true);
    ASSERT_TRUE(cloudController->isScanning()) << "a double click beside the button scans";
    clickTableAt(beside, t + 240);
    EXPECT_TRUE(cloudController->isScanning()) << "a third click presses nothing";

    clickTableAt(beside, t + 2 * interval);
    clickTableAt(beside, t + 2 * interval + 120, true);
    EXPECT_FALSE(cloudController->isScanning()) << "a later double click presses Cancel";
    EXPECT_EQ(cloudController->scans.size(), 1u);
}

TEST_F(SourcePageTest, AVolumeScanShowsCountedProgress)
{
    // A volume of its own: 200 folders of 1,000 files.
    test::TempDir base;
    const std::string mount = base / "volume";
    ::mkdir(mount.c_str(), 0755);
    if (::geteuid() != 0 || ::mount("qv-test", mount.c_str(), "tmpfs", 0, "size=256m,nr_inodes=400000") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount};
    constexpr uint64_t kFolders = 200, kFilesEach = 1000;
    for (uint64_t d = 0; d < kFolders; ++d) {
        const std::string folder = mount + "/folder" + std::to_string(d);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        for (uint64_t f = 0; f < kFilesEach; ++f) {
            const int fd = ::open((folder + "/file" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    // The scan is held on its way, where the count is known: the root's task
    // and the first half of the folders' tasks read their folders, every
    // later task waits before reading its own until the picture is taken.
    // The count then stops at the root's entries and those folders' files.
    constexpr uint64_t kReadBeforeTheHold = kFolders / 2;
    constexpr uint64_t kHeldCount = kFolders + kReadBeforeTheHold * kFilesEach;
    struct Hold {
        std::mutex mutex;
        std::condition_variable released;
        uint64_t started = 0;
        bool open = false;
    };
    const auto hold = std::make_shared<Hold>();
    FileScanConcurrentTask::setBeforeFolderReadHookForTesting([hold](const char*) {
        std::unique_lock lock(hold->mutex);
        if (++hold->started <= 1 + kReadBeforeTheHold)
            return;
        hold->released.wait(lock, [&] { return hold->open; });
    });
    // Whatever ends the test, no task is left waiting.
    struct Release {
        std::shared_ptr<Hold> hold;
        void operator()() const
        {
            {
                std::lock_guard lock(hold->mutex);
                hold->open = true;
            }
            hold->released.notify_all();
        }
        ~Release()
        {
            (*this)();
            FileScanConcurrentTask::setBeforeFolderReadHookForTesting({});
        }
    } release{hold};

    // The test's clock runs far ahead of the scan's, whose activity times are
    // real ones: the stalled-scan watchdog would take a slow run for a stall.
    QSettings().setValue(QStringLiteral("Watchdog_timeout"), 0);
    auto volume = test::makeVolume(mount, HardDiskSolidState, DiskTypeLocal, "nvme2n1");
    volume->setSpaceSummary(std::make_shared<VolumeSpaceSummary>(256u << 20, 200u << 20, 0, 0));
    volumes->insertSource(volume, VolumeSourceList::NotFound);
    dispatch::MainLoop::drain();
    SourceController* controller = page->controllerForPath(mount);
    ASSERT_NE(controller, nullptr);
    lists::QVSTItemView* row = page->rowForController(controller);
    // What the scan counts against: the volume's objects, one inode per file
    // and folder (200 folders of 1,000 files and the root), which no relative
    // measure knows.
    struct statvfs figures {};
    ASSERT_EQ(::statvfs(mount.c_str(), &figures), 0);
    const uint64_t inodesInUse = figures.f_files - figures.f_ffree;
    ASSERT_EQ(inodesInUse, 1 + kFolders * (1 + kFilesEach));
    controller->enqueueScanAsAdmin(false);
    ASSERT_TRUE(controller->isScanning());
    const std::shared_ptr<ScanRequestProtocol> request = controller->scanRequest();
    auto* fileRequest = dynamic_cast<FileScanRequest*>(request.get());
    ASSERT_NE(fileRequest, nullptr);

    // Until the tasks let through have read their folders, however long a
    // busy machine takes.
    const AbsoluteProgressCounter* counter = nullptr;
    double last = 0;
    const bool held = dispatch::MainLoop::runUntil(
        [&] {
            step(0.05);
            const double progress = controller->scanProgress();
            EXPECT_GE(progress, last) << "the count only grows";
            last = progress;
            {
                // The counter is set before any task begins, and is the
                // tasks' to read: read here only once a task has passed the
                // hook, which orders that setting before this reading.
                std::lock_guard lock(hold->mutex);
                if (hold->started == 0)
                    return false;
            }
            counter = dynamic_cast<const AbsoluteProgressCounter*>(fileRequest->progressCounter());
            return counter && counter->absoluteProgressCount() >= kHeldCount;
        },
        std::chrono::seconds(240));
    ASSERT_TRUE(held) << "the folders let through were not read (last progress " << last << ")";
    ASSERT_TRUE(controller->isScanning());
    EXPECT_EQ(counter->absoluteProgressCount(), kHeldCount) << "no task read past the hold";
    EXPECT_EQ(counter->totalCount(), inodesInUse) << "the total is the volume's inodes in use";
    // The row's bar follows the count: part of the way, never unknown.
    step(0.1);
    const double expected = double(kHeldCount) / double(inodesInUse);
    EXPECT_NEAR(request->progress(), expected, 1e-9) << "the request's progress is the count over that total";
    EXPECT_NEAR(controller->scanProgress(), expected, 0.01);
    EXPECT_TRUE(row->isProgressState());
    QApplication::processEvents();
    page->tableView()->rootLayer()->displayTreeIfNeeded();
    test::saveScreenshot(window->grab().toImage(), QStringLiteral("source_volume_counted_progress.png"));

    release();
    while (controller->isScanning()) {
        step(0.05);
        const double progress = controller->scanProgress();
        EXPECT_GE(progress, last) << "the count only grows";
        last = progress;
        ::usleep(500);
    }
    EXPECT_TRUE(volume->topmostDirectory());
    // Every object below the volume's root was counted once: the count ends
    // at the total but for the root folder, which the scan starts from and
    // never meets as an entry.
    EXPECT_EQ(counter->absoluteProgressCount() + 1, inodesInUse);
}

TEST_F(SourcePageTest, Picture)
{
    ManualClockScope frames(10.0);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0x26, 0x28, 0x2f));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    page->sourceCatalogDidHaveError(std::make_shared<RequestError>(RequestError{"JsonConnection", 3, "x"}));
    MediaClock::advance(2.0);
    page->setViewFrame(QRect(0, 38, window->width(), window->height() - 38));
    MediaClock::advance(2.0);
    QApplication::processEvents();
    page->tableView()->rootLayer()->displayTreeIfNeeded();
    const QString path = test::saveScreenshot(window->grab().toImage(), QStringLiteral("source_page.png"));
    EXPECT_FALSE(path.isEmpty());
}

} // namespace
} // namespace qv::window

namespace qv::window {
namespace {

TEST_F(SourcePageTest, FooterButtonsKeepTheirMarginsAndHeaderFollowsItsBars)
{
    SourcePageFooter& footer = page->footer();
    ASSERT_EQ(footer.buttons().size(), 2u);
    const QRectF left = footer.buttons()[0]->frame(), right = footer.buttons()[1]->frame();
    EXPECT_DOUBLE_EQ(left.left(), 18.0);
    EXPECT_DOUBLE_EQ(footer.frameSize().width() - right.right(), 18.0);
    EXPECT_DOUBLE_EQ(footer.frameSize().height(), 50.0);
    EXPECT_NEAR(left.center().y(), 25.0, 0.5);
    // Restyled: laid out again.
    const auto shared = SourcePageStylesShared()->footer();
    auto styles = std::make_shared<SourcePageFooterStyles>();
    styles->setButton(shared->button());
    styles->setHeight(shared->height());
    styles->setButtonHorzSpace(shared->buttonHorzSpace());
    styles->setButtonHorzMargin(30);
    footer.setStyles(styles);
    EXPECT_DOUBLE_EQ(footer.buttons()[0]->frame().left(), 30.0);

    // The last bar out takes the header with it; a second bar leaves it in place.
    page->tableView()->setAnimationDisabled(true);
    SourcePageHeader& header = page->header();
    EXPECT_FALSE(header.showing());
    header.slideInScopeBar(page->errorScopeBar(), true, QStringLiteral("one"), std::optional<ButtonDescription>(),
                           nullptr);
    EXPECT_TRUE(header.showing());
    EXPECT_TRUE(page->errorScopeBar().isShowing());
    header.slideInScopeBar(page->scoreScopeBar(), true, QStringLiteral("two"), std::optional<ButtonDescription>(),
                           nullptr);
    header.slideOutScopeBar(page->scoreScopeBar(), true);
    EXPECT_TRUE(header.showing());
    header.slideOutScopeBar(page->errorScopeBar(), true);
    EXPECT_FALSE(header.showing());
}

} // namespace
} // namespace qv::window
