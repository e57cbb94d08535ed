#pragma once
// The panel that opens upward out of the collector's bar and lists the
// collected items. A layer-drawn host with one ItemTableView inside a clipped,
// rounded background; the ball's disc is cut out of its lower left corner.
// The drawer keeps its bottom edge and width, animates its height, tells its
// delegate when it expands, collapses and finishes collapsing, and takes
// item drags from inside the application.

#include "collector/CZItemDropTarget.h"
#include "lists/items/ItemTableView.h"
#include "platform/layers/Animation.h"
#include "platform/layers/ShapeLayer.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/styles/CZDrawerViewStyles.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <memory>

class QDropEvent;


namespace qv {

class CZDrawerView;

class CZDrawerViewDelegate : public virtual Trackable {
public:
    virtual void drawerWillExpand(CZDrawerView& drawer) = 0;
    virtual void drawerWillCollapse(CZDrawerView& drawer) = 0;
    virtual void drawerDidExpand(CZDrawerView& drawer) = 0;
    virtual void drawerDidCollapse(CZDrawerView& drawer) = 0;
    virtual void drawerCollapseAnimationDidEnd(CZDrawerView& drawer) = 0;
    virtual void drawerUserWillRequestContextMenu(CZDrawerView& drawer) = 0;
    virtual bool drawerUserWantsToDropDragging(CZDrawerView& drawer, const QDropEvent* event) = 0;
    // The tool tip at a point of the drawer; empty for none.
    virtual QString drawerToolTipAtPoint(CZDrawerView& drawer, const QPoint& point)
    {
        (void)drawer, (void)point;
        return {};
    }

protected:
    ~CZDrawerViewDelegate() = default;
};

class CZDrawerView : public IXLayerHostView, public AnimationDelegate {
    Q_OBJECT
public:
    enum Animating : int64_t { Idle = 0, Expanding = 1, Collapsing = 2 };

    explicit CZDrawerView(QWidget* parent = nullptr);
    ~CZDrawerView() override;

    const std::shared_ptr<CZDrawerViewStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<CZDrawerViewStyles> styles);
    CZDrawerViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(CZDrawerViewDelegate* delegate) { delegate_ = delegate; }
    ItemTableView& itemTableView() const { return *itemTableView_; }

    // The drawer's place: its bottom edge and width in the parent; its height
    // follows its state.
    void setBaseFrame(double x, double bottom, double width);
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF& frame);
    QRectF calculateMaxExpandedFrame() const;
    QRectF calculateExpandedFrame() const;
    QRectF calculateCollapsedFrame() const;

    void setExpanded(bool expanded, bool animated);
    void updateExpandedHeightWithAnimation(bool animated);
    bool isExpanded() const { return isExpanded_; }
    bool isCollapsing() const { return !isHidden() && isAnimating_ == Collapsing; }
    int64_t animatingState() const { return isAnimating_; }
    bool isDraggingInside() const { return dropTarget_.isInside(); }

    void registerForDraggedTypes(const QStringList& types) { dropTarget_.setTypes(types); }
    void setMenu(QMenu* menu) { menu_ = menu; }
    QMenu* menu() const { return menu_; }

    void performLayout();
    QPainterPath newClippingPath(const QSizeF& size) const;
    const LayerPtr& contentLayer() const { return contentLayer_; }
    ShapeLayer& maskLayer() const { return *maskLayer_; }
    const LayerPtr& tableLayer() const { return tableLayer_; }

    // ---- Drop target ---------------------------------------------------------
    Qt::DropAction draggingUpdated(const QDropEvent* event);
    void draggingExited() { dropTarget_.exited(); }
    bool performDragOperation(const QDropEvent* event);

    void animationDidStop(const Animation& animation, bool finished) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void frameSizeDidChange() override;
    bool event(QEvent* event) override;

private:
    void applyFrameHeight(double oldHeight, double newHeight);
    void animateFrame(double width, double fromHeight, double toHeight);
    void frameAnimationDidFinish();
    void removeAnimations();
    void placeWidget(double height);
    bool canDrop(const QDropEvent* event);

    LayerPtr contentLayer_;
    std::shared_ptr<ShapeLayer> maskLayer_;
    LayerPtr tableLayer_;
    int64_t isAnimating_ = Idle;
    bool shouldAnimateHeight_ = false;
    bool isExpanded_ = false;
    std::unique_ptr<ItemTableView> itemTableView_;
    WeakPtr<CZDrawerViewDelegate> delegate_;
    std::shared_ptr<CZDrawerViewStyles> styles_;
    QRectF frame_;
    CZItemDropTarget dropTarget_;
    QPointer<QMenu> menu_;
};

} // namespace qv
