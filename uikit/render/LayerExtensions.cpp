/*
 * Adds layers to a tree so that they take on its contents scale, and offers zoom animations, an
 * ancestor test, a relaying delegate and in-place replacement of a layer. The insertion functions
 * all end in inheritContentsScaleFromSuperlayer, which calls itself down the tree through the two
 * propagate functions. Its `change` flag decides whether layers whose scale already matches are
 * redrawn too. Each zoom adds an animation under a fixed key, and the matching reset removes it by
 * that key.
 */
#include "uikit/render/LayerExtensions.h"

#include <cmath>

namespace qv {

void addSublayer(Layer& superlayer, const LayerPtr& layer, bool inheritContentsScale)
{
    // The layer is attached first because its scale is read through superlayer(), which the
    // insertion sets. The other insertion functions keep the same order.
    superlayer.addSublayer(layer);
    if (inheritContentsScale && layer)
        inheritContentsScaleFromSuperlayer(*layer, false);
}

void insertSublayerAbove(Layer& superlayer, const LayerPtr& layer, const Layer* sibling, bool inheritContentsScale)
{
    superlayer.insertSublayerAbove(layer, sibling);
    if (inheritContentsScale && layer)
        inheritContentsScaleFromSuperlayer(*layer, false);
}

void insertSublayerBelow(Layer& superlayer, const LayerPtr& layer, const Layer* sibling, bool inheritContentsScale)
{
    superlayer.insertSublayerBelow(layer, sibling);
    if (inheritContentsScale && layer)
        inheritContentsScaleFromSuperlayer(*layer, false);
}

void insertSublayerAtIndex(Layer& superlayer, const LayerPtr& layer, size_t index, bool inheritContentsScale)
{
    superlayer.insertSublayer(layer, index);
    if (inheritContentsScale && layer)
        inheritContentsScaleFromSuperlayer(*layer, false);
}

void replaceSublayer(Layer& superlayer, const Layer* old, const LayerPtr& replacement, bool inheritContentsScale)
{
    superlayer.replaceSublayer(old, replacement);
    if (inheritContentsScale && replacement)
        inheritContentsScaleFromSuperlayer(*replacement, false);
}

void inheritContentsScaleFromSuperlayer(Layer& layer, bool change)
{
    const Layer* superlayer = layer.superlayer();
    if (!superlayer)
        return;
    const double scale = superlayer->contentsScale();
    // With a superlayer at 2, a layer at 1 is redrawn and its sublayers follow with `change` set,
    // even those already at 2. A layer already at 2 is not redrawn, but its sublayers are still
    // checked, as one of them may differ.
    if (!change) {
        const double own = layer.contentsScale();
        layer.setContentsScale(scale);
        if (own == scale) {
            propagateContentsScaleToSublayers(layer);
            return;
        }
    } else {
        layer.setContentsScale(scale);
    }
    // The content follows the new scale.
    if (layer.drawsContent()) {
        layer.setNeedsDisplay();
    } else if (!layer.contents().isNull()) {
        // The image is held here while the contents are cleared, then assigned again under the new
        // scale.
        const QImage image = layer.contents();
        layer.setContents(QImage());
        layer.setContents(image);
    }
    propagateContentsScaleChangeToSublayers(layer);
}

void propagateContentsScaleToSublayers(Layer& layer)
{
    // The list is copied, so a change to the layer's sublayers during the walk cannot invalidate
    // the loop.
    const auto sublayers = layer.sublayers();
    for (const auto& sublayer : sublayers)
        inheritContentsScaleFromSuperlayer(*sublayer, false);
}

void propagateContentsScaleChangeToSublayers(Layer& layer)
{
    const auto sublayers = layer.sublayers();
    for (const auto& sublayer : sublayers)
        inheritContentsScaleFromSuperlayer(*sublayer, true);
}

void zoomToOrigin(Layer& layer, const QPointF& origin, double duration)
{
    // Only an animation is added; the layer's own position is not set, so no position has to be
    // restored when the zoom is reset.
    auto animation = BasicAnimation::make("position", layer.frame().topLeft(), origin, duration);
    animation->setAutoreverses(true);
    layer.addAnimation(*animation, "position");
}

void zoomToSize(Layer& layer, const QSizeF& size, double duration)
{
    auto animation = BasicAnimation::make("bounds", QRectF(QPointF(0, 0), layer.frame().size()),
                                          QRectF(QPointF(0, 0), size), duration);
    animation->setAutoreverses(true);
    layer.addAnimation(*animation, "bounds");
}

void zoomToFrame(Layer& layer, const QRectF& frame, double duration)
{
    zoomToOrigin(layer, frame.topLeft(), duration);
    zoomToSize(layer, frame.size(), duration);
}

void resetZoomToOrigin(Layer& layer)
{
    layer.removeAnimation("position");
}

void resetZoomToSize(Layer& layer)
{
    layer.removeAnimation("bounds");
}

void resetZoomToFrame(Layer& layer)
{
    resetZoomToOrigin(layer);
    resetZoomToSize(layer);
}

bool isDescendentOfLayer(const Layer& layer, const Layer* ancestor)
{
    if (!ancestor)
        return false;
    // Starting at the superlayer leaves out the layer itself. The walk ends at the root, whose
    // superlayer is null.
    for (const Layer* l = layer.superlayer(); l; l = l->superlayer())
        if (l == ancestor)
            return true;
    return false;
}

void RelayLayerDelegate::drawLayer(Layer& layer, QPainter& painter)
{
    // Looked up at each drawing because the reference is weak; without a target nothing is drawn.
    if (LayerDelegate* delegate = delegate_.get())
        delegate->drawLayer(layer, painter);
}

LayerPtr ReplaceLayerWithFreshLayer(const LayerPtr& oldLayer, Layer& superlayer, LayerDelegate* delegate)
{
    std::optional<size_t> index;
    if (oldLayer) {
        // The index has to be read before the removal. In A, old, B it is 1; once the old layer is
        // gone, inserting at 1 gives A, fresh, B.
        index = superlayer.indexOfSublayer(oldLayer.get());
        oldLayer->setDelegate(nullptr);
        oldLayer->removeFromSuperlayer();
    }
    auto fresh = Layer::create();
    fresh->setAnchorPoint({0, 0});
    fresh->setDelegate(delegate);
    fresh->setNeedsDisplay();
    if (index)
        insertSublayerAtIndex(superlayer, fresh, *index, true);
    else
        addSublayer(superlayer, fresh, true);
    return fresh;
}

double CGFloatSign(double value)
{
    if (value < 0.0)
        return -1.0;
    if (value > 0.0)
        return 1.0;
    return 0.0; // zero, and not a number
}

} // namespace qv
