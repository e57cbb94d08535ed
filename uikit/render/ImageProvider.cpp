/*
 * Turns skin images into QImages for a display scale, at the natural size or fitted to a given
 * one. SimpleImageProvider passes the request on to Image::rasterized, while PdfImageProvider
 * first looks in a cache of one entry and on a miss calls render. There sourceImage paints the SVG
 * with its padding and flips, and the result serves both as picture and as mask for the fill and
 * shadows. Both imageForScaleFactor overloads share that one entry, so alternating between two
 * scales or sizes renders each time. setImage and setStyles empty it.
 */
#include "uikit/render/ImageProvider.h"

#include "platform/layers/Drawing.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace qv {

namespace {

bool isFloatEqual(double a, double b) { return std::abs(a - b) < 0.001; }

bool sizesEqual(const QSizeF& a, const QSizeF& b)
{
    return isFloatEqual(a.width(), b.width()) && isFloatEqual(a.height(), b.height());
}

QImage blankImage(const QSizeF& size, double scale)
{
    // Part pixels round up, so 10.5 points at scale 1 take 11 pixels. Subtracting 1e-6 keeps
    // floating-point noise from adding one: 24.0000000001 stays 24 rather than becoming 25. The
    // minimum of 1 avoids a null image, on which a QPainter could not start.
    QImage image(std::max(1, int(std::ceil(size.width() * scale - 1e-6))),
                 std::max(1, int(std::ceil(size.height() * scale - 1e-6))), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters on this image work in points. The fill is needed because a new
    // QImage holds uninitialised pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

void fillShapeArea(QPainter& painter, const QRectF& area, const PdfImageProviderStyles& styles)
{
    if (styles.secondaryColor().isValid())
        fillRectWithGradient(painter, area, styles.fillColor(), styles.secondaryColor(), styles.gradientAngle());
    else
        painter.fillRect(area, styles.fillColor());
}

// A shadow style read without creating it.
std::shared_ptr<const ShadowStyles> shadowStyles(const PdfImageProviderStyles& styles, const char* name)
{
    // The cast is unchecked, so `name` must be a property whose nested styles are ShadowStyles.
    const StylesValue value = styles.propertyValueWithoutCreation(name);
    if (const StylesRef* shadow = std::get_if<StylesRef>(&value))
        return std::static_pointer_cast<const ShadowStyles>(*shadow);
    return nullptr;
}

} // namespace

bool imageNamesEqual(const ImageRef& a, const ImageRef& b)
{
    // Two missing images are equal; a missing one never equals a present one. Past this test both
    // pointers can be dereferenced.
    if (!a || !b)
        return a == b;
    return a->name().compare(b->name(), Qt::CaseInsensitive) == 0;
}

// ---- SimpleImageProvider ---------------------------------------------------

std::shared_ptr<SimpleImageProvider> SimpleImageProvider::imageProviderWithImage(ImageRef image)
{
    return image ? std::make_shared<SimpleImageProvider>(std::move(image)) : nullptr;
}

QImage SimpleImageProvider::imageForScaleFactor(double scale)
{
    return image_ ? image_->rasterized(scale) : QImage();
}

QImage SimpleImageProvider::imageForScaleFactor(double scale, const QSizeF&)
{
    // The size is ignored: this provider does no fitting, so the caller has to scale the image
    // when it draws.
    return imageForScaleFactor(scale);
}

bool SimpleImageProvider::isEqualTo(const ImageProviderProtocol& other) const
{
    // The cast gives null for another kind of provider, which makes the two unequal even when they
    // hold the same image.
    const auto* simple = dynamic_cast<const SimpleImageProvider*>(&other);
    return simple && imageNamesEqual(image_, simple->image_);
}

// ---- PdfImageProvider ------------------------------------------------------

PdfImageProvider::PdfImageProvider(ImageRef image) : image_(std::move(image))
{
    naturalSize_ = image_ ? image_->size() : QSizeF();
}

std::shared_ptr<PdfImageProvider> PdfImageProvider::imageProviderWithImage(ImageRef image)
{
    return image ? std::make_shared<PdfImageProvider>(std::move(image)) : nullptr;
}

void PdfImageProvider::setImage(ImageRef image)
{
    // The comparison is by pointer. Setting the same object again keeps the cached rendering;
    // another object with the same name drops it.
    if (image == image_)
        return;
    image_ = std::move(image);
    naturalSize_ = image_ ? image_->size() : QSizeF();
    hasCache_ = false;
    cachedImage_ = QImage();
}

void PdfImageProvider::setStyles(std::shared_ptr<const PdfImageProviderStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    hasCache_ = false;
    cachedImage_ = QImage();
}

QSizeF PdfImageProvider::imageSize() const
{
    if (!image_)
        return {};
    const Insets padding = styles_ ? styles_->padding() : Insets();
    return QSizeF(naturalSize_.width() + padding.left + padding.right,
                  naturalSize_.height() + padding.top + padding.bottom);
}

bool PdfImageProvider::isEqualTo(const ImageProviderProtocol& other) const
{
    const auto* pdf = dynamic_cast<const PdfImageProvider*>(&other);
    // Styles are compared by identity, so two separate style objects with the same values make the
    // providers unequal.
    return pdf && imageNamesEqual(image_, pdf->image_) && styles_ == pdf->styles_;
}

QImage PdfImageProvider::imageForScaleFactor(double scale)
{
    // Size (0, 0) is the cache key of the natural-size rendering. hasCache_ is separate from the
    // image because a null result is cached too, and a failed rendering is then not tried again on
    // each call.
    if (hasCache_ && isFloatEqual(scale, cachedScaleFactor_) && sizesEqual(cachedSize_, QSizeF(0, 0)))
        return cachedImage_;
    cachedImage_ = render(scale, nullptr);
    cachedScaleFactor_ = scale;
    cachedSize_ = QSizeF(0, 0);
    hasCache_ = true;
    return cachedImage_;
}

QImage PdfImageProvider::imageForScaleFactor(double scale, const QSizeF& adjustedToSize)
{
    if (hasCache_ && isFloatEqual(scale, cachedScaleFactor_) && sizesEqual(cachedSize_, adjustedToSize))
        return cachedImage_;
    cachedImage_ = render(scale, &adjustedToSize);
    cachedScaleFactor_ = scale;
    cachedSize_ = adjustedToSize;
    hasCache_ = true;
    return cachedImage_;
}

QSizeF PdfImageProvider::fittedContentSize(const QSizeF& imageSize, const Insets& padding, const QSizeF& size)
{
    // Negated comparisons in the check below also turn away values that are not numbers, which `w
    // <= 0` would let through.
    const double w = imageSize.width();
    const double h = imageSize.height();
    const double aw = size.width() - padding.left - padding.right;
    const double ah = size.height() - padding.top - padding.bottom;
    // Nothing to fit, or nowhere to fit it: no division by zero.
    if (!(w > 0) || !(h > 0) || !(aw > 0) || !(ah > 0))
        return {};
    // The side with the larger ratio sets the limit. A 20 x 10 image in 50 x 50 without padding
    // gives 0.4 > 0.2, so the width fills 50 and the height becomes 10 * 50 / 20 = 25. A 10 x 20
    // image takes the other branch and gives 25 x 50.
    if (w / aw > h / ah)
        return QSizeF(std::floor(aw), std::floor(h * aw / w));
    return QSizeF(std::floor(w * ah / h), std::floor(ah));
}

QImage PdfImageProvider::sourceImage(double scale, const QSizeF& contentSize, const Insets& padding) const
{
    const QSizeF total(contentSize.width() + padding.left + padding.right,
                       contentSize.height() + padding.top + padding.bottom);
    // The size includes the padding, which stays as a transparent margin around the content.
    if (!(total.width() > 0) || !(total.height() > 0) || !(scale > 0))
        return {};
    QImage source = blankImage(total, scale);
    QPainter painter(&source);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content(padding.left, padding.top, contentSize.width(), contentSize.height());
    // Flips mirror the content inside its own place, so padding stays where it is.
    if (styles_ && styles_->flipHorizontal()) {
        // Together these map x to 2 * left + width - x. With left 4 and width 10, the edges 4 and
        // 14 change places. The translation must come first, since Qt applies the later call to
        // the coordinates first.
        painter.translate(2 * content.left() + content.width(), 0);
        painter.scale(-1, 1);
    }
    if (styles_ && styles_->flipVertical()) {
        painter.translate(0, 2 * content.top() + content.height());
        painter.scale(1, -1);
    }
    QSvgRenderer renderer(image_->svgData());
    renderer.render(&painter, content);
    return source;
}

QImage PdfImageProvider::render(double scale, const QSizeF* fittedTo)
{
    // Counted before the early returns, so an attempt that ends without an image counts as well.
    ++renderCount_;
    // Only a vector image's first page renders.
    if (!image_ || !image_->isVector() || (styles_ && styles_->pageNumber() != 0))
        return {};
    const Insets padding = styles_ ? styles_->padding() : Insets();
    // Fitting takes the padding off the available size and sourceImage adds it back, so the whole
    // image stays within the requested size.
    const QSizeF content = fittedTo ? fittedContentSize(naturalSize_, padding, *fittedTo) : naturalSize_;
    // Rounding down can leave a side at zero: a 100 x 1 image fitted to 50 x 50 becomes 50 x 0 and
    // gives no image.
    if (content.isEmpty())
        return {};
    const QImage source = sourceImage(scale, content, padding);
    if (source.isNull())
        return {};
    if (!styles_)
        return source;

    const PdfImageProviderStyles& styles = *styles_;
    // Taken from the finished pixels rather than from content plus padding, so that the result
    // gets the same pixel size as the mask: 10.5 points at scale 1 became 11 pixels, and 11 points
    // are used from here on.
    const QSizeF size = source.deviceIndependentSize();
    const QRectF area(QPointF(), size);
    QImage result = blankImage(size, scale);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hasFill = styles.fillColor().isValid();
    const auto drop = shadowStyles(styles, "dropShadow");
    const auto inner = shadowStyles(styles, "innerShadow");
    const auto fillShape = [&](QPainter& p) {
        if (hasFill)
            fillShapeArea(p, area, styles);
    };

    // Hard shadows apply to fitted renderings only; at the natural size the same styles go through
    // the shadow drawing further down.
    if (fittedTo && styles.simpleShadows()) {
        // Hard copies of the shape at the shadows' offsets, then the shape.
        for (const auto& shadow : {drop, inner}) {
            if (shadow && shadow->hasColor()) {
                // The mask moves together with the filled rectangle, which gives a displaced copy
                // of the shape in one colour. Whatever passes the image's edge is cut off, so the
                // padding has to leave room for the offset.
                const QRectF placed = area.translated(shadow->shadow().offset);
                drawClippedToMask(painter, placed, source,
                                  [&](QPainter& p) { p.fillRect(placed, shadow->color()); });
            }
        }
        if (hasFill)
            drawClippedToMask(painter, area, source, fillShape);
        else
            painter.drawImage(area, source);
        return result;
    }

    // With a fill and no drop shadow the source is not painted, only used as a mask, so its own
    // colours do not show. With a drop shadow it is painted to cast the shadow, and the fill then
    // goes over it.
    const bool hasDrop = drop && drop->hasColor();
    if (hasDrop || !hasFill) {
        if (hasDrop)
            drawWithShadow(painter, drop->shadow(), area, [&](QPainter& p) { p.drawImage(area, source); });
        else
            painter.drawImage(area, source);
    }
    if (hasFill)
        drawClippedToMask(painter, area, source, fillShape);
    // Drawn last so that it lies over the fill. The inverse of the shape casts the shadow, and
    // clipping to the source keeps only what falls inside the shape.
    if (inner && inner->hasColor()) {
        // A copy, because the styles are shared and const; an offset of (2, 3) is used here as
        // (-2, -3).
        Shadow shadow = inner->shadow();
        shadow.offset = -shadow.offset;
        const QImage inverse = inverseOfShape(source);
        drawClippedToMask(painter, area, source, [&](QPainter& p) {
            drawWithShadow(p, shadow, area, [&](QPainter& q) { q.drawImage(area, inverse); });
        });
    }
    return result;
}

} // namespace qv
