/*
 * Runs a removal or an insertion as a sequence in which the end callback of one animation sets up
 * the next. A removal goes from the fade (phase 1) over a rebuild to the room animation (phase 2);
 * an insertion goes the other way round, or only fades. The phase and the animation's address
 * together decide whether a callback counts, so a late one from a replaced animation is ignored.
 * User input is blocked in start() and released by whichever of end() and stop() comes first.
 */
#include "chart/animation/TPManipulationAnimationChain.h"

#include <cmath>

#include "chart/ChartTuning.h"
#include "chart/TPSizeLabel.h"
#include "platform/core/Assert.h"

namespace qv {

namespace {

// Wraps a position into the range from 0 up to 1, also from below: 1.25 gives 0.25 and -0.25 gives
// 0.75.
double fraction(double value)
{
    return value - std::floor(value);
}

// The delegate is cleared first because keep_ still holds the animation after the reset, and it
// could otherwise call back into the chain.
void detach(std::shared_ptr<TPSegmentFadeAnimation>& fade)
{
    if (fade)
        fade->setDelegate(nullptr);
    fade.reset();
}

void detach(std::shared_ptr<TPSegmentRoomAnimation>& room)
{
    if (room)
        room->setDelegate(nullptr);
    room.reset();
}

} // namespace

// ----- Shared steps

TPManipulationAnimationChainBase::TPManipulationAnimationChainBase(TPContext& context, Item* item, bool isUndraggable,
                                                                   ITPManipulationAnimationChainDelegate* delegate,
                                                                   bool isIncrement)
    : context_(context), targetItem_(item), delegate_(delegate), isUndraggable_(isUndraggable)
{
    if (item)
        isLabelChanging_ = context.sizeLabel().willRebuildForChangeInSize(item->sizeInBytes(), isIncrement);
}

std::shared_ptr<TPSegmentFadeAnimation> TPManipulationAnimationChainBase::makeFade(bool fadeIn, double progress)
{
    TPSegmentFadeOptions options;
    options.fadeIn = fadeIn;
    options.onlyTarget = true;
    options.includeSizeLabel = isLabelChanging_ && !isUndraggable_;
    options.progress = progress;
    options.duration = ChartTuning::manipulationFadeDuration;
    auto fade = std::make_shared<TPSegmentFadeAnimation>(context_, context_.segmentFromItem(targetItem_.get()), options);
    // This second reference lets animationDidEnd reset fade_ while that same animation is still
    // making the call.
    keep_.push_back(fade);
    fade->setBlockingMode(AnimationBlockingMode::NonBlocking);
    fade->setDelegate(this);
    return fade;
}

// Progress within the current phase, not over the whole chain: a removal halfway through closing
// the room gives 0.5 with phase 2. After stop() the phase stays but the animation is gone, so the
// result is 1.0.
double TPManipulationAnimationChainBase::phaseProgress() const
{
    switch (phase_) {
    case 0: return 1.0;
    case 1: return fade_ ? fade_->currentProgress() : 1.0;
    case 2: return room_ ? room_->currentProgress() : 1.0;
    default: QV_ASSERT(false, "Invalid case for TPManipulationAnimationPhase, %d", phase_); return 1.0;
    }
}

// The delegate comes last, when the phase is 0 and input is back, because it may let go of the
// chain. Callers hold a shared reference to the chain across this call.
void TPManipulationAnimationChainBase::end()
{
    phase_ = 0;
    if (isBlocking_) {
        isBlocking_ = false;
        context_.unblockUserInput();
    }
    if (delegate_)
        delegate_->manipulationDidEnd(this);
}

// Can be called again after end() or an earlier stop(), as the destructors do: isBlocking_ keeps
// input from being unblocked twice.
void TPManipulationAnimationChainBase::stop()
{
    if (fade_)
        fade_->stopAnimation();
    if (room_)
        room_->stopAnimation();
    detach(fade_);
    detach(room_);
    if (isBlocking_) {
        isBlocking_ = false;
        context_.unblockUserInput();
    }
}

void TPManipulationAnimationChainBase::moveToEndAndStop()
{
    const auto self = shared_from_this();
    // Two rounds, since finishing the first animation can create the second: a removal caught in
    // its fade ends the fade in round one and the room animation in round two. Calling
    // animationDidEnd directly moves the chain on within this call.
    for (int step = 0; step < 2; ++step) {
        FrameAnimation* animation = firstAnimation();
        if (!animation)
            animation = secondAnimation();
        if (!animation)
            break;
        animation->stopAnimation();
        animation->setCurrentProgress(1.0);
        animationDidEnd(*animation);
    }
    stop();
}

// ----- Removal

TPRemoveManipulationAnimationChain::TPRemoveManipulationAnimationChain(TPContext& context, Item* item,
                                                                       bool isUndraggable,
                                                                       ITPManipulationAnimationChainDelegate* delegate)
    : TPManipulationAnimationChainBase(context, item, isUndraggable, delegate, false)
{
    // An item without a segment has nothing to fade; the phase stays 0 and start() reports the end
    // at once.
    if (!item || !context.segmentFromItem(item))
        return;
    phase_ = 1;
    fade_ = makeFade(false, 0.0);
}

void TPRemoveManipulationAnimationChain::start()
{
    const auto self = shared_from_this();
    QV_ASSERT(!room_, "The animation is not correctly initialized for starting");
    // Here the delegate is called from inside start(), before input was ever blocked.
    if (!fade_) {
        phase_ = 0;
        if (delegate_)
            delegate_->manipulationDidEnd(this);
        return;
    }
    isBlocking_ = true;
    context_.blockUserInput();
    fade_->startAnimation();
}

void TPRemoveManipulationAnimationChain::animationDidEnd(FrameAnimation& animation)
{
    const auto self = shared_from_this();
    if (phase_ == 1 && &animation == fade_.get()) {
        detach(fade_);
        phase_ = 2;
        if (isUndraggable_) {
            end();
            return;
        }
        // The item, collected now, gets no room in the new layout.
        context_.rebuild();
        // Gone from the shown tree meanwhile (a deletion took it while the
        // fade was still running): there is no room left to close.
        const DirectoryItem* current = context_.currentDirectory();
        if (!targetItem_ || !current || !targetItem_->isDescendentOf(current)) {
            end();
            return;
        }
        room_ = std::make_shared<TPSegmentRemoveAnimation>(context_, targetItem_.get(), isLabelChanging_);
        keep_.push_back(room_);
        // The shown span is saved for restoreDisplaySpan, then turned back by the room's origin
        // and wrapped: position 0.1 with origin 0.3 becomes 0.8.
        const double origin = room_->calculateOriginPosition();
        initialDisplaySpan_ = context_.displaySpan();
        context_.setDisplaySpan({fraction(initialDisplaySpan_.position - origin), initialDisplaySpan_.size});
        room_->setBlockingMode(AnimationBlockingMode::NonBlocking);
        room_->setDelegate(this);
        room_->startAnimation();
        return;
    }
    if (phase_ == 2 && &animation == room_.get()) {
        // Has to come before room_ is released, which it reads, and before the segments are
        // recalculated from the span.
        restoreDisplaySpan();
        context_.recalculateAllSegments();
        detach(room_);
        end();
    }
}

void TPRemoveManipulationAnimationChain::restoreDisplaySpan()
{
    // Without a fixed ancestor the turned span stays in place.
    if (room_ && room_->fixedAscendentItem())
        context_.setDisplaySpan(initialDisplaySpan_);
}

// ----- Insertion

TPInsertManipulationAnimationChain::TPInsertManipulationAnimationChain(TPContext& context, Item* item,
                                                                       bool isUndraggable,
                                                                       TPManipulationAnimationPhase phase,
                                                                       double phaseProgress,
                                                                       ITPManipulationAnimationChainDelegate* delegate)
    : TPManipulationAnimationChainBase(context, item, isUndraggable, delegate, true), initialPhase_(phase)
{
    if (!item)
        return;
    // An undraggable item has no room to open, so whatever phase the caller passes becomes the
    // fade.
    if (isUndraggable)
        initialPhase_ = 1;
    switch (initialPhase_) {
    case 1:
        phase_ = 1;
        fade_ = makeFade(true, phaseProgress);
        break;
    // A fresh insertion (0) opens the room from the start and ignores phaseProgress. Phase 2 takes
    // over a removal's room animation: one stopped at 0.3 comes in as 0.7.
    case 0:
    case 2:
        phase_ = 2;
        room_ = std::make_shared<TPSegmentInsertAnimation>(context, item, initialPhase_ == 2 ? phaseProgress : 0.0,
                                                           isLabelChanging_ && !isUndraggable);
        keep_.push_back(room_);
        room_->setBlockingMode(AnimationBlockingMode::NonBlocking);
        room_->setDelegate(this);
        break;
    default: QV_ASSERT(false, "Invalid case for initial phase %d", initialPhase_);
    }
}

void TPInsertManipulationAnimationChain::start()
{
    const auto self = shared_from_this();
    if (!targetItem_) {
        phase_ = 0;
        if (delegate_)
            delegate_->manipulationDidEnd(this);
        return;
    }
    // The constructor created just one of the two animations, and initialPhase_ tells which.
    FrameAnimation* first = initialPhase_ == 1 ? static_cast<FrameAnimation*>(fade_.get()) : room_.get();
    QV_ASSERT(first, "Cannot start animation, because it's not correctly initialized");
    if (!first)
        return;
    isBlocking_ = true;
    context_.blockUserInput();
    first->startAnimation();
}

void TPInsertManipulationAnimationChain::animationDidEnd(FrameAnimation& animation)
{
    const auto self = shared_from_this();
    if (phase_ == 2 && &animation == room_.get()) {
        // Adds the origin that a removal subtracts: 0.8 with origin 0.3 wraps to 0.1. The origin
        // comes from room_, so this precedes its release.
        if (!room_->fixedAscendentItem()) {
            const double origin = room_->calculateOriginPosition();
            const TPSpan shown = context_.displaySpan();
            context_.setDisplaySpan({fraction(shown.position + origin), shown.size});
        }
        detach(room_);
        phase_ = 1;
        // makeFade looks up the item's segment when it creates the fade, so the layout must be
        // rebuilt first.
        context_.rebuild();
        detach(fade_);
        fade_ = makeFade(true, 0.0);
        fade_->startAnimation();
        return;
    }
    if (phase_ == 1 && &animation == fade_.get()) {
        detach(fade_);
        end();
    }
}

} // namespace qv
