/*
 * Lays out a leader line and a name box in the chart's y-up space, then paints them.
 * buildPathWithViewSize must run before draw, and again when the segment, view size or chart
 * radius changes, because draw reuses the stored path and box. The text itself is fetched anew on
 * each draw.
 */
#include "chart/TPSegmentCallout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>

#include "chart/ChartTuning.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/styles/TextStyles.h"

namespace qv {

namespace {

double sign(double value)
{
    return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0);
}

AttributedText calloutText(const Item* item)
{
    if (!SkinCalloutText || !item)
        return {};
    return SkinCalloutText->attributes().attributedText(QString::fromStdString(item->displayName()));
}

} // namespace

void TPSegmentCallout::buildPathWithViewSize(QSizeF viewSize, double outerRadius)
{
    // Cleared first, so the early return leaves an empty path and draw paints nothing. endPoint_
    // has meaning only while the path is not empty.
    path_ = QPainterPath();
    labelRect_ = QRectF();
    textSize_ = QSizeF();
    const QPointF c = segment_->calculateCenterPoint();
    const double length = std::hypot(c.x(), c.y());
    if (length <= 0.001)
        return;

    QPointF direction = c / length;
    // Without skin values the limit is 15 degrees. A centre at (100, 10) has a direction sine of
    // about 0.1, below 0.259, so its direction becomes (0.966, 0.259).
    const double minSin = SkinCalloutAngleSin > 0.0 ? SkinCalloutAngleSin : std::sin(std::numbers::pi / 12.0);
    const double minCos = SkinCalloutAngleCos > 0.0 ? SkinCalloutAngleCos : std::cos(std::numbers::pi / 12.0);
    // The band of the horizontal includes its edge.
    if (std::fabs(direction.y()) <= minSin)
        direction = QPointF(sign(direction.x()) * minCos, sign(direction.y()) * minSin);
    const QPointF elbow = direction * (outerRadius + ChartTuning::calloutElbowDistance);
    // The leg runs outwards from the elbow on the segment's side; the label
    // follows it, so it never crosses back over the chart.
    const double side = c.x() < -0.001 ? -1.0 : 1.0;
    endPoint_ = QPointF(elbow.x() + side * ChartTuning::calloutLegLength, elbow.y());

    path_.moveTo(c);
    path_.lineTo(elbow);
    path_.lineTo(endPoint_);

    const AttributedText text = calloutText(segment_->item());
    const QSizeF natural = textSize(text);
    const double margin = ChartTuning::calloutLabelMargin;
    // One margin separates leg and name, the other name and view edge. A view 600 wide with the
    // end at 200 and margin 5 leaves 300 - 200 - 10 = 90; a name 120 wide is cut to that.
    const double room = viewSize.width() * 0.5 - std::fabs(endPoint_.x()) - 2.0 * margin;
    textSize_ = QSizeF(std::max(0.0, std::min(natural.width(), room)), natural.height());
    const double x = side > 0.0 ? endPoint_.x() + margin : endPoint_.x() - textSize_.width() - margin;
    labelRect_ = QRectF(x, endPoint_.y() - textSize_.height() / 2.0, textSize_.width(), textSize_.height());
}

void TPSegmentCallout::draw(QPainter& painter) const
{
    if (path_.isEmpty())
        return;
    painter.save();
    QPen pen(SkinCalloutColor.isValid() ? SkinCalloutColor : QColor(0xF5, 0xF5, 0xF5));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path_);
    // Text reads y down.
    painter.scale(1.0, -1.0);
    // After the flip the box's upper edge, bottom() in y-up terms, becomes its top: y 40 with
    // height 20 turns into -60 to -40.
    const QRectF rect(labelRect_.x(), -labelRect_.bottom(), labelRect_.width(), labelRect_.height());
    drawText(painter, rect, calloutText(segment_->item()), TextDrawOptions{false, TextOverflow::Fade, std::nullopt});
    painter.restore();
}

} // namespace qv
