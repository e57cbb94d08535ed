/*
 * Holds the settings of a running line of text, among them its fade width, delay, spacing, speed
 * and shadow, in one styles class that other styles can nest as a single property.
 */
#pragma once
// The running one-line text.

#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/StylesBase.h"

#define QV_RUNNING_STRING_PRESENTER_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    STORED(bool, shouldSmoothFont, setShouldSmoothFont)                                                  \
    STORED(double, fadingGradientWidth, setFadingGradientWidth)                                          \
    STORED(double, runningDelayInterval, setRunningDelayInterval)                                        \
    STORED(double, runningSpacing, setRunningSpacing)                                                    \
    STORED(double, runningSpeed, setRunningSpeed)                                                        \
    NESTED(ShadowStyles, shadow, setShadow)

namespace qv {

class RunningStringPresenterStyles : public StylesBase {
    // The base is named both here and in the class head, so the two have to be changed together.
    QV_STYLES_CLASS(RunningStringPresenterStyles, StylesBase, QV_RUNNING_STRING_PRESENTER_STYLES_PROPERTIES)
};

} // namespace qv
