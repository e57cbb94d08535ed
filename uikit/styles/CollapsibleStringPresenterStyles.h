/*
 * Declares the style class for shortened text, a smoothing flag plus a nested ShadowStyles, by
 * handing one property list to QV_STYLES_CLASS in the class body.
 */
#pragma once
// The text that shortens one of its parts.

#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/StylesBase.h"

#define QV_COLLAPSIBLE_STRING_PRESENTER_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    STORED(bool, shouldSmoothFont, setShouldSmoothFont)                                                  \
    NESTED(ShadowStyles, shadow, setShadow)

namespace qv {

class CollapsibleStringPresenterStyles : public StylesBase {
    QV_STYLES_CLASS(CollapsibleStringPresenterStyles, StylesBase, QV_COLLAPSIBLE_STRING_PRESENTER_STYLES_PROPERTIES)
};

} // namespace qv
