#pragma once
// The chart's first appearance: the rings open outwards from the centre
// disc's edge while the turn opens clockwise from position 0 and the size
// label fades in. It animates the context's own rings; once the context is
// gone it stops at its next frame and touches nothing.

#include "chart/TPContext.h"
#include "chart/TPContextWatch.h"
#include "chart/animation/TPRingSpans.h"
#include "platform/layers/FrameAnimation.h"

namespace qv {

class TPBlossomAnimation final : public FrameAnimation {
public:
    explicit TPBlossomAnimation(TPContext& context);

    void setCurrentProgress(double progress) override;
    // Always from the first frame.
    void startAnimation() override;

private:
    TPContextWatch context_;
    TPRingSpans ringSpans_;
};

} // namespace qv
