/*
 * Keeps the strip's items in one masked layer and moves between two of them by sliding, fading and
 * switching their host connection. The host's size flows down through performLayout, which sizes
 * the clipping layer first and then hands each item the full bounds, inside which the item lays
 * out its own content. Items are plain pointers that the view does not own, so each must be
 * removed or outlive the view. An item's disconnected flag changes together with its connect or
 * disconnect call, and slideFromItem relies on that to hand input from one item to the other.
 */
#include "window/ToolbarHostedView.h"

#include <QMouseEvent>

#include "platform/layers/Animation.h"
#include "platform/layers/TextLayer.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/styles/NSYosemiteFont.h"

namespace qv {

ToolbarHostedViewItem::ToolbarHostedViewItem() : layer_(Layer::create())
{
    layer_->setName(QStringLiteral("toolbar hosted view item"));
    // With the anchor in the top-left corner, the layer's position equals its frame's origin.
    // slideFromItem depends on this when it uses an on-screen frame x as the start of a position
    // animation.
    layer_->setAnchorPoint(QPointF(0, 0));
}

ToolbarHostedView::ToolbarHostedView(QWidget* parent) : IXLayerHostView(parent), clippingLayer_(Layer::create())
{
    clippingLayer_->setName(QStringLiteral("toolbar hosted clipping"));
    clippingLayer_->setAnchorPoint(QPointF(0, 0));
    // The mask hides items parked one width to the side; without it they would be drawn outside
    // the strip's bounds.
    clippingLayer_->setMasksToBounds(true);
    clippingLayer_->setFrame(rootLayer() ? rootLayer()->bounds() : QRectF());
    if (rootLayer())
        rootLayer()->addSublayer(clippingLayer_);
    setFixedHeight(kHeight);
}

// Calls into every item still listed, so none of them may have been destroyed before the view. An
// item that a slide already disconnected gets a second disconnectFromIxHost here, which overrides
// have to tolerate.
ToolbarHostedView::~ToolbarHostedView()
{
    for (ToolbarHostedViewItem* item : items_)
        item->disconnectFromIxHost();
}

void ToolbarHostedView::frameSizeDidChange()
{
    performLayout();
}

void ToolbarHostedView::performLayout()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    clippingLayer_->setFrame(rootLayer() ? rootLayer()->bounds() : QRectF());
    // The flag raised by toolbarItemsDidChange is passed to all items and cleared only after the
    // loop, so each one gets the forced layout exactly once. Raising the flag does not start a
    // layout; it waits for the next one.
    for (ToolbarHostedViewItem* item : items_)
        updateFrameSizeForItem(item, toolbarItemsChanged_);
    toolbarItemsChanged_ = false;
}

void ToolbarHostedView::updateFrameSizeForItem(ToolbarHostedViewItem* item, bool forceLayout)
{
    const QRectF bounds = rootLayer() ? rootLayer()->bounds() : QRectF();
    // Only the bounds change, not the position, so a layout leaves the current and the parked
    // items at the x the last slide gave them.
    item->layer()->setBounds(QRectF(0, 0, bounds.width(), bounds.height()));
    item->layerSizeDidChange(this, forceLayout);
}

// The item is sized before its layer joins the tree and is connected last. It starts at its
// layer's own position and connected, whatever the other items do; slideFromItem is what parks it.
// Adding the same item twice would list it twice.
void ToolbarHostedView::addItem(ToolbarHostedViewItem* item)
{
    items_.push_back(item);
    updateFrameSizeForItem(item, true);
    clippingLayer_->addSublayer(item->layer());
    item->setIsTemporarilyDisconnected(false);
    item->connectToIxHost(this);
}

void ToolbarHostedView::removeItem(ToolbarHostedViewItem* item)
{
    item->disconnectFromIxHost();
    item->layer()->removeFromSuperlayer();
    // The disconnect and the layer removal above happen even for an item that is not listed; only
    // the erase depends on finding it.
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found != items_.end())
        items_.erase(found);
}

void ToolbarHostedView::setItemTemporarilyDisconnected(ToolbarHostedViewItem* item, bool disconnected)
{
    // The null test lets slideFromItem pass a missing item, and the equality test keeps connect
    // and disconnect calls from repeating when the state is already right.
    if (!item || item->isTemporarilyDisconnected() == disconnected)
        return;
    item->setIsTemporarilyDisconnected(disconnected);
    if (disconnected)
        item->disconnectFromIxHost();
    else
        item->connectToIxHost(this);
}

