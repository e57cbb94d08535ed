/*
 * Computes with the animatable state of a layer. Key paths are parsed into properties,
 * readProperty() turns a field into a variant value, the arithmetic functions combine such values
 * component by component, and writeProperty() stores a result back. The kind held by the variant
 * ties these steps together: arithmetic on two different kinds yields the second operand, and a
 * write of the wrong kind leaves most fields as they were. The functions work on the values passed
 * in and share no changing state.
 */
#include "platform/layers/LayerValues.h"

#include <QHash>
#include <QString>

#include <cmath>

namespace qv {

// The anchor is moved to the origin, the transform is applied around it, and the result is moved
// to position. With bounds of 100 x 50 at the origin, anchor (0.5, 0.5) and position (200, 100),
// the layer's (0, 0) lands on (150, 75).
QTransform LayerValues::toSuperlayer() const
{
    const QPointF anchor = anchorInBounds();
    // Without a transform the two translations collapse into one, with the same result as the
    // general product.
    if (transform.isIdentity())
        return QTransform::fromTranslate(position.x() - anchor.x(), position.y() - anchor.y());
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * transform
        * QTransform::fromTranslate(position.x(), position.y());
}

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Channels are interpolated separately and unpremultiplied, so a fade from no colour to opaque red
// is at red 0.5 and alpha 0.5 when t is 0.5.
QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // An invalid colour means "none": treat it as transparent black of the other's kind.
    const QColor from = a.isValid() ? a : QColor(0, 0, 0, 0);
    const QColor to = b.isValid() ? b : QColor(0, 0, 0, 0);
    QColor result;
    result.setRgbF(float(lerp(from.redF(), to.redF(), t)), float(lerp(from.greenF(), to.greenF(), t)),
                   float(lerp(from.blueF(), to.blueF(), t)), float(lerp(from.alphaF(), to.alphaF(), t)));
    return result;
}

template <typename Op>
AnimationValue combine(const AnimationValue& a, const AnimationValue& b, Op op)
{
    // Returning early on different kinds also guarantees that std::get below finds the type it
    // asks for and cannot throw.
    if (a.index() != b.index())
        return b;
    return std::visit(
        [&](const auto& x) -> AnimationValue {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, double>)
                return op(x, y);
            else if constexpr (std::is_same_v<T, QPointF>)
                return QPointF(op(x.x(), y.x()), op(x.y(), y.y()));
            else if constexpr (std::is_same_v<T, QSizeF>)
                return QSizeF(op(x.width(), y.width()), op(x.height(), y.height()));
            else if constexpr (std::is_same_v<T, QRectF>)
                return QRectF(op(x.x(), y.x()), op(x.y(), y.y()), op(x.width(), y.width()),
                              op(x.height(), y.height()));
            else {
                // Invalid colours enter the arithmetic as transparent black, so adding "none" to a
                // valid colour leaves that colour's channels unchanged.
                const QColor cx = x.isValid() ? x : QColor(0, 0, 0, 0);
                const QColor cy = y.isValid() ? y : QColor(0, 0, 0, 0);
                QColor c;
                // Channels are held to 0..1 after the operation: 0.8 + 0.4 gives 1.0, and 0.2 -
                // 0.5 gives 0.
                c.setRgbF(float(std::clamp(op(cx.redF(), cy.redF()), 0.0, 1.0)),
                          float(std::clamp(op(cx.greenF(), cy.greenF()), 0.0, 1.0)),
                          float(std::clamp(op(cx.blueF(), cy.blueF()), 0.0, 1.0)),
                          float(std::clamp(op(cx.alphaF(), cy.alphaF()), 0.0, 1.0)));
                return c;
            }
        },
        a);
}

// A rotation stores its cosine in m11 and its sine in m12, and a uniform positive scale cancels
// out of the quotient. The angle is in radians between -pi and pi, so a model turned by 270
// degrees reads as -90 and a full turn reads as 0.
double rotationOf(const QTransform& t) { return std::atan2(t.m12(), t.m11()); }

} // namespace

// t is not limited here: a fraction of 1.2 between the numbers 0 and 10 gives 12, so a curve may
// overshoot its end value.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t)
{
    if (from.index() != to.index())
        return to;
    if (std::holds_alternative<QColor>(from))
        return lerpColor(std::get<QColor>(from), std::get<QColor>(to), t);
    return combine(from, to, [t](double a, double b) { return lerp(a, b, t); });
}

// Rectangles add origin and size alike, so a difference passed here should carry a zero in the
// components that are to stay put.
AnimationValue addValues(const AnimationValue& a, const AnimationValue& b)
{
    return combine(a, b, [](double x, double y) { return x + y; });
}

// The result is a minus b, in that order: (10, 20) minus (4, 5) is (6, 15). For numbers, points,
// sizes and rectangles, adding b again gives a back, apart from rounding.
AnimationValue subtractValues(const AnimationValue& a, const AnimationValue& b)
{
    return combine(a, b, [](double x, double y) { return x - y; });
}

