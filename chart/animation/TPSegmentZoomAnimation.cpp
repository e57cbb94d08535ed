/*
 * Runs linearly for the set duration, folds the running value into one rise and fall, redraws the
 * view at each step and has the view drop the zoom at the end.
 */
#include "chart/animation/TPSegmentZoomAnimation.h"

#include <cmath>

#include "chart/ChartTuning.h"

namespace qv {

TPSegmentZoomAnimation::TPSegmentZoomAnimation(TPContext& context, TPSegmentRef segment)
    : FrameAnimation(ChartTuning::zoomDuration, AnimationCurve::Linear), context_(context), segment_(std::move(segment))
{
    setDelegate(this);
}

double TPSegmentZoomAnimation::currentValue() const
{
    const double w = FrameAnimation::currentValue();
    const double f = w - std::floor(w);
    return f < 0.5 ? 2.0 * f : 2.0 - 2.0 * f;
}

void TPSegmentZoomAnimation::setCurrentProgress(double progress)
{
    FrameAnimation::setCurrentProgress(progress);
    context_.invalidateView();
    context_.refreshView();
}

void TPSegmentZoomAnimation::animationDidEnd(FrameAnimation& animation)
{
    // The view owns this animation, so the call may destroy it; touch no member afterwards.
    if (&animation == this)
        context_.removeZoomAnimationForSegment(segment_.get());
}

} // namespace qv
