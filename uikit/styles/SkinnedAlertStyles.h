/*
 * Holds the button styles, text styles and layout lengths of an alert sheet, readable and writable
 * through accessors or by name. QV_STYLES_CLASS expands the one list into table rows, accessors
 * and members, so a property is added or removed in that list alone. The lengths start at 0 until
 * they are set, while the button and text styles come into being on first read.
 */
#pragma once
// The application's own alert sheet.

#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// button and defaultButton are independent: giving both setters the same styles stores two deep
// copies, so a later change to one does not reach the other.
#define QV_SKINNED_ALERT_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    NESTED(IXButtonStyles, button, setButton)                                                            \
    NESTED(IXButtonStyles, defaultButton, setDefaultButton)                                              \
    STORED(double, iconSize, setIconSize)                                                                \
    STORED(double, iconPaddingLeft, setIconPaddingLeft)                                                  \
    STORED(double, iconPaddingTop, setIconPaddingTop)                                                    \
    STORED(double, textPaddingLeft, setTextPaddingLeft)                                                  \
    STORED(double, textPaddingRight, setTextPaddingRight)                                                \
    STORED(double, textPaddingTop, setTextPaddingTop)                                                    \
    STORED(double, textSpacingVert, setTextSpacingVert)                                                  \
    STORED(double, textMinWidth, setTextMinWidth)                                                        \
    STORED(double, textMaxWidth, setTextMaxWidth)                                                        \
    STORED(double, buttonSpacingHorz, setButtonSpacingHorz)                                              \
    STORED(double, buttonPaddingTop, setButtonPaddingTop)                                                \
    STORED(double, buttonPaddingBottom, setButtonPaddingBottom)                                          \
    NESTED(TextStyles, messageText, setMessageText)                                                      \
    NESTED(TextStyles, informativeText, setInformativeText)

namespace qv {

class SkinnedAlertStyles : public StylesBase {
    // IXButtonStyles and TextStyles must be complete types here, because the rows take their class
    // info and construct them.
    QV_STYLES_CLASS(SkinnedAlertStyles, StylesBase, QV_SKINNED_ALERT_STYLES_PROPERTIES)
};

} // namespace qv
