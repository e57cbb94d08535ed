/*
 * Gathers everything one button skin needs into a single styles object. Label text, drop-down
 * icon, background image and background opacity are nested per-state sets, each resolved on its
 * own from the button's flags; the other entries hold one value for all states.
 */
#pragma once
// One button skin: label, images and background per state, paddings, height.

#include "uikit/styles/ButtonStateStyles.h"
#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/StylesBase.h"

// Because each set runs its own fallback chain, states can mix: if hovered has a background image
// but no opacity, a hovered button takes image index 1 and opacity index 0. The icon is declared
// with the base type ButtonImageStyles, whose loaders exist only in its bitmap and PDF subclasses.
#define QV_BUTTON_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    NESTED(ButtonTextStyles, labelText, setLabelText)                                                    \
    NESTED(ButtonImageStyles, iconDropDown, setIconDropDown)                                             \
    NESTED(ButtonSlicedImageStyles, backgroundImage, setBackgroundImage)                                 \
    NESTED(ButtonNumberStyles, backgroundImageOpacity, setBackgroundImageOpacity)                        \
    NESTED(ShadowStyles, labelShadow, setLabelShadow)                                                    \
    STORED(double, labelTopOffset, setLabelTopOffset)                                                    \
    STORED(double, labelLeftPadding, setLabelLeftPadding)                                                \
    STORED(double, labelRightPadding, setLabelRightPadding)                                              \
    STORED(double, imageTopOffset, setImageTopOffset)                                                    \
    STORED(double, imageLeftPadding, setImageLeftPadding)                                                \
    STORED(double, imageRightPadding, setImageRightPadding)                                              \
    STORED(double, height, setHeight)                                                                    \
    STORED(double, widthFixed, setWidthFixed)                                                            \
    STORED(bool, shouldSmoothFonts, setShouldSmoothFonts)                                                \
    STORED(double, cornerRadius, setCornerRadius)                                                        \
    STORED(Insets, focusRingModification, setFocusRingModification)

namespace qv {

class ButtonStyles : public StylesBase {
    QV_STYLES_CLASS(ButtonStyles, StylesBase, QV_BUTTON_STYLES_PROPERTIES)
};

} // namespace qv
