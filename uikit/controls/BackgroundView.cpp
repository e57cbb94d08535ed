/*
 * Paints a view's background in layers: a colour or pattern, shadows along the inside of its
 * edges, then shadows around the descendants marked to drop one. Setters store the new value and
 * ask for a repaint, and paintEvent does the drawing from what is stored. The outer shadow images
 * supply both the pixels and the thicknesses, so the measuring methods agree with what is drawn.
 * The free functions mark views, create mouse moves at the current cursor position, and hold a
 * flag, shared by all views, that allows painting while hidden.
 */
#include "uikit/controls/BackgroundView.h"

#include "uikit/render/SlicedImage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace qv {

namespace {
bool forceDrawWhenHiddenFlag = false;
// A dynamic property, so any QWidget can be marked without a special base class.
const char* const DropsShadowProperty = "qvDropsShadowOnBackground";

// The image height counts as the thickness for the left and right edges too. A missing image gives
// 0, so the other edges are laid out as if that edge took no room.
double thicknessOf(const SlicedImageRef& image)
{
    return image ? image->imageHeight() : 0.0;
}

// Checks the view and its parents up to and including its window. It stops there because a
// window's own parent does not decide whether the window shows.
bool isHiddenOrInHiddenAncestor(const QWidget& view)
{
    for (const QWidget* at = &view; at; at = at->isWindow() ? nullptr : at->parentWidget())
        if (at->isHidden())
            return true;
    return false;
}
} // namespace

BackgroundView::BackgroundView(QWidget* parent) : MouseDownWindowMovableView(parent) {}

// A pattern rules out the colour test because it is drawn instead of the colour. The tolerance
// only absorbs rounding: an alpha of 254/255 is about 0.004 below 1 and does not count as opaque.
bool BackgroundView::isOpaque() const
{
    if (backgroundColor_.isValid() && backgroundPattern_.isNull() && std::abs(backgroundColor_.alphaF() - 1.0) < 0.001)
        return true;
    return MouseDownWindowMovableView::isOpaque();
}

void BackgroundView::setBackgroundColor(const QColor& color)
{
    backgroundColor_ = color;
    // Has to follow every change of colour or pattern. Qt skips painting what lies behind a widget
    // with this attribute, so a stale value would leave old pixels under a translucent fill.
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
    update();
}

void BackgroundView::setBackgroundPattern(const QImage& pattern)
{
    backgroundPattern_ = pattern;
    patternPhase_ = QPointF(0, 0);
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
    update();
}

// The edge is used as the array index, and a null image removes that shadow. Shadows have no part
// in isOpaque, so the paint attribute stays as it is.
void BackgroundView::setInnerShadow(Edge edge, SlicedImageRef image)
{
    inner_[size_t(edge)] = std::move(image);
    update();
}

// These images are drawn around marked descendants, not around this view.
void BackgroundView::setOuterShadow(Edge edge, SlicedImageRef image)
{
    outer_[size_t(edge)] = std::move(image);
    update();
}

void BackgroundView::resizeEvent(QResizeEvent* event)
{
    MouseDownWindowMovableView::resizeEvent(event);
    // Views are y-down: the top edge is the origin, whatever the height.
    if (!backgroundPattern_.isNull()) {
        patternPhase_ = QPointF(0, 0);
        update();
    }
}

bool BackgroundView::drawsAnything() const
{
    if (backgroundColor_.isValid() || !backgroundPattern_.isNull())
        return true;
    for (size_t i = 0; i < 4; ++i)
        if (inner_[i] || outer_[i])
            return true;
    return false;
}

void BackgroundView::paintEvent(QPaintEvent*)
{
    // A hidden view can still be asked to paint, for example through QWidget::grab, hence the
    // explicit check.
    if (!drawsAnything() || (!forceDrawWhenHidden() && isHiddenOrInHiddenAncestor(*this)))
        return;
    QPainter painter(this);
    const QRectF bounds(rect());
    // The fill must come first: in Source mode it replaces the pixels beneath it and would wipe
    // out shadows already drawn.
    drawBackgroundInBounds(painter, bounds);
    drawInnerShadowsInsideBounds(painter, bounds, true);
    drawOuterShadowsOutsideSubviewsOfView(painter, *this);
}

