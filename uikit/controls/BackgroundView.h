#pragma once
// BackgroundView: the drawn background of auxiliary windows (the about
// window): a colour or a pattern anchored to the top edge, sliced shadow
// images inside its edges, and sliced shadows around the subviews that ask
// for one (dropsShadowOnBackground). A press on its own background moves the
// window when allowed (its base).
//
// Also what every view may do to have hover states follow a change made
// without the mouse: a synthetic mouse move at the pointer's current
// position, handled now or on the next turn of the event loop; and the
// process-wide switch that lets views draw while hidden.

#include "uikit/controls/BackgroundShadowDrawer.h"
#include "uikit/controls/MouseDownWindowMovableView.h"
#include "uikit/styles/StylesValue.h"

#include <QColor>
#include <QImage>
#include <QMouseEvent>

#include <memory>

class QWidget;

namespace qv {

class BackgroundView : public MouseDownWindowMovableView, public BackgroundShadowDrawerProtocol {
    Q_OBJECT
public:
    explicit BackgroundView(QWidget* parent = nullptr);

    // Opaque with a colour whose alpha is 1 (within 0.001): it is then
    // painted by copying, and Qt paints nothing beneath it.
    bool isOpaque() const override;
    const QColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    // A pattern instead of a plain colour; a null image goes back to the colour.
    const QImage& backgroundPattern() const { return backgroundPattern_; }
    void setBackgroundPattern(const QImage& pattern);
    // Where the pattern's origin lies; a resize puts it back at the top edge.
    QPointF backgroundColorPatternPhase() const { return patternPhase_; }
    void setBackgroundColorPatternPhase(QPointF phase) { patternPhase_ = phase; }

    enum class Edge { Upper, Lower, Left, Right };
    // Upper and lower images slice along x, left and right ones along y.
    const SlicedImageRef& innerShadow(Edge edge) const { return inner_[size_t(edge)]; }
    void setInnerShadow(Edge edge, SlicedImageRef image);
    const SlicedImageRef& outerShadow(Edge edge) const { return outer_[size_t(edge)]; }
    void setOuterShadow(Edge edge, SlicedImageRef image);

    void drawBackgroundInBounds(QPainter& painter, const QRectF& bounds) const;
    // Views are y-down and so is every painter here: `isViewFlipped` is
    // taken for the callers' sake and changes nothing.
    void drawInnerShadowsInsideBounds(QPainter& painter, const QRectF& bounds, bool isViewFlipped) override;
    void drawOuterShadowsOutsideBounds(QPainter& painter, const QRectF& bounds, bool isViewFlipped) override;
    // Around every visible descendant that drops a shadow, nearest first.
    void drawOuterShadowsOutsideSubviewsOfView(QPainter& painter, const QWidget& view);
    QPointF calculateOuterShadowOffset() const override;
    QSizeF calculateOuterShadowInset() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool drawsAnything() const;
    double outerThickness(Edge edge) const;

    QColor backgroundColor_;
    QImage backgroundPattern_;
    QPointF patternPhase_;
    SlicedImageRef inner_[4];
    SlicedImageRef outer_[4];
};

// Whether a view asks the background beneath it for a shadow around it; no
// unless set.
bool dropsShadowOnBackground(const QWidget& view);
void setDropsShadowOnBackground(QWidget& view, bool drops);

// A move without buttons at the pointer's position in the view's coordinates,
// with the modifiers held now and time stamp 0. Its source is
// Qt::MouseEventSynthesizedByApplication (isFakeMouseMovedEvent), so a view
// that follows the pointer only in the active window still takes it, as a
// direct call would.
std::unique_ptr<QMouseEvent> makeFakeMouseMovedEvent(const QWidget& view);
// Sends the fake move to the view at once. Qt hands moves without buttons only
// to widgets with mouse tracking on, as every hovering view has.
void sendFakeMouseMovedEvent(QWidget& view);
bool isFakeMouseMovedEvent(const QMouseEvent& event);
// Sends it on the next turn of the event loop, if the view still exists then.
void postFakeMouseMovedEvent(QWidget& view);

bool forceDrawWhenHidden();
void setForceDrawWhenHidden(bool force);

} // namespace qv
