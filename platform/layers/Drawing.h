#pragma once
// Drawing helpers for layer delegates and views: the Core-Graphics-style
// operations the views ask for, over QPainter. Everything draws into the
// painter's current coordinates; offscreen steps (masks, shadows) work at the
// painter's device resolution.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace qv {

// ---- Paths -----------------------------------------------------------------

// Appends an arc of a circle. Angles are in degrees from the +x axis towards
// +y of the path's coordinates (as in a y-up space: counter-clockwise there);
// `clockwise` runs towards decreasing angles. Joins the current point with a
// straight line when the path has one. Equal angles add nothing; a whole turn
// or more draws the full circle.
void addArc(QPainterPath& path, const QPointF& center, double radius, double startDegrees, double endDegrees,
            bool clockwise);
QPainterPath roundedRectPath(const QRectF& rect, double radiusX, double radiusY);
// A rectangle with a radius of its own at each corner, named by the corner in
// the path's coordinates: r00 at (min x, min y), r01 at (max x, min y), r10 at
// (min x, max y), r11 at (max x, max y). A radius of 0.001 or less is a sharp
// corner. Starts at (min x, min y + r00) and runs through increasing angles.
QPainterPath roundedRectPath(const QRectF& rect, double r00, double r01, double r10, double r11);
QPainterPath evenOddPath(QPainterPath path);

// ---- Gradients -------------------------------------------------------------

// A two-colour linear gradient across a rectangle at an angle seen on screen:
// 0 runs left to right, 90 bottom to top, -90 top to bottom. Its ends touch
// the rectangle's far corners, as the rectangle is just covered.
QLinearGradient linearGradient(const QRectF& rect, double angleDegrees, const QColor& from, const QColor& to);
void fillRectWithGradient(QPainter& painter, const QRectF& rect, const QColor& from, const QColor& to,
                          double angleDegrees);
// The same over a path's bounding box, limited to the path.
void fillPathWithGradient(QPainter& painter, const QPainterPath& path, const QColor& from, const QColor& to,
                          double angleDegrees);

// ---- Images ----------------------------------------------------------------

// Draws a whole image into a rectangle at a fraction of its opacity.
void drawImage(QPainter& painter, const QRectF& target, const QImage& image, double fraction = 1.0,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);
// What `draw` paints, shown only where `mask` (stretched over `maskRect`) has alpha.
void drawClippedToMask(QPainter& painter, const QRectF& maskRect, const QImage& mask,
                       const std::function<void(QPainter&)>& draw);
// The inverse of a shape: opaque where the image is clear and clear where it is
// opaque (an exclusive-or fill with opaque white).
QImage inverseOfShape(const QImage& shape);

// ---- Shadows ---------------------------------------------------------------

struct Shadow {
    QPointF offset;         // in the painter's coordinates
    double blurRadius = 0;  // about twice the Gaussian's standard deviation
    QColor color;           // invalid or clear: no shadow
    bool isVisible() const { return color.isValid() && color.alpha() > 0; }
};

// Draws what `draw` paints with a shadow under it. `area` (painter
// coordinates) is where the drawing lies; the shadow may reach beyond it.
void drawWithShadow(QPainter& painter, const Shadow& shadow, const QRectF& area,
                    const std::function<void(QPainter&)>& draw);

// ---- Offscreen drawing -----------------------------------------------------

// Draws into an image at the target's device resolution over an area of the
// target, then puts the result back. Building block of masks, shadows and fades.
class OffscreenDrawing {
public:
    OffscreenDrawing(QPainter& target, const QRectF& area);
    bool isEmpty() const { return deviceRect_.isEmpty(); }
    // In the target's coordinates at the time of construction.
    QPainter& painter() { return painter_; }
    // Ends drawing and returns the image (device pixels).
    QImage& finish();
    // Mask the drawing by what `drawMask` paints (its alpha), in the same coordinates.
    void maskWith(const std::function<void(QPainter&)>& drawMask);
    // Puts the image back, moved by a number of device pixels.
    void compositeInto(QPainter& target, double opacity = 1.0, const QPointF& deviceOffset = {});
    const QRect& deviceRect() const { return deviceRect_; }
    const QTransform& transform() const { return transform_; }

private:
    QRect deviceRect_;
    QTransform transform_;
    QImage image_;
    QPainter painter_;
};

} // namespace qv
