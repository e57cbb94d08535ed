/*
 * Drives a SelectionController against three recording lists, standing for chart, summary and
 * collector, and checks what it tells each of them and when. Selections enter through the
 * controller's methods; the effects are read from the fakes' vectors and counters or from the
 * controller's own getters. Time moves only through MediaClock::advance, so the 0.25 delay before
 * titles and messages change can be tested to either side without waiting. Items are raw pointers
 * into one directory tree that the fixture keeps alive.
 */
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "window/report/SelectionController.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

using fixture::directory;
using fixture::file;

// A list that shows the given items in order and records what it is told.
class FakeList : public SummaryListControllerProtocol {
public:
    // Defines the list order: position lookups and the set of checkable items both come from here.
    // It stays empty in the chart and collector fakes, as the fixture fills only the summary's.
    std::vector<Item*> rows;
    std::vector<Item*> selections;
    std::vector<Item*> checks;
    int uncheckAllCount = 0;
    int rebuilds = 0;
    int sameRebuilds = 0;
    int messages = 0;
    bool checking = false;
    std::vector<Item*> titles; // the title item at each full rebuild
    // Not owned, and set only on the summary fake. While it is null, full rebuilds are counted but
    // no title is recorded.
    SelectionController* selection = nullptr;

    void selectItem(Item* item) override { selections.push_back(item); }
    ReportViewControllerProtocol* reportViewController() override { return nullptr; }
    void setCheckingItemsEnabled(bool enabled) override { checking = enabled; }
    std::vector<Item*> allCheckableItems() const override { return rows; }
    void checkItem(Item* item) override { checks.push_back(item); }
    void uncheckItem(Item*) override {}
    void uncheckAllItems() override { ++uncheckAllCount; }
    // Returns one index per input item, in input order, so results can be matched by position. An
    // item missing from rows gives NotFound instead of being dropped. With rows a, b, c, asking
    // for c and a yields 2, 0.
    std::vector<uint64_t> indexesOfSortedItems(std::span<Item* const> items) override
    {
        std::vector<uint64_t> out;
        for (Item* item : items) {
            auto it = std::find(rows.begin(), rows.end(), item);
            out.push_back(it == rows.end() ? NotFound : uint64_t(it - rows.begin()));
        }
        return out;
    }
    void rebuildSummaryAndItemTableForSameTitleItem(bool same) override
    {
        ++(same ? sameRebuilds : rebuilds);
        // The title is read from the controller during the call, so the entry shows what was
        // current at the moment of the rebuild, not afterwards.
        if (!same && selection)
            titles.push_back(selection->titleSummaryItem());
    }
    void rebuildMessage() override { ++messages; }
};

class SelectionControllerTest : public ::testing::Test {
protected:
    SelectionControllerTest()
    {
        test::ensureApplication();
        summary.selection = &selection;
        root->setIsTopmostDirectory(true);
        fixture::finish(root.get());
        // Rows are copied after the tree is finished, so row i and child(i) are the same item,
        // which the order checks below depend on.
        for (const auto& child : root->childItems())
            summary.rows.push_back(child.get());
        selection.unselectItemToCurrentDirectory(root.get());
    }

    // Declaration order matters in this block: the clock scope and the tree come before the
    // controller and are therefore destroyed after it.
    ManualClockScope clock;
    Ref<DirectoryItem> root = directory("root", {file("a", 50), file("b", 40), file("c", 30), file("d", 20),
                                                 file("e", 10), file("f", 9), file("g", 8), file("h", 7),
                                                 file("i", 6), file("j", 5)});
    FakeList chart;
    FakeList summary;
    FakeList collector;
    // Takes the addresses of the three fakes, so it is declared after them and is destroyed while
    // they still exist.
    SelectionController selection{&chart, &summary, &collector, 0.25};

    Item* child(size_t i) const { return root->childItems()[i].get(); }
};

TEST_F(SelectionControllerTest, ManyChartSelectionsWithinTheDelayChangeTheTitleOnce)
{
    // Drops anything recorded by the reset in the fixture's constructor, so that only titles
    // caused by the chart selections remain.
    summary.titles.clear();
    for (size_t i = 0; i < 10; ++i) {
        selection.selectItemFromTreePie(child(i), true);
        MediaClock::advance(0.02);
    }
    // Ten steps of 0.02 add up to 0.2, still under the 0.25 delay, so not even the first selection
    // may have changed the title. The chart itself has already been told about the last one.
    EXPECT_TRUE(summary.titles.empty());
    EXPECT_EQ(chart.selections.back(), child(9));
    MediaClock::advance(0.25);
    EXPECT_EQ(summary.titles, (std::vector<Item*>{child(9)}));
    EXPECT_EQ(selection.titleSummaryItem(), child(9));
    EXPECT_EQ(selection.selectedItem(), child(9));
}

TEST_F(SelectionControllerTest, SelectingTheSelectedSegmentAgainStartsNoNewTimer)
{
    selection.selectItemFromTreePie(child(1), true);
    MediaClock::advance(0.2);
    selection.selectItemFromTreePie(child(1), true);
    // The total is now 0.26 since the first selection but only 0.06 since the second. The title
    // can have changed only if the repeated selection left the first timer running.
    MediaClock::advance(0.06);
    EXPECT_EQ(selection.titleSummaryItem(), child(1));
}

