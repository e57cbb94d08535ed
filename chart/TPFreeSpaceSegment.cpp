/*
 * Shapes and draws free space as a ring around the chart's centre. calculateWithSpan() stores the
 * span but builds the full ring, and drawing cuts it down to the span with a clip; rings past
 * index 1 are neither drawn nor hit.
 */
#include "chart/TPFreeSpaceSegment.h"

#include <cmath>
#include <numbers>

#include <QPainter>

#include "chart/ChartTuning.h"

namespace qv {

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

} // namespace

double TPFreeSpaceSegment::upperRadiusForHitTest(bool forHitTest) const
{
    // Past ring 0 only a thin band is drawn, while a hit test gets the ring's full height. With a
    // gap of 2 and a lower radius of 100 the band's limit is 104, which calculateWithSpan() trims
    // to a band from 101 to 103.
    if (ring()->index() == 0 || forHitTest)
        return ring()->upper();
    return lowerRadius() + 2.0 * ChartTuning::segmentGap;
}

double TPFreeSpaceSegment::lowerRadius() const
{
    return ring()->lower();
}

void TPFreeSpaceSegment::calculateWithSpan(TPSpan displaySpan)
{
    setDisplaySpan(displaySpan);
    const double gap = ChartTuning::segmentGap;
    const double outer = upperRadiusForHitTest(false) - gap / 2.0;
    const double inner = lowerRadius() + gap / 2.0;
    QPainterPath& path = mutablePath();
    path.clear();
    // Odd-even filling leaves the inner circle empty.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(0.0, 0.0), outer, outer);
    path.addEllipse(QPointF(0.0, 0.0), inner, inner);
}

void TPFreeSpaceSegment::drawWithZoomSwellingLevel(QPainter& painter, double, bool forceDrawBlackHole) const
{
    if (ring()->index() > 1)
        return;
    if (isBlackHole() && !forceDrawBlackHole)
        return;
    if (path().isEmpty())
        return;
    painter.save();
    const TPSpan span = displaySpan();
    if (std::fabs(1.0 - span.size) > 1e-6) {
        // A wedge over the span, reaching well past the annulus.
        const double radius = 2.0 * upperRadiusForHitTest(false);
        // Position 0 with size 0.25 gives a0 = 0 and a1 = -pi/2: the wedge's first edge lies at
        // the span's end and the arc leads back to its start.
        const double a0 = -TwoPi * span.position;
        const double a1 = -TwoPi * (span.position + span.size);
        QPainterPath wedge;
        wedge.moveTo(0.0, 0.0);
        wedge.lineTo(radius * std::cos(a1), radius * std::sin(a1));
        appendArc(wedge, radius, a1, a0);
        wedge.closeSubpath();
        painter.setClipPath(wedge, Qt::IntersectClip);
    }
    painter.fillPath(path(), fillColor());
    painter.restore();
}

bool TPFreeSpaceSegment::hitTest(QPointF point) const
{
    if (ring()->index() > 1)
        return false;
    return TPSegment::hitTest(point);
}

} // namespace qv
