#pragma once
// What draws and measures shadows around rectangles on a background: the
// background view of auxiliary windows does, and a scene animation asks it
// for the shadows of the views it moves.

#include "platform/core/Weak.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace qv {

class BackgroundShadowDrawerProtocol : public virtual Trackable {
public:
    virtual void drawInnerShadowsInsideBounds(QPainter& painter, const QRectF& bounds, bool isViewFlipped) = 0;
    virtual void drawOuterShadowsOutsideBounds(QPainter& painter, const QRectF& bounds, bool isViewFlipped) = 0;
    // Where the outer shadows begin left of and above a rectangle (zero or
    // negative) and how much wider and taller they make it.
    virtual QPointF calculateOuterShadowOffset() const = 0;
    virtual QSizeF calculateOuterShadowInset() const = 0;

protected:
    ~BackgroundShadowDrawerProtocol() = default;
};

} // namespace qv
