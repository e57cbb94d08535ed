#pragma once
// A segment: the drawn and clickable shape of one item in one ring, an
// annular sector between the ring's radii and the angles of its display span,
// with a gap of `ChartTuning::segmentGap` points to its neighbours at every
// radius.
//
// Coordinates: radii in points from the chart centre; points handed to or
// returned by a segment are relative to the centre with y growing upwards
// (the chart's unflipped space). A painter given to the drawing methods must
// already map that space to the widget, e.g. translate(centre) then
// scale(1, -1).
//
// Spans: `span` is the item's place within the layout's turn, fixed at
// creation; `displaySpan` is that span mapped through the chart's display
// span (rotation and zoom), given by `calculateWithSpan`, which also rebuilds
// the path.
//
// Made by TPFactorySegmentFromItemVisitor: directories and the snapshots
// item get a TPDirectorySegment, free and available space a
// TPFreeSpaceSegment, everything else a TPFileSegment.

#include <memory>
#include <optional>

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "chart/TPRing.h"
#include "chart/TPSpan.h"
#include "engine/items/Item.h"

class QPainter;

namespace qv {

class DirectoryItem;

class TPSegment {
public:
    TPSegment(Ref<Item> item, TPRingRef ring, TPSpan span);
    virtual ~TPSegment() = default;
    TPSegment(const TPSegment&) = delete;
    TPSegment& operator=(const TPSegment&) = delete;

    // Empties `path` and builds the segment's outline into it from the display
    // span, the ring and the zoom-swelling level (0: none, 1: fully swollen).
    void buildPath(QPainterPath& path, double zoomSwellingLevel) const;
    // Stores the display span and rebuilds the segment's own path at level 0.
    virtual void calculateWithSpan(TPSpan displaySpan);
    // Values below 0 or above 1 become their fractional part; [0, 1] stays.
    static double normalizePosition(double position);
    // Is the point (relative to the centre) inside the segment's ring band
    // (bounds included) and within its display span? Gaps count as inside.
    virtual bool hitTest(QPointF point) const;
    // The item's packed colour, its alpha multiplied by the segment's alpha
    // when that is below 1.
    virtual QColor fillColor() const;
    // Fills the segment's path (level <= 0) or a path built at the level. The
    // centre disc is drawn only when forced; an empty path draws nothing.
    virtual void drawWithZoomSwellingLevel(QPainter& painter, double zoomSwellingLevel,
                                           bool forceDrawBlackHole) const;
    // (0, 0) for the centre disc; else the middle of the display span at the
    // middle of the drawn radii.
    QPointF calculateCenterPoint() const;
    // The path's bounds; an empty rectangle for an empty path.
    QRectF bounds() const;
    // The segment lies in ring 0, the centre disc.
    bool isBlackHole() const;
    virtual double upperRadiusForHitTest(bool forHitTest) const;
    virtual double lowerRadius() const;

    Item* item() const { return item_.get(); }
    const TPRingRef& ring() const { return ring_; }
    void setRing(TPRingRef ring) { ring_ = std::move(ring); }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    TPSpan span() const { return span_; }
    TPSpan displaySpan() const { return displaySpan_; }
    const QPainterPath& path() const { return path_; }

protected:
    // Appends an arc around the centre from the current point at angle `from`
    // to angle `to` (radians, y-up; to > from runs counter-clockwise).
    static void appendArc(QPainterPath& path, double radius, double from, double to);
    // The colour with its alpha multiplied by the segment's when below 1.
    QColor applyAlpha(QColor color) const;
    void setDisplaySpan(TPSpan span) { displaySpan_ = span; }
    QPainterPath& mutablePath() { return path_; }

private:
    Ref<Item> item_;
    TPSpan span_;
    TPSpan displaySpan_;
    TPRingRef ring_;
    QPainterPath path_;
    double alpha_ = 1.0;
};

using TPSegmentRef = std::shared_ptr<TPSegment>;

// Files, smaller-items groups and the special items other than free space
// and snapshots.
class TPFileSegment : public TPSegment {
public:
    using TPSegment::TPSegment;
};

// Directories and the snapshots item. A fade animation may give it a colour
// of its own (`currColor`) that lasts until the next rebuild replaces it.
class TPDirectorySegment : public TPSegment {
public:
    using TPSegment::TPSegment;

    DirectoryItem* directoryItem() const;
    const std::optional<QColor>& currColor() const { return currColor_; }
    void setCurrColor(std::optional<QColor> color) { currColor_ = std::move(color); }
    QColor fillColor() const override;

private:
    std::optional<QColor> currColor_;
};

} // namespace qv
