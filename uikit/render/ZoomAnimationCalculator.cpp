/*
 * Scales points and frames by one factor, keeping the parent's centre before and after scaling so
 * that each mapping is a plain offset and multiplication.
 */
#include "uikit/render/ZoomAnimationCalculator.h"

#include <algorithm>

namespace qv {

// zoomedCenter_ is computed from normalCenter_, so normalCenter_ must stay declared before it in
// the class.
ZoomAnimationCalculator::ZoomAnimationCalculator(const QSizeF& parentSize, double zoomFactor)
    : normalCenter_(parentSize.width() * 0.5, parentSize.height() * 0.5)
    , zoomFactor_(zoomFactor)
    , zoomedCenter_(normalCenter_ * zoomFactor)
{
}

ZoomAnimationCalculator ZoomAnimationCalculator::withZoomDiffX(const QSizeF& parentSize, double zoomDiffX)
{
    // Width 200 and a difference of 50 give 0.75; a difference of 200 or more gives 0.
    const double w = parentSize.width();
    // A parent narrower than a point has no width to zoom about: the factor
    // would divide by (nearly) nothing.
    const double factor = w < 1.0 ? 0.0 : (w - std::min(w, zoomDiffX)) / w;
    return ZoomAnimationCalculator(parentSize, factor);
}

QPointF ZoomAnimationCalculator::zoomPoint(const QPointF& point) const
{
    return (point - normalCenter_) * zoomFactor_ + zoomedCenter_;
}

QRectF ZoomAnimationCalculator::zoomFrame(const QRectF& frame) const
{
    const QPointF origin = zoomPoint(frame.topLeft());
    const QPointF farCorner = zoomPoint(frame.bottomRight());
    return QRectF(origin, QSizeF(farCorner.x() - origin.x(), farCorner.y() - origin.y()));
}

QRectF ZoomAnimationCalculator::zoomParentFrame(const QRectF& frame) const
{
    // With parent width 200 and factor 0.5 the frame moves right by 100 - 50 = 50 and becomes 100
    // wide.
    return QRectF(frame.topLeft() + normalCenter_ - zoomedCenter_, frame.size() * zoomFactor_);
}

} // namespace qv
