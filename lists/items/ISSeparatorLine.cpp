/*
 * Draws one separator row into a layer this object holds and acts as delegate for; recreateLayer
 * has to come first, as layout, placing and display do nothing without a layer.
 */
#include "lists/items/ISSeparatorLine.h"

#include "lists/items/ITItemView.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/ItemTableViewStyles.h"

namespace qv {

ISSeparatorLine::ISSeparatorLine(std::shared_ptr<ItemTableViewStyles> styles) : styles_(std::move(styles)) {}

ISSeparatorLine::~ISSeparatorLine()
{
    removeAndDisconnect();
}

void ISSeparatorLine::recreateLayer(Layer& parent)
{
    layer_ = ReplaceLayerWithFreshLayer(layer_, parent, this);
    layer_->setName(QStringLiteral("message separator"));
}

void ISSeparatorLine::removeAndDisconnect()
{
    if (layer_) {
        // Others can share the layer and outlive this object, so the delegate link is cut before
        // the layer leaves the tree.
        layer_->setDelegate(nullptr);
        layer_->removeFromSuperlayer();
    }
}

void ISSeparatorLine::performLayoutForWidth(double width)
{
    if (layer_)
        layer_->setBounds(QRectF(0, 0, width, calculateHeight()));
}

double ISSeparatorLine::calculateHeight() const
{
    return styles_ ? styles_->rowHeight() : 0.0;
}

void ISSeparatorLine::setFrameOrigin(const QPointF& origin)
{
    // Keeps the size that performLayoutForWidth gave the layer, so a line not yet laid out is
    // placed without its row height.
    if (layer_)
        layer_->setFrame(QRectF(origin, layer_->bounds().size()));
}

void ISSeparatorLine::display()
{
    if (!layer_)
        return;
    layer_->setNeedsDisplay();
    layer_->displayIfNeeded();
}

void ISSeparatorLine::drawLayer(Layer& layer, QPainter& painter)
{
    if (&layer == layer_.get() && styles_)
        ITSeparatorItemView::drawAtPoint(painter, QPointF(0, 0), layer.bounds().width(), *styles_);
}

} // namespace qv
