#pragma once
// An item dragged out of the chart or coming back: a removal fades the item's
// segments out and then closes their room; an insertion opens the room and
// then fades the segments in. Both run non-blocking with user input blocked
// through the context until they end. A removal taken back while it runs
// becomes an insertion from the same point (its phase, 1 - its progress), so
// the picture never jumps. An undraggable item (nothing leaves the tree) only
// fades. Chains are shared and keep themselves alive through their own
// callbacks; their animations live as long as they do.

#include <memory>
#include <vector>

#include "chart/TPContext.h"
#include "chart/TreePieViewDelegate.h"
#include "chart/animation/TPSegmentFadeAnimation.h"
#include "chart/animation/TPSegmentRoomAnimation.h"

namespace qv {

// 0: not running or finished; 1: the fade runs; 2: the room animation runs.
using TPManipulationAnimationPhase = int32_t;

class ITPManipulationAnimationChain {
public:
    virtual ~ITPManipulationAnimationChain() = default;
    virtual void start() = 0;
    // Ends at once without telling the delegate; input comes back.
    virtual void stop() = 0;
    // Runs what is left to its last frame on the spot; the delegate is told.
    virtual void moveToEndAndStop() = 0;
    virtual double phaseProgress() const = 0;
    virtual TPManipulationAnimationPhase phase() const = 0;
    virtual Item* item() const = 0;
};

class TPManipulationAnimationChainBase : public ITPManipulationAnimationChain,
                                        public FrameAnimationDelegate,
                                        public std::enable_shared_from_this<TPManipulationAnimationChainBase> {
public:
    TPManipulationAnimationPhase phase() const override { return phase_; }
    Item* item() const override { return targetItem_.get(); }
    double phaseProgress() const override;
    void stop() override;
    void moveToEndAndStop() override;

protected:
    TPManipulationAnimationChainBase(TPContext& context, Item* item, bool isUndraggable,
                                     ITPManipulationAnimationChainDelegate* delegate, bool isIncrement);
    ~TPManipulationAnimationChainBase() = default;

    std::shared_ptr<TPSegmentFadeAnimation> makeFade(bool fadeIn, double progress);
    void end();
    // The first and the second animation of the chain's order.
    virtual FrameAnimation* firstAnimation() const = 0;
    virtual FrameAnimation* secondAnimation() const = 0;

    TPContext& context_;
    Ref<Item> targetItem_;
    TPManipulationAnimationPhase phase_ = 0;
    ITPManipulationAnimationChainDelegate* delegate_;
    bool isUndraggable_ = false;
    bool isLabelChanging_ = false;
    bool isBlocking_ = false;
    std::shared_ptr<TPSegmentFadeAnimation> fade_;
    std::shared_ptr<TPSegmentRoomAnimation> room_;
    std::vector<std::shared_ptr<FrameAnimation>> keep_;
};

class TPRemoveManipulationAnimationChain final : public TPManipulationAnimationChainBase {
public:
    TPRemoveManipulationAnimationChain(TPContext& context, Item* item, bool isUndraggable,
                                       ITPManipulationAnimationChainDelegate* delegate);
    ~TPRemoveManipulationAnimationChain() override { stop(); }

    void start() override;
    void animationDidEnd(FrameAnimation& animation) override;
    // Puts back the display span the room animation turned, where the room
    // lies inside a fixed-size ancestor.
    void restoreDisplaySpan();

private:
    FrameAnimation* firstAnimation() const override { return fade_.get(); }
    FrameAnimation* secondAnimation() const override { return room_.get(); }

    TPSpan initialDisplaySpan_;
};

class TPInsertManipulationAnimationChain final : public TPManipulationAnimationChainBase {
public:
    TPInsertManipulationAnimationChain(TPContext& context, Item* item, bool isUndraggable,
                                       TPManipulationAnimationPhase phase, double phaseProgress,
                                       ITPManipulationAnimationChainDelegate* delegate);
    ~TPInsertManipulationAnimationChain() override { stop(); }

    void start() override;
    void animationDidEnd(FrameAnimation& animation) override;
    Item* targetItem() const { return targetItem_.get(); }
    // The room animation's span, (0, 0) without one.
    TPSpan insertedSpan() const { return room_ ? room_->roomSpan() : TPSpan{}; }

private:
    FrameAnimation* firstAnimation() const override { return room_.get(); }
    FrameAnimation* secondAnimation() const override { return fade_.get(); }

    TPManipulationAnimationPhase initialPhase_ = 0;
};

} // namespace qv
