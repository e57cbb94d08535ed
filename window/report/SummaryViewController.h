#pragma once
// Decides what the summary panel beside the chart shows: the title row of the
// title item (the current folder, or the item the user points at or selects),
// the list of that item's children (the smallest folded into one group of
// smaller objects, the volume's special items appended in a fixed order after
// a separator on the topmost folder), and under the list an explanatory
// message with up to two buttons. It owns no tree data: every question about
// the page's state goes to its delegate, the report page. Main thread only.

#include "chart/ReportViewController.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/SmallerItemsGroupItem.h"
#include "lists/items/ItemRefreshController.h"
#include "lists/items/ItemTableView.h"
#include "uikit/styles/ButtonDescription.h"
#include "window/report/ItemListControllerProtocol.h"
#include "window/report/SummaryView.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace qv {

class ColorSchemeProtocol;
class IXButtonStyles;
class ReportPageStyles;
class SummaryViewController;

class SummaryViewControllerDelegate : public ReportViewControllerDelegate {
public:
    virtual Item* summaryViewControllerWantsCurrentTitleItem(SummaryViewController* controller) = 0;
    // The selected summary item; `outSender` (when given) receives the page's last selection sender.
    virtual Item* summaryViewControllerWantsSelectedItem(SummaryViewController* controller, uint8_t* outSender) = 0;
    virtual bool summaryViewControllerWantsIsDragging(SummaryViewController* controller) = 0;
    virtual bool summaryViewControllerWantsSnapshotsNeedRescan(SummaryViewController* controller) = 0;
    virtual DirectoryItem* summaryViewControllerWantsCurrentDirectory(SummaryViewController* controller) = 0;
    // A special-item button action as a button, with its styles; none for no button.
    virtual std::optional<ButtonDescription>
    summaryViewControllerWantsButtonDescription(SummaryViewController* controller, uint64_t buttonAction,
                                                std::shared_ptr<IXButtonStyles>* outButtonStyles) = 0;
    virtual void summaryViewControllerUserWillRequestContextMenuOnTitle(SummaryViewController* controller,
                                                                         bool onTitle) = 0;

protected:
    ~SummaryViewControllerDelegate() = default;
};

