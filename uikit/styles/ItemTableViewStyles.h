/*
 * Describes the look and timing of an item list as one styles class built from a property list.
 * The list macro names each property once, and QV_STYLES_CLASS receives that macro by name,
 * together with the class and its base, to build the class body. Plain numbers, flags and colours
 * are stored entries, while the row item, scroll widget, selection button and running text are
 * styles classes of their own, so their properties stay in their own headers.
 */
#pragma once
// The item list beside the chart and in the collector drawer: row metrics,
// scroll bar, selection and animation timings; the row texts are `item`.

#include "uikit/styles/StylesBase.h"
#include "uikit/styles/ItemTableItemStyles.h"
#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/RunningStringPresenterStyles.h"
#include "uikit/styles/SWScrollWidgetStyles.h"

// An entry gives a type, a property name and a setter name. The setter is spelled out because the
// preprocessor can join tokens but cannot raise a first letter, so it could not make setRowHeight
// from rowHeight. The scroll bar has one fill colour with a hot and a normal alpha, so its hue is
// changed in a single place.
#define QV_ITEM_TABLE_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                     \
    STORED(double, rowHeight, setRowHeight)                                                                \
    STORED(double, dragAutoDelay, setDragAutoDelay)                                                        \
    STORED(double, dragThreshold, setDragThreshold)                                                        \
    NESTED(ItemTableItemStyles, item, setItem)                                                             \
    STORED(double, iconCellWidth, setIconCellWidth)                                                        \
    STORED(double, iconMargin, setIconMargin)                                                              \
    STORED(double, iconWidth, setIconWidth)                                                                \
    STORED(double, itemFadeAnimationDuration, setItemFadeAnimationDuration)                                \
    STORED(double, itemHealAnimationDuration, setItemHealAnimationDuration)                                \
    STORED(double, itemHorzPadding, setItemHorzPadding)                                                    \
    STORED(double, nameCellMargin, setNameCellMargin)                                                      \
    STORED(QColor, scrollBarFillColor, setScrollBarFillColor)                                              \
    STORED(double, scrollBarHotAlpha, setScrollBarHotAlpha)                                                \
    STORED(double, scrollBarNormalAlpha, setScrollBarNormalAlpha)                                          \
    STORED(double, scrollBarRadius, setScrollBarRadius)                                                    \
    NESTED(SWScrollWidgetStyles, scroll, setScroll)                                                        \
    STORED(QColor, selectionFillColor, setSelectionFillColor)                                              \
    STORED(QColor, checkedFillColor, setCheckedFillColor)                                                  \
    NESTED(IXButtonStyles, selectionButton, setSelectionButton)                                            \
    STORED(bool, selectionHasButton, setSelectionHasButton)                                                \
    STORED(double, selectionZoomAnimationDuration, setSelectionZoomAnimationDuration)                      \
    STORED(double, selectionZoomAnimationInset, setSelectionZoomAnimationInset)                            \
    NESTED(RunningStringPresenterStyles, runningText, setRunningText)                                      \
    STORED(double, separatorHeight, setSeparatorHeight)                                                    \
    STORED(QColor, separatorColor, setSeparatorColor)

namespace qv {

class ItemTableViewStyles : public StylesBase {
    // The list's name is passed without parentheses, so the preprocessor leaves it unexpanded here
    // and the class macro can apply it to its own arguments.
    QV_STYLES_CLASS(ItemTableViewStyles, StylesBase, QV_ITEM_TABLE_VIEW_STYLES_PROPERTIES)
};

} // namespace qv
