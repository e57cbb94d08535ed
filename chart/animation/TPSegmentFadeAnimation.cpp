/*
 * Sorts the context's segments into overlapping sets once, in the constructor, and on each frame
 * gives every set an alpha or a blended colour from the same progress value. Segments the context
 * gets later are not picked up. The order in which setCurrentProgress writes the sets matters,
 * because alphas are assigned, not multiplied, and a later set overrides an earlier one.
 */
#include "chart/animation/TPSegmentFadeAnimation.h"

#include "engine/items/DirectoryItem.h"
#include "chart/TPSizeLabel.h"
#include "uikit/styles/ColorFromRGBA.h"

namespace qv {

// The hue is read from a even when reversed. With saturations 0.8 in a and 0.2 in b, a reversed
// blend at 0.25 starts from b and gives 0.35.
QColor ColorBlendKeepingHue(const QColor& a, const QColor& b, bool reversed, double t)
{
    const QColor& from = reversed ? b : a;
    const QColor& to = reversed ? a : b;
    float hue = 0, fromS = 0, fromV = 0, fromA = 0, toS = 0, toV = 0, toA = 0, unused = 0;
    a.getHsvF(&hue, &unused, &unused, &unused);
    from.getHsvF(&unused, &fromS, &fromV, &fromA);
    to.getHsvF(&unused, &toS, &toV, &toA);
    auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    // An achromatic colour has no hue (-1); keep it without one.
    return QColor::fromHsvF(hue < 0 ? -1.0f : hue, mix(fromS, toS), mix(fromV, toV), mix(fromA, toA));
}

namespace {

void sortIntoPackageSets(const ItemArray& packages, const TPSegmentRef& segment, bool inMainSet,
                         std::vector<TPSegmentRef>& hued, std::vector<TPSegmentRef>& faded,
                         std::vector<TPSegmentRef>& doubleFaded)
{
    Item* item = segment->item();
    // The loop does not stop at a match, since packages may be nested: a segment can be a listed
    // package itself and also lie inside another. It may then sit in several sets, or twice in
    // one; repeats do no harm because the setters assign values rather than accumulate them.
    for (const Ref<Item>& package : packages) {
        const auto* directory = dynamic_cast<const DirectoryItem*>(package.get());
        if (!directory)
            continue;
        if (item == directory)
            hued.push_back(segment);
        else if (item->isDescendentOf(directory))
            (inMainSet ? doubleFaded : faded).push_back(segment);
    }
}

void setAlphas(const std::vector<TPSegmentRef>& segments, double alpha)
{
    for (const TPSegmentRef& segment : segments)
        segment->setAlpha(alpha);
}

void setHues(const std::vector<TPSegmentRef>& segments, bool reversed, double v)
{
    for (const TPSegmentRef& segment : segments) {
        auto* directorySegment = dynamic_cast<TPDirectorySegment*>(segment.get());
        DirectoryItem* directory = directorySegment ? directorySegment->directoryItem() : nullptr;
        if (!directory)
            continue;
        directorySegment->setCurrColor(ColorBlendKeepingHue(ColorFromRGBA(directory->rawColor()),
                                                            ColorFromRGBA(directory->rawPackageColor()), reversed, v));
    }
}

} // namespace

TPSegmentFadeAnimation::TPSegmentFadeAnimation(TPContext& context, const TPSegmentRef& target,
                                               const TPSegmentFadeOptions& options)
    : FrameAnimation(options.duration, AnimationCurve::Linear), context_(context), fadeIn_(options.fadeIn),
      includeSizeLabel_(options.includeSizeLabel)
{
    const Item* targetItem = target ? target->item() : nullptr;
    const auto* targetDirectory = dynamic_cast<const DirectoryItem*>(targetItem);
    for (const TPSegmentRef& segment : context.segments()) {
        const bool inTargetSubtree = targetDirectory && segment->item()->isDescendentOf(targetDirectory);
        bool inMain = false;
        // With onlyTarget and no target the main set stays empty. Without onlyTarget the target's
        // subtree is left out even when includeTarget is set, which adds just the target's own
        // segment.
        if (options.onlyTarget)
            inMain = (target && segment == target) || inTargetSubtree;
        else if (!target)
            inMain = true;
        else if (inTargetSubtree)
            inMain = false;
        else
            inMain = options.includeTarget || segment != target;
        if (inMain)
            segments_.push_back(segment);
        sortIntoPackageSets(options.collapsePackageItems, segment, inMain, huedOutPackageSegments_,
                            fadedOutPackageSegments_, doubleFadedOutPackageSegments_);
        sortIntoPackageSets(options.expandPackageItems, segment, inMain, huedInPackageSegments_,
                            fadedInPackageSegments_, doubleFadedInPackageSegments_);
    }
    // The base method stores the starting progress without drawing; this class's override would
    // already change alphas and refresh the view.
    if (isEmpty())
        setDuration(0.0);
    else
        FrameAnimation::setCurrentProgress(options.progress);
}

bool TPSegmentFadeAnimation::isEmpty() const
{
    return segments_.empty() && huedOutPackageSegments_.empty() && fadedOutPackageSegments_.empty() &&
           doubleFadedOutPackageSegments_.empty() && huedInPackageSegments_.empty() &&
           fadedInPackageSegments_.empty() && doubleFadedInPackageSegments_.empty();
}

void TPSegmentFadeAnimation::setCurrentProgress(double progress)
{
    FrameAnimation::setCurrentProgress(progress);
    TPContext* context = context_.get();
    if (!context) {
        stopAnimation();
        return;
    }
    const double v = currentValue();
    const double main = fadeIn_ ? v : 1.0 - v;
    for (const TPSegmentRef& segment : segments_)
        if (!segment->isBlackHole())
            segment->setAlpha(main);
    setHues(huedOutPackageSegments_, false, v);
    setAlphas(fadedOutPackageSegments_, 1.0 - v);
    // These segments are in the main set too, so this has to follow the main loop and replace its
    // alpha with the product. In a fade-out at value 0.25, contents of a closing package get 0.75
    // * 0.75 = 0.5625, those of an opening one 0.25 * 0.75 = 0.1875.
    for (const TPSegmentRef& segment : doubleFadedOutPackageSegments_)
        segment->setAlpha((1.0 - v) * main);
    setHues(huedInPackageSegments_, true, v);
    setAlphas(fadedInPackageSegments_, v);
    for (const TPSegmentRef& segment : doubleFadedInPackageSegments_)
        segment->setAlpha(v * main);
    // A label that takes no part in the fade is put back to full alpha on each frame, not left as
    // it was.
    context->sizeLabel().setAlpha(includeSizeLabel_ ? main : 1.0);
    context->invalidateView();
    context->refreshView();
}

void TPSegmentFadeAnimation::startAnimation()
{
    const double progress = currentProgress();
    setCurrentProgress(progress);
    // At full progress the end is reported from inside this call, so the delegate has to be ready
    // for it before startAnimation is called.
    if (progress < 1.0) {
        FrameAnimation::startAnimation();
        return;
    }
    if (FrameAnimationDelegate* delegate = this->delegate())
        delegate->animationDidEnd(*this);
}

} // namespace qv
