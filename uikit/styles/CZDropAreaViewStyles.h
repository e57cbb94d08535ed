/*
 * Declares the styles of the collector's drop area as a tree: CZDropAreaViewStyles at the root,
 * with the bar, the ball and one child object per collector state below it. Property lists are
 * macros expanded by QV_STYLES_CLASS, and lists can be built from other lists, which is how the
 * ringed states share their ring entries and how countdown and empty reuse another state's list.
 * The sharing is of declarations only: each class has its own values. Unlike the button states, no
 * fallback from one state to another is declared here.
 */
#pragma once
// The collector's drop area: a bar with its ball, and one look per state of
// the collector (counting down, deleting, dragged over, empty, failed, full,
// read-only, system). Rings are given by their outer and inner widths.

#include "uikit/styles/CollapsibleStringPresenterStyles.h"
#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/RunningStringPresenterStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// The inner, middle and outer rings every ringed state has.
#define QV_CZ_RINGS_PROPERTIES(STORED)                                                                    \
    STORED(double, ringInnerOuterWidth, setRingInnerOuterWidth)                                            \
    STORED(QColor, ringInnerColor, setRingInnerColor)                                                      \
    STORED(double, ringMiddleOuterWidth, setRingMiddleOuterWidth)                                          \
    STORED(double, ringMiddleInnerWidth, setRingMiddleInnerWidth)                                          \
    STORED(QColor, ringMiddleColor, setRingMiddleColor)                                                    \
    STORED(double, ringOuterOuterWidth, setRingOuterOuterWidth)                                            \
    STORED(double, ringOuterInnerWidth, setRingOuterInnerWidth)                                            \
    STORED(QColor, ringOuterColor, setRingOuterColor)

// The countdown list includes this one, so an entry added here appears in both classes. The ring
// macro takes just the STORED role, because its eight entries are all plain values; a nested ring
// entry would need NESTED passed through as well.
#define QV_CZ_FULL_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                             \
    STORED(QColor, fillColor, setFillColor)                                                                \
    NESTED(TextStyles, text, setText)                                                                      \
    NESTED(TextStyles, textHigh, setTextHigh)                                                              \
    NESTED(TextStyles, textBall, setTextBall)                                                              \
    NESTED(IXButtonStyles, button, setButton)                                                              \
    QV_CZ_RINGS_PROPERTIES(STORED)

// The bar carries two presenters for text, a collapsible one and a running one, each with its own
// nested styles. The clip ball is placed by a radius and a horizontal centre offset, separately
// from the size in CZBallStyles.
#define QV_CZ_BAR_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                              \
    STORED(double, opaqueHeight, setOpaqueHeight)                                                          \
    STORED(double, marginLeftText, setMarginLeftText)                                                      \
    STORED(double, marginRightFill, setMarginRightFill)                                                    \
    STORED(double, marginRightText, setMarginRightText)                                                    \
    STORED(double, marginRightButton, setMarginRightButton)                                                \
    STORED(double, cornerRadius, setCornerRadius)                                                          \
    STORED(double, clipBallRadius, setClipBallRadius)                                                      \
    STORED(double, clipBallCenterOffsetX, setClipBallCenterOffsetX)                                        \
    NESTED(CollapsibleStringPresenterStyles, collapsibleText, setCollapsibleText)                          \
    NESTED(RunningStringPresenterStyles, runningText, setRunningText)

// Kept as a class of its own although it has one property, so the ball is reached as a nested
// object like the bar.
#define QV_CZ_BALL_STYLES_PROPERTIES(STORED, NESTED, NUMBER) STORED(QSizeF, size, setSize)

// Counting down: as full, with a cut in the rings.
#define QV_CZ_COUNTDOWN_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                        \
    QV_CZ_FULL_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                                   \
    STORED(double, ringCutWidth, setRingCutWidth)

// Written out instead of built on the full list, since it has neither textHigh nor textBall. The
// middle and outer rings each have their own animation period, so they can move at different
// rates; the inner ring has none. The cut width is repeated from the countdown list and the two
// values are independent.
#define QV_CZ_DELETING_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                         \
    STORED(QColor, fillColor, setFillColor)                                                                \
    NESTED(TextStyles, text, setText)                                                                      \
    NESTED(IXButtonStyles, button, setButton)                                                              \
    QV_CZ_RINGS_PROPERTIES(STORED)                                                                         \
    STORED(double, ringCutWidth, setRingCutWidth)                                                          \
    STORED(double, ringMiddleAnimationPeriod, setRingMiddleAnimationPeriod)                                \
    STORED(double, ringOuterAnimationPeriod, setRingOuterAnimationPeriod)

// The smallest ringed list: a fill, one text and the eight ring entries, with no button. The empty
// state is declared from it, so a change here changes both classes.
#define QV_CZ_DRAGGING_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                         \
    STORED(QColor, fillColor, setFillColor)                                                                \
    NESTED(TextStyles, text, setText)                                                                      \
    QV_CZ_RINGS_PROPERTIES(STORED)

// To give the empty state an entry of its own, append it here after the dragging list; adding it
// to the dragging list would give it to both.
#define QV_CZ_EMPTY_STYLES_PROPERTIES(STORED, NESTED, NUMBER) QV_CZ_DRAGGING_STYLES_PROPERTIES(STORED, NESTED, NUMBER)

