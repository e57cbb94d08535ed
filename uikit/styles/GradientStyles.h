#pragma once
// A two-colour gradient at an angle as seen on screen (0 left to right, 90
// bottom to top), handed to the kit's gradient drawing.

#include "platform/layers/Drawing.h"
#include "uikit/styles/StylesBase.h"

#define QV_GRADIENT_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                             \
    STORED(QColor, fromColor, setFromColor)                                                                \
    STORED(QColor, toColor, setToColor)                                                                    \
    STORED(double, angle, setAngle)

namespace qv {

class GradientStyles : public StylesBase {
    QV_STYLES_CLASS(GradientStyles, StylesBase, QV_GRADIENT_STYLES_PROPERTIES)

    // The gradient across a rectangle at `angle`.
    QLinearGradient makeGradient(const QRectF& rect) const;
    void fillRect(QPainter& painter, const QRectF& rect) const;
    void fillPath(QPainter& painter, const QPainterPath& path) const;
    // From and to the base colour darkened by black of opacity a and b
    // (components x (1 - a), x (1 - b)), both with the base colour's alpha.
    void calculateFromBaseColor(const QColor& base, double fromBlackAlpha, double toBlackAlpha);
};

} // namespace qv
