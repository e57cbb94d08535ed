/*
 * Draws a layer tree by recursion, carrying the inherited opacity and the visible device rectangle
 * down from parent to child. For each layer drawLayer() picks the values to show, sets the
 * transform, skips what cannot be seen, and then paints the body either directly or through an
 * offscreen group. Groups paint the same body at full opacity, cut it with their masks and
 * composite the result once. Layers are marked as presented on the way, also in subtrees that are
 * skipped as hidden or transparent. The tree is brought up to date before the walk starts.
 */
#include "platform/layers/LayerRenderer.h"

#include "platform/layers/Blur.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

// Maps y to 2 * r.y + r.height - y, which swaps the two horizontal edges and leaves x alone. With
// y = 10 and height 100, 10 becomes 110 and 110 becomes 10.
QTransform mirrorWithin(const QRectF& r)
{
    return QTransform(1, 0, 0, -1, 0, 2.0 * r.y() + r.height());
}

// In a QTransform product the left operand applies first, so a flipped layer is mirrored inside
// its own bounds before it is placed in the superlayer.
QTransform layerTransform(const Layer& layer, const LayerValues& v)
{
    const QTransform m = v.toSuperlayer();
    return layer.isGeometryFlipped() ? mirrorWithin(v.bounds) * m : m;
}

// A QImage's rect() is already in device pixels. Other devices report logical sizes, which are
// scaled by the ratio and rounded up.
QRect deviceRectOf(QPainter& painter)
{
    QPaintDevice* device = painter.device();
    if (device->devType() == QInternal::Image)
        return static_cast<QImage*>(device)->rect();
    const double dpr = device->devicePixelRatioF();
    return QRect(0, 0, int(std::ceil(device->width() * dpr)), int(std::ceil(device->height() * dpr)));
}

class Renderer {
public:
    void drawLayer(QPainter& p, const Layer& layer, double alpha, const QRect& deviceClip);

private:
    // Values to draw with: the model's when nothing animates (no copy).
    struct Values {
        LayerValues storage;
        const LayerValues* values;
        // The pointer may refer to this object's own storage, so a copy would still point into the
        // original. Keep instances as locals and do not copy them.
        explicit Values(const Layer& layer) : values(&layer.modelValues())
        {
            if (layer.hasAnimations()) {
                storage = layer.presentation();
                values = &storage;
            }
        }
    };

    void drawBody(QPainter& p, const Layer& layer, const LayerValues& v, double alpha, QRect deviceClip);
    void drawGroup(QPainter& p, const Layer& layer, const LayerValues& v, double alpha, const QRect& deviceClip);
    void drawBackdropBlur(QPainter& p, const Layer& layer, const LayerValues& v);
    QRectF subtreeExtent(const Layer& layer, const LayerValues& v) const;
};

