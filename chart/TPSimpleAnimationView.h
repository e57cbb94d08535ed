#pragma once
// The glow of the selected segment: a transparent layer host over the chart
// view (mouse events pass through it) whose pulsation layer is masked to the
// segment's shape and animates its background colour between a darker and a
// brighter version of the segment's colour, for ever. The chart view leaves
// the pulsating segment out of its own drawing.
//
// Only the pulsating segment's area is repainted per frame, and only that
// area of the layer tree is rendered.

#include <QRect>

#include "chart/TPSegment.h"
#include "platform/layers/Animation.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerHostWidget.h"

namespace qv {

class TPContext;

class TPSimpleAnimationView final : public LayerHostWidget, public LayerDelegate, public AnimationDelegate {
    Q_OBJECT
public:
    static constexpr const char* pulsationKey = "pulsation";

    // `context` (the chart view) is held without owning it; it must outlive
    // this view, as a parent does.
    TPSimpleAnimationView(const QRect& frame, TPContext* context, QWidget* parent);

    // Nothing when it is the segment already pulsating. Otherwise the mask is
    // redrawn and a new glow starts from the segment's own colour; null stops
    // the glow and clears the layer.
    void setPulsationSegment(TPSegmentRef segment);
    const TPSegmentRef& pulsationSegment() const { return pulsationSegment_; }

    void startPulsationAnimationFromCurrent(bool fromCurrent);
    // Draws the mask again where the segment is now (after the chart's centre
    // moved or the view was resized).
    void refreshPulsationMask();
    void stopPulsationAnimation();

    // The brightness range of the glow of a colour of brightness `b`: b +- r/2,
    // moved inside [0, 1].
    static void calculateBrightnessRangeForBrightness(double b, double* outMin, double* outMax);

    const LayerPtr& pulsationLayer() const { return pulsationLayer_; }
    const LayerPtr& pulsationMaskLayer() const { return pulsationMaskLayer_; }

    // The view area the glow covers (the segment's bounds, a little wider for
    // antialiasing); empty without a segment.
    QRect pulsationRect() const;

    void drawLayer(Layer& layer, QPainter& painter) override;
    void animationDidStop(const Animation& animation, bool finished) override;
    void layerTreeNeedsRepaint() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void frameSizeDidChange() override;
    void devicePixelRatioDidChange(double ratio) override;

private:
    void drawPulsationInBounds(QPainter& painter);

    TPContext* context_;
    LayerPtr pulsationLayer_;
    LayerPtr pulsationMaskLayer_;
    TPSegmentRef pulsationSegment_;
    QImage backing_;
};

} // namespace qv
