#pragma once
// A sliced drawing as a small layer tree, so that changing its width redraws
// nothing: either one root layer drawn whole (fixed width), or left, middle
// and right part layers under the root. The caps are drawn once per height;
// the middle is drawn once into a one-point strip that its layer stretches.
// The delegate draws each part.

#include "platform/core/Weak.h"
#include "platform/layers/Layer.h"
#include "uikit/render/SlicedImage.h"

namespace qv {

class SlicedLayer;

class SlicedLayerDelegate : public Trackable {
public:
    // The painter is y-down in the part layer's bounds.
    virtual void slicedLayerWantsDrawFixed(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) = 0;
    virtual void slicedLayerWantsDrawLeft(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) = 0;
    virtual void slicedLayerWantsDrawMiddle(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) = 0;
    virtual void slicedLayerWantsDrawRight(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) = 0;

protected:
    ~SlicedLayerDelegate() = default;
};

class SlicedLayer : public LayerDelegate {
public:
    SlicedLayer();
    ~SlicedLayer();
    SlicedLayer(const SlicedLayer&) = delete;
    SlicedLayer& operator=(const SlicedLayer&) = delete;

    const LayerPtr& rootLayer() const { return rootLayer_; }
    // Part layers, none while the width is fixed.
    const LayerPtr& leftLayer() const { return leftLayer_; }
    const LayerPtr& middleLayer() const { return middleLayer_; }
    const LayerPtr& rightLayer() const { return rightLayer_; }

    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();

    // Rebuilds the part layers from scratch.
    void setWidthFixed(bool fixed, double leftWidth, double rightWidth);
    bool isWidthFixed() const { return isWidthFixed_; }
    void performLayout();

    QPointF frameOrigin() const { return rootLayer_->frame().topLeft(); }
    void setFrameOrigin(const QPointF& origin);
    QSizeF frameSize() const { return rootLayer_->frame().size(); }
    void setFrameSize(const QSizeF& size);
    void displayIfNeeded();

    SlicedLayerDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(SlicedLayerDelegate* delegate) { delegate_ = delegate; }

    void drawLayer(Layer& layer, QPainter& painter) override;

private:
    void dropPartLayers();
    LayerPtr makePartLayer(const char* name);

    LayerPtr rootLayer_;
    LayerPtr leftLayer_;
    LayerPtr middleLayer_;
    LayerPtr rightLayer_;
    bool didDrawLeft_ = false;
    bool didDrawMiddle_ = false;
    bool didDrawRight_ = false;
    bool isWidthFixed_ = false;
    double leftWidth_ = 0;
    double rightWidth_ = 0;
    WeakPtr<SlicedLayerDelegate> delegate_;
};

// A sliced image shown in a sliced layer, for one segment of a segmented
// button (first and last decide caps or joints).
class SlicedImageLayer : public SlicedLayerDelegate {
public:
    SlicedImageLayer();
    SlicedImageLayer(const SlicedImageLayer&) = delete;
    SlicedImageLayer& operator=(const SlicedImageLayer&) = delete;

    SlicedLayer& layer() { return layer_; }
    const SlicedImageRef& image() const { return image_; }
    void setImage(const SlicedImageRef& image);
    bool isFirst() const { return isFirst_; }
    void setFirst(bool first);
    bool isLast() const { return isLast_; }
    void setLast(bool last);

    void addToSuperlayer(Layer& superlayer) { layer_.addToSuperlayer(superlayer); }
    void removeFromSuperlayer() { layer_.removeFromSuperlayer(); }
    QPointF frameOrigin() const { return layer_.frameOrigin(); }
    void setFrameOrigin(const QPointF& origin) { layer_.setFrameOrigin(origin); }
    QSizeF frameSize() const { return layer_.frameSize(); }
    void setFrameSize(const QSizeF& size) { layer_.setFrameSize(size); }
    void displayIfNeeded() { layer_.displayIfNeeded(); }
    double opacity() const { return layer_.rootLayer()->opacity(); }
    void setOpacity(double opacity) { layer_.rootLayer()->setOpacity(opacity); }

    void slicedLayerWantsDrawFixed(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) override;
    void slicedLayerWantsDrawLeft(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) override;
    void slicedLayerWantsDrawMiddle(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) override;
    void slicedLayerWantsDrawRight(SlicedLayer& layer, const QRectF& bounds, QPainter& painter) override;

private:
    void updateSlicedLayerContent();

    SlicedLayer layer_;
    bool isFirst_ = false;
    bool isLast_ = false;
    SlicedImageRef image_;
};

} // namespace qv