// Either item may be null, and the other one still moves. Input is switched at once, before any
// animation, so `to` is connected while it is still sliding in.
void ToolbarHostedView::slideFromItem(ToolbarHostedViewItem* from, ToolbarHostedViewItem* to, bool toRight,
                                      bool shouldFade, bool withAnimation, double duration)
{
    const double width = rootLayer() ? rootLayer()->bounds().width() : 0.0;
    // With a width of 800, toRight parks `from` at x -800 and otherwise at 800. `to` is not placed
    // on the opposite side first: it comes from wherever it stands now.
    const QPointF parking(toRight ? -width : width, 0);
    setItemTemporarilyDisconnected(from, true);
    setItemTemporarilyDisconnected(to, false);

    // Each explicit animation starts where the item stands on screen, so a
    // slide that reverses an earlier one does not jump.
    auto onScreenX = [](const Layer& layer) { return layer.presentation().frame().x(); };
    if (shouldFade && withAnimation) {
        if (from) {
            // Taken before the layer's own opacity is set, so a fade that interrupts another goes
            // on from the visible value, for example from 0.4 to 0 and not from 1.
            const double opacity = from->layer()->presentation().opacity;
            from->layer()->setOpacity(0.0);
            from->layer()->addAnimation(*BasicAnimation::make(QStringLiteral("opacity"), opacity, 0.0, duration),
                                        QStringLiteral("opacity"));
        }
        if (to) {
            const double opacity = to->layer()->presentation().opacity;
            to->layer()->setOpacity(1.0);
            to->layer()->addAnimation(*BasicAnimation::make(QStringLiteral("opacity"), opacity, 1.0, duration),
                                      QStringLiteral("opacity"));
        }
    } else if (!shouldFade) {
        // An earlier fading slide may have left either item at opacity 0, so a slide without
        // fading makes both opaque again.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        if (from)
            from->layer()->setOpacity(1.0);
        if (to)
            to->layer()->setOpacity(1.0);
    }
    if (withAnimation) {
        if (from) {
            const QPointF start(onScreenX(*from->layer()), 0);
            // The layer's own position is set to the animation's end value, so both agree on where
            // the item comes to rest.
            from->layer()->setPosition(parking);
            from->layer()->addAnimation(*BasicAnimation::make(QStringLiteral("position"), start, parking, duration),
                                        QStringLiteral("position"));
        }
        if (to) {
            const QPointF start(onScreenX(*to->layer()), 0);
            to->layer()->setPosition(QPointF(0, 0));
            to->layer()->addAnimation(
                *BasicAnimation::make(QStringLiteral("position"), start, QPointF(0, 0), duration),
                QStringLiteral("position"));
        }
    } else {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // A fade without animation is handled here, since the first branch above takes animated
        // fades only.
        if (shouldFade) {
            if (from)
                from->layer()->setOpacity(0.0);
            if (to)
                to->layer()->setOpacity(1.0);
        }
        if (from)
            from->layer()->setPosition(parking);
        if (to)
            to->layer()->setPosition(QPointF(0, 0));
    }
}

void ToolbarHostedView::setDisabled(bool disabled)
{
    isDisabled_ = disabled;
    for (ToolbarHostedViewItem* item : items_)
        item->setDisabled(disabled);
}

void ToolbarHostedView::mouseUp(QMouseEvent* event, int64_t clickCount)
{
    IXLayerHostView::mouseUp(event, clickCount);
    // The delegate is told only of a double click that the base class's handling leaves
    // unprocessed according to lastSingleClickProcessed().
    if (clickCount == 2 && !lastSingleClickProcessed() && delegate_)
        delegate_->toolbarHostedViewDidDoubleClick(this);
}

TitleToolbarHostedViewItem::TitleToolbarHostedViewItem(const QString& title) : text_(TextLayer::create())
{
    text_->setName(QStringLiteral("title"));
    text_->setAnchorPoint(QPointF(0, 0));
    text_->setFont(NSYosemiteFont::systemFontOfSize(13, FontWeight::Semibold));
    text_->setForegroundColor(QColor(0xEC, 0xEC, 0xF3));
    text_->setAlignment(TextAlignment::Center);
    text_->setString(title);
    layer()->addSublayer(text_);
}

void TitleToolbarHostedViewItem::setTitle(const QString& title)
{
    text_->setString(title);
}

QString TitleToolbarHostedViewItem::title() const
{
    return text_->string();
}

void TitleToolbarHostedViewItem::layerSizeDidChange(ToolbarHostedView*, bool)
{
    const QRectF bounds = layer()->bounds();
    const double lineHeight = 18;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // Centres the line vertically on a whole pixel offset: in a strip 38 high, the 18 high line
    // starts at y 10. The full width is used, and the centre alignment places the text within it.
    text_->setFrame(QRectF(0, std::round((bounds.height() - lineHeight) / 2), bounds.width(), lineHeight));
}

} // namespace qv
