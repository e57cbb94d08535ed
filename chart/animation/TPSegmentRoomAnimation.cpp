/*
 * Opens or closes a gap for one item by moving other segments along the circle, measured in turns.
 * The constructor fixes the gap, the item after it and the nearest enclosing fixed-size directory;
 * each frame then maps both ends of the affected segments through one of two functions. Normally
 * the whole circle gives way; inside a fixed-size directory just its contents do, within its
 * unchanged span. Gravity picks the side of the gap for a position: 0 before it, 1 after it.
 */
#include "chart/animation/TPSegmentRoomAnimation.h"

#include <algorithm>
#include <cmath>

#include "chart/ChartTuning.h"
#include "chart/TPSizeLabel.h"
#include "chart/TPUtils.h"
#include "chart/animation/TPRingSpans.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

bool isStartSide(double fraction, int gravity)
{
    // At the centre itself the fraction cannot decide, so gravity does; the tolerance keeps
    // rounding from choosing the side.
    if (std::abs(fraction - 0.5) < TPSmallSize) {
        QV_ASSERT(gravity == 0 || gravity == 1, "Invalid case for gravity value, %d", gravity);
        return gravity == 0;
    }
    return fraction < 0.5;
}

bool isDescendant(const Item* item, const Item* ancestor)
{
    const auto* directory = dynamic_cast<const DirectoryItem*>(ancestor);
    return directory && item->isDescendentOf(directory);
}

} // namespace

double TPSegmentRoomAnimation::calculatePosition(double x, TPSpan room, int gravity, double t, bool isInsertion)
{
    const double centre = room.position + room.size / 2.0;
    // A whole turn away from the centre the sides swap. With the centre at 0 and k = 0.8, a full
    // circle from 0 to 1 at gravity 1 becomes 0.1 to 0.9, leaving the gap free; without the swap
    // its end would land on 1.1.
    if (std::abs(x - centre) > 0.5)
        gravity = 1 - gravity;
    const double base = centre - 0.5;
    const double y = x - base;
    const double n = std::floor(y);
    double f = y - n;
    if (isInsertion)
        f -= std::floor(f);
    const double k = isInsertion ? 1.0 - room.size * t : 1.0 - room.size * (1.0 - t);
    if (isStartSide(f, gravity))
        return base + n + f * k;
    return base + n + 1.0 - (1.0 - f) * k;
}

double TPSegmentRoomAnimation::calculateFixedPosition(double x, TPSpan fixed, double roomSize, int gravity, double t,
                                                      bool isInsertion)
{
    const auto [fp, fs] = fixed;
    if (fs == 0.0)
        return fp;
    // The share of the fixed span that remains beside the open gap. In {0.2, 0.4} with a gap of
    // 0.1 it is 0.75, so 0.4 goes to 0.35 at gravity 0 and to 0.45 at gravity 1.
    const double r = (fs - roomSize) / fs;
    const double k = isInsertion ? r + (1.0 - r) * (1.0 - t) : r + (1.0 - r) * t;
    QV_ASSERT(gravity == 0 || gravity == 1, "Invalid case for gravity value, %d", gravity);
    if (gravity == 0)
        return fp + (x - fp) * k;
    return (fp + fs) - (fp + fs - x) * k;
}

double TPSegmentRoomAnimation::maxDuration()
{
    return ChartTuning::roomBaseDuration + ChartTuning::roomSizeDependentDuration;
}

TPSegmentRoomAnimation::TPSegmentRoomAnimation(TPContext& context, Item* item, bool includeSizeLabel, bool isInsertion)
    : FrameAnimation(0.0, AnimationCurve::Linear), context_(context), targetItem_(item),
      includeSizeLabel_(includeSizeLabel), isInsertion_(isInsertion)
{
    DirectoryItem* current = context.currentDirectory();
    nextItem_ = TPUtils::nextVisibleItemThroughLevelsFromItem(item, current, false,
                                                              context.minVisualizableRelativeSize());
    if (item->isInsideFixedSize()) {
        // Only the nearest fixed-size directory counts. If that is the current directory the
        // search ends without one, and the whole circle gives way.
        for (DirectoryItem* parent = item->parentDirectory(); parent; parent = parent->parentDirectory()) {
            if (parent->hasFixedSizeInBytes()) {
                if (parent != current)
                    fixedAscendent_ = parent;
                break;
            }
        }
        if (fixedAscendent_) {
            if (const TPSegmentRef segment = context.segmentFromItem(fixedAscendent_.get()))
                fixedAscendentSpan_ = segment->span();
        }
    }
    const double size = item->uncollectedSizeRelativeToDirectory(current);
    const double place = -TPUtils::originPositionFromItem(item, 0.0, current, false);
    // Centred on the item's place, as calculatePosition expects; for a fixed-size directory mapped
    // uses just the size.
    room_ = {fixedAscendent_ ? place : place - size / 2.0, size};
    setDuration(ChartTuning::roomBaseDuration + ChartTuning::roomSizeDependentDuration * size);
    shouldEndImmediately_ = decideToEndImmediately();
    if (shouldEndImmediately_)
        setDuration(0.0);
}