// A hidden layer's subtree is part of what is shown, like a visible one.
void markSubtreePresented(const Layer& layer)
{
    layer.markPresented();
    if (const LayerPtr& mask = layer.mask())
        markSubtreePresented(*mask);
    for (const auto& sublayer : layer.sublayers())
        markSubtreePresented(*sublayer);
}

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QColor scaledAlpha(QColor color, double alpha)
{
    if (alpha < 1.0)
        color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// alpha is the opacity inherited from ancestors that has not been applied yet, and deviceClip is
// in pixels of p's device. A leaf with opacity 0.5 under an alpha of 0.8 paints at 0.4. The
// caller's transform is put back by hand on every path that changes it.
void Renderer::drawLayer(QPainter& p, const Layer& layer, double alpha, const QRect& deviceClip)
{
    const Values values(layer);
    const LayerValues& v = *values.values;
    layer.markPresented();
    if (v.hidden) {
        markSubtreePresented(layer);
        return;
    }
    const double opacity = v.opacity * v.visibility;
    // At 8 bits per channel 0.0005 is about 0.13 of one alpha step, so nothing would show. The
    // subtree still has to be marked, since the recursion that would do so is skipped.
    if (opacity <= 0.0005 || alpha <= 0.0005) {
        markSubtreePresented(layer);
        return;
    }

    const QTransform saved = p.worldTransform();
    p.setWorldTransform(layerTransform(layer, v) * saved);

    // A leaf wholly outside the visible area (scrolled away, clipped) costs nothing.
    if (layer.sublayers().empty() && layer.backgroundBlurRadius() <= 0.0
        && !p.deviceTransform().mapRect(layer.contentExtent(v)).toAlignedRect().adjusted(-1, -1, 1, 1).intersects(deviceClip)) {
        p.setWorldTransform(saved);
        return;
    }

    // The blur reads pixels that are already on the target, so it must run after everything behind
    // the layer and before the layer's own body.
    if (layer.backgroundBlurRadius() > 0.0)
        drawBackdropBlur(p, layer, v);

    const bool roundedClip = layer.masksToBounds() && v.cornerRadius > 0.0;
    // Folding opacity into each sublayer would let overlaps show through: two opaque sublayers
    // drawn at 0.5 cover 0.75 where they overlap, while a group covers 0.5 everywhere. A leaf
    // without mask or rounded clip has no sublayers to overlap and avoids the extra image.
    const bool group = layer.mask() || roundedClip || (opacity < 1.0 && !layer.sublayers().empty());
    if (group)
        drawGroup(p, layer, v, alpha * opacity, deviceClip);
    else
        drawBody(p, layer, v, alpha * opacity, deviceClip);

    p.setWorldTransform(saved);
}

// Paints one layer and recurses into its sublayers. deviceClip is taken by value so that a
// clipping layer can narrow it for its descendants without affecting its siblings. Only square
// clips are made here; rounded ones are cut by drawGroup().
void Renderer::drawBody(QPainter& p, const Layer& layer, const LayerValues& v, double alpha, QRect deviceClip)
{
    const QRectF& b = v.bounds;
    const bool clip = layer.masksToBounds() && v.cornerRadius <= 0.0;
    if (clip) {
        p.save();
        p.setClipRect(b, Qt::IntersectClip);
        deviceClip &= p.deviceTransform().mapRect(b).toAlignedRect();
        if (deviceClip.isEmpty()) {
            p.restore();
            return;
        }
    }

    if (v.backgroundColor.isValid() && v.backgroundColor.alpha() > 0) {
        const QColor color = scaledAlpha(v.backgroundColor, alpha);
        if (v.cornerRadius > 0.0)
            p.fillPath(roundedPath(b, v.cornerRadius), color);
        else
            p.fillRect(b, color);
    }

    const QImage& contents = layer.contents();
    if (!contents.isNull() && !b.isEmpty()) {
        const double oldOpacity = p.opacity();
        p.setOpacity(oldOpacity * alpha);
        // A negative determinant means an odd number of mirrorings on the way to the device. One
        // more mirror within the bounds cancels it without moving the image's rectangle.
        if (p.worldTransform().determinant() < 0.0) {
            // Images always show upright, whatever the orientation of the space.
            const QTransform t = p.worldTransform();
            p.setWorldTransform(mirrorWithin(b) * t);
            p.drawImage(b, contents);
            p.setWorldTransform(t);
        } else {
            p.drawImage(b, contents);
        }
        p.setOpacity(oldOpacity);
    }

    // The painter's opacity is back at its old value here, so the content needs alpha passed to
    // it.
    layer.renderContent(p, v, alpha);

    for (const auto& sublayer : layer.sublayers())
        drawLayer(p, *sublayer, alpha, deviceClip);

    if (v.borderWidth > 0.0 && v.borderColor.isValid() && v.borderColor.alpha() > 0) {
        const double w = v.borderWidth;
        // A pen is centred on its path, so the path is inset by half the width to keep the stroke
        // inside the bounds. A width of 4 insets by 2 and covers 0 to 4 from the edge; a corner
        // radius of 10 becomes 8 on the path, which leaves the outer edge at 10.
        const QRectF inner = b.adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0);
        QPen pen(scaledAlpha(v.borderColor, alpha), w);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (v.cornerRadius > 0.0) {
            const double r = std::max(0.0, v.cornerRadius - w / 2.0);
            p.drawRoundedRect(inner, r, r);
        } else {
            p.drawRect(inner);
        }
        // An unclipped body has no save() around it, so the pen is dropped here instead of
        // carrying over to the next layer.
        p.setPen(Qt::NoPen);
    }

    if (clip)
        p.restore();
}

// Returns the area the layer and its sublayers may paint, in the layer's own coordinates. A layer
// that masks to its bounds ends the recursion, because nothing below it shows outside them. Masks
// of sublayers are not consulted, so the area can be larger than what is finally seen.
QRectF Renderer::subtreeExtent(const Layer& layer, const LayerValues& v) const
{
    if (layer.masksToBounds())
        return v.bounds;
    QRectF extent = layer.contentExtent(v);
    for (const auto& sublayer : layer.sublayers()) {
        const Values sub(*sublayer);
        if (sub.values->hidden)
            continue;
        extent |= layerTransform(*sublayer, *sub.values).mapRect(subtreeExtent(*sublayer, *sub.values));
    }
    return extent;
}

