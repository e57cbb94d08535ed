/*
 * Describes a scope bar in two levels: a skin class holds the colours and text style of one look,
 * and the bar class nests four such skins beside the metrics, button styles and running text that
 * they share. The skins have the same type, so drawing code can treat whichever one is chosen in
 * the same way.
 */
#pragma once
// The scope bar over the chart: four colour skins, its buttons and the running
// text of its message.

#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/RunningStringPresenterStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// A property added here appears in all four skins at once, so one new line means four values to
// set.
#define QV_SCOPE_BAR_SKIN_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                      \
    STORED(QColor, fillColor, setFillColor)                                                                \
    NESTED(TextStyles, text, setText)                                                                      \
    STORED(QColor, textHighlightColor, setTextHighlightColor)

// buttonClose is a separate entry of the same type as button, so setting one does not set the
// other.
#define QV_SCOPE_BAR_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                           \
    NESTED(ScopeBarSkinStyles, blueSkin, setBlueSkin)                                                      \
    NESTED(ScopeBarSkinStyles, greenSkin, setGreenSkin)                                                    \
    NESTED(ScopeBarSkinStyles, yellowSkin, setYellowSkin)                                                  \
    NESTED(ScopeBarSkinStyles, whiteSkin, setWhiteSkin)                                                    \
    STORED(double, buttonSpacing, setButtonSpacing)                                                        \
    NESTED(IXButtonStyles, button, setButton)                                                              \
    NESTED(IXButtonStyles, buttonClose, setButtonClose)                                                    \
    STORED(double, height, setHeight)                                                                      \
    STORED(double, leftPadding, setLeftPadding)                                                            \
    STORED(double, slideDuration, setSlideDuration)                                                        \
    NESTED(RunningStringPresenterStyles, runningText, setRunningText)

namespace qv {

// Has to stay above ScopeBarStyles, whose list names this class as a nested type.
class ScopeBarSkinStyles : public StylesBase {
    QV_STYLES_CLASS(ScopeBarSkinStyles, StylesBase, QV_SCOPE_BAR_SKIN_STYLES_PROPERTIES)
};

class ScopeBarStyles : public StylesBase {
    QV_STYLES_CLASS(ScopeBarStyles, StylesBase, QV_SCOPE_BAR_STYLES_PROPERTIES)
};

} // namespace qv
