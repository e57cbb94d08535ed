#pragma once
// The steady chart kept as a picture: the pixels the view last painted over
// what lay behind it, with that backdrop, at the view's size and one pixel
// ratio, and the area whose drawing changed since.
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

#include <cstddef>
#include <functional>
#include <utility>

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
    bool isDamaged() const { return wholeDamaged_ || !damage_.isEmpty(); }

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
    // Drops the pixels kept (the next paint draws everything).
    void clear();

private:
    // Pixels that outlive the images made on them.
    struct PixelStore {
        PixelStore() = default;
        PixelStore(const PixelStore&) = delete;
        PixelStore& operator=(const PixelStore&) = delete;
        PixelStore& operator=(PixelStore&& other) noexcept
        {
            std::swap(data, other.data);
            std::swap(capacity, other.capacity);
            return *this;
        }
        ~PixelStore();
        // An image of 32-bit pixels on the store's memory, valid until the
        // next call.
        QImage image(QSize pixels, QImage::Format format);

        uchar* data = nullptr;
        size_t capacity = 0;
    };

    PixelStore pictureStore_;
    PixelStore backdropStore_;
    QImage picture_;
    QImage backdrop_;
    int ratio_ = 0;
    QRect frame_;
    QRegion damage_;
    bool wholeDamaged_ = true;
    QRegion lastDrawn_;
};

} // namespace qv
