/*
 * Interpolates ring radii and display span from a directory's segment in an ancestor's chart to a
 * full turn, redrawing on each frame. The constructor must run while the context's rings and
 * display span still describe the old chart, since it derives the start from them before it
 * replaces rings and segments. finalDisplaySpan repeats the centring that setCurrentProgress
 * reaches at value 1, so the two have to change together.
 */
#include "chart/animation/TPSegmentExpandAnimation.h"

#include <cmath>

#include "chart/ChartTuning.h"
#include "chart/TPUtils.h"

namespace qv {

TPSegmentExpandAnimation::TPSegmentExpandAnimation(TPContext& context, DirectoryItem* source, DirectoryItem* target)
    : FrameAnimation(0.0, AnimationCurve::Linear), context_(context), targetDirectory_(target)
{
    const uint64_t k = target->nestingLevelUpToDirectory(source);
    targetRingIndex_ = k;
    const auto& rings = context.rings();
    ringSpans_.initial = TPRingSpans::extended(rings, rings.size() + k);
    ringSpans_.final = TPRingSpans::shiftedOutwards(rings, k);
    ringSpans_.substituteInitialRings(context);

    const double s0 = target->sizeRelativeToDirectory(source, false);
    double p0 = context.displaySpan().position - TPUtils::originPositionFromItem(target, 0.0, source, false);
    context.rebuildSegmentsForDirectory(target, k, context.currentDirectory());
    // Whole turns are dropped to bring the position into [0, 1): -0.25 becomes 0.75.
    p0 -= std::floor(p0);
    initialDisplaySpan_ = {p0, s0};
    setDuration(ChartTuning::expandCollapseBaseDuration + ChartTuning::expandCollapseSizeDependentDuration * (1.0 - s0));
}

double TPSegmentExpandAnimation::maxDuration()
{
    return ChartTuning::expandCollapseBaseDuration + ChartTuning::expandCollapseSizeDependentDuration;
}

TPSpan TPSegmentExpandAnimation::finalDisplaySpan() const
{
    const auto [p0, s0] = initialDisplaySpan_;
    if (std::abs(s0) > TPSmallSize)
        return {p0 + s0 / 2.0 - 0.5, 1.0};
    return {p0 - 0.5, 1.0};
}

void TPSegmentExpandAnimation::setCurrentProgress(double progress)
{
    FrameAnimation::setCurrentProgress(progress);
    const double v = currentValue();
    ringSpans_.apply(context_, v);
    const auto [p0, s0] = initialDisplaySpan_;
    // Growth is about the segment's centre: from {0.75, 0.25} the centre stays at 0.875, so value
    // 0.5 gives size 0.625 at 0.5625 and value 1 gives {0.375, 1}. A segment of practically no
    // size grows from the point p0 instead.
    if (std::abs(s0) > TPSmallSize) {
        const double size = s0 + (1.0 - s0) * v;
        context_.setDisplaySpan({p0 + s0 / 2.0 - size / 2.0, size});
    } else {
        context_.setDisplaySpan({p0 - v / 2.0, v});
    }
    context_.recalculateAllSegments();
    if (const TPSegmentRef segment = context_.segmentFromItem(targetDirectory_.get()))
        segment->setAlpha(1.0 - v);
    context_.invalidateView();
    context_.refreshView();
}

void TPSegmentExpandAnimation::startAnimation()
{
    setCurrentProgress(currentProgress());
    FrameAnimation::startAnimation();
}

} // namespace qv
