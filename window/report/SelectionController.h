#pragma once
// Keeps the selections of the report page's three views in step: the chart's
// selected segment, the summary list's selected row and title item, the
// collector's selected row, the checked rows of both lists, and which view
// the user selected in last. A chart selection reaches the summary after a
// short delay (sweeping the mouse over the chart rebuilds the list once, for
// the last segment); a summary selection reaches the chart at once and the
// summary's message after the same delay. The delay timers run on the layer
// kit's clock and never keep the controller alive. Main thread only.

#include "engine/items/DirectoryItem.h"
#include "platform/core/Weak.h"
#include "window/report/ItemListControllerProtocol.h"

#include <memory>
#include <vector>

namespace qv {

class RunLoopTimer;

class SelectionController : public Trackable {
public:
    enum Sender : uint8_t { None = 0, CurrentDirectory = 1, TreePie = 2, Summary = 3, Collector = 4 };

    // `delay` below 0 takes the report page's styles (summaryItemRefreshDelay).
    SelectionController(ReportSelectableViewController* treePie, SummaryListControllerProtocol* summary,
                        ItemListControllerProtocol* collector, double delay = -1.0);
    ~SelectionController();
    SelectionController(const SelectionController&) = delete;
    SelectionController& operator=(const SelectionController&) = delete;

    void selectItemFromTreePie(Item* item, bool delaySummary);
    void selectItemFromSummary(Item* item, bool fromKeyboard);
    void selectCollectorItem(Item* item);
    void unselectCollectorItem();
    void unselectItemToCurrentDirectory(DirectoryItem* directory);

    void syncTreePieDelayedSelectionNow();
    void syncSummaryDelayedSelectionNow();
    void resetTreePieSelectionTimer();
    void resetSummarySelectionTimer();
    void setTitleSummaryItem(Item* item, bool forceRebuild);

    Item* selectedItem() const;
    Item* selectedTreePieItem() const { return selectedTreePieItem_.get(); }
    Item* selectedSummaryItem() const { return selectedSummaryItem_.get(); }
    Item* selectedCollectorItem() const { return selectedCollectorItem_.get(); }
    Item* anySelectedItem() const;
    Item* titleSummaryItem() const { return titleSummaryItem_.get(); }
    // The view selected in last; none when nothing is selected.
    ReportViewControllerProtocol* anySelectedViewController() const;
    uint8_t lastSelectionSender() const { return lastSelectionSender_; }
    DirectoryItem* currDirectory() const { return currDirectory_.get(); }
    void refreshSelection();

    // ---- Checking
    // Whether a row may be checked: only what can be collected and acted on
    // (isActionableRow), never the separator. Select All and a press alike.
    static bool isCheckable(const Item* item);
    bool isCheckingItemsEnabled() const { return isCheckingItemsEnabled_; }
    void setCheckingItemsEnabled(bool enabled);
    using ItemList = std::vector<Ref<Item>>;
    const ItemList& checkedSummaryItems() const { return checkedSummaryItems_; }
    const ItemList& checkedCollectorItems() const { return checkedCollectorItems_; }
    void checkSummaryItems(const std::vector<Item*>& items);
    void checkAllSummaryItems();
    void uncheckSummaryItem(Item* item);
    void uncheckAllSummaryItems();
    void checkCollectorItems(const std::vector<Item*>& items);
    void checkAllCollectorItems();
    void uncheckCollectorItem(Item* item);
    void uncheckAllCollectorItems();

    // Merges new items (with their list rows, ascending) into the checked
    // array (whose rows are `currItemIndexes`, ascending), keeping list order
    // and announcing each new one to the list.
    static void checkItems(const std::vector<Item*>& items, const std::vector<uint64_t>& newItemIndexes,
                           const std::vector<uint64_t>& currItemIndexes, ItemList& checkedItems,
                           ItemListControllerProtocol& itemListController);

private:
    void treePieSelectionDelayTimerDidFire();
    void summarySelectionDelayTimerDidFire();
    void checkListItems(const std::vector<Item*>& items, ItemList& checked, ItemListControllerProtocol* list);

    ReportSelectableViewController* treePieViewController_;
    SummaryListControllerProtocol* summaryViewController_;
    ItemListControllerProtocol* collectorViewController_;
    double delay_;
    Ref<Item> selectedTreePieItem_;
    Ref<Item> selectedSummaryItem_;
    Ref<Item> titleSummaryItem_;
    Ref<Item> selectedCollectorItem_;
    std::unique_ptr<RunLoopTimer> treePieSelectionDelayTimer_;
    std::unique_ptr<RunLoopTimer> summarySelectionDelayTimer_;
    Ref<DirectoryItem> currDirectory_;
    ItemList checkedSummaryItems_;
    ItemList checkedCollectorItems_;
    bool isCheckingItemsEnabled_ = false;
    uint8_t lastSelectionSender_ = None;
};

} // namespace qv