// The table is built on the first call and matched exactly, including case. An unknown path gives
// Invalid, which readProperty() answers with 0.0 and writeProperty() ignores. A new property needs
// an entry here and a case in both of those functions.
AnimatedProperty propertyForKeyPath(const QString& keyPath)
{
    static const QHash<QString, AnimatedProperty> table = {
        {QStringLiteral("position"), AnimatedProperty::Position},
        {QStringLiteral("position.x"), AnimatedProperty::PositionX},
        {QStringLiteral("position.y"), AnimatedProperty::PositionY},
        {QStringLiteral("bounds"), AnimatedProperty::Bounds},
        {QStringLiteral("bounds.size"), AnimatedProperty::BoundsSize},
        {QStringLiteral("opacity"), AnimatedProperty::Opacity},
        {QStringLiteral("backgroundColor"), AnimatedProperty::BackgroundColor},
        {QStringLiteral("cornerRadius"), AnimatedProperty::CornerRadius},
        {QStringLiteral("borderWidth"), AnimatedProperty::BorderWidth},
        {QStringLiteral("borderColor"), AnimatedProperty::BorderColor},
        {QStringLiteral("transform.rotation.z"), AnimatedProperty::RotationZ},
        {QStringLiteral("transform.rotation"), AnimatedProperty::RotationZ},
        {QStringLiteral("lineWidth"), AnimatedProperty::LineWidth},
        {QStringLiteral("lineDashPhase"), AnimatedProperty::LineDashPhase},
        {QStringLiteral("fillColor"), AnimatedProperty::FillColor},
        {QStringLiteral("strokeColor"), AnimatedProperty::StrokeColor},
        {QStringLiteral("hidden"), AnimatedProperty::Visibility},
    };
    return table.value(keyPath, AnimatedProperty::Invalid);
}

// The field's type decides which kind the variant holds, and animation values must be of that same
// kind to interpolate with it. BoundsSize yields a QSizeF, for example, while Bounds yields a
// QRectF.
AnimationValue readProperty(const LayerValues& v, AnimatedProperty property)
{
    switch (property) {
    case AnimatedProperty::Position: return v.position;
    case AnimatedProperty::PositionX: return v.position.x();
    case AnimatedProperty::PositionY: return v.position.y();
    case AnimatedProperty::Bounds: return v.bounds;
    case AnimatedProperty::BoundsSize: return v.bounds.size();
    case AnimatedProperty::Opacity: return v.opacity;
    case AnimatedProperty::BackgroundColor: return v.backgroundColor;
    case AnimatedProperty::CornerRadius: return v.cornerRadius;
    case AnimatedProperty::BorderWidth: return v.borderWidth;
    case AnimatedProperty::BorderColor: return v.borderColor;
    case AnimatedProperty::RotationZ: return rotationOf(v.transform);
    case AnimatedProperty::LineWidth: return v.lineWidth;
    case AnimatedProperty::LineDashPhase: return v.lineDashPhase;
    case AnimatedProperty::FillColor: return v.fillColor;
    case AnimatedProperty::StrokeColor: return v.strokeColor;
    // A hidden layer reads as 0 whatever its stored visibility, so a fade that starts from the
    // current value begins fully transparent.
    case AnimatedProperty::Visibility: return v.hidden ? 0.0 : v.visibility;
    case AnimatedProperty::Invalid: break;
    }
    return 0.0;
}

void writeProperty(LayerValues& v, AnimatedProperty property, const AnimationValue& value)
{
    // std::get_if gives null for another kind, and the fallback then decides. Passing the current
    // field as the fallback turns the write into a no-op.
    const auto number = [&](double fallback) {
        const double* d = std::get_if<double>(&value);
        return d ? *d : fallback;
    };
    const auto color = [&](const QColor& fallback) {
        const QColor* c = std::get_if<QColor>(&value);
        return c ? *c : fallback;
    };
    switch (property) {
    case AnimatedProperty::Position:
        if (auto p = std::get_if<QPointF>(&value))
            v.position = *p;
        break;
    // Only one coordinate is replaced, so separate animations of x and y can be applied one after
    // the other to the same values.
    case AnimatedProperty::PositionX: v.position.setX(number(v.position.x())); break;
    case AnimatedProperty::PositionY: v.position.setY(number(v.position.y())); break;
    case AnimatedProperty::Bounds:
        if (auto r = std::get_if<QRectF>(&value))
            v.bounds = *r;
        break;
    // The origin of the bounds stays, while anchorInBounds() follows the new size, so the layer
    // grows around its anchor point.
    case AnimatedProperty::BoundsSize:
        if (auto s = std::get_if<QSizeF>(&value))
            v.bounds.setSize(*s);
        break;
    case AnimatedProperty::Opacity: v.opacity = number(v.opacity); break;
    case AnimatedProperty::BackgroundColor: v.backgroundColor = color(v.backgroundColor); break;
    case AnimatedProperty::CornerRadius: v.cornerRadius = number(v.cornerRadius); break;
    case AnimatedProperty::BorderWidth: v.borderWidth = number(v.borderWidth); break;
    case AnimatedProperty::BorderColor: v.borderColor = color(v.borderColor); break;
    case AnimatedProperty::RotationZ: {
        // The animated angle replaces the rotation of the model transform.
        const double angle = number(0.0);
        // Only the missing part of the turn is added: with a model at 30 degrees and an animated
        // angle of 90, it rotates by 60. The new rotation is the left operand and applies first,
        // which leaves the model transform's translation as it was.
        v.transform = QTransform().rotateRadians(angle - rotationOf(v.transform)) * v.transform;
        break;
    }
    case AnimatedProperty::LineWidth: v.lineWidth = number(v.lineWidth); break;
    case AnimatedProperty::LineDashPhase: v.lineDashPhase = number(v.lineDashPhase); break;
    case AnimatedProperty::FillColor: v.fillColor = color(v.fillColor); break;
    case AnimatedProperty::StrokeColor: v.strokeColor = color(v.strokeColor); break;
    case AnimatedProperty::Visibility:
        // While the fade runs the layer shows, whatever its model flag says.
        v.hidden = false;
        // A value of another kind counts as 1.0, fully shown. The clamp keeps an overshooting
        // curve from raising the layer's opacity above its own setting.
        v.visibility = std::clamp(number(1.0), 0.0, 1.0);
        break;
    case AnimatedProperty::Invalid: break;
    }
}

} // namespace qv
