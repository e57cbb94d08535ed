// A source row driven by a real folder controller scanning a temporary
// folder: the controller switches the row to progress, feeds it, and brings
// it back to the overview with the folder's scanned size.

#include "engine/tests/support/ScanFixtures.h"
#include "lists/sources/QVSTTableView.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "sources/PageServices.h"
#include "sources/tests/support/ControllerFixtures.h"
#include "sources/tests/support/PrivateTestSettings.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/styles/STTableViewStyles.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;

// Drives one scan end to end with a real table, row and controller, and checks the row from the
// outside. The controller pushes its data into the row through updateData, while the page delegate
// supplies the table's list counts and height limits. The order matters: the page singleton is set
// before the controller exists, the controller is bound to source and row before the row joins the
// table, and the scan starts last. Scan time moves only when the polling loop advances the manual
// dispatch clock.
const auto* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new test::PrivateTestSettings(QStringLiteral("source-rows")));

// Gives the controller a page to report to without letting those reports change anything: the
// callbacks are empty and both getters return null. What the test sees therefore comes from the
// row.
class NullReportPage final : public ReportPageController {
public:
    void countdownDidStart(SourceController*) override {}
    void countdownDidTick(SourceController*) override {}
    void countdownDidStop(SourceController*) override {}
    void deletionProgressDidUpdate(SourceController*, double, uint8_t) override {}
    void deletionDidFinish(SourceController*) override {}
    void showErrorScopeBarMessage(const std::string&, const SourceButtonDescription*) override {}
    void hideErrorScopeBar() override {}
    void deletionIncompleteInTableDidDismiss() override {}
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override { return nullptr; }
    SourceController* sourceController() const override { return nullptr; }
};

// What the folder controller of the source page adds to the file controller:
// the row's data from the source.
class FolderRowController final : public FileSourceController {
public:
    using FileSourceController::FileSourceController;
    SourceErrorController* errorController() override { return &errors; }
    void refreshSourceAsync() override {}
    // Fills the row with fixed description text, then with the size of the source's tree. Before a
    // tree exists the row is told false and 0; after the scan it gets true and the tree's size.
    void updateData() override
    {
        QVSTItemView* row = sourceView();
        // The controller may be without a row or a source, and both are dereferenced below.
        if (!row || !source())
            return;
        row->updateDescription("folder", 0, false, "Scanned", "Folder", std::nullopt);
        const DirectoryItem* tree = source()->topmostDirectory();
        // The flag and the size come from the same pointer, so the size is read only when there is
        // a tree.
        row->updateScannedBytes(tree != nullptr, tree ? tree->sizeInBytes() : 0);
    }
    RecordingErrorController errors;
};

class PageDelegate : public STTableViewDelegate {
public:
    // The single counted row sits in list 1, which must match the list index passed to addItemView
    // in the test.
    std::vector<size_t> sourceTableDidRequestSourceListCounts(STTableView&) override { return {0, 1, 0}; }
    double sourceTableViewDidRequestMinHeight(STTableView&) override { return 0; }
    double sourceTableViewDidRequestMaxHeight(STTableView&) override { return 500; }
    void sourceTableViewDidRequestUpdateWindowHeight(STTableView& table, double delta, double) override
    {
        // The table already has its new height when the request returns; a fractional result is
        // cut to whole pixels.
        table.resize(table.width(), int(table.height() + delta));
    }
    void sourceTableViewDidScrollToPosition(STTableView&, double) override {}
};

TEST(QVSTSourceDrivenTest, AFolderScanTakesTheRowThroughProgressToItsScannedSize)
{
    ensureApplication();
    ManualClockScope layerClock(10);
    NullReportPage report;
    // The singleton points at a local object, so it is cleared again before that object goes out
    // of scope.
    ReportPageController::setSingleton(&report);
    TempDir dir;
    writeFile(dir / "a.bin", 40000);
    writeFile(dir / "b.bin", 2000);

    PageDelegate delegate;
    QVSTTableView table;
    table.setStyles(SourcePageStylesShared()->table());
    table.setDelegate(&delegate);
    table.resize(640, 0);
    table.show();
    // Puts the row in place as soon as it is added, since nothing here steps the layer clock.
    table.setAnimationDisabled(true);
    auto row = table.createItemViewWithSizeMathBase(1000);

    dispatch::ManualClock clock;
    auto volume = makeVolume("/mnt/rows-test", HardDiskSolidState, DiskTypeLocal, "nvme9n1");
    auto source = TestFolderSource::create(dir.path(), volume);
    auto controller = std::make_shared<FolderRowController>(clock);
    controller->bindToModel(source, row.get());
    table.addItemView(row, 1, STNotFound, true);
    ASSERT_EQ(row->currentQVState(), row->overviewState()) << "a bound row shows its overview";

    controller->scanSourceAsNormalUser();
    ASSERT_TRUE(controller->isScanning());
    EXPECT_TRUE(row->isProgressState());
    EXPECT_TRUE(row->progressState()->scanProgress()->progressBar().isAnimating());
    // Each pass moves the scan clock by one progress interval and drains the main loop, so that
    // due timers and posted results can run. The 60 seconds only bound the wait.
    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            clock.advance(dispatch::fromSeconds(SourceController::kScanProgressInterval));
            dispatch::MainLoop::drain();
            return !controller->isScanning();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(row->currentQVState(), row->overviewState());
    EXPECT_FALSE(row->progressState()->scanProgress()->progressBar().isAnimating());
    EXPECT_TRUE(row->ready()) << "the source has a tree to view";
    QVSTScannedSizePart* size = row->overviewState()->scannedSize();
    ASSERT_TRUE(size);
    // The two files hold 40000 + 2000 = 42000 bytes. The check is a lower bound, so a size that
    // counts more than the file contents also passes.
    EXPECT_GE(size->scannedBytes(), 42000u);
    EXPECT_EQ(row->overviewState()->sourceDescription().name(), "Scanned");

    // The controller is released while the page, the row and the table are still alive, and before
    // the singleton is cleared.
    controller.reset();
    ReportPageController::setSingleton(nullptr);
}

} // namespace
} // namespace qv
