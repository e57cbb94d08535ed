/*
 * Turns an item's share of the turn and its ring's radii into an outline, and answers drawing, hit
 * and centre queries from the same geometry. calculateWithSpan must come first: it stores the
 * display span that the queries read and caches the outline in path_. Span positions become
 * negative angles, so they start at the positive x axis and run clockwise in the y-up space.
 * Swollen drawing builds a temporary outline and leaves the cached one alone.
 */
#include "chart/TPSegment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>

#include "chart/ChartTuning.h"
#include "engine/items/DirectoryItem.h"
#include "uikit/styles/ColorFromRGBA.h"

namespace qv {

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

QPointF pointAt(double radius, double angle)
{
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

} // namespace

// Cubic pieces of at most a quarter turn, control points at 4/3 tan(step/4) of
// the radius along the tangents: the ends land exactly on the corners, which
// keeps the gaps exact (Qt's own arcs place their ends only approximately).
void TPSegment::appendArc(QPainterPath& path, double radius, double from, double to)
{
    const double sweep = to - from;
    // The tiny subtraction keeps a sweep of exactly a quarter turn at one piece despite rounding;
    // three eighths of a turn gives 1.5, so two pieces. At least one piece avoids dividing by zero
    // for an empty sweep.
    const int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2.0) - 1e-9)));
    const double step = sweep / pieces;
    // k takes the sign of the step, so the same tangent formulas serve both directions.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0) * radius;
    double a = from;
    for (int i = 0; i < pieces; ++i) {
        // The last piece ends at `to` itself, so rounding added up over the steps cannot move the
        // corner.
        const double b = i + 1 == pieces ? to : a + step;
        const QPointF p0 = pointAt(radius, a), p3 = pointAt(radius, b);
        const QPointF c1(p0.x() - k * std::sin(a), p0.y() + k * std::cos(a));
        const QPointF c2(p3.x() + k * std::sin(b), p3.y() - k * std::cos(b));
        path.cubicTo(c1, c2, p3);
        a = b;
    }
}

namespace {

void appendAnnulus(QPainterPath& path, double outerRadius, double innerRadius)
{
    // Both ellipses run the same way round, so the winding rule set by buildPath would fill the
    // hole; odd-even leaves it open.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(0.0, 0.0), outerRadius, outerRadius);
    path.addEllipse(QPointF(0.0, 0.0), innerRadius, innerRadius);
}

bool isFullTurn(double size, double tolerance)
{
    return std::fabs(size - 1.0) < tolerance;
}

} // namespace

TPSegment::TPSegment(Ref<Item> item, TPRingRef ring, TPSpan span)
    : item_(std::move(item)), span_(span), ring_(std::move(ring))
{
}

void TPSegment::buildPath(QPainterPath& path, double level) const
{
    path.clear();
    path.setFillRule(Qt::WindingFill);
    const double gap = ChartTuning::segmentGap;
    const double maxInset = ChartTuning::maxSwellingInset;
    double rl = lowerRadius();
    double ru = upperRadiusForHitTest(false);
    // The angular inset below is measured at this radius, so it does not depend on how far the
    // level has already moved ru.
    const double unswollenUpper = ru;

    if (level > 0.0) {
        const double width = ru - rl;
        // Swelling pulls the edges inwards, leaving at least a third of the width at level 1. With
        // a maximum inset of 4, a width of 30 loses 4 per side, while a width of 10 would keep
        // only 2 and so loses 10/6 per side instead.
        const double inset = (width - 2.0 * maxInset < width / 3.0 ? width / 6.0 : maxInset) * level;
        rl += inset;
        ru -= inset;
    }

    // A full turn has no side neighbours, so it gets the gap at its radii only and no angular
    // inset.
    if (isFullTurn(displaySpan_.size, 1e-6)) {
        appendAnnulus(path, ru - gap / 2.0, rl + gap / 2.0);
        return;
    }

    // a0 is the larger angle although it is the span's start: position 0.25 and size 0.25 give a0
    // = -pi/2 and a1 = -pi.
    double a0 = -TwoPi * displaySpan_.position;
    double a1 = -TwoPi * (displaySpan_.position + displaySpan_.size);
    if (std::fabs(level) > 1e-6) {
        const double maxAngularInset = maxInset / (unswollenUpper * ChartTuning::angularSwellingReference);
        const double extent = a0 - a1;
        const double inset =
            (extent - 2.0 * maxAngularInset < extent / 3.0 ? extent / 6.0 : maxAngularInset) * level;
        a0 -= inset;
        a1 += inset;
    }

    const double extent = a0 - a1;
    if (extent <= 0.0)
        return;

    // Half-gap angles: gap / radius radians, of which each side takes half, so
    // that neighbours stay one gap apart at the outer and inner radius.
    const double uo = ru > 0.0 ? gap / ru : 0.0;
    if (a0 <= a1 + uo)
        return; // not wider than the gap at its outer edge
    const double outer = ru - gap / 2.0;

    double ui = rl > 0.0 ? gap / rl : 0.0;
    double inner;
    // With gap 2, rl 20 and an extent of 0.05, ui is 0.1 and does not fit. The inner radius
    // becomes 2 / 0.05 + 1 = 41 and ui 2 / 41 = 0.049; the added 1 keeps ui below the extent.
    if (a1 + ui > a0) {
        // Too narrow at the inner edge: move the inner edge out to where the
        // gap still fits.
        inner = gap / extent + 1.0;
        ui = inner > 0.0 ? gap / inner : 0.0;
    } else {
        inner = rl + gap / 2.0;
    }
    // Moving the inner edge can pass the outer one: gap 2, extent 0.03 and ru 68 give inner 67.7
    // and outer 67. The path then stays empty.
    if (outer <= inner)
        return;

    // The outline goes out along the a1 side, along the outer arc to a0, in again and back along
    // the inner arc. appendArc continues from the current point, so each line must end on the
    // corner where the next arc starts.
    path.moveTo(pointAt(inner, a1 + ui / 2.0));
    path.lineTo(pointAt(outer, a1 + uo / 2.0));
    appendArc(path, outer, a1 + uo / 2.0, a0 - uo / 2.0);
    path.lineTo(pointAt(inner, a0 - ui / 2.0));
    appendArc(path, inner, a0 - ui / 2.0, a1 + ui / 2.0);
    path.closeSubpath();
}

