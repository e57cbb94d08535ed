#pragma once
// The layer-drawn table of the source page: rows (STItemView) in an ordered
// sequence of lists with a separator between non-empty lists, an optional
// header and footer (the non-scrollables), a vertical scroll bar driven by the
// scroll widget and an invisible tail marker below the last row. Every
// insertion, removal and showing or hiding of the header or footer is an
// operation on its queue (STItemViewOperations.h); operations ask the
// delegate, synchronously, to grow or shrink the window so that the table
// keeps the height its rows need. Main thread only.
//
// Space coordinates are those of "items" (the document); view coordinates are
// relative to "clip": view = space + the scroll widget's offset.

#include "lists/sources/STItemView.h"
#include "lists/sources/STItemViewEnumerator.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/render/SWScrollWidget.h"

#include <memory>
#include <vector>

namespace qv {

class STItemViewOperationQueue;
class STTableView;
class STTableViewStyles;

class STTableViewDelegate : public virtual Trackable {
public:
    // The number of rows each list will have, in list order.
    virtual std::vector<size_t> sourceTableDidRequestSourceListCounts(STTableView& table) = 0;
    virtual double sourceTableViewDidRequestMinHeight(STTableView& table) = 0;
    virtual double sourceTableViewDidRequestMaxHeight(STTableView& table) = 0;
    // Resizes the window so that the table grows by delta over the duration,
    // and returns only when that is done (the table's frameSizeDidChange runs inside).
    virtual void sourceTableViewDidRequestUpdateWindowHeight(STTableView& table, double delta, double duration) = 0;
    virtual void sourceTableViewDidScrollToPosition(STTableView& table, double y) = 0;

protected:
    ~STTableViewDelegate() = default;
};

// The header and the footer of the table.
class STNonScrollableViewProtocol : public virtual Trackable {
public:
    virtual void addToSuperlayer(Layer& superlayer) = 0;
    virtual void removeFromSuperlayer() = 0;
    // Moves with an explicit animation whose delegate hears of the end once.
    virtual void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate) = 0;
    virtual void connectToIxHost(IXHostProtocol* host) = 0;
    virtual void disconnectFromIxHost(IXHostProtocol* host) = 0;
    virtual QPointF frameOrigin() const = 0;
    virtual void setFrameOrigin(const QPointF& origin) = 0;
    virtual QSizeF frameSize() const = 0;
    // Takes the width; the view keeps its own height.
    virtual void setFrameSize(const QSizeF& size) = 0;
    virtual bool showing() const = 0;
    virtual void setShowing(bool showing) = 0;
    virtual bool sticksToBottom() const = 0;
    virtual void setSticksToBottom(bool sticks) = 0;

protected:
    ~STNonScrollableViewProtocol() = default;
};

// The drawn vertical scroll bar.
class STScrollLayer {
public:
    explicit STScrollLayer(STTableView* context);
    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    void stylesDidChange();
    void updateOpacityForScrollbar(const SWScrollbar* bar);
    void updateFrameForScrollbar(const SWScrollbar* bar);
    void updatePositionForScrollbar(const SWScrollbar* bar);
    const LayerPtr& rootLayer() const { return rootLayer_; }
    const LayerPtr& scrollbarLayer() const { return scrollbarLayer_; }

private:
    double barSlotWidth() const;
    STTableView* context_;
    LayerPtr rootLayer_;
    LayerPtr scrollbarLayer_;
};

// Marks the bottom of the rows; its position animations tell operations that a slide ended.
class STTailView {
public:
    STTailView();
    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    QPointF frameOrigin() const { return rootLayer_->position(); }
    void setFrameOrigin(const QPointF& origin);
    void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate);
    const LayerPtr& rootLayer() const { return rootLayer_; }

private:
    LayerPtr rootLayer_;
};

class STTableView : public IXLayerHostView, public SWScrollWidgetDelegate, public STItemViewContext {
    Q_OBJECT
public:
    explicit STTableView(QWidget* parent = nullptr);
    ~STTableView() override;

