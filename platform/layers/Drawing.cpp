/*
 * Builds paths and gradients and paints images, masks and shadows through QPainter. Masks and
 * shadows share OffscreenDrawing: it opens an image over the visible part of an area, with a
 * transform that lets callers draw in the target's own coordinates, and later puts the pixels back
 * one to one. Drawing comes first, then maskWith or finish, then compositeInto. An empty area
 * opens no painter, so isEmpty is checked before drawing.
 */
#include "platform/layers/Drawing.h"

#include "platform/layers/Blur.h"

#include <cmath>
#include <numbers>

namespace qv {

namespace {

QRect deviceBounds(QPainter& painter)
{
    // For an image rect() already counts device pixels; otherwise the size is scaled by the ratio
    // and rounded up, 101 at 1.5 giving 152.
    QPaintDevice* device = painter.device();
    if (device->devType() == QInternal::Image)
        return static_cast<QImage*>(device)->rect();
    const double dpr = device->devicePixelRatioF();
    return QRect(0, 0, int(std::ceil(device->width() * dpr)), int(std::ceil(device->height() * dpr)));
}

} // namespace

// ---- Paths -----------------------------------------------------------------

void addArc(QPainterPath& path, const QPointF& center, double radius, double startDegrees, double endDegrees,
            bool clockwise)
{
    double sweep = endDegrees - startDegrees;
    if (sweep == 0.0 || radius <= 0.0)
        return;
    // Brings the sweep to the asked direction: from 350 to 10 the difference is -340, which
    // becomes 20 here, and clockwise from 10 to 350 the difference of 340 becomes -20. Turns
    // beyond a full circle are cut to 360.
    if (!clockwise) {
        if (sweep < 0.0)
            sweep = 360.0 + std::fmod(sweep, 360.0);
        sweep = std::min(sweep, 360.0);
    } else {
        if (sweep > 0.0)
            sweep = std::fmod(sweep, 360.0) - 360.0;
        sweep = std::max(sweep, -360.0);
    }
    const QRectF box(center.x() - radius, center.y() - radius, 2.0 * radius, 2.0 * radius);
    // Qt counts angles the other way round: its angle a is our -a.
    if (path.elementCount() == 0)
        path.arcMoveTo(box, -startDegrees);
    // arcTo draws a line from the current point to the start of the arc, which is why an empty
    // path is first moved there.
    path.arcTo(box, -startDegrees, -sweep);
}

QPainterPath roundedRectPath(const QRectF& rect, double radiusX, double radiusY)
{
    QPainterPath path;
    if (radiusX <= 0.0 || radiusY <= 0.0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, radiusX, radiusY);
    return path;
}

QPainterPath roundedRectPath(const QRectF& rect, double r00, double r01, double r10, double r11)
{
    const double left = rect.left(), right = rect.right(), top = rect.top(), bottom = rect.bottom();
    QPainterPath path;
    // dx and dy point from the corner into the rectangle, towards the centre of its arc. With the
    // corner at (0, 0) and radius 10 the centre is (10, 10), and the arc from 180 to 270 runs from
    // (0, 10) to (10, 0).
    auto corner = [&path](double cornerX, double cornerY, double dx, double dy, double radius, double from) {
        if (radius > 0.001)
            addArc(path, QPointF(cornerX + dx * radius, cornerY + dy * radius), radius, from, from + 90.0, false);
    };
    // The radii are used as given, so the two on one side must fit its length together.
    path.moveTo(left, top + r00);
    corner(left, top, 1, 1, r00, 180.0);
    path.lineTo(right - r01, top);
    corner(right, top, -1, 1, r01, 270.0);
    path.lineTo(right, bottom - r11);
    corner(right, bottom, -1, -1, r11, 0.0);
    path.lineTo(left + r10, bottom);
    corner(left, bottom, 1, -1, r10, 90.0);
    path.closeSubpath();
    return path;
}

QPainterPath evenOddPath(QPainterPath path)
{
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// ---- Gradients -------------------------------------------------------------

QLinearGradient linearGradient(const QRectF& rect, double angleDegrees, const QColor& from, const QColor& to)
{
    const double a = angleDegrees * std::numbers::pi / 180.0;
    // On screen y grows downwards: an angle of 90 points up.
    const QPointF direction(std::cos(a), -std::sin(a));
    // Half the rectangle's extent along the direction: 100 by 50 gives 50 at angle 0, 25 at 90 and
    // about 53 at 45.
    const double half = (std::abs(rect.width() * direction.x()) + std::abs(rect.height() * direction.y())) / 2.0;
    const QPointF c = rect.center();
    QLinearGradient gradient(c - direction * half, c + direction * half);
    gradient.setColorAt(0.0, from);
    gradient.setColorAt(1.0, to);
    return gradient;
}

void fillRectWithGradient(QPainter& painter, const QRectF& rect, const QColor& from, const QColor& to,
                          double angleDegrees)
{
    painter.fillRect(rect, linearGradient(rect, angleDegrees, from, to));
}

void fillPathWithGradient(QPainter& painter, const QPainterPath& path, const QColor& from, const QColor& to,
                          double angleDegrees)
{
    painter.fillPath(path, linearGradient(path.boundingRect(), angleDegrees, from, to));
}

// ---- Images ----------------------------------------------------------------

void drawImage(QPainter& painter, const QRectF& target, const QImage& image, double fraction,
               QPainter::CompositionMode mode)
{
    if (image.isNull() || fraction <= 0.0)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(fraction, 1.0));
    painter.setCompositionMode(mode);
    painter.drawImage(target, image);
    painter.restore();
}

void drawClippedToMask(QPainter& painter, const QRectF& maskRect, const QImage& mask,
                       const std::function<void(QPainter&)>& draw)
{
    OffscreenDrawing offscreen(painter, maskRect);
    if (offscreen.isEmpty())
        return;
    draw(offscreen.painter());
    offscreen.maskWith([&](QPainter& m) { m.drawImage(maskRect, mask); });
    offscreen.compositeInto(painter);
}

QImage inverseOfShape(const QImage& shape)
{
    QImage inverse = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&inverse);
    // With an opaque white source, Xor leaves white at the opposite of the old alpha: 64 becomes
    // 191, and the shape's own colours vanish.
    painter.setCompositionMode(QPainter::CompositionMode_Xor);
    painter.fillRect(QRectF(QPointF(0, 0), inverse.deviceIndependentSize()), Qt::white);
    return inverse;
}

