#pragma once
// The segment of free or available space. It is drawn as a thin arc (one gap
// wide) at the inner edge of its ring, clipped to its display span, but hit
// tested over the whole ring width. It exists only in rings 0 and 1: beyond
// ring 1 it is neither drawn nor hit.

#include "chart/TPSegment.h"

namespace qv {

class TPFreeSpaceSegment : public TPSegment {
public:
    using TPSegment::TPSegment;

    // The ring's upper radius in ring 0 and for hit testing; else (drawing)
    // the lower radius plus two gaps.
    double upperRadiusForHitTest(bool forHitTest) const override;
    double lowerRadius() const override;
    // Stores the span and builds a full annulus whatever the span: the span is
    // applied by clipping when drawing.
    void calculateWithSpan(TPSpan displaySpan) override;
    void drawWithZoomSwellingLevel(QPainter& painter, double zoomSwellingLevel,
                                   bool forceDrawBlackHole) const override;
    bool hitTest(QPointF point) const override;
};

} // namespace qv
