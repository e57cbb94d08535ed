#pragma once
// A layer that draws a path, filled and stroked, above its contents and below
// its sublayers. The path is in the layer's coordinates and may reach beyond
// its bounds. Line dash lengths and phase are in points.

#include "platform/layers/Layer.h"

#include <QPainterPath>

#include <vector>

namespace qv {

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }

    const QPainterPath& path() const { return path_; }
    void setPath(const QPainterPath& path);
    // Invalid colours draw nothing. Fill defaults to opaque black, stroke to none.
    const QColor& fillColor() const { return modelValues().fillColor; }
    void setFillColor(const QColor& color);
    const QColor& strokeColor() const { return modelValues().strokeColor; }
    void setStrokeColor(const QColor& color);
    double lineWidth() const { return modelValues().lineWidth; }
    void setLineWidth(double width);
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin join);
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap);
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule rule);
    const std::vector<double>& lineDashPattern() const { return dashPattern_; }
    void setLineDashPattern(std::vector<double> pattern);
    double lineDashPhase() const { return modelValues().lineDashPhase; }
    void setLineDashPhase(double phase);

    void renderContent(QPainter& painter, const LayerValues& values, double opacity) const override;
    QRectF contentExtent(const LayerValues& values) const override;

private:
    QPainterPath path_;
    LineJoin lineJoin_ = LineJoin::Miter;
    LineCap lineCap_ = LineCap::Butt;
    FillRule fillRule_ = FillRule::NonZero;
    std::vector<double> dashPattern_;
};

// A linear gradient over the bounds through two or more colours. Start and end
// points are fractions of the bounds ((0, 0) top-left, (1, 1) bottom-right);
// locations, when given, place the colours between them.
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }

    const std::vector<QColor>& colors() const { return colors_; }
    void setColors(std::vector<QColor> colors);
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    QPointF startPoint() const { return start_; }
    void setStartPoint(const QPointF& point);
    QPointF endPoint() const { return end_; }
    void setEndPoint(const QPointF& point);

    void renderContent(QPainter& painter, const LayerValues& values, double opacity) const override;

private:
    std::vector<QColor> colors_;
    std::vector<double> locations_;
    QPointF start_{0.5, 0.0};
    QPointF end_{0.5, 1.0};
};

} // namespace qv
