/*
 * Moves the ring radii and the display span together until the chart of one directory lies where
 * its segment belongs in an ancestor's chart. The constructor works out both ends and puts fresh
 * rings and segments into the context; setCurrentProgress then interpolates, recalculates the
 * segments and redraws. The context is held by plain reference, so it must outlive the animation.
 */
#include "chart/animation/TPSegmentCollapseAnimation.h"

#include <cmath>

#include "chart/ChartTuning.h"

namespace qv {

TPSegmentCollapseAnimation::TPSegmentCollapseAnimation(TPContext& context, DirectoryItem* lower, DirectoryItem* upper)
    : FrameAnimation(0.0, AnimationCurve::Linear), context_(context), sourceDirectory_(lower), targetDirectory_(upper)
{
    const TPSpan shown = context.displaySpan();
    const double centre = shown.position + shown.size / 2.0;
    // The centre of the chart shown is kept: a span of {0, 1} and a relative size of 0.25 end at
    // {0.375, 0.25}.
    const double fs = lower->sizeRelativeToDirectory(upper, false);
    finalDisplaySpan_ = {centre - fs / 2.0, fs};

    const uint64_t k = lower->nestingLevelUpToDirectory(upper);
    sourceRingIndex_ = k;
    const auto& rings = context.rings();
    // Both tables are taken from the real rings before the substitution replaces them. At value 0
    // ring k has the radii of the old ring 0, so the subtree laid out from ring k looks unchanged.
    ringSpans_.initial = TPRingSpans::shiftedOutwards(rings, k);
    ringSpans_.final = TPRingSpans::extended(rings, rings.size() + k);
    ringSpans_.substituteInitialRings(context);

    context.rebuildSegmentsForDirectory(lower, k, lower);
    setDuration(ChartTuning::expandCollapseBaseDuration + ChartTuning::expandCollapseSizeDependentDuration * (1.0 - fs));
}

double TPSegmentCollapseAnimation::maxDuration()
{
    return ChartTuning::expandCollapseBaseDuration + ChartTuning::expandCollapseSizeDependentDuration;
}

void TPSegmentCollapseAnimation::setCurrentProgress(double progress)
{
    FrameAnimation::setCurrentProgress(progress);
    const double v = currentValue();
    const double u = 1.0 - v;
    ringSpans_.apply(context_, v);
    const auto [pf, fs] = finalDisplaySpan_;
    if (std::abs(fs) > TPSmallSize) {
        const double size = fs + (1.0 - fs) * u;
        context_.setDisplaySpan({pf + fs / 2.0 - size / 2.0, size});
    } else {
        context_.setDisplaySpan({pf - u / 2.0, u});
    }
    context_.recalculateAllSegments();
    if (const TPSegmentRef segment = context_.segmentFromItem(sourceDirectory_.get()))
        segment->setAlpha(v);
    context_.invalidateView();
    context_.refreshView();
}

void TPSegmentCollapseAnimation::startAnimation()
{
    setCurrentProgress(currentProgress());
    FrameAnimation::startAnimation();
}

} // namespace qv
