#pragma once
// One segment swells and shrinks back once: the swelling level rises from 0
// to 1 at half time and falls back to 0. The view owns one per zooming
// segment and draws the swelling from `currentValue`; at the end the zoom
// asks the view to drop it.

#include "chart/TPContext.h"
#include "platform/layers/FrameAnimation.h"

namespace qv {

class TPSegmentZoomAnimation final : public FrameAnimation, private FrameAnimationDelegate {
public:
    TPSegmentZoomAnimation(TPContext& context, TPSegmentRef segment);

    // The swelling level: 2f up to half way, then 2 - 2f (f the fractional
    // part of the curve's value), so a finished zoom answers 0.
    double currentValue() const;
    void setCurrentProgress(double progress) override;
    const TPSegmentRef& segment() const { return segment_; }

private:
    void animationDidEnd(FrameAnimation& animation) override;

    TPContext& context_;
    TPSegmentRef segment_;
};

} // namespace qv