// setRing does not rebuild the path, so call this again after changing the ring.
void TPSegment::calculateWithSpan(TPSpan displaySpan)
{
    displaySpan_ = displaySpan;
    buildPath(path_, 0.0);
}

// Exactly 1 stays 1 rather than becoming 0, so a span ending at the full turn does not look as if
// it wrapped; -0.25 becomes 0.75.
double TPSegment::normalizePosition(double position)
{
    if (position < 0.0 || position > 1.0)
        return position - std::floor(position);
    return position;
}

bool TPSegment::hitTest(QPointF point) const
{
    const double radius = std::hypot(point.x(), point.y());
    if (radius < lowerRadius() || radius > upperRadiusForHitTest(true))
        return false;
    // Both ends of a full turn normalize to about the same position, so the comparison below would
    // match almost nothing.
    if (isFullTurn(displaySpan_.size, 1e-5))
        return true;
    // Undoes the negative angles of buildPath: a point straight below the centre has angle -pi/2
    // and so position 0.25.
    const double t = normalizePosition(std::atan2(point.y(), point.x()) / -TwoPi);
    const double a = normalizePosition(displaySpan_.position);
    const double b = normalizePosition(displaySpan_.position + displaySpan_.size);
    // Position 0.9 with size 0.2 gives a = 0.9 and b = 0.1; b < a marks the wrap, and 0.95 and
    // 0.05 both hit.
    if (b >= a)
        return a <= t && t <= b;
    // The span crosses position 0.
    return (0.0 <= t && t <= b) || (a <= t && t <= 1.0);
}

QColor TPSegment::applyAlpha(QColor color) const
{
    if (alpha_ < 1.0)
        color.setAlphaF(float(color.alphaF() * alpha_));
    return color;
}

QColor TPSegment::fillColor() const
{
    return applyAlpha(ColorFromRGBA(item_->color()));
}

void TPSegment::drawWithZoomSwellingLevel(QPainter& painter, double level, bool forceDrawBlackHole) const
{
    if (isBlackHole() && !forceDrawBlackHole)
        return;
    if (path_.isEmpty())
        return;
    painter.save();
    if (level <= 0.0) {
        painter.fillPath(path_, fillColor());
    } else {
        QPainterPath swollen;
        buildPath(swollen, level);
        painter.fillPath(swollen, fillColor());
    }
    painter.restore();
}

QPointF TPSegment::calculateCenterPoint() const
{
    if (ring_->index() == 0)
        return {0.0, 0.0};
    const double angle = -TwoPi * (displaySpan_.position + displaySpan_.size / 2.0);
    return pointAt((lowerRadius() + upperRadiusForHitTest(false)) / 2.0, angle);
}

QRectF TPSegment::bounds() const
{
    if (path_.isEmpty())
        return QRectF();
    return path_.boundingRect();
}

bool TPSegment::isBlackHole() const
{
    return ring_->index() == 0;
}

// The flag makes no difference here, but buildPath passes false and hitTest true, so an override
// can separate the drawn radius from the clickable one.
double TPSegment::upperRadiusForHitTest(bool) const
{
    return ring_->upper();
}

double TPSegment::lowerRadius() const
{
    return ring_->lower();
}

// The cast is unchecked, so the item must really be a DirectoryItem.
DirectoryItem* TPDirectorySegment::directoryItem() const
{
    return static_cast<DirectoryItem*>(item());
}

QColor TPDirectorySegment::fillColor() const
{
    if (currColor_)
        return applyAlpha(*currColor_);
    return TPSegment::fillColor();
}

} // namespace qv
