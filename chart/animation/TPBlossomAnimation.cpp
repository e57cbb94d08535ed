/*
 * Opens the chart by working out each ring's start and end span once, in the constructor, and then
 * blending between them on each frame. Every frame applies the blend to the context before the
 * segments are recalculated and the view is redrawn.
 */
#include "chart/animation/TPBlossomAnimation.h"

#include "chart/ChartTuning.h"
#include "chart/TPSizeLabel.h"

namespace qv {

TPBlossomAnimation::TPBlossomAnimation(TPContext& context)
    : FrameAnimation(ChartTuning::expandCollapseBaseDuration + ChartTuning::expandCollapseSizeDependentDuration,
                     AnimationCurve::Linear),
      context_(context)
{
    const auto& rings = context.rings();
    ringSpans_.final = TPRingSpans::extended(rings, rings.size());
    ringSpans_.initial.resize(rings.size());
    if (!rings.empty()) {
        // Ring 0 starts at its final span and so stands still; each other ring starts with size 0
        // at ring 0's upper edge.
        ringSpans_.initial[0] = ringSpans_.final[0];
        for (std::size_t i = 1; i < rings.size(); ++i)
            ringSpans_.initial[i] = {rings[0]->upper(), 0.0};
    }
}

void TPBlossomAnimation::setCurrentProgress(double progress)
{
    FrameAnimation::setCurrentProgress(progress);
    TPContext* context = context_.get();
    if (!context) {
        stopAnimation();
        return;
    }
    const double v = currentValue();
    ringSpans_.apply(*context, v);
    context->setDisplaySpan({0.0, v});
    context->recalculateAllSegments();
    context->sizeLabel().setAlpha(currentProgress());
    context->invalidateView();
    context->refreshView();
}

void TPBlossomAnimation::startAnimation()
{
    // Puts the chart into its closed state at once rather than at the first tick.
    setCurrentProgress(0.0);
    FrameAnimation::startAnimation();
}

} // namespace qv