// ---- Shadows ---------------------------------------------------------------

void drawWithShadow(QPainter& painter, const Shadow& shadow, const QRectF& area,
                    const std::function<void(QPainter&)>& draw)
{
    if (!shadow.isVisible()) {
        draw(painter);
        return;
    }
    // Room for the blur around the drawing, in the painter's units.
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const double sigma = sigmaForShadowBlur(shadow.blurRadius) * scale;
    // Three sigmas hold nearly the whole blur. Blur radius 10 at scale 2 gives a sigma of 10
    // pixels and a pad of 30 / 2 + 1 = 16 units. The lower limit keeps a collapsed transform from
    // dividing by zero.
    const double pad = std::ceil(sigma * 3.0) / std::max(scale, 1e-6) + 1.0;
    OffscreenDrawing offscreen(painter, area.adjusted(-pad, -pad, pad, pad));
    if (offscreen.isEmpty())
        return;
    draw(offscreen.painter());
    QImage& drawing = offscreen.finish();

    QImage shade = drawing.copy();
    {
        QPainter tint(&shade);
        // SourceIn keeps the drawing's alpha, scaled by that of the shadow colour, and replaces
        // its colours.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shade.rect(), shadow.color);
    }
    gaussianBlur(shade, sigma);
    // Subtracting the mapped origin leaves the offset turned and scaled but not translated. It is
    // worked out before resetTransform changes the painter's mapping.
    const QTransform& toDevice = painter.deviceTransform();
    const QPointF deviceOffset = toDevice.map(shadow.offset) - toDevice.map(QPointF(0, 0));
    const double dpr = painter.device()->devicePixelRatioF();
    shade.setDevicePixelRatio(dpr);
    painter.save();
    painter.resetTransform();
    painter.drawImage((QPointF(offscreen.deviceRect().topLeft()) + deviceOffset) / dpr, shade);
    painter.restore();
    offscreen.compositeInto(painter);
}

// ---- Offscreen drawing -----------------------------------------------------

OffscreenDrawing::OffscreenDrawing(QPainter& target, const QRectF& area)
{
    const QTransform toDevice = target.deviceTransform();
    QRect clip = deviceBounds(target);
    if (target.hasClipping())
        clip &= toDevice.mapRect(target.clipBoundingRect()).toAlignedRect();
    deviceRect_ = toDevice.mapRect(area).toAlignedRect() & clip;
    if (deviceRect_.isEmpty())
        return;
    image_ = QImage(deviceRect_.size(), QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    // The image's pixel (0, 0) stands for the top left of deviceRect_, so the target's full
    // mapping is followed by a shift back by that corner.
    transform_ = toDevice * QTransform::fromTranslate(-deviceRect_.x(), -deviceRect_.y());
    painter_.begin(&image_);
    painter_.setRenderHints(target.renderHints());
    painter_.setFont(target.font());
    painter_.setWorldTransform(transform_);
}

QImage& OffscreenDrawing::finish()
{
    if (painter_.isActive())
        painter_.end();
    return image_;
}

void OffscreenDrawing::maskWith(const std::function<void(QPainter&)>& drawMask)
{
    if (isEmpty())
        return;
    QImage mask(image_.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        // The hints are read before finish() closes painter_, which in turn has to happen before p
        // can open on the same image.
        m.setRenderHints(painter_.renderHints());
        m.setWorldTransform(transform_);
        drawMask(m);
    }
    finish();
    QPainter p(&image_);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
}

void OffscreenDrawing::compositeInto(QPainter& target, double opacity, const QPointF& deviceOffset)
{
    if (isEmpty())
        return;
    finish();
    const double dpr = target.device()->devicePixelRatioF();
    image_.setDevicePixelRatio(dpr);
    target.save();
    // After the reset one painter unit is dpr device pixels, hence the division below; the clip
    // stays in force.
    target.resetTransform();
    target.setOpacity(target.opacity() * opacity);
    target.drawImage((QPointF(deviceRect_.topLeft()) + deviceOffset) / dpr, image_);
    target.restore();
    // Back to 1, since the image is otherwise handled in plain pixels and may be composited again.
    image_.setDevicePixelRatio(1.0);
}

} // namespace qv
