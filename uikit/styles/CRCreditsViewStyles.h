/*
 * Declares the styles of the credits view and of the links inside it, as property lists expanded
 * by QV_STYLES_CLASS. The view holds the link styles as a nested child beside its own text styles.
 */
#pragma once
// The credits that drift up in the about window, with their links.

#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// A link has two complete text styles, so the hot one does not have to share font or colour with
// the normal one.
#define QV_HYPERLINK_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                           \
    NESTED(TextStyles, normalText, setNormalText)                                                          \
    NESTED(TextStyles, hotText, setHotText)

#define QV_CR_CREDITS_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                     \
    NESTED(TextStyles, text, setText)                                                                      \
    NESTED(TextStyles, headerText, setHeaderText)                                                          \
    NESTED(HyperlinkStyles, hyperlink, setHyperlink)                                                       \
    STORED(double, headerPaddingHeight, setHeaderPaddingHeight)                                            \
    STORED(double, textFadingWidth, setTextFadingWidth)                                                    \
    STORED(double, textPaddingWidth, setTextPaddingWidth)                                                  \
    STORED(double, spacerHeight, setSpacerHeight)                                                          \
    STORED(double, driftSpeed, setDriftSpeed)

namespace qv {

// Has to be declared before CRCreditsViewStyles, whose list names it as a nested type.
class HyperlinkStyles : public StylesBase {
    QV_STYLES_CLASS(HyperlinkStyles, StylesBase, QV_HYPERLINK_STYLES_PROPERTIES)
};

class CRCreditsViewStyles : public StylesBase {
    QV_STYLES_CLASS(CRCreditsViewStyles, StylesBase, QV_CR_CREDITS_VIEW_STYLES_PROPERTIES)
};

} // namespace qv
