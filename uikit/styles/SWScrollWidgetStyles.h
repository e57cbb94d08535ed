#pragma once
// The scroll widget: wheel factor, bar margin and width, line step.

#include "uikit/styles/StylesBase.h"

#define QV_SW_SCROLL_WIDGET_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    STORED(double, wheelFactor, setWheelFactor)                                                          \
    STORED(double, barMargin, setBarMargin)                                                              \
    STORED(double, barWidth, setBarWidth)                                                                \
    STORED(double, lineSize, setLineSize)

namespace qv {

class SWScrollWidgetStyles : public StylesBase {
    QV_STYLES_CLASS(SWScrollWidgetStyles, StylesBase, QV_SW_SCROLL_WIDGET_STYLES_PROPERTIES)
};

} // namespace qv
