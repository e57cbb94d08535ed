/*
 * Hands the stored colours and angle to the shared drawing helpers, and can derive both colours
 * from one base colour.
 */
#include "uikit/styles/GradientStyles.h"

#include <algorithm>

namespace qv {

QLinearGradient GradientStyles::makeGradient(const QRectF& rect) const
{
    // The angle comes second here but last in the fill helpers, so the argument lists cannot be
    // copied across.
    return linearGradient(rect, angle(), fromColor(), toColor());
}

void GradientStyles::fillRect(QPainter& painter, const QRectF& rect) const
{
    fillRectWithGradient(painter, rect, fromColor(), toColor(), angle());
}

void GradientStyles::fillPath(QPainter& painter, const QPainterPath& path) const
{
    fillPathWithGradient(painter, path, fromColor(), toColor(), angle());
}

void GradientStyles::calculateFromBaseColor(const QColor& base, double fromBlackAlpha, double toBlackAlpha)
{
    // A copy, so the second colour still starts from the original base after setFromColor has run.
    const QColor rgb = base.toRgb();
    const auto darkened = [&](double blackAlpha) {
        // Black at 0.25 keeps 0.75, turning a component of 200 into 150; 1 or more gives black.
        const double keep = std::clamp(1.0 - blackAlpha, 0.0, 1.0);
        QColor color;
        color.setRgbF(float(rgb.redF() * keep), float(rgb.greenF() * keep), float(rgb.blueF() * keep), rgb.alphaF());
        return color;
    };
    setFromColor(darkened(fromBlackAlpha));
    setToColor(darkened(toBlackAlpha));
}

} // namespace qv
