#pragma once
// A skin bitmap cut into slices along one axis: caps at the ends, a middle
// tiled to any length, and joints where two segments of a segmented button
// meet. Drawn into a painter at a location (its top-left corner). Ranges are
// in image points.

#include "uikit/render/Image.h"

#include <QMap>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <limits>
#include <vector>

namespace qv {

struct SliceRange {
    static constexpr uint64_t NotFound = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t location = NotFound;
    uint64_t length = 0;

    bool isEmpty() const { return location == NotFound; }
    // An empty range counts with length 0.
    double lengthF() const { return isEmpty() ? 0.0 : double(length); }
    friend bool operator==(const SliceRange&, const SliceRange&) = default;
};

// Slice ranges by image name (the skin's slice table).
using SliceRangeTable = QMap<QString, std::vector<SliceRange>>;

class SlicedImage {
public:
    // 0, 3, 5 or 6 ranges; another count is a programming error. No ranges:
    // the image is drawn whole (fixed width) unless `forceWidthUnfixed`.
    SlicedImage(ImageRef image, const std::vector<SliceRange>& ranges, bool forceWidthUnfixed = false,
                bool isVertical = false);
    // None without an image.
    static SlicedImageRef create(ImageRef image, const std::vector<SliceRange>& ranges,
                                 bool forceWidthUnfixed = false, bool isVertical = false);
    // The named skin image with its ranges from the table (no entry: no slices).
    static SlicedImageRef slicedImageNamed(const QString& name, const SliceRangeTable& ranges,
                                           bool forceWidthUnfixed = false, bool isVertical = false);

    const ImageRef& image() const { return image_; }
    QSizeF imageSize() const { return image_ ? image_->size() : QSizeF(); }
    // The thickness across the slicing axis.
    double imageHeight() const;
    bool isWidthFixed() const { return isWidthFixed_; }
    bool isVertical() const { return isVertical_; }

    SliceRange leftCapRange() const { return leftCap_; }
    SliceRange middleFillRange() const;
    SliceRange leftJointRange() const { return leftJoint_; }
    SliceRange rightJointRange() const { return rightJoint_; }
    SliceRange rightCapRange() const { return rightCap_; }
    // The middle fill range of a fixed-width image; empty otherwise.
    SliceRange fixedWidthRange() const { return isWidthFixed_ ? middleFillRange() : SliceRange(); }
    void setLeftCapRange(SliceRange range) { leftCap_ = range; }
    void setMiddleFillRange(SliceRange range)
    {
        middleFill_ = range;
        usesWholeImageAsMiddle_ = false;
    }
    void setLeftJointRange(SliceRange range) { leftJoint_ = range; }
    void setRightJointRange(SliceRange range) { rightJoint_ = range; }
    void setRightCapRange(SliceRange range) { rightCap_ = range; }

    // Left and right slices at the ends, the middle tiled (not stretched) in
    // between and cut at the far end; no middle under 0.001 points.
    void drawThreePart(QPainter& painter, SliceRange left, SliceRange middle, SliceRange right,
                       const QPointF& location, double width) const;
    // Left cap if first, else the right joint; right cap if last, else the left joint.
    void drawSliced(QPainter& painter, bool isFirst, bool isLast, const QPointF& location, double width) const;
    void drawThreeSliced(QPainter& painter, const QPointF& location, double width) const;
    // Rows of the lone piece down to `fillHeight`.
    void drawThreeSliced(QPainter& painter, const QPointF& location, double width, double fillHeight) const;
    void drawFixedWidth(QPainter& painter, const QPointF& location) const;
    // One slice alone, always cut across x.
    void drawLeftCap(QPainter& painter, const QPointF& location) const;
    void drawRightCap(QPainter& painter, const QPointF& location) const;
    void drawLeftJoint(QPainter& painter, const QPointF& location) const;
    void drawRightJoint(QPainter& painter, const QPointF& location) const;
    void drawMiddleFill(QPainter& painter, const QPointF& location, double width) const;

private:
    void drawTerminalFragment(QPainter& painter, SliceRange range, const QPointF& location) const;
    // Image rectangle along the slicing axis into a rectangle along it.
    void drawAlong(QPainter& painter, double sourceStart, double length, double targetStart,
                   const QPointF& location) const;

    ImageRef image_;
    bool isWidthFixed_ = false;
    bool isVertical_ = false;
    // No slices: the middle is the whole image, computed on first use.
    bool usesWholeImageAsMiddle_ = false;
    SliceRange leftCap_;
    SliceRange middleFill_;
    SliceRange leftJoint_;
    SliceRange rightJoint_;
    SliceRange rightCap_;
};

} // namespace qv
