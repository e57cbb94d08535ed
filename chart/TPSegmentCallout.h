#pragma once
// A leader line from a segment to its item's name outside the chart: from
// the segment's centre outwards to an elbow just beyond the chart's edge
// (never flatter than 15 degrees), then a short horizontal leg, with the name
// beside its end. Shown only for the items handed to
// TreePieView::showCalloutsForItems.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "chart/TPSegment.h"

class QPainter;

namespace qv {

class TPSegmentCallout {
public:
    explicit TPSegmentCallout(TPSegmentRef segment) : segment_(std::move(segment)) {}

    // `viewSize`: the chart view's size; `outerRadius`: the chart's outer
    // radius at its current scale. No path when the segment's centre is the
    // chart's centre.
    void buildPathWithViewSize(QSizeF viewSize, double outerRadius);
    // The painter's origin is the chart centre, y up (as for segments).
    void draw(QPainter& painter) const;

    const TPSegmentRef& segment() const { return segment_; }
    const QPainterPath& path() const { return path_; }
    QPointF endPoint() const { return endPoint_; }
    // The name's box, y up, relative to the centre.
    QRectF labelRect() const { return labelRect_; }

private:
    TPSegmentRef segment_;
    QPainterPath path_;
    QSizeF textSize_;
    QPointF endPoint_;
    QRectF labelRect_;
};

} // namespace qv
