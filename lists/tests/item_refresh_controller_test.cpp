/*
 * Drives an item refresh controller against a fake source and fake rows, under a clock that moves
 * when a test moves it. The fixture gives each file one row, shared between the test and the
 * delegate, so a test changes a row and the controller sees it at its next pass. A pass asks the
 * source whether a row's path exists; the outcome is read from the item's missing flag, the row's
 * redraw count and the number of questions asked. Passes end on the main thread, so the tests run
 * the main loop before they read results.
 */
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/ParentSource.h"
#include "lists/items/ItemRefreshController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace qv {
namespace {

// Answers from a set of gone paths; counts the questions.
class FakeSource final : public ParentSource, public std::enable_shared_from_this<FakeSource> {
public:
    // shared_from_this() throws unless a shared_ptr already owns the object, so the source has to
    // be made with make_shared, as the fixture does.
    std::shared_ptr<const ParentSource> retainedSource() const override { return shared_from_this(); }
    std::string path() const override { return "/data"; }
    int isSystemItemAtPath(const std::string&) const override { return 0; }
    bool isReadOnly() const override { return false; }
    int itemExistsAtPath(const std::string& path, const Item*) const override
    {
        // Counted outside the lock, which is enough because the counter is atomic; the mutex
        // guards the set alone.
        ++questions;
        std::lock_guard lock(mutex);
        return gone.count(path) ? 0 : 1;
    }
    bool isPartiallyRestrictedItemAtPath(const std::string&) const override { return false; }
    void remove(const std::string& path)
    {
        std::lock_guard lock(mutex);
        gone.insert(path);
    }
    mutable std::atomic<int> questions{0};

private:
    mutable std::mutex mutex;
    std::set<std::string> gone;
};

class FakeRow final : public IRefreshableItemView {
public:
    explicit FakeRow(Item* item) : item_(item) {}
    void setModelChanged() override { changed_ = true; }
    void redrawIfModelChanged() override
    {
        // However many changes came before it, one call counts one redraw, and a call with no
        // change counts none.
        if (changed_)
            ++redraws;
        changed_ = false;
    }
    bool isRefreshing() const override { return refreshing_; }
    void setRefreshing(bool refreshing) override { refreshing_ = refreshing; }
    double lastRefreshTime() const override { return lastRefresh; }
    void setLastRefreshTime(double time) override { lastRefresh = time; }
    bool isVisible() const override { return visible; }
    Item* item() const override { return item_.get(); }

    int redraws = 0;
    // Long enough ago that a new row is due at once: at clock 100 its last check is 200 s old,
    // against the least age of 0.5 s.
    double lastRefresh = -100.0;
    bool visible = true;

private:
    Ref<Item> item_;
    bool changed_ = false;
    bool refreshing_ = false;
};

class Rows final : public ItemRefreshControllerDelegate {
public:
    std::vector<std::shared_ptr<IRefreshableItemView>> rows;
    std::vector<std::shared_ptr<IRefreshableItemView>>
    itemRefreshControllerWantsRefreshableItemViews(ItemRefreshController&) override
    {
        return rows;
    }
};

class ItemRefreshTest : public ::testing::Test {
protected:
    ItemRefreshTest()
    {
        test::ensureApplication();
        root->setName("/data");
        root->setIsTopmostDirectory(true);
        root->setParentSource(source.get());
        for (const char* name : {"a", "b"}) {
            auto file = makeRef<FileItem>();
            file->setName(name);
            root->addObjectToChildItems(file);
            auto row = std::make_shared<FakeRow>(file.get());
            // The same row goes into both lists: the test reads it as a FakeRow, the controller
            // gets it through the interface.
            rows.push_back(row);
            delegate.rows.push_back(row);
        }
        controller.setDelegate(&delegate);
    }

    // Lets the pass run on its queue and come back to the main thread.
    void settle()
    {
        // A pass that took no rows leaves no flag raised, so the wait ends as soon as the
        // condition is tested. The ten seconds are only a bound for a pass that hangs.
        dispatch::MainLoop::runUntil(
            [&] {
                for (const auto& row : rows)
                    if (row->isRefreshing())
                        return false;
                return true;
            },
            std::chrono::seconds(10));
    }

    // Members are destroyed from the last to the first: the controller goes before the delegate
    // and rows it uses, and the source outlasts this reference to the tree.
    ManualClockScope clock{100.0};
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    std::vector<std::shared_ptr<FakeRow>> rows;
    Rows delegate;
    ItemRefreshController controller{2.0, 0.5};
};

TEST_F(ItemRefreshTest, ADeletedFileBecomesMissingAndItsRowRedrawsOnce)
{
    source->remove("/data/a");
    controller.refreshNowAndRestartRefreshing();
    settle();
    EXPECT_TRUE(rows[0]->item()->isMissing());
    EXPECT_FALSE(rows[1]->item()->isMissing());
    EXPECT_EQ(rows[0]->redraws, 1);
    EXPECT_EQ(rows[1]->redraws, 0);
    MediaClock::advance(2.0); // the next pass: same state, no redraw
    settle();
    EXPECT_EQ(rows[0]->redraws, 1);
    controller.stopRefreshing();
}

TEST_F(ItemRefreshTest, RecentlyCheckedHiddenAndBusyRowsWait)
{
    rows[0]->lastRefresh = 100.0 - 0.3;
    rows[1]->visible = false;
    controller.timerDidFire();
    settle();
    // Row 0 was checked 0.3 s ago, under the 0.5 s limit, and row 1 is hidden, so the source is
    // not asked at all.
    EXPECT_EQ(source->questions.load(), 0);
    EXPECT_DOUBLE_EQ(rows[1]->lastRefresh, -100.0);
    MediaClock::advance(0.3);
    controller.timerDidFire();
    settle();
    // At 100.3 the check of row 0 is 0.6 s old and due again; the hidden row adds no question.
    EXPECT_EQ(source->questions.load(), 1);
    EXPECT_DOUBLE_EQ(rows[0]->lastRefresh, 100.3);
    // A row still in a check is left out of the next pass.
    rows[1]->visible = true;
    rows[1]->setRefreshing(true);
    MediaClock::advance(1.0);
    controller.timerDidFire();
    // settle() would wait its full ten seconds here, since row 1 was flagged by hand and this pass
    // does not clear it. So row 0 alone is waited for.
    dispatch::MainLoop::runUntil([&] { return !rows[0]->isRefreshing(); }, std::chrono::seconds(10));
    EXPECT_EQ(source->questions.load(), 2);
    rows[1]->setRefreshing(false);
}

TEST_F(ItemRefreshTest, NoRowsNoCheck)
{
    delegate.rows.clear();
    controller.refreshNowAndRestartRefreshing();
    settle();
    EXPECT_EQ(source->questions.load(), 0);
    // An empty list does not stop the timer: the controller counts as refreshing until it is told
    // to stop.
    EXPECT_TRUE(controller.isRefreshing());
    controller.stopRefreshing();
    EXPECT_FALSE(controller.isRefreshing());
}

} // namespace
} // namespace qv
