/*
 * Declares the focus ring's width, colour and animation switch as a style class that other styles
 * can nest.
 */
#pragma once
// The keyboard focus ring of a button.

#include "uikit/styles/StylesBase.h"

#define QV_FOCUS_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    STORED(double, lineWidth, setLineWidth)                                                              \
    STORED(QColor, lineColor, setLineColor)                                                              \
    STORED(bool, shouldAnimate, setShouldAnimate)

namespace qv {

class FocusStyles : public StylesBase {
    QV_STYLES_CLASS(FocusStyles, StylesBase, QV_FOCUS_STYLES_PROPERTIES)
};

} // namespace qv
