#pragma once
// A layer-drawn progress bar inside another layer tree: a rounded groove and a
// fill as wide as the progress, which carries the candy (scrolling stripes)
// while animating. The stripes speed up as the progress grows, without a jump.

#include "platform/layers/Layer.h"
#include "uikit/styles/ProgressBarStyles.h"

#include <memory>

namespace qv {

class ProgressBar : public LayerDelegate {
public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    const std::shared_ptr<ProgressBarStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<ProgressBarStyles> styles);

    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    const LayerPtr& layer() const { return rootLayer_; }
    const LayerPtr& grooveClippingLayer() const { return grooveClippingLayer_; }
    const LayerPtr& fillClippingLayer() const { return fillClippingLayer_; }
    const LayerPtr& fillLayer() const { return fillLayer_; }

    QRectF frame() const { return rootLayer_->frame(); }
    void setFrame(const QRectF& frame);

    double doubleValue() const { return doubleValue_; }
    // Clamped to [0, 1]; a value that is not a number is ignored.
    void setDoubleValue(double value);
    bool isIndeterminate() const { return isIndeterminate_; }
    bool isIndeterminateShowProgress() const { return isIndeterminateShowProgress_; }
    void setIndeterminate(bool indeterminate, bool showProgress);

    bool isAnimating() const { return isAnimating_; }
    void startAnimation();
    void stopAnimation();
    void pauseAnimation();
    void resumeAnimation();
    void updateAnimationSpeed();

    QRectF calculateGrooveClippingFrame() const;
    QRectF calculateFillClippingFrame() const;
    double calculateCandyPeriod() const;
    void updateGrooveClippingLayerFrame();
    void updateFillClippingLayerFrame();
    void updateFillLayerFrame();

    void drawLayer(Layer& layer, QPainter& painter) override;

private:
    void drawGrooveInBounds(QPainter& painter, const QRectF& bounds);
    void drawFillInBounds(QPainter& painter, const QRectF& bounds);
    void redraw(const LayerPtr& layer);

    LayerPtr rootLayer_;
    LayerPtr grooveClippingLayer_;
    LayerPtr fillClippingLayer_;
    LayerPtr fillLayer_;
    std::shared_ptr<ProgressBarStyles> styles_;
    double doubleValue_ = 0;
    bool isIndeterminate_ = false;
    bool isIndeterminateShowProgress_ = false;
    bool isAnimating_ = false;
};

} // namespace qv
