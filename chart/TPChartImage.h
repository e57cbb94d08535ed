#pragma once
// The steady chart kept as a picture: the pixels the view last painted over
// what lay behind it, with that backdrop, over a frame of the view at one
// pixel ratio, and the area whose drawing changed since.
//
// A repaint copies the picture where nothing changed, neither the drawing
// (no damage there) nor what lies behind (the target's pixels still equal the
// backdrop); everywhere else the view draws straight into the target as it
// always did, and the picture takes the result. Copied pixels are therefore
// the very pixels drawing would give: antialiased edges blended over the real
// backdrop in the real order, not a transparent layer blended once more.
//
// It serves only a painter whose pixels it can reach and whose mapping is a
// whole pixel ratio and a whole-pixel offset (a window's backing store, a
// grab); any other painter gets the drawing itself.
//
// Main thread only.

#include <functional>
#include <memory>

#include <QImage>
#include <QPainterPath>
#include <QRegion>

class QPainter;

namespace qv {

class TPChartImage {
public:
    // Draws the chart into `painter`, for `area` (view coordinates) at least.
    using Draw = std::function<void(QPainter& painter, const QRegion& area)>;

    // The drawing changed in `area` (view coordinates).
    void damage(const QRegion& area) { damage_ += area; }
    // The drawing changed everywhere.
    void damageAll() { wholeDamaged_ = true; }

    // Paints `area` of the view into `painter`: copied where the picture
    // holds it, drawn with `draw` elsewhere. The picture covers `frame` (view
    // coordinates; another frame starts it afresh) and `area` lies within it.
    // False (nothing painted) where the picture cannot serve the painter.
    bool paint(QPainter& painter, const QRegion& area, const QRect& frame, const Draw& draw);

    // The view pixels a path in chart space (y up around `centre`) can touch
    // when filled with antialiasing, with a margin, as bands of a few rows:
    // the area that changes when the path is drawn or left out.
    static QRegion footprint(const QPainterPath& path, QPointF centre, const QRect& within);

    // What the last paint drew rather than copied (view coordinates).
    const QRegion& lastDrawnArea() const { return lastDrawn_; }
    // Blocks until the memory being made ready is (tests).
    void waitForMemory() const;

private:
    // The memory of both images, made ready (its pages touched) off the main
    // thread: the first touch of fresh pages is slow, and a repaint that
    // finds it not ready yet draws directly instead.
    struct PixelMemory;
    // Both images on the memory at `pixels` each; false while it is not
    // ready yet.
    bool makeImages(QSize pixels, QImage::Format format);

    std::shared_ptr<PixelMemory> memory_;
    QImage picture_;
    QImage backdrop_;
    int ratio_ = 0;
    QRect frame_;
    QRegion damage_;
    bool wholeDamaged_ = true;
    QRegion lastDrawn_;
};

} // namespace qv