void BackgroundView::drawBackgroundInBounds(QPainter& painter, const QRectF& bounds) const
{
    if (!backgroundColor_.isValid() && backgroundPattern_.isNull())
        return;
    // Keeps the composition mode and brush origin from leaking into the shadows drawn next with
    // the same painter.
    painter.save();
    painter.setCompositionMode(isOpaque() ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    if (!backgroundPattern_.isNull()) {
        painter.setBrushOrigin(patternPhase_);
        painter.fillRect(bounds, QBrush(backgroundPattern_));
    } else {
        painter.fillRect(bounds, backgroundColor_);
    }
    painter.restore();
}

// The upper and lower shadows take the full width and the side shadows fill the height between
// them. With a height of 100, a top of 10 and a bottom of 20, the sides start at y + 10 and run
// for 70. In a view only 25 high that length would be -5, so it is held at 0.
void BackgroundView::drawInnerShadowsInsideBounds(QPainter& painter, const QRectF& bounds, bool)
{
    const auto& upper = inner_[size_t(Edge::Upper)];
    const auto& lower = inner_[size_t(Edge::Lower)];
    const auto& left = inner_[size_t(Edge::Left)];
    const auto& right = inner_[size_t(Edge::Right)];
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
    const double top = thicknessOf(upper);
    const double bottom = thicknessOf(lower);
    if (upper)
        upper->drawThreeSliced(painter, QPointF(x, y), w);
    if (lower)
        lower->drawThreeSliced(painter, QPointF(x, y + h - bottom), w);
    const double between = std::max(0.0, h - top - bottom);
    if (left)
        left->drawThreeSliced(painter, QPointF(x, y + top), between);
    if (right)
        right->drawThreeSliced(painter, QPointF(x + w - thicknessOf(right), y + top), between);
}

double BackgroundView::outerThickness(Edge edge) const
{
    return thicknessOf(outer_[size_t(edge)]);
}

// The upper and lower shadows also cover the corners, so they are widened by both side
// thicknesses: a width of 200 with sides of 5 gives 210, starting at x - 5. The side shadows run
// only along the height of the rectangle.
void BackgroundView::drawOuterShadowsOutsideBounds(QPainter& painter, const QRectF& bounds, bool)
{
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
    const double left = outerThickness(Edge::Left);
    const double right = outerThickness(Edge::Right);
    const double across = w + left + right;
    if (const auto& upper = outer_[size_t(Edge::Upper)])
        upper->drawThreeSliced(painter, QPointF(x - left, y - upper->imageHeight()), across);
    if (const auto& lower = outer_[size_t(Edge::Lower)])
        lower->drawThreeSliced(painter, QPointF(x - left, y + h), across);
    if (const auto& image = outer_[size_t(Edge::Left)])
        image->drawThreeSliced(painter, QPointF(x - left, y), h);
    if (const auto& image = outer_[size_t(Edge::Right)])
        image->drawThreeSliced(painter, QPointF(x + w, y), h);
}

// Draws the shadows of all direct children before descending, so a nested view's shadow lies over
// those of the levels above it. Unmarked children are searched as well, since their own children
// may be marked. The view must be this one or a descendant, because positions are mapped into this
// view's coordinates, which the painter uses.
void BackgroundView::drawOuterShadowsOutsideSubviewsOfView(QPainter& painter, const QWidget& view)
{
    // The force flag is not consulted here, so a hidden view painted by force gets its fill and
    // inner shadows but none around its children.
    if (isHiddenOrInHiddenAncestor(view))
        return;
    const auto children = view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        if (!child->isHidden() && !child->isWindow() && dropsShadowOnBackground(*child))
            drawOuterShadowsOutsideBounds(painter, QRectF(child->mapTo(this, QPoint(0, 0)), child->size()), true);
    for (QWidget* child : children)
        if (!child->isHidden() && !child->isWindow())
            drawOuterShadowsOutsideSubviewsOfView(painter, *child);
}

// Moving a rectangle by this offset and enlarging it by the inset gives the area including its
// shadows. With 5 on the left and right, 3 above and 7 below, the offset is (-5, -3) and the inset
// 10 by 10.
QPointF BackgroundView::calculateOuterShadowOffset() const
{
    return QPointF(-outerThickness(Edge::Left), -outerThickness(Edge::Upper));
}

QSizeF BackgroundView::calculateOuterShadowInset() const
{
    return QSizeF(outerThickness(Edge::Left) + outerThickness(Edge::Right),
                  outerThickness(Edge::Upper) + outerThickness(Edge::Lower));
}

// A view that was never marked has no such property; the invalid variant converts to false.
bool dropsShadowOnBackground(const QWidget& view)
{
    return view.property(DropsShadowProperty).toBool();
}

// Only stores the mark; the background behind the view is not repainted from here.
void setDropsShadowOnBackground(QWidget& view, bool drops)
{
    view.setProperty(DropsShadowProperty, drops);
}

// Local, window and global positions all come from one reading of the cursor, so they agree. No
// button is reported, which makes the event look like plain hovering.
std::unique_ptr<QMouseEvent> makeFakeMouseMovedEvent(const QWidget& view)
{
    const QPointF global = QCursor::pos();
    const QPointF local = view.mapFromGlobal(global);
    const QWidget* window = view.window();
    const QPointF scene = window ? window->mapFromGlobal(global) : local;
    auto event = std::make_unique<QMouseEvent>(QEvent::MouseMove, local, scene, global, Qt::NoButton, Qt::NoButton,
                                               QGuiApplication::queryKeyboardModifiers(),
                                               Qt::MouseEventSynthesizedByApplication);
    event->setTimestamp(0);
    return event;
}

// Delivery is synchronous and sendEvent does not take ownership, so the event may be freed on
// return.
void sendFakeMouseMovedEvent(QWidget& view)
{
    const auto event = makeFakeMouseMovedEvent(view);
    QCoreApplication::sendEvent(&view, event.get());
}

// Relies on the source set in makeFakeMouseMovedEvent; any other move that the application marks
// this way is recognised too.
bool isFakeMouseMovedEvent(const QMouseEvent& event)
{
    return event.type() == QEvent::MouseMove && event.source() == Qt::MouseEventSynthesizedByApplication;
}

// Delivers from the event loop after the current work has finished. The cursor is read at delivery
// rather than here, and the guarded pointer covers a view destroyed in between.
void postFakeMouseMovedEvent(QWidget& view)
{
    QMetaObject::invokeMethod(
        &view,
        [target = QPointer<QWidget>(&view)] {
            if (target)
                sendFakeMouseMovedEvent(*target);
        },
        Qt::QueuedConnection);
}

bool forceDrawWhenHidden()
{
    return forceDrawWhenHiddenFlag;
}

// Takes effect at each view's next paint; no repaint is requested here.
void setForceDrawWhenHidden(bool force)
{
    forceDrawWhenHiddenFlag = force;
}

} // namespace qv
