/*
 * Holds the look of the progress drawing as one style object, with separate groups for the screen,
 * its halo, the ring and the number. Gradients are nested GradientStyles, which carry their own
 * colours and angle and can fill a rectangle or path themselves; the remaining colours, factors
 * and points are stored directly.
 */
#pragma once
// The progress drawn over the application's icon while a scan or deletion runs:
// a screen with a halo and a ring with the percentage.

#include "uikit/styles/GradientStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// The halo has three colours but only two positions, for mid and to; the from colour has none. Its
// position and scale factor are QPointF, so x and y can differ. The screen has a light and a dark
// gradient, while the ring has a single one for both.
#define QV_DOCK_PROGRESS_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                       \
    STORED(double, fadeAnimationDuration, setFadeAnimationDuration)                                        \
    STORED(double, screenDiameterFactor, setScreenDiameterFactor)                                          \
    NESTED(GradientStyles, screenGradientLight, setScreenGradientLight)                                    \
    NESTED(GradientStyles, screenGradientDark, setScreenGradientDark)                                      \
    STORED(QColor, screenHaloFromColor, setScreenHaloFromColor)                                            \
    STORED(QColor, screenHaloMidColor, setScreenHaloMidColor)                                              \
    STORED(double, screenHaloMidPosition, setScreenHaloMidPosition)                                        \
    STORED(QColor, screenHaloToColor, setScreenHaloToColor)                                                \
    STORED(double, screenHaloToPosition, setScreenHaloToPosition)                                          \
    STORED(QPointF, screenHaloPosition, setScreenHaloPosition)                                             \
    STORED(QPointF, screenHaloScaleFactor, setScreenHaloScaleFactor)                                       \
    STORED(double, progressOuterDiameterFactor, setProgressOuterDiameterFactor)                            \
    STORED(double, progressInnerDiameterFactor, setProgressInnerDiameterFactor)                            \
    STORED(QColor, progressGrooveColor, setProgressGrooveColor)                                            \
    NESTED(GradientStyles, progressGradient, setProgressGradient)                                          \
    STORED(double, progressNumberFontFactor, setProgressNumberFontFactor)                                  \
    NESTED(TextStyles, progressNumber, setProgressNumber)

namespace qv {

// QV_STYLES_CLASS receives the class, its base and the list; the base named there must stay the
// same as in the class head.
class DockProgressStyles : public StylesBase {
    QV_STYLES_CLASS(DockProgressStyles, StylesBase, QV_DOCK_PROGRESS_STYLES_PROPERTIES)
};

} // namespace qv
