#pragma once
// Maps points and frames for a zoom by a factor about the centre of a parent
// of a given size: the item views, the selection and the running text zoom
// their layers with it.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace qv {

class ZoomAnimationCalculator {
public:
    ZoomAnimationCalculator(const QSizeF& parentSize, double zoomFactor);
    // The factor that shrinks the parent's width by `zoomDiffX`: (w - min(w, dx)) / w,
    // 0 for a parent narrower than one point.
    static ZoomAnimationCalculator withZoomDiffX(const QSizeF& parentSize, double zoomDiffX);

    double zoomFactor() const { return zoomFactor_; }
    QPointF normalCenter() const { return normalCenter_; }
    QPointF zoomedCenter() const { return zoomedCenter_; }

    // A point of the parent in the zoomed parent (the same as factor x point).
    QPointF zoomPoint(const QPointF& point) const;
    // A child's frame in the zoomed parent.
    QRectF zoomFrame(const QRectF& frame) const;
    // The parent's own frame grown or shrunk about its centre.
    QRectF zoomParentFrame(const QRectF& frame) const;

private:
    QPointF normalCenter_;
    double zoomFactor_;
    QPointF zoomedCenter_;
};

} // namespace qv
