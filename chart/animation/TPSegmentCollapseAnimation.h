#pragma once
// The first phase of a bubble up: the whole chart shrinks back into the
// segment the lower directory has in the upper one's chart, the rings moving
// k places outwards while that segment appears. Creating it substitutes the
// animated rings and lays the lower directory's subtree out from ring k; the
// first frame shows the previous chart unchanged.

#include <cstdint>

#include "chart/TPContext.h"
#include "chart/animation/TPRingSpans.h"
#include "engine/items/DirectoryItem.h"
#include "platform/layers/FrameAnimation.h"

namespace qv {

class TPSegmentCollapseAnimation final : public FrameAnimation {
public:
    // The context's current directory is already `upper`, an ancestor of
    // `lower`; its rings and segments still show `lower`.
    TPSegmentCollapseAnimation(TPContext& context, DirectoryItem* lower, DirectoryItem* upper);
    static double maxDuration();

    void setCurrentProgress(double progress) override;
    void startAnimation() override;

    TPSpan finalDisplaySpan() const { return finalDisplaySpan_; }

private:
    TPContext& context_;
    TPSpan finalDisplaySpan_;
    TPRingSpans ringSpans_;
    Ref<DirectoryItem> sourceDirectory_;
    Ref<DirectoryItem> targetDirectory_;
    uint64_t sourceRingIndex_ = 0;
};

} // namespace qv
