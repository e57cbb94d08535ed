/*
 * Opens and closes a drawer upward from a fixed bottom edge, and passes drags, tooltips and the
 * context menu on to its delegate. Every height change goes through setFrame, which stores the
 * target in frame_, lays out for that end state at once, and then either animates the shown height
 * or finishes directly. isExpanded_ tells the wanted state and isAnimating_ the movement under
 * way; layout, timing and the ending read them, so they are set before the frame. The widget
 * itself is as tall as the larger height while moving, and is cut to size when the movement ends.
 */
#include "collector/CZDrawerView.h"

#include "collector/CZDropAreaView.h"
#include "platform/layers/Drawing.h"
#include "platform/layers/Transaction.h"
#include "uikit/render/NamedLayer.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include <cmath>
#include <numbers>

namespace qv {

namespace {

// Height changes up to this count as none: going from 300 to 300.05 starts no animation.
constexpr double HeightTolerance = 0.1;

} // namespace

CZDrawerView::CZDrawerView(QWidget* parent)
    : IXLayerHostView(parent), contentLayer_(makeNamedLayer("collector drawer root")), maskLayer_(ShapeLayer::create()),
      tableLayer_(makeNamedLayer("collector drawer table")), itemTableView_(std::make_unique<ItemTableView>())
{
    // The content hangs from the drawer's bottom edge, so a growing height
    // opens it upward out of the bar.
    contentLayer_->setAnchorPoint({0, 1});
    // Cuts off the table, which keeps its expanded size while the drawer is lower than that.
    contentLayer_->setMasksToBounds(true);
    maskLayer_->setName(QStringLiteral("collector drawer clipping mask"));
    maskLayer_->setAnchorPoint({0, 0});
    maskLayer_->setFillColor(Qt::white);
    contentLayer_->setMask(maskLayer_);
    rootLayer()->addSublayer(contentLayer_);
    contentLayer_->addSublayer(tableLayer_);
    const LayerPtr& table = itemTableView_->rootLayer();
    table->setAnchorPoint({0, 0});
    table->setAutoresizingMask(LayerMaxXMargin | LayerMinYMargin);
    tableLayer_->addSublayer(table);
    itemTableView_->connectToIxHost(this);
    setAcceptDrops(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

CZDrawerView::~CZDrawerView()
{
    // The bounds animation has this view as its delegate, so it is removed while the members its
    // callback uses still exist.
    removeAnimations();
    itemTableView_->disconnectFromIxHost();
}

void CZDrawerView::setStyles(std::shared_ptr<CZDrawerViewStyles> styles)
{
    styles_ = std::move(styles);
    if (styles_) {
        contentLayer_->setCornerRadius(styles_->backgroundCornerRadius());
        contentLayer_->setBackgroundColor(styles_->backgroundColor());
        contentLayer_->setBackgroundBlurRadius(double(styles_->backgroundBlurRadius()));
        itemTableView_->setStyles(styles_->itemTable());
    } else {
        contentLayer_->setCornerRadius(0);
        contentLayer_->setBackgroundColor(QColor());
        contentLayer_->setBackgroundBlurRadius(0);
    }
    // Margins and clipping measures come from the styles too, so new ones need a new layout;
    // without styles the call returns at once.
    performLayout();
}

// Moves the drawer while keeping its height: a bottom of 600 and a height of 200 put the top at
// 400. The height is not measured anew for the new place; updateExpandedHeightWithAnimation does
// that.
void CZDrawerView::setBaseFrame(double x, double bottom, double width)
{
    const double height = frame_.height();
    const bool saved = shouldAnimateHeight_;
    shouldAnimateHeight_ = false;
    frame_ = QRectF(x, bottom - height, width, height);
    placeWidget(height);
    shouldAnimateHeight_ = saved;
    performLayout();
}

// The room from the parent's top edge down to the drawer's bottom. A bottom above the parent's top
// gives a height of 0 rather than a negative one.
QRectF CZDrawerView::calculateMaxExpandedFrame() const
{
    if (!parentWidget())
        return frame_;
    const double bottom = frame_.y() + frame_.height();
    return QRectF(frame_.x(), 0, frame_.width(), std::max(0.0, bottom));
}

QRectF CZDrawerView::calculateExpandedFrame() const
{
    QRectF frame = calculateMaxExpandedFrame();
    if (!styles_)
        return frame;
    const double margins = styles_->marginTop() + styles_->marginBottom();
    // With margins of 16 in all, a least table height of 100 and rows 400 high, a room of 300
    // gives 300. A room of 90 gives 116: the minimum wins over the room, and the top then lies at
    // -26, above the parent's edge.
    const double height = std::max(styles_->minTableHeight() + margins,
                                   std::min(frame.height(), itemTableView_->calculateFullHeight() + margins));
    const double bottom = frame_.y() + frame_.height();
    return QRectF(frame.x(), bottom - height, frame.width(), height);
}

// Keeps the bottom edge in a frame of no height, since the expanded frame is later computed from
// that same edge.
QRectF CZDrawerView::calculateCollapsedFrame() const
{
    return QRectF(frame_.x(), frame_.y() + frame_.height(), frame_.width(), 0);
}

// The delegate hears "will" before any state changes and "did" as soon as the new frame is set,
// while an animation may still be running. The end of a collapse is reported separately by
// frameAnimationDidFinish, which for an unanimated change comes before drawerDidCollapse. A call
// for the present state does nothing.
void CZDrawerView::setExpanded(bool expanded, bool animated)
{
    if (expanded == isExpanded_)
        return;
    CZDrawerViewDelegate* delegate = delegate_.get();
    const bool saved = shouldAnimateHeight_;
    if (expanded) {
        if (delegate)
            delegate->drawerWillExpand(*this);
        shouldAnimateHeight_ = animated;
        isExpanded_ = true;
        isAnimating_ = Expanding;
        {
            ScopedTransaction quiet(ScopedTransaction::WithoutActions);
            // Shown before the frame is set, because applyFrameHeight does not animate a hidden
            // view.
            show();
        }
        setFrame(calculateExpandedFrame());
    } else {
        if (delegate)
            delegate->drawerWillCollapse(*this);
        shouldAnimateHeight_ = animated;
        isExpanded_ = false;
        // Lets performLayout go on working although isExpanded_ is already false.
        isAnimating_ = Collapsing;
        setFrame(calculateCollapsedFrame());
    }
    shouldAnimateHeight_ = saved;
    // Fetched again from the weak pointer, as the delegate may have gone during the calls above.
    if ((delegate = delegate_.get())) {
        if (isExpanded_)
            delegate->drawerDidExpand(*this);
        else
            delegate->drawerDidCollapse(*this);
    }
}

// For changed contents or room: it fits an open drawer to its table and leaves a closed or hidden
// one alone.
void CZDrawerView::updateExpandedHeightWithAnimation(bool animated)
{
    if (!isExpanded_ || isHidden())
        return;
    const bool saved = shouldAnimateHeight_;
    shouldAnimateHeight_ = animated;
    setFrame(calculateExpandedFrame());
    shouldAnimateHeight_ = saved;
}

void CZDrawerView::setFrame(const QRectF& frame)
{
    // Read before the bounds change. If a drawer opening to 300 is closed when it shows 120, the
    // way back starts at 120 and does not jump to 300 first.
    const double shownHeight = contentLayer_->hasAnimations() ? contentLayer_->presentation().bounds.height()
                                                              : contentLayer_->bounds().height();
    frame_ = frame;
    applyFrameHeight(shownHeight, frame.height());
}

// The layers get their final values first, and the animation then only covers the way there from
// the old height.
void CZDrawerView::applyFrameHeight(double oldHeight, double newHeight)
{
    const double width = frame_.width();
    // The taller of the two heights, so that the widget's edge does not cut the content during the
    // movement.
    placeWidget(std::max(oldHeight, newHeight));
    {
        ScopedTransaction quiet(ScopedTransaction::WithoutActions);
        contentLayer_->setBounds(QRectF(0, 0, width, newHeight));
    }
    performLayout();
    if (std::abs(newHeight - oldHeight) <= HeightTolerance)
        return;
    if (shouldAnimateHeight_ && !isHidden()) {
        animateFrame(width, oldHeight, newHeight);
    } else {
        // Runs by hand the ending an animation would have brought, so an unanimated collapse also
        // hides the view and tells the delegate.
        frameAnimationDidFinish();
        removeAnimations();
    }
}

// Sizes the widget around a content height, measured up from the bottom edge of frame_. The height
// is rounded up, so 200.5 gives 201 and no part of a pixel row is lost.
void CZDrawerView::placeWidget(double height)
{
    const double bottom = frame_.y() + frame_.height();
    const QRect geometry(int(std::round(frame_.x())), int(std::round(bottom - height)),
                         int(std::round(frame_.width())), int(std::ceil(height)));
    if (this->geometry() != geometry)
        setGeometry(geometry);
    ScopedTransaction quiet(ScopedTransaction::WithoutActions);
    // Uses the whole-number height of the widget, not the one asked for, so the content's bottom
    // stays on the widget's last row.
    contentLayer_->setPosition(QPointF(0, geometry.height()));
}

// Puts the content back on the bottom edge after the widget changes size; without actions, since
// the layer would otherwise glide there.
void CZDrawerView::frameSizeDidChange()
{
    ScopedTransaction quiet(ScopedTransaction::WithoutActions);
    contentLayer_->setPosition(QPointF(0, height()));
}

void CZDrawerView::animateFrame(double width, double fromHeight, double toHeight)
{
    const double duration = styles_ ? styles_->animationDuration() : 0.2;
    const double maxHeight = calculateMaxExpandedFrame().height();
    // Opening and closing slow down toward their end; a mere change of height keeps the default
    // curve.
    const TimingFunction timing = isAnimating_ != Idle ? TimingFunction::EaseOut : TimingFunction::Default;
    auto bounds = BasicAnimation::make("bounds", QRectF(0, 0, width, fromHeight), QRectF(0, 0, width, toHeight),
                                       duration);
    // animationDidStop recognises the animation by this name. Only the bounds animation reports
    // back; the mask's has the same duration and timing.
    bounds->setName(QStringLiteral("bounds"));
    bounds->setDelegate(this);
    bounds->setTimingFunction(timing);
    contentLayer_->addAnimation(*bounds, "bounds");
    // The mask has the full possible height, and its bottom must follow the content's. With a
    // maximum of 500, opening from 0 to 300 moves its top from -500 to -200, so its bottom goes
    // from 0 to 300.
    auto position = BasicAnimation::make("position", QPointF(0, fromHeight - maxHeight),
                                         QPointF(0, toHeight - maxHeight), duration);
    position->setTimingFunction(timing);
    maskLayer_->addAnimation(*position, "position");
}

void CZDrawerView::animationDidStop(const Animation& animation, bool finished)
{
    // An animation that was cut short does not count as an ending, so a collapse turned around
    // midway does not hide the drawer.
    if (finished && animation.name() == QLatin1String("bounds"))
        frameAnimationDidFinish();
}

// Ends a height change, animated or not. isAnimating_ is cleared last because the first step
// depends on it, so the delegate is called while it still says Collapsing.
void CZDrawerView::frameAnimationDidFinish()
{
    if (isAnimating_ == Collapsing) {
        {
            ScopedTransaction quiet(ScopedTransaction::WithoutActions);
            hide();
        }
        if (auto* delegate = delegate_.get())
            delegate->drawerCollapseAnimationDidEnd(*this);
    }
    placeWidget(frame_.height());
    // Gives the table its exact height, which performLayout may have left larger for the time of
    // the movement.
    itemTableView_->setFrame(tableLayer_->bounds());
    isAnimating_ = Idle;
}

void CZDrawerView::removeAnimations()
{
    contentLayer_->removeAnimation("bounds");
    maskLayer_->removeAnimation("position");
}

// Outlines what stays visible: the whole area, less a half disc around a point on the left edge at
// the middle of the bar's height, with the bottom right corner rounded.
QPainterPath CZDrawerView::newClippingPath(const QSizeF& size) const
{
    QPainterPath path;
    if (!styles_)
        return path;
    const double wm = size.width();
    const double hm = size.height();
    const double r = styles_->clipBallOuterWidth() / 2;
    const double barHeight = styles_->clipBarHeight();
    const double cy = hm - barHeight / 2;
    const double c = styles_->clipBarCornerRadius();
    // The angle at which the circle meets the bottom edge. A width of 100 and a bar of 50 give
    // asin(0.5) = 30 degrees, and 50 * sin 30 = 25 is just the distance from the centre to the
    // bottom. The clamp covers a bar higher than the circle is wide.
    const double theta = std::asin(std::clamp(barHeight / styles_->clipBallOuterWidth(), -1.0, 1.0)) * 180.0
                         / std::numbers::pi;
    path.moveTo(0, 0);
    addArc(path, QPointF(0, cy), r, -90, theta, false);
    path.lineTo(wm - c, hm);
    addArc(path, QPointF(wm - c, hm - c), c, 90, 0, true);
    path.lineTo(wm, 0);
    path.closeSubpath();
    return path;
}

void CZDrawerView::performLayout()
{
    // A drawer at rest and closed is not laid out; one that is closing still is.
    if (!styles_ || !(isExpanded_ || isCollapsing()))
        return;
    ScopedTransaction quiet(ScopedTransaction::WithoutActions);
    const double w = frame_.width();
    const double hb = frame_.height();
    contentLayer_->setBounds(QRectF(0, 0, w, hb));
    const double maxHeight = calculateMaxExpandedFrame().height();
    // Sized for the largest height and hung from the content's bottom, so a moving height only
    // shifts the mask and its path stays the same.
    maskLayer_->setFrame(QRectF(0, hb - maxHeight, w, maxHeight));
    maskLayer_->setPath(newClippingPath(QSizeF(w, maxHeight)));
    // The table is laid out for the open drawer even when frame_ has no height: an expanded height
    // of 300 with margins of 8 and 8 keeps it at 284, so a closing drawer covers the rows without
    // squeezing them.
    const double expandedHeight = calculateExpandedFrame().height();
    const QRectF tableFrame(styles_->marginLeft(), styles_->marginTop(),
                            std::max(0.0, w - styles_->marginRight() - styles_->marginLeft()),
                            std::max(0.0, expandedHeight - styles_->marginTop() - styles_->marginBottom()));
    if (tableLayer_->frame().size() != tableFrame.size() || tableLayer_->frame().topLeft() != tableFrame.topLeft())
        tableLayer_->setFrame(tableFrame);
    QRectF itemFrame = tableLayer_->bounds();
    // Only grows the table here, so that rows about to be left out stay drawn while the drawer
    // shrinks.
    itemFrame.setHeight(std::max(itemFrame.height(), itemTableView_->frame().height()));
    itemTableView_->setFrame(itemFrame);
}

// ---- Dragging ------------------------------------------------------------------

Qt::DropAction CZDrawerView::draggingUpdated(const QDropEvent* event)
{
    return dropTarget_.updated(*this, event);
}

bool CZDrawerView::canDrop(const QDropEvent* event)
{
    // The delegate is asked only while the drag counts as inside, and with no delegate the drop is
    // refused.
    if (!dropTarget_.isInside())
        return false;
    auto* delegate = delegate_.get();
    return delegate && delegate->drawerUserWantsToDropDragging(*this, event);
}

bool CZDrawerView::performDragOperation(const QDropEvent* event)
{
    return dropTarget_.perform([&] { return canDrop(event); });
}

void CZDrawerView::dragEnterEvent(QDragEnterEvent* event)
{
    answerDragMove(event, draggingUpdated(event));
}

void CZDrawerView::dragMoveEvent(QDragMoveEvent* event)
{
    answerDragMove(event, draggingUpdated(event));
}

void CZDrawerView::dragLeaveEvent(QDragLeaveEvent* event)
{
    draggingExited();
    event->accept();
}

void CZDrawerView::dropEvent(QDropEvent* event)
{
    // Brings dropTarget_ up to the drop's own event first, since canDrop relies on its inside
    // state.
    draggingUpdated(event);
    answerDrop(event, performDragOperation(event));
}

bool CZDrawerView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        auto* delegate = delegate_.get();
        const QString tip = delegate ? delegate->drawerToolTipAtPoint(*this, help->pos()) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        // Tooltip events end here with or without a tip, so the base class does not handle them a
        // second time.
        return true;
    }
    return IXLayerHostView::event(event);
}

void CZDrawerView::contextMenuEvent(QContextMenuEvent* event)
{
    if (auto* delegate = delegate_.get())
        delegate->drawerUserWillRequestContextMenu(*this);
    // Looked at only after the delegate was told, so a menu it puts in place or fills during that
    // call is the one that opens. Without a menu the ignored event goes on to the parent widget.
    if (menu_) {
        menu_->popup(event->globalPos());
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace qv