bool TPSegmentRoomAnimation::decideToEndImmediately() const
{
    const Item* target = targetItem_.get();
    const Item* fixed = fixedAscendent_.get();
    // Segments outside the fixed-size directory stay where they are, so they must not count as a
    // reason to animate.
    auto counts = [&](const TPSegmentRef& segment) {
        return !fixed || isDescendant(segment->item(), fixed);
    };
    // a. Nothing would move.
    const auto& segments = context_.segments();
    const bool anyMoves = std::any_of(segments.begin(), segments.end(), [&](const TPSegmentRef& segment) {
        return !segment->isBlackHole() && segment->item() != target && !isDescendant(segment->item(), target) &&
               counts(segment);
    });
    if (!anyMoves)
        return true;
    // b. The only segment of its ring under a full-turn parent with company.
    DirectoryItem* current = context_.currentDirectory();
    if (const DirectoryItem* parent = target->parentDirectory(); parent && parent->childItems().size() >= 2) {
        const TPSegmentRef parentSegment = context_.segmentFromItem(parent);
        if (parentSegment && std::abs(parentSegment->span().size - 1.0) < TPSmallSize) {
            const uint64_t ring = target->nestingLevelUpToDirectory(current);
            const bool alone = std::none_of(segments.begin(), segments.end(), [&](const TPSegmentRef& segment) {
                return segment->ring()->index() == ring && segment->item() != target && counts(segment);
            });
            if (alone)
                return true;
        }
    }
    // c. No uncollected sibling at any level up to the current directory.
    return !target->isSignificantChildRelativeToDirectory(current);
}

double TPSegmentRoomAnimation::mapped(double position, int gravity, double t) const
{
    if (fixedAscendent_)
        return calculateFixedPosition(position, fixedAscendentSpan_, room_.size, gravity, t, isInsertion_);
    return calculatePosition(position, room_, gravity, t, isInsertion_);
}

// Tells where position 0 lies while the gap is fully open: a gap of 0.2 centred at 0.25 pulls it
// to -0.05.
double TPSegmentRoomAnimation::calculateOriginPosition() const
{
    if (shouldEndImmediately_ || fixedAscendent_)
        return 0.0;
    return mapped(0.0, 0, isInsertion_ ? 1.0 : 0.0);
}

void TPSegmentRoomAnimation::setCurrentProgress(double progress)
{
    FrameAnimation::setCurrentProgress(progress);
    if (!shouldEndImmediately_) {
        const double t = currentValue();
        const double origin = context_.displaySpan().position;
        const Item* target = targetItem_.get();
        int gravity = 0;
        for (const TPSegmentRef& segment : context_.segments()) {
            const Item* item = segment->item();
            if (fixedAscendent_ && !isDescendant(item, fixedAscendent_.get()))
                continue;
            // Relies on the order of the context's segment list: from the next item on, positions
            // belong after the gap.
            if (item == nextItem_.get())
                gravity = 1;
            // A directory that holds the item spans the gap, so its two ends go to opposite sides.
            // With a gap of 0.2 centred at 0.5, a zero-width span at 0.5 opens to 0.4 up to 0.6.
            const int endGravity = isDescendant(target, item) ? 1 - gravity : gravity;
            if (segment->isBlackHole() || item == target || isDescendant(item, target))
                continue;
            const TPSpan span = segment->span();
            const double start = mapped(span.position, gravity, t);
            double end = mapped(span.position + span.size, endGravity, t);
            // Nearly equal ends are made equal first; otherwise an end a rounding error below its
            // start would gain a whole turn in the next step.
            if (std::abs(end - start) < TPSmallSize)
                end = start;
            if (end < start)
                end += 1.0;
            // The mapping works relative to the display span's position, which is added back here.
            segment->calculateWithSpan({origin + start, std::min(1.0, end - start)});
        }
    }
    // Done even when no segment is to move, so the label and the view are still brought up to
    // date.
    const double label = isInsertion_ ? 1.0 - currentProgress() : currentProgress();
    context_.sizeLabel().setAlpha(includeSizeLabel_ ? label : 1.0);
    context_.invalidateView();
    context_.refreshView();
}

void TPSegmentRoomAnimation::startAnimation()
{
    setCurrentProgress(currentProgress());
    FrameAnimation::startAnimation();
}

TPSegmentInsertAnimation::TPSegmentInsertAnimation(TPContext& context, Item* item, double progress,
                                                   bool includeSizeLabel)
    : TPSegmentRoomAnimation(context, item, includeSizeLabel, true), initialProgress_(progress)
{
    // Goes to the base class directly so that nothing is drawn during construction.
    if (!shouldEndImmediately_)
        FrameAnimation::setCurrentProgress(progress);
}

void TPSegmentInsertAnimation::setCurrentProgress(double progress)
{
    // Starting at 0.3, a frame asked for at 0.1 still draws 0.3, so the gap does not fall back
    // below where it began.
    TPSegmentRoomAnimation::setCurrentProgress(std::max(progress, initialProgress_));
}

} // namespace qv
