/*
 * Moves the chart from one directory to another in two animations. Drilling down fades out and
 * then expands the target; bubbling up collapses the source, builds the parent's layout and then
 * fades in. The end callback of the first animation creates the second, shows its first frame and
 * starts it through the main queue, while progress callbacks use the frames to prepare a layout.
 * The ring animation changes the context's rings, so a copy is taken before it and put back for
 * the final layout. moveToEnd, which the destructors call too, cuts all this short and goes to the
 * end state.
 */
#include "chart/animation/TPNavigationAnimationChain.h"

#include <cmath>

#include "chart/ChartTuning.h"
#include "chart/TPSizeLabel.h"
#include "chart/TPUtils.h"
#include "platform/core/Assert.h"
#include "platform/dispatch/Queue.h"

namespace qv {

// ----- Shared steps

TPNavigationAnimationChainBase::TPNavigationAnimationChainBase(TPContext& context, DirectoryItem* from,
                                                               DirectoryItem* to, const ItemArray& collapsePackageItems,
                                                               const ItemArray& expandPackageItems)
    : context_(&context), contextWatch_(context), sourceDir_(from), targetDir_(to), collapsePackageItems_(collapsePackageItems),
      expandPackageItems_(expandPackageItems)
{
}

// Null once the context is gone. The raw context_ may be used only after this check, because a
// chain can outlive its context.
TPContext* TPNavigationAnimationChainBase::context() const
{
    return contextWatch_.get();
}

void TPNavigationAnimationChainBase::saveRings()
{
    ringsCopy_.clear();
    for (const TPRingRef& ring : context_->rings())
        ringsCopy_.push_back(ring->copy());
}

void TPNavigationAnimationChainBase::animationDidProgress(FrameAnimation&, double)
{
    // Does a piece of the layout work on each frame, until the chain is finished or cut short.
    if (TPContext* context = this->context(); context && !isCutShort_ && phase_ != 0)
        context->continuePreparingLayout();
}

void TPNavigationAnimationChainBase::buildFinalLayout(TPSpan displaySpan, bool usePrepared)
{
    // Cut short, the chain may be ending because the tree changed.
    if (!usePrepared)
        context_->dropPreparedLayout();
    // The copy is empty when a drill-down is cut short during its fade; the rings are then still
    // untouched and stay in use.
    if (!ringsCopy_.empty())
        context_->replaceRings(std::move(ringsCopy_));
    ringsCopy_.clear();
    context_->setDisplaySpan(displaySpan);
    context_->rebuildSegmentsForDirectory(targetDir_.get(), 0, targetDir_.get());
    // The rebuild above was the last use of the prepared layout, so it is not kept for a later
    // navigation.
    context_->dropPreparedLayout();
    context_->recalculateAllSegments();
    // The label was reset before the ring animation, so it is built anew for the directory now
    // shown. A fade-in that follows sets its own first frame afterwards.
    context_->sizeLabel().rebuildForItem(context_->currentDirectory());
    context_->sizeLabel().setAlpha(1.0);
    context_->invalidateView();
}

void TPNavigationAnimationChainBase::postSecondPhase(const std::shared_ptr<FrameAnimation>& animation)
{
    // Neither animation runs until the queued block does, so input is blocked by hand for that
    // gap. The captured self keeps the chain alive until then.
    context_->blockUserInput();
    auto self = shared_from_this();
    std::weak_ptr<FrameAnimation> second = animation;
    dispatch::Queue::main().async([self, second] {
        TPContext* context = self->context();
        if (!context)
            return;
        // Input comes back on every path, also when the chain was cut short
        // meanwhile; only a chain still running goes on.
        context->unblockUserInput();
        const auto animation = second.lock();
        if (animation && !self->isCutShort_ && animation->delegate() == self.get())
            animation->startAnimation();
    });
}

// The last frame is drawn only while the context lives. moveToEnd sets isCutShort_ before calling
// this, so callbacks made during that frame do nothing.
void TPNavigationAnimationChainBase::finish(FrameAnimation& animation, bool drawLastFrame)
{
    if (drawLastFrame)
        animation.setCurrentProgress(1.0);
    animation.setDelegate(nullptr);
    animation.stopAnimation();
}

// ----- Drill down

TPDrillDownNavigationAnimationChain::TPDrillDownNavigationAnimationChain(TPContext& context, DirectoryItem* from,
                                                                         DirectoryItem* to,
                                                                         const ItemArray& collapsePackageItems,
                                                                         const ItemArray& expandPackageItems)
    : TPNavigationAnimationChainBase(context, from, to, collapsePackageItems, expandPackageItems)
{
    // The span for a chain that is cut short: the target's middle ends up half a turn from the
    // start of the new full circle. With p0 = 0.2 and s0 = 0.3 the middle is 0.35 and the position
    // -0.15. A target of nearly no size uses p0 itself as its middle.
    const double s0 = to->sizeRelativeToDirectory(from, false);
    double p0 = context.displaySpan().position - TPUtils::originPositionFromItem(to, 0.0, from, false);
    p0 -= std::floor(p0);
    plannedEndSpan_ = {std::abs(s0) > TPSmallSize ? p0 + s0 / 2.0 - 0.5 : p0 - 0.5, 1.0};

    TPSegmentFadeOptions options;
    options.collapsePackageItems = collapsePackageItems;
    options.expandPackageItems = expandPackageItems;
    options.includeSizeLabel = true;
    options.duration = ChartTuning::fadeDuration;
    fadeOut_ = std::make_shared<TPSegmentFadeAnimation>(context, context.segmentFromItem(to), options);
    keep_.push_back(fadeOut_);
    fadeOut_->setBlockingMode(AnimationBlockingMode::Blocking);
    fadeOut_->setDelegate(this);
    phase_ = 1;
    context.prepareLayoutOfDirectory(to);
}

TPDrillDownNavigationAnimationChain::~TPDrillDownNavigationAnimationChain()
{
    // Does nothing after a normal end, where the phase is already 0; a chain dropped midway still
    // leaves the target's finished layout behind.
    moveToEnd();
}

void TPDrillDownNavigationAnimationChain::start()
{
    const auto self = shared_from_this();
    if (fadeOut_) {
        fadeOut_->startAnimation();
        return;
    }
    phase_ = 0;
    if (TPContext* context = this->context())
        context->navigationAnimationDidComplete();
}

void TPDrillDownNavigationAnimationChain::animationDidEnd(FrameAnimation& animation)
{
    const auto self = shared_from_this();
    if (!context() || isCutShort_)
        return;
    if (phase_ == 1 && &animation == fadeOut_.get()) {
        // This call can lead back into moveToEnd, which releases fadeOut_ and builds the final
        // layout, so isCutShort_ is checked again before fadeOut_ is touched.
        context_->drillDownNavigationAnimationDidFadeOut();
        if (isCutShort_)
            return; // the delegate moved on meanwhile
        fadeOut_->setDelegate(nullptr);
        fadeOut_.reset();
        // Copied after the fade but before the expand animation exists, so the copy holds the
        // rings as they were.
        saveRings();
        context_->sizeLabel().reset();
        phase_ = 2;
        expand_ = std::make_shared<TPSegmentExpandAnimation>(*context_, sourceDir_.get(), targetDir_.get());
        keep_.push_back(expand_);
        expand_->setBlockingMode(AnimationBlockingMode::Blocking);
        expand_->setDelegate(this);
        // Shows the first frame now, because the animation itself starts only when the main queue
        // gets to it.
        expand_->setCurrentProgress(0.0);
        postSecondPhase(expand_);
        return;
    }
    if (phase_ == 2 && &animation == expand_.get()) {
        expand_->setDelegate(nullptr);
        expand_.reset();
        buildFinalLayout(context_->displaySpan(), true);
        // Set before the completion call, so that a moveToEnd or a destruction caused by it finds
        // nothing left to do.
        phase_ = 0;
        context_->navigationAnimationDidComplete();
    }
}

// Jumps to the target's layout without reporting completion; whoever cuts the chain short has to
// deal with that. It also runs from the destructor, so it cannot take a shared reference to the
// chain.
void TPDrillDownNavigationAnimationChain::moveToEnd()
{
    if (isCutShort_ || phase_ == 0)
        return;
    isCutShort_ = true;
    phase_ = 0;
    const bool alive = context() != nullptr;
    if (fadeOut_)
        finish(*fadeOut_, alive);
    if (expand_)
        finish(*expand_, alive);
    fadeOut_.reset();
    expand_.reset();
    if (alive)
        buildFinalLayout(plannedEndSpan_, false);
}

// ----- Bubble up

TPBubbleUpNavigationAnimationChain::TPBubbleUpNavigationAnimationChain(TPContext& context, DirectoryItem* from,
                                                                       DirectoryItem* to,
                                                                       const ItemArray& collapsePackageItems,
                                                                       const ItemArray& expandPackageItems)
    : TPNavigationAnimationChainBase(context, from, to, collapsePackageItems, expandPackageItems)
{
    saveRings();
    context.sizeLabel().reset();
    // The phase names the kind of animation, not its turn: 2 is the ring animation and 1 the fade
    // in both chains, so this one goes 2, 1, 0.
    phase_ = 2;
    collapse_ = std::make_shared<TPSegmentCollapseAnimation>(context, from, to);
    keep_.push_back(collapse_);
    collapse_->setBlockingMode(AnimationBlockingMode::Blocking);
    collapse_->setDelegate(this);
    context.prepareLayoutOfDirectory(from);
}

TPBubbleUpNavigationAnimationChain::~TPBubbleUpNavigationAnimationChain()
{
    moveToEnd();
}

void TPBubbleUpNavigationAnimationChain::start()
{
    const auto self = shared_from_this();
    QV_ASSERT(!fadeIn_ && collapse_ && !collapse_->isAnimating() && phase_ == 2,
              "Cannot start animation, because it is not properly initialized");
    collapse_->startAnimation();
}

// Works out the parent's position from the source directory and the current display span, so the
// collapse must have reached its last frame before this is called.
void TPBubbleUpNavigationAnimationChain::buildParentLayout(bool usePrepared)
{
    const double position =
        TPUtils::originPositionFromItem(sourceDir_.get(), context_->displaySpan().position, targetDir_.get(), false);
    buildFinalLayout({position, 1.0}, usePrepared);
}

void TPBubbleUpNavigationAnimationChain::animationDidEnd(FrameAnimation& animation)
{
    const auto self = shared_from_this();
    if (!context() || isCutShort_)
        return;
    if (phase_ == 2 && &animation == collapse_.get()) {
        collapse_->setDelegate(nullptr);
        collapse_.reset();
        // The fade below looks up the source directory's segment in the parent's layout, which
        // therefore has to be built first.
        buildParentLayout(true);
        phase_ = 1;
        TPSegmentFadeOptions options;
        options.fadeIn = true;
        options.collapsePackageItems = collapsePackageItems_;
        options.expandPackageItems = expandPackageItems_;
        options.includeSizeLabel = true;
        options.duration = ChartTuning::fadeDuration;
        fadeIn_ = std::make_shared<TPSegmentFadeAnimation>(*context_, context_->segmentFromItem(sourceDir_.get()),
                                                           options);
        keep_.push_back(fadeIn_);
        fadeIn_->setBlockingMode(AnimationBlockingMode::Blocking);
        fadeIn_->setDelegate(this);
        // The new layout was just built with a fully visible label; this applies the fade's first
        // frame before the queued start.
        fadeIn_->setCurrentProgress(0.0);
        postSecondPhase(fadeIn_);
        return;
    }
    if (phase_ == 1 && &animation == fadeIn_.get()) {
        fadeIn_->setDelegate(nullptr);
        fadeIn_.reset();
        phase_ = 0;
        context_->navigationAnimationDidComplete();
    }
}

void TPBubbleUpNavigationAnimationChain::moveToEnd()
{
    if (isCutShort_ || phase_ == 0)
        return;
    isCutShort_ = true;
    phase_ = 0;
    const bool alive = context() != nullptr;
    // Only a chain still collapsing lacks the parent's layout. Once fadeIn_ exists the layout is
    // in place, and finishing the fade is enough.
    if (collapse_) {
        finish(*collapse_, alive);
        collapse_.reset();
        if (alive)
            buildParentLayout(false);
    }
    if (fadeIn_)
        finish(*fadeIn_, alive);
    fadeIn_.reset();
    if (alive)
        context_->sizeLabel().setAlpha(1.0);
}

} // namespace qv