TEST_F(SelectionControllerTest, ASummarySelectionSelectsTheChartAtOnceAndTheMessageAfterTheDelay)
{
    // Messages are counted relative to this value because the fixture's setup may already have
    // caused some.
    const int messages = summary.messages;
    selection.selectItemFromSummary(child(2), false);
    EXPECT_EQ(chart.selections.back(), child(2));
    EXPECT_EQ(summary.selections.back(), child(2));
    EXPECT_EQ(summary.messages, messages);
    // The two advances bracket the delay: at 0.24 the message must be unchanged, at 0.26 it must
    // have been rebuilt exactly once.
    MediaClock::advance(0.24);
    EXPECT_EQ(summary.messages, messages);
    MediaClock::advance(0.02);
    EXPECT_EQ(summary.messages, messages + 1);
    EXPECT_EQ(selection.lastSelectionSender(), SelectionController::Summary);
    // Clearing the selection updates the message at once.
    selection.selectItemFromSummary(nullptr, false);
    EXPECT_EQ(summary.messages, messages + 2);
}

TEST_F(SelectionControllerTest, CheckingAllTwiceChecksEachOnceInListOrder)
{
    selection.setCheckingItemsEnabled(true);
    selection.checkAllSummaryItems();
    selection.checkAllSummaryItems();
    // Comparing with the whole row vector checks order and count together: a second round of
    // announcements would make twenty entries instead of ten.
    EXPECT_EQ(summary.checks, summary.rows);
    ASSERT_EQ(selection.checkedSummaryItems().size(), summary.rows.size());
    for (size_t i = 0; i < summary.rows.size(); ++i)
        EXPECT_EQ(selection.checkedSummaryItems()[i].get(), summary.rows[i]);
}

TEST_F(SelectionControllerTest, CheckedItemsStayInListOrder)
{
    selection.setCheckingItemsEnabled(true);
    // Items are checked out of order and in several batches, with child 5 passed twice. The result
    // must follow row positions, not the time of checking.
    selection.checkSummaryItems({child(5)});
    selection.checkSummaryItems({child(1)});
    selection.checkSummaryItems({child(3), child(7)});
    selection.checkSummaryItems({child(0), child(5), child(9)});
    std::vector<Item*> checked;
    for (const auto& item : selection.checkedSummaryItems())
        checked.push_back(item.get());
    EXPECT_EQ(checked, (std::vector<Item*>{child(0), child(1), child(3), child(5), child(7), child(9)}));
    EXPECT_EQ(summary.checks.size(), 6u); // child 5 was not announced twice
}

TEST_F(SelectionControllerTest, SwitchingCheckingOffUnchecksBothLists)
{
    selection.setCheckingItemsEnabled(true);
    selection.checkAllSummaryItems();
    selection.setCheckingItemsEnabled(false);
    EXPECT_TRUE(selection.checkedSummaryItems().empty());
    // At least one call is required, not exactly one, so the controller is free to clear a list
    // more than once.
    EXPECT_GE(summary.uncheckAllCount, 1);
    EXPECT_GE(collector.uncheckAllCount, 1);
    EXPECT_FALSE(summary.checking);
    EXPECT_FALSE(collector.checking);
}

TEST_F(SelectionControllerTest, ResetAfterAChartSelectionForcesARebuildOfTheSameTitle)
{
    selection.selectItemFromTreePie(child(0), false);
    selection.selectItemFromTreePie(nullptr, false); // title back at the folder
    // The title is already the folder at this point, so the reset below is expected to arrive as a
    // same-title rebuild, not a full one.
    const int same = summary.sameRebuilds;
    selection.unselectItemToCurrentDirectory(root.get());
    EXPECT_EQ(summary.sameRebuilds, same + 1);
    EXPECT_EQ(selection.lastSelectionSender(), SelectionController::CurrentDirectory);
}

TEST_F(SelectionControllerTest, NoViewIsSelectedAfterAReset)
{
    // Before anything was ever selected the answer is none as well.
    SelectionController fresh(&chart, &summary, &collector, 0.25);
    EXPECT_EQ(fresh.lastSelectionSender(), SelectionController::None);
    EXPECT_EQ(fresh.anySelectedViewController(), nullptr);

    EXPECT_EQ(selection.anySelectedViewController(), nullptr);
    EXPECT_EQ(selection.selectedItem(), nullptr);
    selection.selectCollectorItem(child(4));
    EXPECT_EQ(selection.anySelectedItem(), child(4));
}

TEST_F(SelectionControllerTest, ATimerOutlivingItsControllerDoesNothing)
{
    // Held by pointer so it can be destroyed while the fixture's clock is still running and the
    // delayed title change is pending.
    auto owned = std::make_unique<SelectionController>(&chart, &summary, &collector, 0.25);
    owned->selectItemFromTreePie(child(1), true);
    owned.reset();
    MediaClock::advance(1.0); // must not reach the destroyed controller
    // There is no value to compare: the test passes if advancing well beyond the 0.25 delay
    // returns normally.
    SUCCEED();
}

} // namespace
} // namespace qv
