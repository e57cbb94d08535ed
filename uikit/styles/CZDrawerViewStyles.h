/*
 * Declares one styles object for the collector drawer, with the item list's styles nested in it
 * and the drawer's own measures stored as plain values.
 */
#pragma once
// The collector drawer: its translucent background, margins, the clip ball and
// bar it opens from, and its item list.

#include "uikit/styles/ItemTableViewStyles.h"

// The blur radius is an unsigned integer, unlike the other measures, so it cannot hold a fraction
// or a negative value. The least table height belongs to the drawer, not to the nested table
// styles.
#define QV_CZ_DRAWER_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                      \
    STORED(QColor, backgroundColor, setBackgroundColor)                                                    \
    NESTED(ItemTableViewStyles, itemTable, setItemTable)                                                   \
    STORED(double, backgroundCornerRadius, setBackgroundCornerRadius)                                      \
    STORED(uint64_t, backgroundBlurRadius, setBackgroundBlurRadius)                                        \
    STORED(double, marginLeft, setMarginLeft)                                                              \
    STORED(double, marginRight, setMarginRight)                                                            \
    STORED(double, marginTop, setMarginTop)                                                                \
    STORED(double, marginBottom, setMarginBottom)                                                          \
    STORED(double, animationDuration, setAnimationDuration)                                                \
    STORED(double, clipBallInnerWidth, setClipBallInnerWidth)                                              \
    STORED(double, clipBallOuterWidth, setClipBallOuterWidth)                                              \
    STORED(double, clipBarHeight, setClipBarHeight)                                                        \
    STORED(double, clipBarCornerRadius, setClipBarCornerRadius)                                            \
    STORED(double, minTableHeight, setMinTableHeight)

namespace qv {

// StylesBase and the role macros arrive through ItemTableViewStyles.h, the only header included
// here, so replacing that include means including StylesBase.h directly.
class CZDrawerViewStyles : public StylesBase {
    QV_STYLES_CLASS(CZDrawerViewStyles, StylesBase, QV_CZ_DRAWER_VIEW_STYLES_PROPERTIES)
};

} // namespace qv
