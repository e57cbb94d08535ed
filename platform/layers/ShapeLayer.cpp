/*
 * Fills and strokes vector paths and paints linear gradients as layer content. Setters store a
 * value and ask for a repaint; fill and stroke colour, line width and dash phase live in the
 * layer's model values, and setting an equal value there does nothing. When rendering, those four
 * come from the values passed in rather than from the model, while path, join, cap and dash
 * pattern are read from the members. Opacity is multiplied into the colours, and any path colour
 * that ends up translucent takes a detour through a scratch image.
 */
#include "platform/layers/ShapeLayer.h"


#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qv {

namespace {

// Alpha is multiplied, not replaced: a colour at alpha 0.5 drawn at opacity 0.5 ends at 0.25. An
// opacity of 1 or more leaves the colour as it is.
QColor withOpacity(QColor color, double opacity)
{
    if (opacity < 1.0)
        color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Qt's raster engine blends translucent antialiased fills through a thread
// pool, one hand-off per fill; with thousands of small shapes that costs far
// more than the drawing. A translucent fill or stroke is therefore drawn opaque
// into a scratch image and composited at its alpha, which takes the fast
// opaque and image paths. The scratch image (and with it its paint engine) is
// kept per thread and reused.
void paintAtAlpha(QPainter& painter, const QRectF& extent, const QColor& color,
                  const std::function<void(QPainter&, const QColor&)>& paint)
{
    // The extent is not used on this path; it matters only when a scratch area has to be sized.
    if (color.alpha() == 255) {
        paint(painter, color);
        return;
    }
    const QTransform toDevice = painter.deviceTransform();
    QPaintDevice* device = painter.device();
    const double dpr = device->devicePixelRatioF();
    // Everything from here to the scratch image is in device pixels. An image's rect is in pixels
    // already; other devices' sizes are multiplied by the pixel ratio.
    QRect clip = device->devType() == QInternal::Image
        ? static_cast<QImage*>(device)->rect()
        : QRect(0, 0, int(std::ceil(device->width() * dpr)), int(std::ceil(device->height() * dpr)));
    if (painter.hasClipping())
        clip &= toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect();
    // Rounded outwards so that partly covered edge pixels are kept, and cut to the visible part so
    // that a huge path costs no more than what shows of it.
    const QRect area = toDevice.mapRect(extent).toAlignedRect() & clip;
    if (area.isEmpty())
        return;

    // Shared by all calls on this thread, so the paint callback must not call paintAtAlpha itself:
    // the inner call would overwrite or reallocate the image being drawn.
    thread_local QImage scratch;
    // Each side only grows: after areas of 100 x 20 and 30 x 50 the image is 100 x 50.
    if (scratch.width() < area.width() || scratch.height() < area.height())
        scratch = QImage(std::max(area.width(), scratch.width()), std::max(area.height(), scratch.height()),
                         QImage::Format_ARGB32_Premultiplied);
    // Pixels outside this corner may still hold an earlier drawing, so both the clearing and the
    // final copy keep to it.
    const QRect used(QPoint(0, 0), area.size());
    QColor opaque = color;
    opaque.setAlpha(255);
    {
        QPainter q(&scratch);
        // Source mode makes the transparent fill erase; blended over, it would leave the old
        // pixels standing.
        q.setCompositionMode(QPainter::CompositionMode_Source);
        q.fillRect(used, Qt::transparent);
        q.setCompositionMode(QPainter::CompositionMode_SourceOver);
        q.setRenderHints(painter.renderHints());
        // The painter's own device mapping, then a shift that brings the area's top-left pixel to
        // (0, 0).
        q.setWorldTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
        paint(q, opaque);
    }
    // Set only after the scratch painter has ended, because the mapping used there already
    // contains the ratio. Now it makes the copy one pixel to one: at ratio 2, an area starting at
    // pixel 10 is drawn at 5.
    scratch.setDevicePixelRatio(dpr);
    painter.save();
    painter.resetTransform();
    // Multiplies with whatever opacity the painter already has; the restore below brings that
    // back.
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(QPointF(area.topLeft()) / dpr, scratch, QRectF(used));
    painter.restore();
    scratch.setDevicePixelRatio(1.0);
}

} // namespace

void ShapeLayer::setPath(const QPainterPath& path)
{
    path_ = path;
    // A path carries its own fill rule; the layer's rule overrides it, whatever the caller's path
    // had.
    const Qt::FillRule rule = fillRule_ == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
    if (path_.fillRule() != rule)
        path_.setFillRule(rule); // only then: it copies the shared path
    setNeedsRepaint();
}

void ShapeLayer::setFillColor(const QColor& color)
{
    if (fillColor() == color)
        return;
    mutableModel().fillColor = color;
    setNeedsRepaint();
}

void ShapeLayer::setStrokeColor(const QColor& color)
{
    if (strokeColor() == color)
        return;
    mutableModel().strokeColor = color;
    setNeedsRepaint();
}

void ShapeLayer::setLineWidth(double width)
{
    if (lineWidth() == width)
        return;
    mutableModel().lineWidth = width;
    setNeedsRepaint();
}

void ShapeLayer::setLineJoin(LineJoin join)
{
    lineJoin_ = join;
    setNeedsRepaint();
}

void ShapeLayer::setLineCap(LineCap cap)
{
    lineCap_ = cap;
    setNeedsRepaint();
}

// Changes the current path at once; setPath applies the stored rule to later ones.
void ShapeLayer::setFillRule(FillRule rule)
{
    fillRule_ = rule;
    path_.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    setNeedsRepaint();
}

void ShapeLayer::setLineDashPattern(std::vector<double> pattern)
{
    dashPattern_ = std::move(pattern);
    setNeedsRepaint();
}

void ShapeLayer::setLineDashPhase(double phase)
{
    if (lineDashPhase() == phase)
        return;
    mutableModel().lineDashPhase = phase;
    setNeedsRepaint();
}

void ShapeLayer::renderContent(QPainter& painter, const LayerValues& v, double opacity) const
{
    if (path_.isEmpty())
        return;
    // Opacity goes into the colours: far cheaper than a painter opacity.
    const QRectF pathBox = path_.controlPointRect();
    const QColor fill = v.fillColor.isValid() ? withOpacity(v.fillColor, opacity) : QColor();
    if (fill.isValid() && fill.alpha() > 0)
        paintAtAlpha(painter, pathBox, fill, [&](QPainter& p, const QColor& c) { p.fillPath(path_, c); });
    // Qt draws a pen of width 0 as a one-pixel hairline, so a zero width has to stop here. It also
    // keeps the dash divisions below from dividing by zero.
    if (!v.strokeColor.isValid() || v.strokeColor.alpha() == 0 || v.lineWidth <= 0.0)
        return;
    QPen pen(withOpacity(v.strokeColor, opacity), v.lineWidth);
    pen.setJoinStyle(lineJoin_ == LineJoin::Round   ? Qt::RoundJoin
                     : lineJoin_ == LineJoin::Bevel ? Qt::BevelJoin
                                                    : Qt::MiterJoin);
    pen.setCapStyle(lineCap_ == LineCap::Round    ? Qt::RoundCap
                    : lineCap_ == LineCap::Square ? Qt::SquareCap
                                                  : Qt::FlatCap);
    if (!dashPattern_.empty()) {
        // Qt measures dashes in line widths and wants pairs.
        QList<qreal> dashes;
        // With a line width of 2, the pattern 6, 4 becomes 3, 2. Negative lengths count as 0.
        for (double d : dashPattern_)
            dashes.append(std::max(d, 0.0) / v.lineWidth);
        // An odd pattern is repeated once, so dashes and gaps swap roles the second time round: 3
        // alone becomes 3, 3.
        if (dashes.size() % 2)
            dashes.append(dashes);
        pen.setDashPattern(dashes);
        pen.setDashOffset(v.lineDashPhase / v.lineWidth);
    }
    // Room for the stroke outside the path: at width 4 it is 9 for mitered joins and 3 for the
    // others. Too small a value would cut the stroke at the edge of the scratch area.
    const double grow = v.lineWidth * (lineJoin_ == LineJoin::Miter ? 2.0 : 0.5) + 1.0;
    paintAtAlpha(painter, pathBox.adjusted(-grow, -grow, grow, grow), pen.color(), [&](QPainter& p, const QColor& c) {
        QPen opaquePen = pen;
        opaquePen.setColor(c);
        p.strokePath(path_, opaquePen);
    });
}

// Takes the miter reach whatever the join is, so a valid stroke of width 3 adds 6 on each side.
// The bounds are included even where the path is smaller.
QRectF ShapeLayer::contentExtent(const LayerValues& v) const
{
    const double grow = v.strokeColor.isValid() ? 2.0 * v.lineWidth : 0.0; // miters reach out twice the width
    return v.bounds.united(path_.controlPointRect().adjusted(-grow, -grow, grow, grow));
}

void GradientLayer::setColors(std::vector<QColor> colors)
{
    colors_ = std::move(colors);
    setNeedsRepaint();
}

void GradientLayer::setLocations(std::vector<double> locations)
{
    locations_ = std::move(locations);
    setNeedsRepaint();
}

void GradientLayer::setStartPoint(const QPointF& point)
{
    start_ = point;
    setNeedsRepaint();
}

void GradientLayer::setEndPoint(const QPointF& point)
{
    end_ = point;
    setNeedsRepaint();
}

void GradientLayer::renderContent(QPainter& painter, const LayerValues& v, double opacity) const
{
    if (colors_.empty() || v.bounds.isEmpty())
        return;
    const QRectF& b = v.bounds;
    // Maps a fraction of the bounds to layer coordinates: 0.5 across bounds at x 10 and 200 wide
    // gives 110.
    const auto at = [&](const QPointF& unit) {
        return QPointF(b.x() + unit.x() * b.width(), b.y() + unit.y() * b.height());
    };
    QLinearGradient gradient(at(start_), at(end_));
    const size_t n = colors_.size();
    for (size_t i = 0; i < n; ++i) {
        // Locations count only when there is one for each colour; otherwise the colours are spread
        // evenly, three of them at 0, 0.5 and 1. A single colour is placed at 0, which avoids
        // dividing by zero.
        const double location = locations_.size() == n ? locations_[i] : n == 1 ? 0.0 : double(i) / double(n - 1);
        // Qt ignores stops outside 0 to 1, so locations are clamped to keep their colours.
        gradient.setColorAt(std::clamp(location, 0.0, 1.0), withOpacity(colors_[i], opacity));
    }
    if (v.cornerRadius > 0.0) {
        QPainterPath path;
        path.addRoundedRect(b, v.cornerRadius, v.cornerRadius);
        painter.fillPath(path, gradient);
    } else {
        painter.fillRect(b, gradient);
    }
}

} // namespace qv