// Has three separate buttons where the full and deleting states have one, so each can be styled
// apart. The glyph is a plain image reference, not a per-state image set.
#define QV_CZ_ERROR_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                            \
    STORED(QColor, fillColor, setFillColor)                                                                \
    NESTED(TextStyles, text, setText)                                                                      \
    NESTED(IXButtonStyles, buttonView, setButtonView)                                                      \
    NESTED(IXButtonStyles, buttonDelete, setButtonDelete)                                                  \
    NESTED(IXButtonStyles, buttonMigrate, setButtonMigrate)                                                \
    QV_CZ_RINGS_PROPERTIES(STORED)                                                                         \
    STORED(ImageRef, glyph, setGlyph)

// The only state without rings: code that draws rings cannot expect ring properties on this class.
#define QV_CZ_READONLY_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                         \
    STORED(QColor, fillColor, setFillColor)                                                                \
    NESTED(TextStyles, text, setText)                                                                      \
    NESTED(TextStyles, textHigh, setTextHigh)

// Like the read-only list with rings added, plus an angle for the bar in the middle ring. It has
// no button.
#define QV_CZ_SYSTEM_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                           \
    STORED(QColor, fillColor, setFillColor)                                                                \
    NESTED(TextStyles, text, setText)                                                                      \
    NESTED(TextStyles, textHigh, setTextHigh)                                                              \
    QV_CZ_RINGS_PROPERTIES(STORED)                                                                         \
    STORED(double, ringMiddleBarAngle, setRingMiddleBarAngle)

// The eight states are nested children next to the common layout values. The ballSize entry and
// the size inside the nested ball are two separate properties, and setting one does not set the
// other through this list.
#define QV_CZ_DROP_AREA_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                   \
    STORED(double, horzMargin, setHorzMargin)                                                              \
    STORED(double, collapsedHeight, setCollapsedHeight)                                                    \
    NESTED(CZBallStyles, ball, setBall)                                                                    \
    STORED(QSizeF, ballSize, setBallSize)                                                                  \
    NESTED(CZBarStyles, bar, setBar)                                                                       \
    NESTED(IXButtonStyles, barMeasureButton, setBarMeasureButton)                                          \
    NESTED(CZCountdownDropAreaStateStyles, countdown, setCountdown)                                        \
    NESTED(CZDeletingDropAreaStateStyles, deleting, setDeleting)                                           \
    NESTED(CZDraggingDropAreaStateStyles, dragging, setDragging)                                           \
    NESTED(CZEmptyDropAreaStateStyles, empty, setEmpty)                                                    \
    NESTED(CZErrorDropAreaStateStyles, error, setError)                                                    \
    NESTED(CZFullDropAreaStateStyles, full, setFull)                                                       \
    NESTED(CZReadonlyDropAreaStateStyles, readonly, setReadonly)                                           \
    NESTED(CZSystemDropAreaStateStyles, system, setSystem)

namespace qv {

// The classes from here down to CZSystemDropAreaStateStyles must come before CZDropAreaViewStyles,
// whose list names them as nested types. Their order among themselves does not matter.
class CZBarStyles : public StylesBase {
    QV_STYLES_CLASS(CZBarStyles, StylesBase, QV_CZ_BAR_STYLES_PROPERTIES)
};

class CZBallStyles : public StylesBase {
    QV_STYLES_CLASS(CZBallStyles, StylesBase, QV_CZ_BALL_STYLES_PROPERTIES)
};

// Derives from StylesBase, not from the full state's class, even though it has all of that state's
// properties; a countdown object therefore cannot be passed where full styles are expected.
class CZCountdownDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZCountdownDropAreaStateStyles, StylesBase, QV_CZ_COUNTDOWN_STYLES_PROPERTIES)
};

class CZDeletingDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZDeletingDropAreaStateStyles, StylesBase, QV_CZ_DELETING_STYLES_PROPERTIES)
};

class CZDraggingDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZDraggingDropAreaStateStyles, StylesBase, QV_CZ_DRAGGING_STYLES_PROPERTIES)
};

// A class apart from the dragging one despite the identical properties, so a skin can give the two
// states different colours and widths.
class CZEmptyDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZEmptyDropAreaStateStyles, StylesBase, QV_CZ_EMPTY_STYLES_PROPERTIES)
};

class CZErrorDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZErrorDropAreaStateStyles, StylesBase, QV_CZ_ERROR_STYLES_PROPERTIES)
};

class CZFullDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZFullDropAreaStateStyles, StylesBase, QV_CZ_FULL_STYLES_PROPERTIES)
};

class CZReadonlyDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZReadonlyDropAreaStateStyles, StylesBase, QV_CZ_READONLY_STYLES_PROPERTIES)
};

// The ringed states have no common base below StylesBase, so code handling rings for several
// states has to be written per class, as a template or by property name.
class CZSystemDropAreaStateStyles : public StylesBase {
    QV_STYLES_CLASS(CZSystemDropAreaStateStyles, StylesBase, QV_CZ_SYSTEM_STYLES_PROPERTIES)
};

// The root of the tree. A new collector state needs a property list, a class above this one and a
// NESTED entry in the list expanded here.
class CZDropAreaViewStyles : public StylesBase {
    QV_STYLES_CLASS(CZDropAreaViewStyles, StylesBase, QV_CZ_DROP_AREA_VIEW_STYLES_PROPERTIES)
};

} // namespace qv
