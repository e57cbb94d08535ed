#pragma once
// A shadow as the skin gives it: colour (none = no shadow), offset with y
// pointing up (a negative y falls below), blur radius.

#include "platform/layers/Drawing.h"
#include "uikit/styles/StylesBase.h"

#define QV_SHADOW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                               \
    STORED(QColor, color, setColor)                                                                        \
    STORED(QPointF, offset, setOffset)                                                                     \
    STORED(double, radius, setRadius)

namespace qv {

class ShadowStyles : public StylesBase {
    QV_STYLES_CLASS(ShadowStyles, StylesBase, QV_SHADOW_STYLES_PROPERTIES)

    // The kit's shadow for drawing in y-down coordinates (the offset's y is
    // turned over here, the one place that maps it).
    Shadow shadow() const { return Shadow{QPointF(offset().x(), -offset().y()), radius(), color()}; }
    bool hasColor() const { return color().isValid(); }
};

} // namespace qv
