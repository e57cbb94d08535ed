#pragma once
// What the report page's selection controller drives in each of its views:
// the chart, the summary list and the collector's table. The chart only
// selects; the two lists also check items and tell where items stand in them.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace qv {

class Item;
class ReportViewControllerProtocol;

class ReportSelectableViewController {
public:
    virtual void selectItem(Item* item) = 0;
    // The view's controller as the page's other views see it.
    virtual ReportViewControllerProtocol* reportViewController() = 0;

protected:
    ~ReportSelectableViewController() = default;
};

class ItemListControllerProtocol : public ReportSelectableViewController {
public:
    static constexpr uint64_t NotFound = std::numeric_limits<int64_t>::max();

    virtual void setCheckingItemsEnabled(bool enabled) = 0;
    // Every row that can be checked, in list order.
    virtual std::vector<Item*> allCheckableItems() const = 0;
    virtual void checkItem(Item* item) = 0;
    virtual void uncheckItem(Item* item) = 0;
    virtual void uncheckAllItems() = 0;
    // The row of each item as the list shows it now (NotFound where it has
    // none); items given in list order get ascending rows.
    virtual std::vector<uint64_t> indexesOfSortedItems(std::span<Item* const> items) = 0;

protected:
    ~ItemListControllerProtocol() = default;
};

// The summary list besides: its title and message follow the selection.
class SummaryListControllerProtocol : public ItemListControllerProtocol {
public:
    virtual void rebuildSummaryAndItemTableForSameTitleItem(bool same) = 0;
    virtual void rebuildMessage() = 0;

protected:
    ~SummaryListControllerProtocol() = default;
};

} // namespace qv
