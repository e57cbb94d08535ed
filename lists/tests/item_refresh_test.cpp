// The refresh of shown rows: a file deleted behind the application's back
// is marked missing and its row redrawn once; rows checked lately, hidden
// rows and rows still in a pass are left out.

#include <gtest/gtest.h>

#include "engine/tests/support/ItemTreeFixture.h"
#include "engine/tests/support/ScanFixtures.h"
#include "lists/items/ItemRefreshController.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/tests/support/ControllerFixtures.h"

#include <unistd.h>

namespace qv {
namespace {

class FakeRow final : public IRefreshableItemView {
public:
    explicit FakeRow(Item* item) : item_(item) {}
    void setModelChanged() override { changed_ = true; }
    void redrawIfModelChanged() override
    {
        if (changed_) {
            changed_ = false;
            ++redraws;
        }
    }
    bool isRefreshing() const override { return refreshing; }
    void setRefreshing(bool value) override { refreshing = value; }
    double lastRefreshTime() const override { return lastRefresh; }
    void setLastRefreshTime(double time) override { lastRefresh = time; }
    bool isVisible() const override { return visible; }
    Item* item() const override { return item_; }

    bool refreshing = false;
    bool visible = true;
    // Far in the past, so that the first pass takes the row without a step of the clock before it.
    double lastRefresh = -1000;
    int redraws = 0;

private:
    // Not owned: the fixture's tree keeps the item alive, and the rows are declared after the
    // tree, so they are destroyed first.
    Item* item_;
    bool changed_ = false;
};

class Rows : public ItemRefreshControllerDelegate {
public:
    std::vector<IRefreshableItemView*> itemRefreshControllerWantsRefreshableItemViews(ItemRefreshController&) override
    {
        // Handed out as a copy, so a test that changes views affects the next pass and not a list
        // already taken.
        return views;
    }
    std::vector<IRefreshableItemView*> views;
};

class ItemRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The files exist both on disk and in the tree under the same names. The tree gives the
        // paths and the disk the answers, so unlinking a file without touching the tree makes the
        // two disagree.
        test::writeFile(dir / "a", 100);
        test::writeFile(dir / "b", 100);
        tree = fixture::directory(dir.path(), {fixture::file("a", 100), fixture::file("b", 100)});
        fixture::finish(tree.get());
        tree->setIsTopmostDirectory(true);
        // The source answers whether paths exist.
        source = test::TestFolderSource::create(dir.path(), test::makeVolume("/", HardDiskSolidState, DiskTypeLocal, "sda"));
        source->setTopmostDirectory(tree);
        a = std::make_unique<FakeRow>(fixture::find(tree.get(), "a"));
        b = std::make_unique<FakeRow>(fixture::find(tree.get(), "b"));
        rows.views = {a.get(), b.get()};
        controller.setDelegate(&rows);
    }
    void pass()
    {
        // The order matters: the wait lets the check end, and the drain then runs what the pass
        // left for the main loop. Rows read before the drain could still show their old state.
        controller.timerDidFire();
        controller.waitForPasses();
        dispatch::MainLoop::drain();
    }
    void step(double seconds) { clock.advance(dispatch::fromSeconds(seconds)); }

    test::TempDir dir;
    std::shared_ptr<DirectorySource> source;
    Ref<DirectoryItem> tree;
    std::unique_ptr<FakeRow> a, b;
    Rows rows;
    dispatch::ManualClock clock;
    // Uses the clock declared just above, which therefore has to come first. The timer fires every
    // 2.0 s, and a row is checked again once its last check is 0.5 s old.
    ItemRefreshController controller{2.0, 0.5, clock};
};

TEST_F(ItemRefreshTest, ADeletedFileIsMarkedMissingAndRedrawnOnce)
{
    // The paths come in the order of the views, joined from the folder and the item's name.
    EXPECT_EQ(ItemRefreshController::pathsForViews(rows.views), (std::vector<std::string>{dir / "a", dir / "b"}));
    pass();
    // Both files are still there, so the pass finds nothing new and no redraw is due.
    EXPECT_EQ(a->redraws, 0);
    ::unlink((dir / "a").c_str());
    step(1);
    pass();
    EXPECT_TRUE(a->item()->isMissing());
    EXPECT_EQ(a->redraws, 1);
    EXPECT_EQ(b->redraws, 0);
    step(1);
    pass();
    // The file is still gone, which the item already records, so the later pass redraws nothing.
    EXPECT_EQ(a->redraws, 1);
    EXPECT_FALSE(a->refreshing);
}

TEST_F(ItemRefreshTest, LateChecksHiddenRowsAndBusyRowsAreSkipped)
{
    pass();
    const double checked = a->lastRefresh;
    ::unlink((dir / "a").c_str());
    // 0.3 s later: too soon.
    step(0.3);
    pass();
    EXPECT_FALSE(a->item()->isMissing());
    EXPECT_EQ(a->lastRefresh, checked);
    // 0.5 s after the check: checked again.
    step(0.2);
    pass();
    // 0.3 + 0.2 = 0.5 s after the check, and the limit itself counts as due. The skipped pass left
    // the row's time alone; had it moved the time, only 0.2 s would have passed here.
    EXPECT_TRUE(a->item()->isMissing());

    // Hidden: skipped, its time kept.
    ::unlink((dir / "b").c_str());
    b->visible = false;
    const double bChecked = b->lastRefresh;
    step(1);
    pass();
    EXPECT_FALSE(b->item()->isMissing());
    EXPECT_EQ(b->lastRefresh, bChecked);

    // Still in a pass: left out.
    b->visible = true;
    b->refreshing = true;
    step(1);
    pass();
    EXPECT_FALSE(b->item()->isMissing());
    // The test raised this flag, so finding it still up shows that the pass neither took the row
    // nor cleared it.
    EXPECT_TRUE(b->refreshing);

    // No rows: no pass.
    rows.views.clear();
    // There is no expectation here: the call has only to return with nothing to wait for.
    pass();
}

TEST_F(ItemRefreshTest, TheTimerRefreshesEveryInterval)
{
    ::unlink((dir / "a").c_str());
    controller.refreshNowAndRestartRefreshing();
    controller.waitForPasses();
    dispatch::MainLoop::drain();
    EXPECT_EQ(a->redraws, 1);
    test::writeFile(dir / "a", 10);
    step(2.0);
    // The first drain lets the due timer start its pass, the wait lets that pass end and the
    // second drain delivers its result. Without the first, the wait could come before there is a
    // pass to wait for.
    dispatch::MainLoop::drain();
    controller.waitForPasses();
    dispatch::MainLoop::drain();
    EXPECT_FALSE(a->item()->isMissing());
    // A file that comes back is a change as well: from missing to present gives the second redraw.
    EXPECT_EQ(a->redraws, 2);
    controller.stopRefreshing();
    EXPECT_FALSE(controller.isRefreshing());
}

} // namespace
} // namespace qv
