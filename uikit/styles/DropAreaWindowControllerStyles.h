/*
 * Defines the styles for dropping onto the window and for the sliding plane.
 * DropAreaWindowControllerStyles joins the marching ants and spotlight styles as nested objects,
 * so a holder of it reaches both through one object. DragPlaneStyles is independent of these three
 * and shares only the base class.
 */
#pragma once
// What the main window shows while something is dragged onto it: marching ants
// around the window and a pulsing spotlight; and the plane the collector slides
// in on.

#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// Dash and gap lengths are separate entries, so the pattern need not be even: a dash of 6 with a
// gap of 4 repeats every 10. The text look is nested, whereas the icon has only its bottom and
// right margins here.
#define QV_DROP_AREA_MARCHING_ANTS_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                             \
    STORED(QColor, backgroundColor, setBackgroundColor)                                                    \
    STORED(double, frameCornerRadius, setFrameCornerRadius)                                                \
    STORED(double, framePadding, setFramePadding)                                                          \
    STORED(QColor, frameStrokeColor, setFrameStrokeColor)                                                  \
    STORED(double, frameStrokeDashLength, setFrameStrokeDashLength)                                        \
    STORED(double, frameStrokeGapLength, setFrameStrokeGapLength)                                          \
    STORED(double, frameStrokeWidth, setFrameStrokeWidth)                                                  \
    STORED(double, marchingAntsAnimationPeriod, setMarchingAntsAnimationPeriod)                            \
    NESTED(TextStyles, text, setText)                                                                      \
    STORED(double, iconBottomMargin, setIconBottomMargin)                                                  \
    STORED(double, iconRightMargin, setIconRightMargin)

// Background and spotlight colours are stored apart from the pulsation's duration and amplitude,
// so timing can change without touching either colour.
#define QV_DROP_AREA_SPOTLIGHT_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                 \
    STORED(QColor, backgroundColor, setBackgroundColor)                                                    \
    STORED(QColor, spotlightColor, setSpotlightColor)                                                      \
    STORED(double, pulsationAnimationDuration, setPulsationAnimationDuration)                              \
    STORED(double, pulsationAlphaAmplitude, setPulsationAlphaAmplitude)

// These class names are declared further down, which works because a macro body is only looked up
// where it is expanded.
#define QV_DROP_AREA_WINDOW_CONTROLLER_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                         \
    NESTED(DropAreaMarchingAntsViewStyles, marchingAnts, setMarchingAnts)                                  \
    NESTED(DropAreaSpotlightViewStyles, spotlight, setSpotlight)

#define QV_DRAG_PLANE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                          \
    STORED(double, alpha, setAlpha)                                                                        \
    STORED(double, slideDuration, setSlideDuration)

namespace qv {

class DropAreaMarchingAntsViewStyles : public StylesBase {
    QV_STYLES_CLASS(DropAreaMarchingAntsViewStyles, StylesBase, QV_DROP_AREA_MARCHING_ANTS_STYLES_PROPERTIES)
};

class DropAreaSpotlightViewStyles : public StylesBase {
    QV_STYLES_CLASS(DropAreaSpotlightViewStyles, StylesBase, QV_DROP_AREA_SPOTLIGHT_STYLES_PROPERTIES)
};

// Must stay below the two view style classes, since expanding its list here names both of them.
class DropAreaWindowControllerStyles : public StylesBase {
    QV_STYLES_CLASS(DropAreaWindowControllerStyles, StylesBase, QV_DROP_AREA_WINDOW_CONTROLLER_STYLES_PROPERTIES)
};

// Two plain numbers and no nested style, so this class can move freely within the namespace.
class DragPlaneStyles : public StylesBase {
    QV_STYLES_CLASS(DragPlaneStyles, StylesBase, QV_DRAG_PLANE_STYLES_PROPERTIES)
};

} // namespace qv
