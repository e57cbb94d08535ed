#include "platform/layers/ShapeLayer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

namespace qv {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    if (opacity < 1.0)
        color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

void ShapeLayer::setPath(const QPainterPath& path)
{
    path_ = path;
    path_.setFillRule(fillRule_ == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    setNeedsRepaint();
}

void ShapeLayer::setFillColor(const QColor& color)
{
    if (fillColor() == color)
        return;
    mutableModel().fillColor = color;
    setNeedsRepaint();
}

void ShapeLayer::setStrokeColor(const QColor& color)
{
    if (strokeColor() == color)
        return;
    mutableModel().strokeColor = color;
    setNeedsRepaint();
}

void ShapeLayer::setLineWidth(double width)
{
    if (lineWidth() == width)
        return;
    mutableModel().lineWidth = width;
    setNeedsRepaint();
}

void ShapeLayer::setLineJoin(LineJoin join)
{
    lineJoin_ = join;
    setNeedsRepaint();
}

void ShapeLayer::setLineCap(LineCap cap)
{
    lineCap_ = cap;
    setNeedsRepaint();
}

void ShapeLayer::setFillRule(FillRule rule)
{
    fillRule_ = rule;
    path_.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    setNeedsRepaint();
}

void ShapeLayer::setLineDashPattern(std::vector<double> pattern)
{
    dashPattern_ = std::move(pattern);
    setNeedsRepaint();
}

void ShapeLayer::setLineDashPhase(double phase)
{
    if (lineDashPhase() == phase)
        return;
    mutableModel().lineDashPhase = phase;
    setNeedsRepaint();
}

void ShapeLayer::renderContent(QPainter& painter, const LayerValues& v, double opacity) const
{
    if (path_.isEmpty())
        return;
    // Opacity goes into the colours: far cheaper than a painter opacity.
    if (v.fillColor.isValid() && v.fillColor.alpha() > 0)
        painter.fillPath(path_, withOpacity(v.fillColor, opacity));
    if (!v.strokeColor.isValid() || v.strokeColor.alpha() == 0 || v.lineWidth <= 0.0)
        return;
    QPen pen(withOpacity(v.strokeColor, opacity), v.lineWidth);
    pen.setJoinStyle(lineJoin_ == LineJoin::Round   ? Qt::RoundJoin
                     : lineJoin_ == LineJoin::Bevel ? Qt::BevelJoin
                                                    : Qt::MiterJoin);
    pen.setCapStyle(lineCap_ == LineCap::Round    ? Qt::RoundCap
                    : lineCap_ == LineCap::Square ? Qt::SquareCap
                                                  : Qt::FlatCap);
    if (!dashPattern_.empty()) {
        // Qt measures dashes in line widths and wants pairs.
        QList<qreal> dashes;
        for (double d : dashPattern_)
            dashes.append(std::max(d, 0.0) / v.lineWidth);
        if (dashes.size() % 2)
            dashes.append(dashes);
        pen.setDashPattern(dashes);
        pen.setDashOffset(v.lineDashPhase / v.lineWidth);
    }
    painter.strokePath(path_, pen);
}

QRectF ShapeLayer::contentExtent(const LayerValues& v) const
{
    const double grow = v.strokeColor.isValid() ? v.lineWidth : 0.0; // generous for miters
    return v.bounds.united(path_.controlPointRect().adjusted(-grow, -grow, grow, grow));
}

void GradientLayer::setColors(std::vector<QColor> colors)
{
    colors_ = std::move(colors);
    setNeedsRepaint();
}

void GradientLayer::setLocations(std::vector<double> locations)
{
    locations_ = std::move(locations);
    setNeedsRepaint();
}

void GradientLayer::setStartPoint(const QPointF& point)
{
    start_ = point;
    setNeedsRepaint();
}

void GradientLayer::setEndPoint(const QPointF& point)
{
    end_ = point;
    setNeedsRepaint();
}

void GradientLayer::renderContent(QPainter& painter, const LayerValues& v, double opacity) const
{
    if (colors_.empty() || v.bounds.isEmpty())
        return;
    const QRectF& b = v.bounds;
    const auto at = [&](const QPointF& unit) {
        return QPointF(b.x() + unit.x() * b.width(), b.y() + unit.y() * b.height());
    };
    QLinearGradient gradient(at(start_), at(end_));
    const size_t n = colors_.size();
    for (size_t i = 0; i < n; ++i) {
        const double location = locations_.size() == n ? locations_[i] : n == 1 ? 0.0 : double(i) / double(n - 1);
        gradient.setColorAt(std::clamp(location, 0.0, 1.0), withOpacity(colors_[i], opacity));
    }
    if (v.cornerRadius > 0.0) {
        QPainterPath path;
        path.addRoundedRect(b, v.cornerRadius, v.cornerRadius);
        painter.fillPath(path, gradient);
    } else {
        painter.fillRect(b, gradient);
    }
}

} // namespace qv
