#pragma once
// The room an item leaves in the chart closes (removal) or opens (insertion):
// every affected segment's drawn span is its logical span (from a layout
// without the item) sent through a piecewise-linear mapping. The point of the
// turn opposite the room stays still and the rest slides towards or away from
// it; inside an ancestor of fixed size the movement stays within that
// ancestor's segment. Boundaries exactly at the room go with the start side
// until the next visible item after the removed one, with the end side from
// it on. A room that would move nothing ends at once.

#include "chart/TPContext.h"
#include "engine/items/DirectoryItem.h"
#include "platform/layers/FrameAnimation.h"

namespace qv {

class TPSegmentRoomAnimation : public FrameAnimation {
public:
    // Position mappings at value t (0: room open for a removal, closed for an
    // insertion). Gravity 0 puts a position at the room on its start side,
    // 1 on its end side; anything else is a programming error.
    static double calculatePosition(double position, TPSpan room, int gravity, double t, bool isInsertion);
    static double calculateFixedPosition(double position, TPSpan fixedSpan, double roomSize, int gravity, double t,
                                         bool isInsertion);
    static double maxDuration();

    // The drawn offset of logical position 0 with the room fully open.
    double calculateOriginPosition() const;
    void setCurrentProgress(double progress) override;
    void startAnimation() override;

    TPSpan roomSpan() const { return room_; }
    Item* fixedAscendentItem() const { return fixedAscendent_.get(); }
    Item* nextItem() const { return nextItem_.get(); }
    bool shouldEndImmediately() const { return shouldEndImmediately_; }

protected:
    TPSegmentRoomAnimation(TPContext& context, Item* item, bool includeSizeLabel, bool isInsertion);

    double mapped(double position, int gravity, double t) const;

    TPContext& context_;
    TPSpan room_;
    Ref<Item> targetItem_;
    Ref<Item> nextItem_;
    bool shouldEndImmediately_ = false;
    bool includeSizeLabel_ = false;
    bool isInsertion_ = false;
    Ref<Item> fixedAscendent_;
    TPSpan fixedAscendentSpan_;

private:
    bool decideToEndImmediately() const;
};

class TPSegmentRemoveAnimation final : public TPSegmentRoomAnimation {
public:
    TPSegmentRemoveAnimation(TPContext& context, Item* item, bool includeSizeLabel)
        : TPSegmentRoomAnimation(context, item, includeSizeLabel, false)
    {
    }
};

class TPSegmentInsertAnimation final : public TPSegmentRoomAnimation {
public:
    // Starts at `progress` and never draws a frame below it.
    TPSegmentInsertAnimation(TPContext& context, Item* item, double progress, bool includeSizeLabel);
    void setCurrentProgress(double progress) override;

private:
    double initialProgress_ = 0.0;
};

} // namespace qv
