#pragma once
// Small extensions of the layer kit that every layer-drawn view uses: inserting
// layers so that they take their superlayer's contents scale (and redrawing a
// subtree once when a window's backing scale changes), zoom pulses towards a
// frame and back, queries on layers, a relaying delegate, replacing a layer by
// a fresh one in place, and two numeric helpers.

#include "platform/core/Weak.h"
#include "platform/layers/Layer.h"

namespace qv {

// The layer kit's operation of the same name; then, with the flag, the added
// layer takes over the superlayer's contents scale (inheritContentsScaleFromSuperlayer(layer, false)).
void addSublayer(Layer& superlayer, const LayerPtr& layer, bool inheritContentsScale);
void insertSublayerAbove(Layer& superlayer, const LayerPtr& layer, const Layer* sibling, bool inheritContentsScale);
void insertSublayerBelow(Layer& superlayer, const LayerPtr& layer, const Layer* sibling, bool inheritContentsScale);
void insertSublayerAtIndex(Layer& superlayer, const LayerPtr& layer, size_t index, bool inheritContentsScale);
void replaceSublayer(Layer& superlayer, const Layer* old, const LayerPtr& replacement, bool inheritContentsScale);

// Takes the superlayer's contents scale. With `change`, or when the scale
// differs, the layer's content is redrawn and every sublayer follows with
// `change`; when the scale was already equal only the sublayers are visited
// (without `change`). A layer without a superlayer is left alone.
void inheritContentsScaleFromSuperlayer(Layer& layer, bool change);
void propagateContentsScaleToSublayers(Layer& layer);
// What a host calls on its root after the window's backing scale changed:
// every drawn layer of the tree is drawn again, once.
void propagateContentsScaleChangeToSublayers(Layer& layer);

// Animates the position from the frame origin to `origin` and back (for
// layers with anchor point (0, 0)), under the key "position".
void zoomToOrigin(Layer& layer, const QPointF& origin, double duration);
// Animates the bounds from (0, 0, frame size) to (0, 0, size) and back, under "bounds".
void zoomToSize(Layer& layer, const QSizeF& size, double duration);
void zoomToFrame(Layer& layer, const QRectF& frame, double duration);
void resetZoomToOrigin(Layer& layer);
void resetZoomToSize(Layer& layer);
void resetZoomToFrame(Layer& layer);

// What is on screen now (the layer kit always has presentation values).
inline LayerValues instantValues(const Layer& layer) { return layer.presentation(); }
// True when `ancestor` is met walking up from the layer's superlayer (a layer
// is not its own descendant).
bool isDescendentOfLayer(const Layer& layer, const Layer* ancestor);

// Passes drawing on to another object that is not itself the layer's delegate.
class RelayLayerDelegate : public LayerDelegate {
public:
    explicit RelayLayerDelegate(LayerDelegate* delegate = nullptr) : delegate_(delegate) {}
    LayerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(LayerDelegate* delegate) { delegate_ = delegate; }
    void drawLayer(Layer& layer, QPainter& painter) override;

private:
    WeakPtr<LayerDelegate> delegate_;
};

// Puts a new layer (anchor (0, 0), the given delegate, marked for display) where
// `oldLayer` was among the superlayer's sublayers, taking its contents scale;
// at the end when there is no old layer or it is elsewhere. The old layer loses
// its delegate and leaves its superlayer.
LayerPtr ReplaceLayerWithFreshLayer(const LayerPtr& oldLayer, Layer& superlayer, LayerDelegate* delegate);

// -1, +1, or 0 for zero and for a value that is not a number.
double CGFloatSign(double value);
inline double CGFloatSquare(double value) { return value * value; }

} // namespace qv
