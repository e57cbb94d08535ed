#pragma once
// A change of the chart's current directory played as two segment
// animations: a drill down fades out what lies outside the new directory and
// expands it into the whole chart; a bubble up collapses the chart into its
// segment in the parent's chart and fades the parent's other segments in.
// Every animation runs blocking; the second is posted to the main queue with
// user input blocked through the context until it starts.
//
// Cut short (`moveToEnd`, in any phase) a chain leaves the chart as its end
// would: the real rings back, the new directory's segments rebuilt from ring
// 0, the display span of the end, the size label rebuilt; it reports no
// completion (the caller that cut it reports its own). A posted second phase
// then starts nothing and only unblocks input.
//
// While it runs the chain has the view lay out ahead, a slice
// per frame, what its last layout needs (the sizes of the target's children,
// or of the folder left, see TPLayout's child totals); a chain cut short
// drops them and lays out from the tree as it is then.
//
// Chains are shared: the view holds one, the posted block another, and a
// chain keeps itself alive through its own callbacks, so neither a chain nor
// one of its animations is freed inside an end callback.

#include <memory>
#include <vector>

#include "chart/TPContext.h"
#include "chart/TPContextWatch.h"
#include "chart/animation/TPSegmentCollapseAnimation.h"
#include "chart/animation/TPSegmentExpandAnimation.h"
#include "chart/animation/TPSegmentFadeAnimation.h"
#include "engine/items/DirectoryItem.h"

namespace qv {

class ITPNavigationAnimationChain {
public:
    virtual ~ITPNavigationAnimationChain() = default;
    virtual void start() = 0;
    virtual void moveToEnd() = 0;
    // 0: finished or not running; 1: the fade runs; 2: expand or collapse.
    virtual int phase() const = 0;
};

class TPNavigationAnimationChainBase : public ITPNavigationAnimationChain,
                                       public FrameAnimationDelegate,
                                       public std::enable_shared_from_this<TPNavigationAnimationChainBase> {
public:
    int phase() const override { return phase_; }
    // Every frame: one more slice of the layout prepared ahead.
    void animationDidProgress(FrameAnimation& animation, double progress) override;

protected:
    TPNavigationAnimationChainBase(TPContext& context, DirectoryItem* from, DirectoryItem* to,
                                   const ItemArray& collapsePackageItems, const ItemArray& expandPackageItems);
    ~TPNavigationAnimationChainBase() = default;

    // The context while it lives (a context that is Trackable is followed;
    // calls after it went do nothing).
    TPContext* context() const;
    void saveRings();
    // Rings back, the new directory laid out from ring 0 at `displaySpan`,
    // the size label rebuilt; with what was prepared ahead only at the
    // chain's own end.
    void buildFinalLayout(TPSpan displaySpan, bool usePrepared);
    // Blocks input and posts the start of `animation` (when it is still the
    // live one then).
    void postSecondPhase(const std::shared_ptr<FrameAnimation>& animation);
    // Its last frame, stopped, no longer telling the chain.
    static void finish(FrameAnimation& animation, bool drawLastFrame);

    TPContext* context_;
    TPContextWatch contextWatch_;
    std::vector<TPRingRef> ringsCopy_;
    Ref<DirectoryItem> sourceDir_;
    Ref<DirectoryItem> targetDir_;
    int phase_ = 0;
    bool isCutShort_ = false;
    ItemArray collapsePackageItems_;
    ItemArray expandPackageItems_;
    // Every animation made so far, until the chain goes.
    std::vector<std::shared_ptr<FrameAnimation>> keep_;
};

class TPDrillDownNavigationAnimationChain final : public TPNavigationAnimationChainBase {
public:
    TPDrillDownNavigationAnimationChain(TPContext& context, DirectoryItem* from, DirectoryItem* to,
                                        const ItemArray& collapsePackageItems, const ItemArray& expandPackageItems);
    ~TPDrillDownNavigationAnimationChain() override;

    void start() override;
    void moveToEnd() override;
    void animationDidEnd(FrameAnimation& animation) override;

    TPSegmentFadeAnimation* fadeOutAnimation() const { return fadeOut_.get(); }
    TPSegmentExpandAnimation* expandAnimation() const { return expand_.get(); }

private:
    TPSpan endDisplaySpan() const;

    std::shared_ptr<TPSegmentFadeAnimation> fadeOut_;
    std::shared_ptr<TPSegmentExpandAnimation> expand_;
    // Where the chart ends when cut short before the expand exists.
    TPSpan plannedEndSpan_;
};

class TPBubbleUpNavigationAnimationChain final : public TPNavigationAnimationChainBase {
public:
    TPBubbleUpNavigationAnimationChain(TPContext& context, DirectoryItem* from, DirectoryItem* to,
                                       const ItemArray& collapsePackageItems, const ItemArray& expandPackageItems);
    ~TPBubbleUpNavigationAnimationChain() override;

    void start() override;
    void moveToEnd() override;
    void animationDidEnd(FrameAnimation& animation) override;

    TPSegmentCollapseAnimation* collapseAnimation() const { return collapse_.get(); }
    TPSegmentFadeAnimation* fadeInAnimation() const { return fadeIn_.get(); }

private:
    // After the collapse's last frame: the parent's chart turned so that the
    // previous directory's segment lies where the collapse left it.
    void buildParentLayout(bool usePrepared);

    std::shared_ptr<TPSegmentCollapseAnimation> collapse_;
    std::shared_ptr<TPSegmentFadeAnimation> fadeIn_;
};

} // namespace qv
