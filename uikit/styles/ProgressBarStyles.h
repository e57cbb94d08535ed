/*
 * Holds the appearance of a progress bar as one styles class, with three gradients as nested
 * styles and the candy image, groove metrics and animation speeds as stored values.
 */
#pragma once
// The progress bar: fill, indeterminate fill and groove gradients, the candy stripe.

#include "uikit/styles/GradientStyles.h"
#include "uikit/styles/StylesBase.h"

// The entries have no commas or semicolons between them, because the macro passed for STORED or
// NESTED has to supply whatever punctuation its expansion needs.
#define QV_PROGRESS_BAR_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    NESTED(GradientStyles, fillGradient, setFillGradient)                                                \
    NESTED(GradientStyles, indeterminateFillGradient, setIndeterminateFillGradient)                      \
    NESTED(GradientStyles, grooveGradient, setGrooveGradient)                                            \
    STORED(SlicedImageRef, candyImage, setCandyImage)                                                    \
    STORED(double, grooveCornerRadius, setGrooveCornerRadius)                                            \
    STORED(double, grooveBorderWidth, setGrooveBorderWidth)                                              \
    STORED(double, candyAnimationSpeed, setCandyAnimationSpeed)                                          \
    STORED(double, candyAnimationSpeedGain, setCandyAnimationSpeedGain)

namespace qv {

class ProgressBarStyles : public StylesBase {
    QV_STYLES_CLASS(ProgressBarStyles, StylesBase, QV_PROGRESS_BAR_STYLES_PROPERTIES)
};

} // namespace qv
