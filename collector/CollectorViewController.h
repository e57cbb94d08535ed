#pragma once
// The collector of the report page: the drop area, the drawer that opens out
// of it and the drawer's item table. The controller decides the drop area's
// state from the bound source controller and from what its delegate (the
// report page) says about the drag in progress, relays the buttons and the
// drawer's events to the delegate, and keeps the table in step with the
// source's collector. Main thread only.

#include "chart/ReportViewController.h"
#include "collector/CZDrawerView.h"
#include "collector/CZDropAreaView.h"
#include "lists/items/ItemRefreshController.h"
#include "lists/items/ItemTableView.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDropEvent;


namespace qv {

class Collector;
class Source;
class SourceController;
class SourceErrorController;

// The MIME type of item drags inside the application. It carries no data:
// only the report page knows what is dragged.
inline constexpr char ItemPasteboardType[] = "application/x-quorvanta-object";

class CollectorViewController;

class CollectorViewControllerDelegate : public ReportViewControllerDelegate {
public:
    virtual void collectorViewControllerDrawerWillCollapse(CollectorViewController& controller) = 0;
    virtual void collectorViewControllerDrawerWillExpand(CollectorViewController& controller) = 0;
    virtual void collectorViewControllerUserDidClickStartCountdownButton(CollectorViewController& controller) = 0;
    virtual void collectorViewControllerUserDidClickStopCountdownButton(CollectorViewController& controller) = 0;
    virtual void collectorViewControllerUserDidClickStopDeletionButton(CollectorViewController& controller) = 0;
    virtual void collectorViewControllerUserDidRequestToUncollectItem(CollectorViewController& controller) = 0;
    virtual bool collectorViewControllerUserDidRequestToCollectItem(CollectorViewController& controller,
                                                                    const QDropEvent* event) = 0;
    // toCollect: whether items are dragged in; otherwise whether collected items are dragged out.
    virtual bool collectorViewControllerWantsIsDragging(CollectorViewController& controller, bool toCollect) = 0;
    virtual bool collectorViewControllerWantsIsViewHidden(CollectorViewController& controller) = 0;

protected:
    ~CollectorViewControllerDelegate() = default;
};

class CollectorViewController : public ReportViewControllerProtocol,
                                public IItemTableViewDelegate,
                                public CZDrawerViewDelegate,
                                public CZDropAreaViewDelegate,
                                public ItemRefreshControllerDelegate {
public:
    static constexpr uint64_t NotFound = ItemTableView::NotFound;

    CollectorViewController();
    ~CollectorViewController();
    CollectorViewController(const CollectorViewController&) = delete;
    CollectorViewController& operator=(const CollectorViewController&) = delete;

    // Connects the two views (not owned) and gives them the skin's styles.
    void awake(CZDropAreaView* dropArea, CZDrawerView* drawer);
    CZDropAreaView* collectorDropAreaView() const { return dropArea_; }
    CZDrawerView* collectorDrawerView() const { return drawer_; }
    ItemTableView* collectorItemTable() const { return table(); }

    SourceController* sourceController() const { return sourceController_.get(); }
    void setSourceController(std::shared_ptr<SourceController> controller)
    {
        sourceController_ = std::move(controller);
    }
    CollectorViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CollectorViewControllerDelegate* delegate) { delegate_ = delegate; }
    // Whether the source's volume shares its container with other volumes
    // (the reserved-space message says so); no by default.
    void setVolumeHasSiblingsQuery(std::function<bool(Source*)> query) { volumeHasSiblings_ = std::move(query); }

    // ---- Forwarded to the table ------------------------------------------------
    void setSizeMathBase(uint16_t base);
    void setCheckingItemsEnabled(bool enabled);
    void selectItem(Item* item);
    void checkItem(Item* item);
    void uncheckItem(Item* item);
    void uncheckAllItems();
    void delegateWantsFirstMouseMove();
    void refreshItem(Item* item);
    void updateColorScheme();
    bool canCancelLastRemove() const;
    void cancelLastRemove();
    std::vector<Item*> allCheckableItems() const;

    void registerForDraggedTypes(const QStringList& types);
    bool isDeleteButtonDisabled() const;
    void setDeleteButtonDisabled(bool disabled);
    bool isDraggingInsideView() const;
    // Places the drop area at (x, y) with the given width and the drawer over it.
    void setCollectorFrame(double x, double y, double width);
    void setLayoutWidth(double width);
    void setCollectorDrawerExpanded(bool expanded, bool animated);
    void updateCollectorExpandedDrawerHeightWithAnimation(bool animated);
    void emulateCollectorClick();
    QMenu* contextMenu() const;