    const std::shared_ptr<STTableViewStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<STTableViewStyles> styles);
    STTableViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(STTableViewDelegate* delegate) { delegate_ = delegate; }
    bool animationDisabled() const { return animationDisabled_; }
    void setAnimationDisabled(bool disabled) { animationDisabled_ = disabled; }
    bool shouldStickItemViewsDuringWindowResize() const { return stickDuringResize_; }
    void setShouldStickItemViewsDuringWindowResize(bool stick) { stickDuringResize_ = stick; }
    bool erasingItemView() const { return erasingItemView_; }
    void setErasingItemView(bool erasing) { erasingItemView_ = erasing; }

    // ---- Rows ---------------------------------------------------------------------
    // STNotFound as the index: after the last row of that list. The row enters
    // its list only when the queued operation runs.
    void addItemView(std::shared_ptr<STItemView> row, size_t listIndex, size_t index, bool shouldScrollToView);
    void removeItemView(const std::shared_ptr<STItemView>& row, size_t listIndex);
    void scrollToItemView(const STItemView& row);
    QRectF itemViewFrameWithScrollOffset(const STItemView& row) const;

    // ---- Header and footer --------------------------------------------------------
    void setHeaderView(std::shared_ptr<STNonScrollableViewProtocol> view);
    void setFooterView(std::shared_ptr<STNonScrollableViewProtocol> view);
    const std::shared_ptr<STNonScrollableViewProtocol>& headerView() const { return headerView_; }
    const std::shared_ptr<STNonScrollableViewProtocol>& footerView() const { return footerView_; }
    void showHeaderViewWithAnimation(bool animate);
    void showFooterViewWithAnimation(bool animate);
    void hideHeaderViewWithAnimation(bool animate);
    void hideFooterViewWithAnimation(bool animate);

    // ---- What the operations use --------------------------------------------------
    STViewLists& viewLists() { return viewLists_; }
    const STViewLists& viewLists() const { return viewLists_; }
    Layer& clipFrameLayer() { return *clipFrameLayer_; }
    Layer& clipLayer() { return *clipLayer_; }
    Layer& itemsLayer() { return *itemsLayer_; }
    STTailView& tailView() { return *tailView_; }
    STScrollLayer& scrollLayer() { return *scrollLayer_; }
    SWScrollWidget& scrollWidget() { return *scrollWidget_; }
    STItemViewOperationQueue& operationQueue() { return *operationQueue_; }
    IXHostProtocol* ixHost() { return this; }

    // True counts the rows on screen, false the delegate's counts.
    double calculateDocumentHeight(bool modelOrView) const;
    double calculateMaxHeightWithoutNonScrollables(bool without) const;
    double calculateMinHeightWithoutNonScrollables(bool without) const;
    double calculateCurrentHeightWithoutNonScrollables(bool without) const;
    double showingHeaderHeight() const;
    double showingFooterHeight() const;
    void updateWindowHeightBy(double delta, double duration);
    void rebuildScrollbars();
    void updateClipLayerFrames();
    void updateHeaderFrame();
    void updateFooterFrame();
    void imitateMouseMove();

    // ---- STItemViewContext --------------------------------------------------------
    Layer& itemsBackgroundLayer() override { return *itemsBackgroundLayer_; }
    Layer& itemsForegroundLayer() override { return *itemsForegroundLayer_; }
    Layer& itemsShadowLayer() override { return *itemsShadowLayer_; }
    const STTableViewStyles* stylesForItems() const override { return styles_.get(); }
    IXHostProtocol* ixHostForItems() override { return this; }

    // ---- SWScrollWidgetDelegate ---------------------------------------------------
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

protected:
    void frameSizeDidChange() override;
    virtual void stylesDidChange();

private:
    bool isOwnWidget(const SWScrollWidget& widget) const { return scrollWidget_ && &widget == scrollWidget_.get(); }
    void replaceNonScrollable(std::shared_ptr<STNonScrollableViewProtocol>& slot,
                              std::shared_ptr<STNonScrollableViewProtocol> view, bool isHeader);

    STViewLists viewLists_;
    LayerPtr clipFrameLayer_;
    LayerPtr clipLayer_;
    LayerPtr itemsLayer_;
    LayerPtr itemsForegroundLayer_;
    LayerPtr itemsBackgroundLayer_;
    LayerPtr itemsShadowLayer_;
    std::unique_ptr<STScrollLayer> scrollLayer_;
    std::unique_ptr<STTailView> tailView_;
    std::shared_ptr<STNonScrollableViewProtocol> footerView_;
    std::shared_ptr<STNonScrollableViewProtocol> headerView_;
    std::unique_ptr<SWScrollWidget> scrollWidget_;
    bool animatingScrolling_ = false;
    std::unique_ptr<STItemViewOperationQueue> operationQueue_;
    bool stickDuringResize_ = false;
    bool erasingItemView_ = false;
    bool animationDisabled_ = false;
    std::shared_ptr<STTableViewStyles> styles_;
    WeakPtr<STTableViewDelegate> delegate_;
};

} // namespace qv
