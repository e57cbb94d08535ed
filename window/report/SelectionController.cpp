/*
 * Passes a selection made in the chart, the summary list or the collector on to the views that
 * must follow it, and holds the checked items of the two lists. The select methods store the item,
 * tell the views and record the sender, which later decides what selectedItem answers and whether
 * a late chart timer still counts. Two timers put off the follow-up work; their handlers end in
 * the same sync methods that callers can use to force it at once. A new title item clears the
 * summary's checks before the list is rebuilt. Items to check are first filtered, then merged into
 * the checked array in row order.
 */
#include "window/report/SelectionController.h"

#include "engine/items/FileItem.h"
#include "platform/core/Assert.h"
#include "uikit/controls/Timer.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"
#include "window/report/ReportMenuValidation.h"

#include <algorithm>
#include <iterator>

namespace qv {

// The three views are kept as plain pointers and are not owned, so they must stay valid for as
// long as methods are called here. Each may be null; the methods test before use. A delay of
// exactly 0 is kept as given, and only a negative one is replaced by the value from the styles.
SelectionController::SelectionController(ReportSelectableViewController* treePie,
                                         SummaryListControllerProtocol* summary,
                                         ItemListControllerProtocol* collector, double delay)
    : treePieViewController_(treePie), summaryViewController_(summary), collectorViewController_(collector),
      delay_(delay >= 0.0 ? delay : ReportPageStylesShared()->summaryItemRefreshDelay())
{
}

// The timers call back into this object, so both are stopped before its members go.
SelectionController::~SelectionController()
{
    resetTreePieSelectionTimer();
    resetSummarySelectionTimer();
}

// Drops a pending chart selection without carrying it out. Calling it with no timer running does
// nothing, so callers need not check first.
void SelectionController::resetTreePieSelectionTimer()
{
    // Invalidated before release, so that the timer is stopped explicitly and not merely let go.
    if (treePieSelectionDelayTimer_)
        treePieSelectionDelayTimer_->invalidate();
    treePieSelectionDelayTimer_.reset();
}

void SelectionController::resetSummarySelectionTimer()
{
    if (summarySelectionDelayTimer_)
        summarySelectionDelayTimer_->invalidate();
    summarySelectionDelayTimer_.reset();
}

// The chart follows at once; the title item follows through syncTreePieDelayedSelectionNow, either
// now or when the timer fires. Passing null is allowed and makes the current directory the title
// again.
void SelectionController::selectItemFromTreePie(Item* item, bool delaySummary)
{
    // The same item counts as new if another view was selected in meanwhile, because the summary
    // may then show something else. Repeating the same chart selection leaves a running timer
    // alone, so the delay counts from the first call.
    const bool isNew = lastSelectionSender_ != TreePie || item != selectedTreePieItem_.get();
    if (isNew) {
        resetTreePieSelectionTimer();
        resetSummarySelectionTimer();
        // Each new item restarts the wait. With a delay of 0.2 s and new segments at 0, 0.1 and
        // 0.15 s, the timer fires once, at 0.35 s, for the third.
        if (delaySummary)
            treePieSelectionDelayTimer_ =
                scheduledProxyTimer(delay_, this, &SelectionController::treePieSelectionDelayTimerDidFire, false);
    }
    // Item and sender are stored before the immediate sync below, which takes the title from
    // selectedTreePieItem_.
    selectedTreePieItem_ = Ref<Item>(item);
    lastSelectionSender_ = TreePie;
    if (treePieViewController_)
        treePieViewController_->selectItem(item);
    if (!delaySummary && isNew)
        syncTreePieDelayedSelectionNow();
}

// Acts only while the chart is still the last sender. unselectItemToCurrentDirectory leaves the
// chart timer running and relies on this test to make it harmless.
void SelectionController::treePieSelectionDelayTimerDidFire()
{
    if (treePieSelectionDelayTimer_ && lastSelectionSender_ == TreePie)
        syncTreePieDelayedSelectionNow();
}

// Makes the chart's item the title, or the current directory if the chart has none. Both timers
// are stopped first, so that neither repeats or overrides this update later.
void SelectionController::syncTreePieDelayedSelectionNow()
{
    resetTreePieSelectionTimer();
    resetSummarySelectionTimer();
    Item* title = selectedTreePieItem_ ? selectedTreePieItem_.get() : currDirectory_.get();
    // Without force, an unchanged title leaves the list and its checked rows as they are.
    setTitleSummaryItem(title, false);
    // The highlighted row belonged to the earlier selection, so the list shows none while the
    // chart leads.
    if (summaryViewController_)
        summaryViewController_->selectItem(nullptr);
}

// The list and the chart are told at once; only the message waits for the timer. The title item is
// not touched, so the list the user is working in is not rebuilt under the selection.
void SelectionController::selectItemFromSummary(Item* item, bool /*fromKeyboard*/)
{
    if (item != selectedSummaryItem_.get()) {
        selectedSummaryItem_ = Ref<Item>(item);
        if (summaryViewController_)
            summaryViewController_->selectItem(item);
        // The chart's stored item is kept equal to the summary's, so that refreshSelection later
        // restores the same segment.
        selectedTreePieItem_ = Ref<Item>(item);
        if (treePieViewController_)
            treePieViewController_->selectItem(item);
        resetSummarySelectionTimer();
        // Clearing the selection has nothing to wait for, so the message is rebuilt right away.
        if (item)
            summarySelectionDelayTimer_ =
                scheduledProxyTimer(delay_, this, &SelectionController::summarySelectionDelayTimerDidFire, false);
        else
            syncSummaryDelayedSelectionNow();
    }
    // Runs for an unchanged item too: a chart selection still waiting would otherwise replace the
    // title after the user has moved to the list.
    resetTreePieSelectionTimer();
    lastSelectionSender_ = Summary;
}

// The timer pointer is empty once the selection was reset or already synced, and then there is
// nothing left to do.
void SelectionController::summarySelectionDelayTimerDidFire()
{
    if (summarySelectionDelayTimer_)
        syncSummaryDelayedSelectionNow();
}

void SelectionController::syncSummaryDelayedSelectionNow()
{
    resetSummarySelectionTimer();
    if (summaryViewController_)
        summaryViewController_->rebuildMessage();
}

// Stops both timers even if the item is unchanged, so that no earlier chart or summary selection
// takes effect after this one. The chart and summary items stay stored, but selectedItem no longer
// reports them.
void SelectionController::selectCollectorItem(Item* item)
{
    if (item != selectedCollectorItem_.get()) {
        selectedCollectorItem_ = Ref<Item>(item);
        if (collectorViewController_)
            collectorViewController_->selectItem(item);
    }
    resetTreePieSelectionTimer();
    resetSummarySelectionTimer();
    lastSelectionSender_ = Collector;
}

// The last sender is left as it was; only the collector's item and the pending timers are cleared.
void SelectionController::unselectCollectorItem()
{
    if (selectedCollectorItem_) {
        selectedCollectorItem_ = nullptr;
        if (collectorViewController_)
            collectorViewController_->selectItem(nullptr);
    }
    resetTreePieSelectionTimer();
    resetSummarySelectionTimer();
}

// Clears the chart and summary selections and makes the directory the title. The collector's item
// is kept, so anySelectedItem can still return it.
void SelectionController::unselectItemToCurrentDirectory(DirectoryItem* directory)
{
    currDirectory_ = Ref<DirectoryItem>(directory);
    selectedTreePieItem_ = nullptr;
    if (treePieViewController_)
        treePieViewController_->selectItem(nullptr);
    selectedSummaryItem_ = nullptr;
    if (summaryViewController_)
        summaryViewController_->selectItem(nullptr);
    syncSummaryDelayedSelectionNow();
    // Must be read before the sender is overwritten below. On first use or after a chart selection
    // the list is rebuilt even if the title item is the same; coming from the summary or
    // collector, an unchanged title leaves it alone.
    const bool force = lastSelectionSender_ == None || lastSelectionSender_ == TreePie;
    setTitleSummaryItem(directory, force);
    lastSelectionSender_ = CurrentDirectory;
}

// Checks refer to rows under the old title, so a change removes them before the rebuild. The flag
// passed to the view tells it whether the title item is the same as before.
void SelectionController::setTitleSummaryItem(Item* item, bool forceRebuild)
{
    const bool changed = item != titleSummaryItem_.get();
    titleSummaryItem_ = Ref<Item>(item);
    if (changed) {
        uncheckAllSummaryItems();
        if (summaryViewController_)
            summaryViewController_->rebuildSummaryAndItemTableForSameTitleItem(false);
    } else if (forceRebuild && summaryViewController_) {
        summaryViewController_->rebuildSummaryAndItemTableForSameTitleItem(true);
    }
}

// Answers for the chart and the summary only. A collector selection gives null here;
// anySelectedItem covers it.
Item* SelectionController::selectedItem() const
{
    switch (lastSelectionSender_) {
    case TreePie:
        return selectedTreePieItem_.get();
    case Summary:
        return selectedSummaryItem_.get();
    case None:
    case CurrentDirectory:
    case Collector:
        return nullptr;
    }
    // The field is a plain uint8_t, so a value outside the enumerators could get past the switch.
    QV_ASSERT(false, "Invalid case %lu for selection sender", (unsigned long)lastSelectionSender_);
    return nullptr;
}

// Falls back to the collector's item whenever the chart or summary has none to give, whoever the
// last sender was.
Item* SelectionController::anySelectedItem() const
{
    Item* item = selectedItem();
    return item ? item : selectedCollectorItem_.get();
}

// Goes by the last sender alone and does not look at whether that view still has an item.
ReportViewControllerProtocol* SelectionController::anySelectedViewController() const
{
    auto controllerOf = [](ReportSelectableViewController* view) { return view ? view->reportViewController() : nullptr; };
    switch (lastSelectionSender_) {
    case TreePie:
        return controllerOf(treePieViewController_);
    case Summary:
        return controllerOf(summaryViewController_);
    case Collector:
        return controllerOf(collectorViewController_);
    case None:
    case CurrentDirectory:
        // Nothing has been selected on this page yet (or the selection was
        // reset): no view to answer for, which callers treat as none.
        return nullptr;
    }
    QV_ASSERT(false, "Invalid case %lu for selection sender", (unsigned long)lastSelectionSender_);
    return nullptr;
}

// Sends the stored selections to the views again. Timers, title and last sender are not affected.
void SelectionController::refreshSelection()
{
    if (treePieViewController_)
        treePieViewController_->selectItem(selectedTreePieItem_.get());
    if (summaryViewController_)
        summaryViewController_->selectItem(selectedSummaryItem_.get());
    if (collectorViewController_)
        collectorViewController_->selectItem(selectedCollectorItem_.get());
}

// ---- Checking

void SelectionController::setCheckingItemsEnabled(bool enabled)
{
    if (enabled == isCheckingItemsEnabled_)
        return;
    isCheckingItemsEnabled_ = enabled;
    // The checks are cleared before the views learn that checking is off, so both lists drop their
    // marks first.
    if (!enabled) {
        uncheckAllSummaryItems();
        uncheckAllCollectorItems();
    }
    if (summaryViewController_)
        summaryViewController_->setCheckingItemsEnabled(enabled);
    if (collectorViewController_)
        collectorViewController_->setCheckingItemsEnabled(enabled);
}

bool SelectionController::isCheckable(const Item* item)
{
    // A space row is nothing to act on, and its coloured name would drown in
    // the checked rows' fill; the separator's row stands for no item at all.
    return item && item != FileItem::dummyItem() && isActionableRow(uint8_t(item->specialType()));
}

// Filters the items, then looks up the rows of both the new and the already checked ones, as
// checkItems compares by row. Without a list there are no rows to ask for, and nothing is checked.
void SelectionController::checkListItems(const std::vector<Item*>& all, ItemList& checked,
                                         ItemListControllerProtocol* list)
{
    std::vector<Item*> items;
    items.reserve(all.size());
    std::copy_if(all.begin(), all.end(), std::back_inserter(items), &SelectionController::isCheckable);
    if (!list || items.empty())
        return;
    std::vector<Item*> current;
    current.reserve(checked.size());
    for (const auto& item : checked)
        current.push_back(item.get());
    checkItems(items, list->indexesOfSortedItems(items), list->indexesOfSortedItems(current), checked, *list);
}

void SelectionController::checkSummaryItems(const std::vector<Item*>& items)
{
    checkListItems(items, checkedSummaryItems_, summaryViewController_);
}

void SelectionController::checkCollectorItems(const std::vector<Item*>& items)
{
    checkListItems(items, checkedCollectorItems_, collectorViewController_);
}

void SelectionController::checkAllSummaryItems()
{
    if (summaryViewController_)
        checkSummaryItems(summaryViewController_->allCheckableItems());
}

void SelectionController::checkAllCollectorItems()
{
    if (collectorViewController_)
        checkCollectorItems(collectorViewController_->allCheckableItems());
}

namespace {

// Takes the item out of the array and then tells the list, if there is one. An item that was not
// checked changes nothing in the array.
void uncheckOne(Item* item, SelectionController::ItemList& checked, ItemListControllerProtocol* list)
{
    std::erase_if(checked, [item](const Ref<Item>& entry) { return entry.get() == item; });
    if (list)
        list->uncheckItem(item);
}

void uncheckAll(SelectionController::ItemList& checked, ItemListControllerProtocol* list)
{
    // The list is told while the array still holds its items.
    if (list)
        list->uncheckAllItems();
    checked.clear();
}

} // namespace

void SelectionController::uncheckSummaryItem(Item* item) { uncheckOne(item, checkedSummaryItems_, summaryViewController_); }
void SelectionController::uncheckCollectorItem(Item* item) { uncheckOne(item, checkedCollectorItems_, collectorViewController_); }
void SelectionController::uncheckAllSummaryItems() { uncheckAll(checkedSummaryItems_, summaryViewController_); }
void SelectionController::uncheckAllCollectorItems() { uncheckAll(checkedCollectorItems_, collectorViewController_); }

// Walks both ascending row lists side by side. With checked rows 2, 5, 9 and new rows 3, 5, 7, 12,
// row 3 goes in before 5, row 5 is skipped, 7 goes in before 9 and 12 is appended, giving 2, 3, 5,
// 7, 9, 12. An item with a row must be given only once, because rows are compared with the array
// as it was before the merge.
void SelectionController::checkItems(const std::vector<Item*>& items, const std::vector<uint64_t>& newItemIndexes,
                                     const std::vector<uint64_t>& currItemIndexes, ItemList& checkedItems,
                                     ItemListControllerProtocol& itemListController)
{
    // Marks "after all checked rows". Once one new item lands there, the ascending order puts the
    // later ones there too, and the search is skipped.
    constexpr size_t End = size_t(-1);
    size_t j = 0;
    size_t inserted = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // If fewer rows than items were given, the rest are treated as having no row.
        const uint64_t n = i < newItemIndexes.size() ? newItemIndexes[i] : ItemListControllerProtocol::NotFound;
        size_t p = End;
        bool alreadyChecked = false;
        if (j != End) {
            // Starts where the last insertion was found, since no later row can belong further up.
            for (size_t c = j; c < currItemIndexes.size(); ++c) {
                if (n < currItemIndexes[c]) {
                    p = c;
                    break;
                }
                if (n == currItemIndexes[c]) {
                    alreadyChecked = true;
                    break;
                }
            }
        }
        // An item without a row matches by identity only.
        if (!alreadyChecked && n == ItemListControllerProtocol::NotFound)
            alreadyChecked = std::any_of(checkedItems.begin(), checkedItems.end(),
                                         [&](const Ref<Item>& entry) { return entry.get() == items[i]; });
        if (alreadyChecked)
            continue;
        // p counts in the array before the merge, so the insertions made so far are added: row 7
        // above has p = 2 and one insertion before it, and goes to index 3. The upper limit holds
        // the position inside the array if it has fewer entries than currItemIndexes.
        if (p == End)
            checkedItems.push_back(Ref<Item>(items[i]));
        else
            checkedItems.insert(checkedItems.begin() + std::ptrdiff_t(std::min(p + inserted, checkedItems.size())),
                                Ref<Item>(items[i]));
        ++inserted;
        itemListController.checkItem(items[i]);
        j = p;
    }
}

} // namespace qv