    // ---- Drop area state --------------------------------------------------------
    void updateCollectorDropAreaState(const std::optional<QString>& itemName, const QString& creatorName,
                                      int64_t collectableStatus);
    void updateCollectorDropAreaState() { updateCollectorDropAreaState(std::nullopt, QString(), 0); }
    void getCollectorItemCount(uint64_t* outCount, uint64_t* outSizeInBytes) const;
    void updateCollectedTotal();
    void checkCollapseCollector();

    // ---- Table ------------------------------------------------------------------
    void rebuildCollectorItemTable(bool partialOrFull = true);
    void resetCollectorItemTableErrorMode();
    void removeSortedItems(std::span<Item* const> items);
    void insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes);
    uint64_t indexOfItem(const Item* item, uint64_t searchFromIndex = 0) const;
    std::vector<uint64_t> getIndexesOfSortedItems(std::span<Item* const> items) const;
    std::optional<QRectF> windowFrameOfItem(Item* item, bool onlyIcon, bool accountOnAnimation) const;
    // The open drawer's rows are checked against the disk between these two
    // (items removed or made unreadable by another program show so).
    void refreshItems();
    void stopRefreshingItems();
    bool isRefreshingItems() const { return isRefreshingItems_; }
    // Made on first use: its intervals come from the skin.
    ItemRefreshController& itemTableRefreshController();
    std::vector<std::shared_ptr<IRefreshableItemView>>
    itemRefreshControllerWantsRefreshableItemViews(ItemRefreshController& controller) override;

    // ---- ReportViewControllerProtocol -------------------------------------------
    std::optional<QPointF> windowLocationOfItem(Item* item, bool accountOnAnimation) const override;
    std::optional<QRectF> windowFrameOfItem(Item* item, bool accountOnAnimation) const override
    {
        return windowFrameOfItem(item, false, accountOnAnimation);
    }
    void zoomSelectedItem() override;
    void showPackageContentsForItem(Item*, bool) override {}
    QWidget* view() const override;

    // ---- Drop area --------------------------------------------------------------
    void dropAreaUserDidRequestToMakeDrawerExpanded(CZDropAreaView& view, int64_t request, bool animated) override;
    void dropAreaUserDidClickDeleteButton(CZDropAreaView& view) override;
    void dropAreaUserDidClickStopCountdownButton(CZDropAreaView& view) override;
    void dropAreaUserDidClickStopDeletionButton(CZDropAreaView& view) override;
    bool dropAreaUserWantsToDropDragging(CZDropAreaView& view, const QDropEvent* event) override;
    void dropAreaUserWillRequestContextMenu(CZDropAreaView& view) override;

    // ---- Drawer -----------------------------------------------------------------
    void drawerWillExpand(CZDrawerView& drawer) override;
    void drawerWillCollapse(CZDrawerView& drawer) override;
    void drawerDidExpand(CZDrawerView& drawer) override;
    void drawerDidCollapse(CZDrawerView& drawer) override;
    void drawerCollapseAnimationDidEnd(CZDrawerView&) override {}
    void drawerUserWillRequestContextMenu(CZDrawerView& drawer) override;
    bool drawerUserWantsToDropDragging(CZDrawerView& drawer, const QDropEvent* event) override;
    // A marked row's reason for staying on disk and the path that resisted.
    QString drawerToolTipAtPoint(CZDrawerView& drawer, const QPoint& point) override;

    // ---- Item table -------------------------------------------------------------
    void itemTableViewUserDidSelectItem(ItemTableView& table, Item* item, bool fromKeyboard) override;
    void itemTableViewUserDidCheckItem(ItemTableView& table, Item* item) override;
    void itemTableViewUserDidUncheckItem(ItemTableView& table, Item* item) override;
    void itemTableViewUserDidClickItem(ItemTableView& table, Item* item, bool fromKeyboard) override;
    void itemTableViewUserDidCommandClickItem(ItemTableView& table, Item* item) override;
    void itemTableViewUserDidClickSelectionButton(ItemTableView& table) override;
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

private:
    // The drawer's table, while the drawer lives.
    ItemTableView* table() const { return drawer_ ? &drawer_->itemTableView() : nullptr; }
    Collector* collector() const;
    // The bound source's error controller: its deletion-incomplete flags
    // decide the Error state and the table's marking.
    SourceErrorController* errorController() const;

    std::shared_ptr<SourceController> sourceController_;
    std::unique_ptr<ItemRefreshController> itemTableRefreshController_;
    bool isRefreshingItems_ = false;
    CollectorViewControllerDelegate* delegate_ = nullptr;
    QPointer<CZDropAreaView> dropArea_;
    QPointer<CZDrawerView> drawer_;
    std::function<bool(Source*)> volumeHasSiblings_;
};

} // namespace qv
