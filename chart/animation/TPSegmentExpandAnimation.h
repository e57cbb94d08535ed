#pragma once
// The second phase of a drill down: the chosen directory's segment grows from
// its place in its parent's chart into the whole chart, every ring moving k
// places inwards (k = how far below the previous directory it lies) while the
// segment fades into the centre disc. Creating it substitutes the animated
// rings and lays the target's subtree out from ring k; the first frame looks
// like the old chart without what the fade-out removed.

#include <cstdint>

#include "chart/TPContext.h"
#include "chart/animation/TPRingSpans.h"
#include "engine/items/DirectoryItem.h"
#include "platform/layers/FrameAnimation.h"

namespace qv {

class TPSegmentExpandAnimation final : public FrameAnimation {
public:
    // The context's current directory is already `target`, a descendant of
    // `source`; its rings and segments still show `source`.
    TPSegmentExpandAnimation(TPContext& context, DirectoryItem* source, DirectoryItem* target);
    static double maxDuration();

    void setCurrentProgress(double progress) override;
    void startAnimation() override;

    TPSpan initialDisplaySpan() const { return initialDisplaySpan_; }
    // The display span of the last frame: the chart centred where the
    // target's segment was centred, at size 1.
    TPSpan finalDisplaySpan() const;
    uint64_t targetRingIndex() const { return targetRingIndex_; }

private:
    TPContext& context_;
    TPSpan initialDisplaySpan_;
    TPRingSpans ringSpans_;
    uint64_t targetRingIndex_ = 0;
    Ref<DirectoryItem> targetDirectory_;
};

} // namespace qv
