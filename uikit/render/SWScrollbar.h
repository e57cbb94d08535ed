#pragma once
// One scroll bar of a scroll widget: the lane it moves along (view
// coordinates), the bar's frame, and its hot and visible flags. It draws
// nothing: the widget's delegate draws it from barFrame, isHot and isVisible.

#include "uikit/render/SWContext.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>

namespace qv {

class SWScrollbar;

// A press on a bar: the bar and where in it the press fell (space).
struct SWScrollbarHitTest {
    std::shared_ptr<SWScrollbar> scrollbar;
    QPointF mouseSlip;
};

class SWScrollbar : public std::enable_shared_from_this<SWScrollbar> {
public:
    enum Orientation : int32_t { Horizontal = 0, Vertical = 1 };

    SWScrollbar(SWContext& context, int32_t orientation);

    int32_t orientation() const { return orientation_; }
    double laneOrigin() const { return laneOrigin_; }
    double laneLength() const { return laneLength_; }
    double laneFactor() const { return laneFactor_; }
    QRectF barFrame() const { return barFrame_; }
    bool isHot() const { return hot_; }
    bool isVisible() const { return visible_; }

    // Zero frame, not hot, not visible, zero lane, without notifications.
    void reset();
    // Lane, visibility and frame from the widget's bounds now.
    void rebuild();
    // The frame alone, with the lane kept, while visible.
    void updatePosition();
    // A point in space on the visible bar, or none.
    std::shared_ptr<SWScrollbarHitTest> hitTest(const QPointF& point);
    // The scroll offset that puts the bar's origin at `point` (space).
    QPointF spacePointToScrollOffset(const QPointF& point) const;
    void setHot(bool hot);
    void setVisible(bool visible);

private:
    struct Geometry {
        QRectF space, view, content, all;
    };
    Geometry geometry(bool roundContent) const;
    // Along and across the bar.
    double along(const QPointF& point) const;
    double alongOrigin(const QRectF& rect) const;
    double alongLength(const QRectF& rect) const;
    bool knowsOrientation() const;
    void placeBar(const Geometry& geometry);

    SWContext& context_;
    int32_t orientation_;
    double laneOrigin_ = 0;
    double laneLength_ = 0;
    double laneFactor_ = 0;
    QRectF barFrame_;
    bool hot_ = false;
    bool visible_ = false;
};

} // namespace qv
