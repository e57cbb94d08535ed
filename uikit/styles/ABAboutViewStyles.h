/*
 * Declares the style holders for the about window by handing property lists to QV_STYLES_CLASS.
 * Each list is a macro that receives three role macros: STORED entries name plain values, NESTED
 * entries name child styles objects, and NUMBER is accepted but has no entry here.
 * ABAboutViewStyles is the root and reaches the icon, info and statistics styles as nested
 * children. No default values are given in the lists.
 */
#pragma once
// The about window: the animated icon (a background, two ring maps whose rings
// turn behind masks), the version and the recovered-space figures.

#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// Every line but the last must end in a backslash, and a line comment inside the list would
// swallow the entries after it, because lines are joined before comments are removed. The ring
// masks and the ring durations are separate lists, and nothing here ties their lengths together.
#define QV_AB_ANIMATED_ICON_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                    \
    STORED(QPointF, anchorPoint, setAnchorPoint)                                                           \
    STORED(ImageRef, backgroundImage, setBackgroundImage)                                                  \
    STORED(ImageRef, backgroundMapImage, setBackgroundMapImage)                                            \
    STORED(QVariantList, backgroundRingMaskImages, setBackgroundRingMaskImages)                            \
    STORED(QVariantList, backgroundRingAnimationDurations, setBackgroundRingAnimationDurations)            \
    STORED(ImageRef, foregroundMapImage, setForegroundMapImage)                                            \
    STORED(QVariantList, foregroundRingMaskImages, setForegroundRingMaskImages)                            \
    STORED(QVariantList, foregroundRingAnimationDurations, setForegroundRingAnimationDurations)

#define QV_AB_INFO_SECTION_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                     \
    STORED(ImageRef, logoImage, setLogoImage)                                                              \
    NESTED(TextStyles, versionText, setVersionText)

// The units of the recovered size have just a colour of their own, while the size and the date
// each have a full TextStyles.
#define QV_AB_STAT_SECTION_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                     \
    NESTED(TextStyles, recoveredDateText, setRecoveredDateText)                                            \
    STORED(double, recoveredSizeBottomPadding, setRecoveredSizeBottomPadding)                              \
    STORED(double, recoveredSizeTopPadding, setRecoveredSizeTopPadding)                                    \
    NESTED(TextStyles, recoveredSizeText, setRecoveredSizeText)                                            \
    STORED(QColor, recoveredSizeUnitsTextColor, setRecoveredSizeUnitsTextColor)

// The class names in this list are looked up where the macro is expanded, not here, so it may name
// classes that are declared further down.
#define QV_AB_ABOUT_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                       \
    NESTED(ABAnimatedIconStyles, animatedIcon, setAnimatedIcon)                                            \
    STORED(double, animatedIconTopPadding, setAnimatedIconTopPadding)                                      \
    STORED(double, logoTopPadding, setLogoTopPadding)                                                      \
    NESTED(ABInfoSectionStyles, infoSection, setInfoSection)                                               \
    NESTED(ABStatSectionStyles, statSection, setStatSection)                                               \
    NESTED(IXButtonStyles, link, setLink)                                                                  \
    NESTED(IXButtonStyles, button, setButton)                                                              \
    STORED(double, buttonBottomPadding, setButtonBottomPadding)

namespace qv {

class ABAnimatedIconStyles : public StylesBase {
    QV_STYLES_CLASS(ABAnimatedIconStyles, StylesBase, QV_AB_ANIMATED_ICON_STYLES_PROPERTIES)
};

class ABInfoSectionStyles : public StylesBase {
    QV_STYLES_CLASS(ABInfoSectionStyles, StylesBase, QV_AB_INFO_SECTION_STYLES_PROPERTIES)
};

class ABStatSectionStyles : public StylesBase {
    QV_STYLES_CLASS(ABStatSectionStyles, StylesBase, QV_AB_STAT_SECTION_STYLES_PROPERTIES)
};

// Must stay below the three classes above, since its property list names them as nested types.
class ABAboutViewStyles : public StylesBase {
    QV_STYLES_CLASS(ABAboutViewStyles, StylesBase, QV_AB_ABOUT_VIEW_STYLES_PROPERTIES)
};

} // namespace qv