class SummaryViewController final : public SummaryListControllerProtocol,
                                    public ReportViewControllerProtocol,
                                    public IItemTableViewDelegate,
                                    public SummaryViewDelegate,
                                    public ItemRefreshControllerDelegate {
public:
    static constexpr uint64_t NotFound = ItemListControllerProtocol::NotFound;

    // Makes the panel (a child of `parent` when given) with the report page's styles.
    explicit SummaryViewController(QWidget* parent = nullptr, std::shared_ptr<ReportPageStyles> styles = {});
    ~SummaryViewController();
    SummaryViewController(const SummaryViewController&) = delete;
    SummaryViewController& operator=(const SummaryViewController&) = delete;

    void setDelegate(SummaryViewControllerDelegate* delegate) { delegate_ = delegate; }
    SummaryView* summaryView() const { return summaryView_.data(); }
    ItemTableView& itemTable() const { return summaryView_->itemTableView(); }
    // The list reports its next pointer move to the delegate.
    void delegateWantsFirstMouseMove() { itemTable().delegateWantsFirstMouseMove(); }

    // ---- Set by the page
    void setTopmostDirectory(DirectoryItem* directory, bool isAdmin, bool canBeAdmin);
    void setCurrentDirectory(DirectoryItem* directory);
    // Held without owning it (the page owns the scheme).
    void setColorScheme(ColorSchemeProtocol* scheme);
    void setSizeMathBase(uint16_t base);
    void setLayoutOriginX(double x, double width);
    double width() const;
    double height() const;
    bool scanButtonDisabled() const { return scanButtonDisabled_; }
    void setScanButtonDisabled(bool disabled);
    bool dropsShadowOnBackrgound() const { return summaryView_ && summaryView_->dropsShadowOnBackrgound(); }

    // ---- Building
    void rebuildSummaryAndItemTableForSameTitleItem(bool same) override;
    void rebuildSummary();
    void rebuildMessage() override;
    void refreshSummaryWithTitleItem(Item* item);
    void setSmallerObjectsExpanded(bool expanded, bool toggle);
    SmallerItemsGroupItem* smallerItemsGroup() const { return smallerItemsGroup_.get(); }
    uint64_t smallerItemsGroupVisibleIndex() const { return smallerItemsGroupVisibleIndex_; }
    bool hasNonCollectedItems() const { return hasNonCollectedItems_; }
    // Re-checks the title's and the visible rows' items on the disk while the page shows.
    void refreshItems();
    void stopRefreshingItems();
    std::vector<std::shared_ptr<IRefreshableItemView>>
    itemRefreshControllerWantsRefreshableItemViews(ItemRefreshController& controller) override;
    // A check found the title row's item changed.
    void summaryRefreshableItemViewDidRequestToRefreshSummary(Item* item);
    bool isRefreshingItems() const { return isRefreshingItems_; }

    // ---- Rows for animations
    uint64_t calculateSmallerItemsGroupVisibleIndex() const;
    uint64_t indexOfItem(Item* item, uint64_t searchFromIndex, Item* titleItem, uint64_t* outSkippedItemsCount) const;
    std::vector<uint64_t> getIndexesOfSortedItems(std::span<Item* const> items, bool toBeInserted, bool visibleOnly,
                                                  std::vector<Item*>* outVisibleItems) const;

    // ---- Forwarded to the table
    void selectItem(Item* item) override { itemTable().selectItem(item); }
    void setCheckingItemsEnabled(bool enabled) override { itemTable().setCheckingItemsEnabled(enabled); }
    std::vector<Item*> allCheckableItems() const override;
    void checkItem(Item* item) override { itemTable().checkItem(item); }
    void uncheckItem(Item* item) override { itemTable().uncheckItem(item); }
    void uncheckAllItems() override { itemTable().uncheckAllItems(); }
    std::vector<uint64_t> indexesOfSortedItems(std::span<Item* const> items) override
    {
        return getIndexesOfSortedItems(items, false, false, nullptr);
    }
    ReportViewControllerProtocol* reportViewController() override { return this; }
    void refreshItem(Item* item) { itemTable().refreshItem(item); }
    void dimItems(std::span<Item* const> items);
    void undimItems(std::span<Item* const> items);
    void insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes);
    void removeSortedItems(std::span<Item* const> items) { itemTable().removeSortedItems(items); }
    bool processKeyDownEvent(const IXKeyEvent& event) { return itemTable().keyDown(event); }

    // ---- ReportViewControllerProtocol
    std::optional<QPointF> windowLocationOfItem(Item* item, bool accountOnAnimation) const override;
    // The icon centre of the row that gathers the title's smaller items, when
    // it is shown; a small item put back lands there.
    std::optional<QPointF> windowLocationOfSmallerItemsGroup(bool accountOnAnimation) const;
    std::optional<QRectF> windowFrameOfItem(Item* item, bool accountOnAnimation) const override
    {
        return windowFrameOfItem(item, false, accountOnAnimation);
    }
    std::optional<QRectF> windowFrameOfItem(Item* item, bool onlyIcon, bool accountOnAnimation) const;
    void zoomSelectedItem() override { itemTable().zoomSelectedItem(); }
    void showPackageContentsForItem(Item* item, bool animated) override;
    QWidget* view() const override { return summaryView_.data(); }

    // ---- IItemTableViewDelegate
    void itemTableViewUserDidSelectItem(ItemTableView& table, Item* item, bool fromKeyboard) override;
    void itemTableViewUserDidCheckItem(ItemTableView& table, Item* item) override;
    void itemTableViewUserDidUncheckItem(ItemTableView& table, Item* item) override;
    void itemTableViewUserDidClickItem(ItemTableView& table, Item* item, bool fromKeyboard) override;
    void itemTableViewUserDidCommandClickItem(ItemTableView& table, Item* item) override;
    void itemTableViewUserDidClickSelectionButton(ItemTableView&) override {}
    void itemTableViewUserDidStartDraggingItem(ItemTableView& table, Item* item, const QPointF& initialLocation,
                                               const QEvent* event) override;
    void itemTableViewMouseDidFirstMove(ItemTableView& table) override;
    void itemTableViewRemoveAnimationDidFadeOut(ItemTableView& table) override;
    void itemTableViewRemoveAnimationDidHeal(ItemTableView& table) override;
    void itemTableViewInsertAnimationDidUnheal(ItemTableView& table) override;
    void itemTableViewInsertAnimationDidFadeIn(ItemTableView& table) override;
    void itemTableViewDidDisposeItem(ItemTableView& table, Item* item) override;
    void itemTableViewDidDisposeAllItems(ItemTableView&) override {}
    void itemTableViewWantsRefresh(ItemTableView& table) override;
    void itemTableViewDidChangeScollbarVisibility(ItemTableView&) override {}
    void itemTableViewDidScoll(ItemTableView&) override {}

    // ---- SummaryViewDelegate
    void summaryViewUserWillRequestContextMenu(SummaryView* view, bool isOnTitle) override;

private:
    bool isOwnTable(const ItemTableView& table) const { return &table == &itemTable(); }
    Item* titleItem() const;
    bool isExpanded(Item* title, bool groupCountsAsExpanded) const;
    QPointF windowPointFromViewPoint(const QPointF& point) const;

    std::shared_ptr<ReportPageStyles> styles_;
    bool forceAlphabeticSorting_ = false;
    Ref<DirectoryItem> currDir_;
    Ref<SmallerItemsGroupItem> smallerItemsGroup_;
    uint64_t smallerItemsGroupVisibleIndex_ = NotFound;
    // Memory for the next rebuild's rows.
    std::vector<Item*> visibleRows_;
    ItemRefreshController summaryRefreshController_;
    ItemRefreshController itemTableRefreshController_;
    bool isRefreshingItems_ = false;
    uint16_t sizeMathBase_ = 0;
    bool hasNonCollectedItems_ = false;
    bool canElevateAccess_ = false;
    bool isAdmin_ = false;
    QByteArray scanButtonAction_;
    bool scanButtonDisabled_ = false;
    SummaryViewControllerDelegate* delegate_ = nullptr;
    ColorSchemeProtocol* colorScheme_ = nullptr;
    QPointer<SummaryView> summaryView_;
};

// How many local user accounts the machine has: those whose uid lies in
// [UID_MIN, UID_MAX] of the login definitions (1000..60000 when absent), at
// least 1 (also when the account list cannot be read).
int countLocalUserAccounts(const std::string& passwdPath = "/etc/passwd",
                           const std::string& loginDefsPath = "/etc/login.defs");

} // namespace qv
