#pragma once
// The animatable state of a layer as one value. A layer keeps its model values
// (what was last set) and computes presentation values (what is on screen now,
// with running animations applied) from them on demand.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <variant>

namespace qv {

// Which margins and sizes follow a change of the superlayer's bounds. Names
// are coordinate-based: "min Y" is the smaller y, the top edge on screen.
enum AutoresizingMask : uint32_t {
    LayerNotSizable = 0,
    LayerMinXMargin = 1,
    LayerWidthSizable = 2,
    LayerMaxXMargin = 4,
    LayerMinYMargin = 8,
    LayerHeightSizable = 16,
    LayerMaxYMargin = 32,
};

enum class LineJoin { Miter, Round, Bevel };
enum class LineCap { Butt, Round, Square };
enum class FillRule { NonZero, EvenOdd };
enum class ValueSource { Model, Presentation };

struct LayerValues {
    QPointF position;
    QRectF bounds;
    QPointF anchorPoint{0.5, 0.5};
    QTransform transform;
    double opacity = 1.0;
    bool hidden = false;
    // Multiplies opacity while an animated change of `hidden` fades the layer.
    double visibility = 1.0;
    QColor backgroundColor; // invalid: none
    QColor borderColor{0, 0, 0};
    double borderWidth = 0.0;
    double cornerRadius = 0.0;
    // Shape layers only.
    QColor fillColor{0, 0, 0};
    QColor strokeColor; // invalid: no stroke
    double lineWidth = 1.0;
    double lineDashPhase = 0.0;

    // The bounds' anchor point in the layer's own coordinates.
    QPointF anchorInBounds() const
    {
        return {bounds.x() + anchorPoint.x() * bounds.width(), bounds.y() + anchorPoint.y() * bounds.height()};
    }
    // Maps the layer's coordinates into its superlayer's (without geometry flipping).
    QTransform toSuperlayer() const;
    QRectF frame() const { return toSuperlayer().mapRect(bounds); }
};

// A value of an animated property.
using AnimationValue = std::variant<double, QPointF, QSizeF, QRectF, QColor>;

// Component-wise straight-line interpolation; colours in unpremultiplied RGBA.
// Values of different kinds do not interpolate: the result is `to`.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double fraction);
// Component-wise sum, for animations given by a difference.
AnimationValue addValues(const AnimationValue& a, const AnimationValue& b);
AnimationValue subtractValues(const AnimationValue& a, const AnimationValue& b);

// The properties that animations may drive, parsed from key paths.
enum class AnimatedProperty {
    Invalid,
    Position,
    PositionX,
    PositionY,
    Bounds,
    BoundsSize,
    Opacity,
    BackgroundColor,
    CornerRadius,
    BorderWidth,
    BorderColor,
    RotationZ,
    LineWidth,
    LineDashPhase,
    FillColor,
    StrokeColor,
    Visibility,
};

// "position", "position.x", "position.y", "bounds", "bounds.size", "opacity",
// "backgroundColor", "cornerRadius", "borderWidth", "borderColor",
// "transform.rotation.z" (also "transform.rotation"), "lineWidth",
// "lineDashPhase", "fillColor", "strokeColor", and "hidden" (the fade).
AnimatedProperty propertyForKeyPath(const QString& keyPath);
AnimationValue readProperty(const LayerValues& values, AnimatedProperty property);
void writeProperty(LayerValues& values, AnimatedProperty property, const AnimationValue& value);

} // namespace qv
