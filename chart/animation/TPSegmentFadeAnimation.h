#pragma once
// Chosen segments fade out or in, and packages opened or closed by the same
// change recolour their own segment (keeping its hue) and fade their
// contents. The sets are sorted once at creation: the main set (everything,
// everything but the target's subtree, or only the target's subtree), and per
// package list the package's own segment, its contents outside the main set
// and its contents inside it (those fade with both). The centre disc is never
// faded. A fade with nothing to change lasts 0 s; one started at its end does
// not run and tells its delegate at once. Once the context is gone the fade
// stops at its next frame and touches nothing.

#include <optional>
#include <vector>

#include <QColor>

#include "chart/TPContext.h"
#include "chart/TPContextWatch.h"
#include "engine/items/ItemTypes.h"
#include "platform/layers/FrameAnimation.h"

namespace qv {

// A colour between `a` and `b` (from b to a when reversed) at `t` in
// saturation, brightness and alpha, always with a's hue.
QColor ColorBlendKeepingHue(const QColor& a, const QColor& b, bool reversed, double t);

struct TPSegmentFadeOptions {
    bool fadeIn = false;
    bool includeTarget = false;
    bool onlyTarget = false;
    ItemArray collapsePackageItems;
    ItemArray expandPackageItems;
    bool includeSizeLabel = false;
    double progress = 0.0;
    double duration = 0.0;
};

class TPSegmentFadeAnimation final : public FrameAnimation {
public:
    TPSegmentFadeAnimation(TPContext& context, const TPSegmentRef& target, const TPSegmentFadeOptions& options);

    void setCurrentProgress(double progress) override;
    void startAnimation() override;

    const std::vector<TPSegmentRef>& mainSegments() const { return segments_; }
    bool isEmpty() const;

private:
    TPContextWatch context_;
    std::vector<TPSegmentRef> segments_;
    std::vector<TPSegmentRef> huedOutPackageSegments_;
    std::vector<TPSegmentRef> fadedOutPackageSegments_;
    std::vector<TPSegmentRef> doubleFadedOutPackageSegments_;
    std::vector<TPSegmentRef> huedInPackageSegments_;
    std::vector<TPSegmentRef> fadedInPackageSegments_;
    std::vector<TPSegmentRef> doubleFadedInPackageSegments_;
    bool fadeIn_ = false;
    bool includeSizeLabel_ = false;
};

} // namespace qv
