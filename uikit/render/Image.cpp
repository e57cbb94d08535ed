/*
 * Loads skin images as SVG or PNG and draws them, with sizes and source rectangles in logical
 * units rather than pixels. named() looks in the lookup root and hands the data to fromSvgData()
 * or fromImage(). For a vector image, draw() picks a scale and gets its pixels from rasterized(),
 * which keeps the latest rendering; both kinds then share the same drawing step.
 */
#include "uikit/render/Image.h"

#include <QDir>
#include <QFile>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QString& lookupRootStorage()
{
    static QString root = QStringLiteral(":/skin");
    return root;
}

QImage renderSvg(const QByteArray& svg, const QSizeF& size, double scale)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size.isEmpty() || scale <= 0)
        return {};
    // Partial pixels round up, 15.75 to 16, but the small allowance keeps a rounding error such as
    // 22.0000000001 at 22.
    QImage image(std::max(1, int(std::ceil(size.width() * scale - 1e-6))),
                 std::max(1, int(std::ceil(size.height() * scale - 1e-6))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter starts, so that it draws in logical units and `size` fills the image.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), size));
    painter.end();
    return image;
}

} // namespace

QString Image::lookupRoot() { return lookupRootStorage(); }

void Image::setLookupRoot(const QString& root) { lookupRootStorage() = root; }

QStringList Image::resourceFileNames()
{
    QStringList names = QDir(lookupRoot()).entryList(QDir::Files);
    names.sort();
    return names;
}

ImageRef Image::named(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QDir root(lookupRoot());
    QFile svg(root.filePath(name + QStringLiteral(".svg")));
    if (svg.open(QIODevice::ReadOnly)) {
        // An SVG that does not parse falls through to the PNG of the same name.
        if (ImageRef image = fromSvgData(svg.readAll(), name))
            return image;
    }
    const QString png = root.filePath(name + QStringLiteral(".png"));
    if (QFile::exists(png)) {
        QImage bitmap(png);
        if (!bitmap.isNull())
            return fromImage(bitmap, name);
    }
    return nullptr;
}

ImageRef Image::fromImage(const QImage& bitmap, const QString& name)
{
    if (bitmap.isNull())
        return nullptr;
    std::shared_ptr<Image> image(new Image);
    image->name_ = name;
    image->bitmap_ = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A bitmap 64 pixels wide with a ratio of 2 is 32 units wide.
    image->size_ = QSizeF(bitmap.width(), bitmap.height()) / bitmap.devicePixelRatio();
    return image;
}

ImageRef Image::fromSvgData(const QByteArray& svg, const QString& name)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return nullptr;
    std::shared_ptr<Image> image(new Image);
    image->name_ = name;
    image->svg_ = svg;
    const QRectF box = renderer.viewBoxF();
    image->size_ = box.isEmpty() ? QSizeF(renderer.defaultSize()) : box.size();
    return image;
}

QImage Image::rasterized(double scale) const
{
    if (!isVector())
        return bitmap_;
    // Only one scale is kept, so drawing alternately at two scales renders each time.
    if (raster_.isNull() || std::abs(rasterScale_ - scale) > 1e-9) {
        raster_ = renderSvg(svg_, size_, scale);
        rasterScale_ = scale;
    }
    return raster_;
}

void Image::draw(QPainter& painter, const QRectF& target, const QRectF& source) const
{
    if (target.isEmpty() || size_.isEmpty())
        return;
    const QRectF part = source.isNull() ? QRectF(QPointF(), size_) : source;
    if (part.isEmpty())
        return;
    QImage pixels = bitmap_;
    if (isVector()) {
        // Rendered once at the pixels the drawing needs, then cut like a bitmap
        // (slices and tiles of one image reuse the rendering).
        const QTransform device = painter.deviceTransform();
        // The lengths of the transformed axes give the scale even when the painter is rotated.
        const double deviceScale = std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
        const double stretch = std::max(target.width() / part.width(), target.height() / part.height());
        // At device scale 2, a part 16 wide drawn 24 wide needs 2 * 1.5 = 3. Rounding up to
        // hundredths, 1.2345 to 1.24, lets nearly equal scales share a rendering.
        pixels = rasterized(std::max(1.0, std::ceil(deviceScale * stretch * 100.0 - 1e-6) / 100.0));
        if (pixels.isNull())
            return;
    }
    // drawImage() takes the source in pixels: at ratio 3, a part 16 wide covers 48.
    const double ratio = pixels.devicePixelRatio();
    painter.drawImage(target, pixels, QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio, part.height() * ratio));
}

} // namespace qv
