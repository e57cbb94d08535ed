#pragma once
// What the scroll widget's bars and modes may ask of the widget, the modes'
// and hot states' protocols, and the widget's rounding of geometry.
//
// Space is the content's coordinate system, view the visible area's; the
// widget's delegate converts between them (view = space + scroll offset).

#include <QPointF>
#include <QRectF>

#include <cmath>
#include <memory>

namespace qv {

class IXKeyEvent;
class IXMouseEvent;
class SWScrollbar;
class SWScrollWidgetStyles;

// One mode of the widget's event handling. Event methods answer whether the
// event was handled and must not go on to other handlers; a mode may write
// back into the event it is given.
class SWModeProtocol {
public:
    virtual ~SWModeProtocol() = default;
    virtual void start() {}
    virtual void stop() {}
    virtual bool mouseDown(IXMouseEvent& event) = 0;
    virtual bool mouseUp(IXMouseEvent& event) = 0;
    virtual bool mouseDragged(IXMouseEvent& event) = 0;
    virtual bool mouseMoved(IXMouseEvent& event) = 0;
    virtual void mouseExited() = 0;
    virtual bool scrollWheel(IXMouseEvent& event) = 0;
    virtual bool keyDown(const IXKeyEvent& event) = 0;
    virtual bool keyUp(const IXKeyEvent& event) = 0;
};

using SWModePtr = std::shared_ptr<SWModeProtocol>;

// What the pointer hovers in the move mode.
class SWHotStateProtocol {
public:
    virtual ~SWHotStateProtocol() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The mode to switch to when the button goes down in this state.
    virtual SWModePtr complete() = 0;
};

class SWContext {
public:
    virtual QRectF getSpaceBounds() const = 0;
    virtual QRectF getViewBounds() const = 0;
    virtual QPointF spacePointToView(const QPointF& point) const = 0;
    virtual QPointF viewPointToSpace(const QPointF& point) const = 0;
    virtual QRectF viewRectToSpace(const QRectF& rect) const = 0;
    virtual QRectF spaceRectToView(const QRectF& rect) const = 0;
    virtual void scrollBarDidChangeHot(SWScrollbar& bar) = 0;
    virtual void scrollBarDidChangeVisible(SWScrollbar& bar) = 0;
    virtual void scrollBarWillRebuild(SWScrollbar& bar) = 0;
    virtual void scrollBarDidRebuild(SWScrollbar& bar) = 0;
    virtual void scrollWithEvent(const IXMouseEvent& event, QPointF* outPoint) = 0;
    virtual void setLimitedScrollOffset(const QPointF& offset, bool fromKeyboard, QPointF* outPoint) = 0;
    virtual void switchMode(SWModePtr mode) = 0;
    virtual void imitateMouseMove() = 0;
    virtual const SWScrollWidgetStyles* styles() const = 0;
    virtual SWScrollbar* horzScrollbar() const = 0;
    virtual SWScrollbar* vertScrollbar() const = 0;
    virtual QPointF scrollOffset() const = 0;
    virtual SWModePtr defaultMoveMode() const = 0;

protected:
    ~SWContext() = default;
};

// To the nearest whole number, halves away from zero, by adding the largest
// double below one half with the value's sign and truncating. All in floating
// point: values far beyond any integer type stay defined.
inline double SWRound(double value)
{
    return std::trunc(value + std::copysign(0.49999999999999994, value));
}

inline QPointF SWRoundPoint(const QPointF& point)
{
    return {SWRound(point.x()), SWRound(point.y())};
}

// Rounds the origin and the far corner; the size is their difference.
inline QRectF SWRoundRect(const QRectF& rect)
{
    const QPointF origin = SWRoundPoint(rect.topLeft());
    const QPointF far = SWRoundPoint(rect.bottomRight());
    return QRectF(origin, QSizeF(far.x() - origin.x(), far.y() - origin.y()));
}

// The smallest rect holding both, empty ones included (QRectF::united skips them).
inline QRectF SWUnionRect(const QRectF& a, const QRectF& b)
{
    const double left = std::min(a.left(), b.left());
    const double top = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right());
    const double bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

// A point in a rect as the window system tests it: the far edges are outside.
inline bool SWRectContainsPoint(const QRectF& rect, const QPointF& point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

} // namespace qv
