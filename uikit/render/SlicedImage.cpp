/*
 * Cuts one image into end pieces and a middle, and draws them side by side to a wanted width. The
 * constructor assigns the ranges by their count, or marks the whole image as the middle when there
 * are none. The sliced drawing calls all end in drawThreePart, which places both ends and tiles
 * the middle between them, while single caps and joints go through drawTerminalFragment. An image
 * is either of fixed width or sliced, and drawSliced and drawFixedWidth each assert the kind they
 * need.
 */
#include "uikit/render/SlicedImage.h"

#include "platform/core/Assert.h"

namespace qv {

namespace {

constexpr double MinimumMiddle = 0.001;

} // namespace

SlicedImage::SlicedImage(ImageRef image, const std::vector<SliceRange>& ranges, bool forceWidthUnfixed,
                         bool isVertical)
    : image_(std::move(image)), isVertical_(isVertical)
{
    const size_t count = ranges.size();
    // The message reads image_ because the parameter has already been moved from.
    QV_ASSERT(count == 0 || count == 3 || count == 5 || count == 6, "Wrong number of slices (%lu) for image %s",
              static_cast<unsigned long>(count), image_ ? qPrintable(image_->name()) : "(null)");
    switch (count) {
    case 3:
        leftCap_ = ranges[0];
        middleFill_ = ranges[1];
        rightCap_ = ranges[2];
        break;
    // With five ranges the left joint stays empty, so a segment that is not last ends without an
    // end piece.
    case 5: // the fourth range is not used
        leftCap_ = ranges[0];
        middleFill_ = ranges[1];
        rightJoint_ = ranges[2];
        rightCap_ = ranges[4];
        break;
    // The range at index 3 is skipped here too.
    case 6:
        leftCap_ = ranges[0];
        middleFill_ = ranges[1];
        leftJoint_ = ranges[2];
        rightJoint_ = ranges[4];
        rightCap_ = ranges[5];
        break;
    // With forceWidthUnfixed the whole image becomes a tiled middle without caps.
    default:
        usesWholeImageAsMiddle_ = true;
        isWidthFixed_ = !forceWidthUnfixed;
        break;
    }
}

SlicedImageRef SlicedImage::create(ImageRef image, const std::vector<SliceRange>& ranges, bool forceWidthUnfixed,
                                   bool isVertical)
{
    if (!image)
        return nullptr;
    return std::make_shared<SlicedImage>(std::move(image), ranges, forceWidthUnfixed, isVertical);
}

SlicedImageRef SlicedImage::slicedImageNamed(const QString& name, const SliceRangeTable& ranges,
                                             bool forceWidthUnfixed, bool isVertical)
{
    return create(Image::named(name), ranges.value(name), forceWidthUnfixed, isVertical);
}

double SlicedImage::imageHeight() const
{
    const QSizeF size = imageSize();
    return isVertical_ ? size.width() : size.height();
}

SliceRange SlicedImage::middleFillRange() const
{
    if (!usesWholeImageAsMiddle_)
        return middleFill_;
    const QSizeF size = imageSize();
    // A missing image has the size -1 by -1, and a negative double must not be converted to an
    // unsigned integer, hence the clamp to 0. Fractions are cut off: 10.5 gives 10.
    return SliceRange{0, uint64_t(std::max(0.0, isVertical_ ? size.height() : size.width()))};
}

// Source and target have the same size, so slices are never scaled. The caller must have checked
// image_.
void SlicedImage::drawAlong(QPainter& painter, double sourceStart, double length, double targetStart,
                            const QPointF& location) const
{
    const double thickness = imageHeight();
    if (isVertical_) {
        image_->draw(painter, QRectF(location.x(), location.y() + targetStart, thickness, length),
                     QRectF(0, sourceStart, thickness, length));
    } else {
        image_->draw(painter, QRectF(location.x() + targetStart, location.y(), length, thickness),
                     QRectF(sourceStart, 0, length, thickness));
    }
}

// With ends of 4 and 6, a middle of 10 and a width of 35, the space is 25: tiles start at 4, 14
// and 24, the clip cuts the last one at 29, and the right piece starts there. If the width is less
// than both ends together, there is no middle and the right piece is drawn over the left.
void SlicedImage::drawThreePart(QPainter& painter, SliceRange left, SliceRange middle, SliceRange right,
                                const QPointF& location, double width) const
{
    if (!image_)
        return;
    const double leftLength = left.lengthF();
    const double rightLength = right.lengthF();
    if (!left.isEmpty() && leftLength > 0)
        drawAlong(painter, double(left.location), leftLength, 0, location);
    // A middle of length 0 must be kept out, since the tile loop would never advance.
    if (!middle.isEmpty() && middle.length > 0) {
        const double space = width - leftLength - rightLength;
        if (space > MinimumMiddle) {
            const double thickness = imageHeight();
            painter.save();
            // Intersecting keeps the caller's own clip in force; the restore below lifts this one
            // before the right piece is drawn.
            painter.setClipRect(isVertical_ ? QRectF(location.x(), location.y() + leftLength, thickness, space)
                                            : QRectF(location.x() + leftLength, location.y(), space, thickness),
                                Qt::IntersectClip);
            const double tile = double(middle.length);
            for (double t = 0; t <= space; t += tile)
                drawAlong(painter, double(middle.location), tile, leftLength + t, location);
            painter.restore();
        }
    }
    if (!right.isEmpty() && rightLength > 0)
        drawAlong(painter, double(right.location), rightLength, width - rightLength, location);
}

// A segment that is not first starts with the right joint, because that slice lies on the right of
// the seam with its neighbour.
void SlicedImage::drawSliced(QPainter& painter, bool isFirst, bool isLast, const QPointF& location,
                             double width) const
{
    QV_ASSERT(!isWidthFixed_, "Cannot draw fixed image as sliced");
    drawThreePart(painter, isFirst ? leftCap_ : rightJoint_, middleFillRange(), isLast ? rightCap_ : leftJoint_,
                  location, width);
}

void SlicedImage::drawThreeSliced(QPainter& painter, const QPointF& location, double width) const
{
    drawSliced(painter, true, true, location, width);
}

void SlicedImage::drawThreeSliced(QPainter& painter, const QPointF& location, double width, double fillHeight) const
{
    const double step = imageHeight();
    // Stops a loop that could not advance; a missing image gives -1 here.
    if (step <= 0)
        return;
    // Rows are drawn whole: a step of 10 and a fillHeight of 25 give rows at 0, 10 and 20, the
    // last ending at 30.
    for (double offset = 0; offset < fillHeight; offset += step)
        drawThreeSliced(painter, QPointF(location.x(), location.y() + offset), width);
}

void SlicedImage::drawFixedWidth(QPainter& painter, const QPointF& location) const
{
    QV_ASSERT(isWidthFixed_, "Cannot draw sliced image as fixed");
    if (image_)
        image_->draw(painter, QRectF(location, image_->size()));
}

void SlicedImage::drawTerminalFragment(QPainter& painter, SliceRange range, const QPointF& location) const
{
    // An empty range holds NotFound as its location, which would otherwise become a huge source x.
    if (!image_ || range.isEmpty() || range.length == 0)
        return;
    const double length = double(range.length);
    const double height = imageSize().height();
    image_->draw(painter, QRectF(location.x(), location.y(), length, height),
                 QRectF(double(range.location), 0, length, height));
}

void SlicedImage::drawLeftCap(QPainter& painter, const QPointF& location) const
{
    drawTerminalFragment(painter, leftCap_, location);
}

void SlicedImage::drawRightCap(QPainter& painter, const QPointF& location) const
{
    drawTerminalFragment(painter, rightCap_, location);
}

void SlicedImage::drawLeftJoint(QPainter& painter, const QPointF& location) const
{
    drawTerminalFragment(painter, leftJoint_, location);
}

void SlicedImage::drawRightJoint(QPainter& painter, const QPointF& location) const
{
    drawTerminalFragment(painter, rightJoint_, location);
}

void SlicedImage::drawMiddleFill(QPainter& painter, const QPointF& location, double width) const
{
    // Empty ends count with length 0, so the middle gets the full width.
    drawThreePart(painter, SliceRange(), middleFillRange(), SliceRange(), location, width);
}

} // namespace qv
