#pragma once
// The layer-drawn list of a folder's items beside the chart and in the
// collector drawer. Not a widget: it builds a layer tree that its owner puts
// into an IXLayerHostView, registers itself with the host's mouse-view
// manager and key loop, and answers keys as the host's key handler. It owns
// the row model (ITItemList), the highlight (ITSelection), the pool of row
// layers and a scroll widget with a vertical bar.
//
// The table never selects on its own: it reports the user's wish to its
// delegate, which keeps chart and list in step and calls selectItem back.
//
// A table whose clicks put other rows in place (a folder row opens its
// folder) is given a ClickAfterSwapGuard: a click of the mouse on a row is
// reported only when the guard admits it, so the second click of a double
// click never opens the row that took the first one's place; Return always
// counts.

#include "lists/items/ITItemList.h"
#include "lists/items/ITItemView.h"
#include "lists/items/ITSelection.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/controls/IXKeyViewProtocol.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/controls/IXMouseViewProtocol.h"
#include "uikit/render/SWScrollWidget.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QEvent;

namespace qv {

class ItemTableView;
class RunLoopTimer;

class IItemTableViewDelegate : public virtual Trackable {
public:
    virtual void itemTableViewUserDidSelectItem(ItemTableView& table, Item* item, bool fromKeyboard) = 0;
    virtual void itemTableViewUserDidCheckItem(ItemTableView& table, Item* item) = 0;
    virtual void itemTableViewUserDidUncheckItem(ItemTableView& table, Item* item) = 0;
    virtual void itemTableViewUserDidClickItem(ItemTableView& table, Item* item, bool fromKeyboard) = 0;
    virtual void itemTableViewUserDidCommandClickItem(ItemTableView& table, Item* item) = 0;
    virtual void itemTableViewUserDidClickSelectionButton(ItemTableView& table) = 0;
    // `initialLocation`: the centre of the row's icon in host root coordinates.
    virtual void itemTableViewUserDidStartDraggingItem(ItemTableView& table, Item* item,
                                                       const QPointF& initialLocation, const QEvent* event) = 0;
    virtual void itemTableViewMouseDidFirstMove(ItemTableView& table) = 0;
    virtual void itemTableViewRemoveAnimationDidFadeOut(ItemTableView& table) = 0;
    virtual void itemTableViewRemoveAnimationDidHeal(ItemTableView& table) = 0;
    virtual void itemTableViewInsertAnimationDidUnheal(ItemTableView& table) = 0;
    virtual void itemTableViewInsertAnimationDidFadeIn(ItemTableView& table) = 0;
    virtual void itemTableViewDidDisposeItem(ItemTableView& table, Item* item) = 0;
    virtual void itemTableViewDidDisposeAllItems(ItemTableView& table) = 0;
    virtual void itemTableViewWantsRefresh(ItemTableView& table) = 0;
    virtual void itemTableViewDidChangeScollbarVisibility(ItemTableView& table) = 0;
    virtual void itemTableViewDidScoll(ItemTableView& table) = 0;

protected:
    ~IItemTableViewDelegate() = default;
};

class ItemTableView : public ITContext,
                      public IXMouseViewProtocol,
                      public IXKeyViewProtocol,
                      public IXKeyHandlerProtocol,
                      public SWScrollWidgetDelegate,
                      public ITSelectionDelegate,
                      public IITItemListDelegate {
public:
    static constexpr uint64_t NotFound = ITRange::NotFound;

    ItemTableView();
    ~ItemTableView();
    ItemTableView(const ItemTableView&) = delete;
    ItemTableView& operator=(const ItemTableView&) = delete;

    // ---- Owner's operations ---------------------------------------------------
    void connectToIxHost(IXHostProtocol* host);
    void disconnectFromIxHost();
    void setStyles(std::shared_ptr<ItemTableViewStyles> styles);
    void setFrame(const QRectF& frame);
    QRectF frame() const override { return frame_; }
    const LayerPtr& rootLayer() const { return rootLayer_; }
    Layer* layer() const override { return rootLayer_.get(); }
    Layer* superlayer() const { return rootLayer_.get(); }

    // Rows in `pinnedRows` show children of `pin`'s directory (see ITItemList).
    void rebuildWithItems(std::span<Item* const> items, bool partialOrFull, const DuplicateNameDecoration* decoration,
                          bool isScrollable, ChildItemsPin pin = {}, ITRange pinnedRows = {0, 0});
    void insertSortedItems(std::span<Item* const> items, std::span<const uint64_t> indexes);
    void removeSortedItems(std::span<Item* const> items);
    bool canCancelLastRemove() const { return itemList_->canCancelLastRemove(); }
    void cancelLastRemove();
    void selectItem(Item* item);
    void scrollToItemView(const ITItemViewPtr& itemView);
    void checkItem(Item* item);
    void uncheckItem(Item* item);
    void uncheckAllItems();
    void dimItem(Item* item);
    void undimItem(Item* item);
    std::vector<Item*> selectableItemsInRange(const ITRange& range) const;
    ITRange visibleItemRangeFromTop(double top, double height) const;
    static ITRange windowItemRangeFromTop(double top, double height, double rowHeight);
    double calculateFullHeight() const { return itemList_->calculateFullHeight(); }
    QRectF itemFrameForItem(Item* item, bool onlyIcon, bool accountOnAnimation) const;
    void zoomSelectedItem();
    void setErrorMode(bool errorMode) { itemList_->setErrorMode(errorMode); }
    bool errorMode() const override { return itemList_ && itemList_->isErrorMode(); }
    void setShouldClip(bool clip) { clipLayer_->setMasksToBounds(clip); }
    bool shouldClip() const { return clipLayer_->masksToBounds(); }
    void setClipMarginTop(double margin);
    double clipMarginTop() const { return clipMarginTop_; }
    // None for a table whose rows stay in place when clicked.
    const std::shared_ptr<ClickAfterSwapGuard>& clickGuard() const { return clickGuard_; }
    void setClickGuard(std::shared_ptr<ClickAfterSwapGuard> guard) { clickGuard_ = std::move(guard); }
    void setCheckingItemsEnabled(bool enabled) { isCheckingItemsEnabled_ = enabled; }
    bool isCheckingItemsEnabled() const { return isCheckingItemsEnabled_; }
    void setSizeMathBase(uint16_t base) { sizeMathBase_ = base; }
    uint16_t sizeMathBase() const override { return sizeMathBase_; }
    IItemTableViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(IItemTableViewDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ItemTableViewStyles>& styles() const override { return styles_; }
    ITSelection* selection() const override { return selection_.get(); }
    bool isFocused() const override { return isFocused_; }
    void delegateWantsFirstMouseMove() { delegateWantsFirstMouseMove_ = true; }
    void updateColorScheme();
    void refreshItem(Item* item) { itemList_->refreshItem(item); }
    const std::vector<ITItemViewPtr>& refreshableItemViews() const { return itemList_->refreshableItemViews(); }
    bool isAnimating() const { return itemList_->isAnimating(); }
    void forceCompleteCrossFade() { clipLayer_->removeAllAnimations(); }
    void cancelAutoDragTimer();

    ITItemList& itemList() const { return *itemList_; }
    SWScrollWidget& scrollWidget() const { return *scrollWidget_; }
    const ITItemLayerPool& itemLayerPool() const { return *itemLayerPool_; }
    const LayerPtr& itemsLayer() const { return itemsLayer_; }
    const LayerPtr& scrollbarLayer() const { return scrollbarLayer_; }
    bool isAutoDragging() const { return isAutoDragging_; }
    bool hasAutoDragTimer() const { return autoDragTimer_ != nullptr; }

    // ---- ITContext ------------------------------------------------------------
    IXHostProtocol* ixHost() const override { return ixHost_; }
    double sizeNumberCellWidth() const override { return sizeNumberCellWidth_; }
    double sizeUnitGap() const override { return sizeUnitGap_; }
    double sizeUnitCellWidth() const override { return sizeUnitCellWidth_; }
    double sizeCellWidth() const override { return sizeCellWidth_; }
    const ITRowTextStyle* rowTextStyle(ITTextKind kind, int64_t units, uint8_t flags) const override;
    SharedNameParts sharedNameParts(const std::string& name) const override;

    // ---- Mouse view -----------------------------------------------------------
    void mouseEntered(bool topmost) override;
    void mouseExited() override;
    void mouseEnteredTopmost() override { cancelAutoDragTimer(); }
    void mouseExitedTopmost() override { cancelAutoDragTimer(); }
    bool mouseMoved(const IXMouseEvent& event) override;
    bool mouseDown(const IXMouseEvent& event) override;
    bool scrollWheel(const IXMouseEvent& event) override;
    bool rightMouseDown(const IXMouseEvent& event) override;
    void mouseUp(const IXMouseEvent& event) override;
    void mouseDragged(const IXMouseEvent& event) override;
    bool isDisabledOrHasDisabledAncestor() const override;
    bool isHiddenOrHasHiddenAncestor() const override;
    bool isInactive() const override { return false; }
    void setInactive(bool) override {}
    void imitateMouseMove();

    // ---- Key view and key handler ---------------------------------------------
    void resetFocused() override { isFocused_ = false; }
    void setFocused(bool) override { isFocused_ = true; }
    void pressButton() override {}
    int64_t focusLevel() const override { return 0; }
    bool isButton() const override { return false; }
    bool isInput() const override { return false; }
    bool keyDown(const IXKeyEvent& event) override;
    bool keyUp(const IXKeyEvent&) override { return false; }
    uint64_t nextSelectableItemViewIndex(uint64_t index) const;
    uint64_t prevSelectableItemViewIndex(uint64_t index) const;

    // ---- Scroll widget delegate -----------------------------------------------
    QRectF scrollWidgetWantsSpaceBounds(const SWScrollWidget& widget) override;
    QRectF scrollWidgetWantsViewBounds(const SWScrollWidget& widget) override;
    QPointF scrollWidgetWantsSpacePointToView(const SWScrollWidget& widget, const QPointF& point) override;
    QPointF scrollWidgetWantsViewPointToSpace(const SWScrollWidget& widget, const QPointF& point) override;
    void scrollWidgetWantsImitateMouseMove(SWScrollWidget& widget) override;
    void scrollWidgetOffsetDidChange(SWScrollWidget& widget, bool fromKeyboard) override;
    void scrollWidgetScrollBarDidChangeHot(SWScrollWidget& widget, SWScrollbar& bar) override;
    void scrollWidgetScrollBarDidChangeVisible(SWScrollWidget& widget, SWScrollbar& bar) override;
    void scrollWidgetHorzScrollBarDidChangeEnabled(SWScrollWidget&) override {}
    void scrollWidgetVertScrollBarDidChangeEnabled(SWScrollWidget& widget) override;
    void scrollWidgetScrollBarWillRebuild(SWScrollWidget&, SWScrollbar&) override {}
    void scrollWidgetScrollBarDidRebuild(SWScrollWidget& widget, SWScrollbar& bar) override;

    // ---- Item list and selection delegates ------------------------------------
    void itemListRemoveAnimationDidFadeOut(ITItemList& list) override;
    void itemListRemoveAnimationDidHeal(ITItemList& list) override;
    void itemListInsertAnimationDidUnheal(ITItemList& list) override;
    void itemListInsertAnimationDidFadeIn(ITItemList& list) override;
    void itemListDidDisposeItem(ITItemList& list, Item* item) override;
    void itemListDidDisposeAllItems(ITItemList& list) override;
    void itemListWantsRefresh(ITItemList& list) override;
    void selectionButtonDidClick(ITSelection& selection) override;

    void updateItemListVisibleRange();
    void updateScrollbarsSustainingScrollOffset(bool sustain, bool suppressSelectionUpdateOnScroll);

private:
    class ScrollbarDrawer;
    void updateScrollableLayer(bool animated);
    void measureSizeColumns();
    // Draws a sample row off screen once per styles, so that the first list
    // shown does not pay for the row text styles, their fonts and glyphs.
    void prepareRowDrawing();
    // Fills the layer pool with a window of row layers, their images made.
    void prepareRowLayers();
    double rowHeight() const;
    bool isScrollbarVisible() const;
    QPointF listPointFromHostPoint(const QPointF& point) const;
    IXMouseEvent scrollViewEvent(const IXMouseEvent& event) const;
    void reportFirstMove();
    void autoDragTimerDidFire();
    Item* selectedItem() const;
    QRectF rootRectFromLayerRect(const QRectF& rect, const Layer* layer, bool accountOnAnimation) const;
    void drawScrollbar(QPainter& painter);

    IXHostProtocol* ixHost_ = nullptr;
    LayerPtr rootLayer_;
    LayerPtr clipLayer_;
    LayerPtr scrollableLayer_;
    LayerPtr itemsLayer_;
    LayerPtr scrollbarLayer_;
    std::unique_ptr<ScrollbarDrawer> scrollbarDrawer_;
    std::unique_ptr<ITSelection> selection_;
    std::shared_ptr<ITItemLayerPool> itemLayerPool_;
    bool isCheckingItemsEnabled_ = false;
    QRectF frame_;
    std::unique_ptr<ITItemList> itemList_;
    bool suppressSelectionUpdateOnScroll_ = false;
    std::unique_ptr<SWScrollWidget> scrollWidget_;
    bool didMouseDrag_ = false;
    std::optional<IXMouseEvent> lastMouseDownEvent_;
    std::shared_ptr<ClickAfterSwapGuard> clickGuard_;
    std::unique_ptr<RunLoopTimer> autoDragTimer_;
    bool isAutoDragging_ = false;
    bool delegateWantsFirstMouseMove_ = false;
    double sizeNumberCellWidth_ = 0;
    double sizeUnitGap_ = 0;
    double sizeUnitCellWidth_ = 0;
    double sizeCellWidth_ = 0;
    bool isFocused_ = false;
    uint16_t sizeMathBase_ = 1000;
    std::shared_ptr<ItemTableViewStyles> styles_;
    WeakPtr<IItemTableViewDelegate> delegate_;
    double clipMarginTop_ = 0;
    // Made on first use, dropped with new styles or colours.
    mutable std::map<uint32_t, ITRowTextStyle> rowTextStyles_;
};

} // namespace qv