// The body is painted with alpha 1, the rounded clip and the mask are multiplied in one after the
// other, and the group's alpha is applied only when the image is put on p. The image covers just
// the visible part of the subtree, which bounds its size by deviceClip.
void Renderer::drawGroup(QPainter& p, const Layer& layer, const LayerValues& v, double alpha, const QRect& deviceClip)
{
    QRectF area = subtreeExtent(layer, v);
    if (const LayerPtr& mask = layer.mask()) {
        const Values maskValues(*mask);
        area &= layerTransform(*mask, *maskValues.values).mapRect(subtreeExtent(*mask, *maskValues.values));
    }
    const QTransform toDevice = p.deviceTransform();
    const QRect device = toDevice.mapRect(area).toAlignedRect() & deviceClip;
    if (device.isEmpty()) {
        markSubtreePresented(layer);
        return;
    }

    // Shifts the device area to the image's origin: with device at (40, 30), pixel (45, 32) lands
    // on (5, 2). deviceTransform() already includes the pixel ratio.
    const QTransform groupTransform = toDevice * QTransform::fromTranslate(-device.x(), -device.y());
    const QRect groupClip(QPoint(0, 0), device.size());
    QImage image(device.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter q(&image);
        q.setRenderHints(p.renderHints());
        q.setWorldTransform(groupTransform);
        drawBody(q, layer, v, 1.0, groupClip);

        // DestinationIn multiplies what is in the image by the alpha of maskImage and ignores its
        // colours. The transform is reset meanwhile so that the two images line up pixel for
        // pixel, then restored for the next mask.
        const auto maskWith = [&](auto&& drawMask) {
            QImage maskImage(device.size(), QImage::Format_ARGB32_Premultiplied);
            maskImage.fill(Qt::transparent);
            {
                QPainter m(&maskImage);
                m.setRenderHints(p.renderHints());
                m.setWorldTransform(groupTransform);
                drawMask(m);
            }
            q.resetTransform();
            q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            q.drawImage(0, 0, maskImage);
            q.setCompositionMode(QPainter::CompositionMode_SourceOver);
            q.setWorldTransform(groupTransform);
        };
        if (layer.masksToBounds() && v.cornerRadius > 0.0)
            maskWith([&](QPainter& m) { m.fillPath(roundedPath(v.bounds, v.cornerRadius), Qt::black); });
        // The mask is drawn with the group's transform, so its position is read in the coordinates
        // of the layer it masks.
        if (const LayerPtr& mask = layer.mask())
            maskWith([&](QPainter& m) { drawLayer(m, *mask, 1.0, groupClip); });
    }

    const double dpr = p.device()->devicePixelRatioF();
    // The ratio is set only after painting: groupTransform contains that scale, and an earlier
    // setting would apply it twice.
    image.setDevicePixelRatio(dpr);
    p.save();
    p.resetTransform();
    p.setOpacity(p.opacity() * alpha);
    // With the transform reset only the device ratio remains, so pixel positions are divided by
    // it: x = 300 at ratio 2 is drawn at 150.
    p.drawImage(QPointF(device.topLeft()) / dpr, image);
    p.restore();
}

void Renderer::drawBackdropBlur(QPainter& p, const Layer& layer, const LayerValues& v)
{
    QPaintDevice* device = p.device();
    if (device->devType() != QInternal::Image)
        return; // nothing to read back from
    const QImage& target = *static_cast<QImage*>(device);
    const double dpr = device->devicePixelRatioF();
    const double sigma = layer.backgroundBlurRadius() * dpr;
    const QRect area = p.deviceTransform().mapRect(v.bounds).toAlignedRect() & target.rect();
    if (area.isEmpty())
        return;
    // A Gaussian has nearly faded out at three sigma, so that much surrounding picture is included
    // to get the edges right. A radius of 10 at ratio 2 gives sigma 20 and a pad of 60 pixels.
    const int pad = int(std::ceil(sigma * 3.0));
    const QRect source = area.adjusted(-pad, -pad, pad, pad) & target.rect();
    QImage behind = target.copy(source);
    gaussianBlur(behind, sigma);
    behind.setDevicePixelRatio(dpr);

    p.save();
    // The clip has to be set while the layer's transform is active. The painter keeps it in place
    // after resetTransform(), and it hides the padding around the blurred copy.
    if (v.cornerRadius > 0.0)
        p.setClipPath(roundedPath(v.bounds, v.cornerRadius), Qt::IntersectClip);
    else
        p.setClipRect(v.bounds, Qt::IntersectClip);
    p.resetTransform();
    // Source replaces the pixels instead of blending, so the sharp picture does not remain under
    // the blurred one.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(source.topLeft()) / dpr, behind);
    p.restore();
}

} // namespace

void LayerRenderer::render(Layer& root, QPainter& painter)
{
    // Must precede drawing, because the walk takes const layers and uses the contents they hold at
    // that moment.
    root.displayTreeIfNeeded();
    Renderer renderer;
    renderer.drawLayer(painter, root, 1.0, deviceRectOf(painter));
}

QImage LayerRenderer::renderToImage(Layer& root, const QSize& size, double devicePixelRatio, const QColor& background)
{
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    render(root, painter);
    return image;
}

} // namespace qv
