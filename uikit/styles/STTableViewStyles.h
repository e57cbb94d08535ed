/*
 * Describes a source table in two layers joined by inheritance. The base class holds what concerns
 * the table as a whole: row heights, slide and fade animations, scroll bar and edge shadows. The
 * derived class adds what is drawn inside a row: icons, texts, gauge, progress bars, error display
 * and backgrounds. A small third class groups the four gradients of one row background, and the
 * derived class nests it once for each of its background states. One object of the derived class
 * therefore serves both the table and its rows.
 */
#pragma once
// The metrics of the source table and of the source rows.

#include "uikit/styles/GradientStyles.h"
#include "uikit/styles/ProgressBarStyles.h"
#include "uikit/styles/RunningStringPresenterStyles.h"
#include "uikit/styles/SWScrollWidgetStyles.h"
#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// The horizontal slide has a duration, while the two vertical ones have speeds: a duration stays
// the same for any distance, but at a given speed a longer slide takes longer, so a value cannot
// be moved from one kind to the other. The scroll bar has two complete colours, hot and normal,
// unlike the item list, which varies the alpha of a single colour. The shadows are four separate
// image references, one for each edge, so each edge can have its own image.
#define QV_ST_TABLE_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                       \
    STORED(double, headHeight, setHeadHeight)                                                              \
    STORED(double, rowHeight, setRowHeight)                                                                \
    STORED(double, tailHeight, setTailHeight)                                                              \
    STORED(double, fadeAnimationDuration, setFadeAnimationDuration)                                        \
    STORED(double, horzSlideAnimationDuration, setHorzSlideAnimationDuration)                              \
    STORED(double, scrollBarFadeAnimationDuration, setScrollBarFadeAnimationDuration)                      \
    STORED(QColor, scrollBarHotColor, setScrollBarHotColor)                                                \
    STORED(QColor, scrollBarNormalColor, setScrollBarNormalColor)                                          \
    STORED(double, scrollBarRadius, setScrollBarRadius)                                                    \
    STORED(double, separatorHeight, setSeparatorHeight)                                                    \
    STORED(double, vertSlideAnimationSpeed, setVertSlideAnimationSpeed)                                    \
    STORED(double, vertSlideNonScrollableAnimationSpeed, setVertSlideNonScrollableAnimationSpeed)          \
    STORED(SlicedImageRef, shadowLower, setShadowLower)                                                    \
    STORED(SlicedImageRef, shadowUpper, setShadowUpper)                                                    \
    STORED(SlicedImageRef, shadowLeft, setShadowLeft)                                                      \
    STORED(SlicedImageRef, shadowRight, setShadowRight)                                                    \
    NESTED(SWScrollWidgetStyles, scroll, setScroll)

// The row backgrounds: a gradient per combination of neighbours.
#define QV_QVST_STATE_BACKGROUND_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                               \
    NESTED(GradientStyles, normalFillGradient, setNormalFillGradient)                                      \
    NESTED(GradientStyles, adjacentTopFillGradient, setAdjacentTopFillGradient)                            \
    NESTED(GradientStyles, adjacentBottomFillGradient, setAdjacentBottomFillGradient)                      \
    NESTED(GradientStyles, adjacentBothFillGradient, setAdjacentBothFillGradient)

// These entries come on top of the inherited ones. No name here repeats one from the base list,
// and a new one should not either, since it would hide or override the inherited member. Several
// entries come in an ordinary and an admin form of the same type, such as progressBar and
// progressBarAdmin, each with its own setter, so setting one does not set the other. The five
// backgrounds hold four gradients each, which makes 20 row gradients, and the two progress bars
// add three each, or 6 more.
#define QV_QVST_TABLE_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                     \
    STORED(double, buttonCellPadding, setButtonCellPadding)                                                \
    STORED(double, descriptionHorzPadding, setDescriptionHorzPadding)                                      \
    STORED(QColor, directorySizeColor, setDirectorySizeColor)                                              \
    STORED(QColor, directorySizeColorAdmin, setDirectorySizeColorAdmin)                                    \
    STORED(double, dropDownSegmentWidth, setDropDownSegmentWidth)                                          \
    STORED(double, errorRightMargin, setErrorRightMargin)                                                  \
    STORED(double, nameCellMargin, setNameCellMargin)                                                      \
    STORED(ImageRef, errorIcon, setErrorIcon)                                                              \
    STORED(double, errorIconRightMargin, setErrorIconRightMargin)                                          \
    STORED(double, errorIconTopMargin, setErrorIconTopMargin)                                              \
    STORED(double, errorOpacity, setErrorOpacity)                                                          \
    STORED(double, gaugeCellWidthRatio, setGaugeCellWidthRatio)                                            \
    STORED(double, gaugeFillHueConstant, setGaugeFillHueConstant)                                          \
    STORED(double, gaugeFillHueMin, setGaugeFillHueMin)                                                    \
    STORED(double, gaugeFillHueMax, setGaugeFillHueMax)                                                    \
    STORED(double, gaugeFillBlackAlphaMin, setGaugeFillBlackAlphaMin)                                      \
    STORED(double, gaugeFillBlackAlphaMax, setGaugeFillBlackAlphaMax)                                      \
    STORED(QColor, gaugeFillReserved, setGaugeFillReserved)                                                \
    STORED(double, gaugeGrooveBorderWidth, setGaugeGrooveBorderWidth)                                      \
    STORED(double, gaugeGrooveColoredLightEffectThreshold, setGaugeGrooveColoredLightEffectThreshold)      \
    STORED(double, gaugeGrooveCornerRadius, setGaugeGrooveCornerRadius)                                    \
    STORED(double, gaugeHeight, setGaugeHeight)                                                            \
    STORED(double, gaugeTopPadding, setGaugeTopPadding)                                                    \
    STORED(double, gaugeHorzMargin, setGaugeHorzMargin)                                                    \
    STORED(double, iconCellMargin, setIconCellMargin)                                                      \
    STORED(double, iconCellWidth, setIconCellWidth)                                                        \
    STORED(double, iconSize, setIconSize)                                                                  \
    STORED(ImageRef, readOnlyIcon, setReadOnlyIcon)                                                        \
    STORED(double, readOnlyIconOffsetX, setReadOnlyIconOffsetX)                                            \
    STORED(double, readOnlyIconOffsetY, setReadOnlyIconOffsetY)                                            \
    STORED(double, textTopPadding, setTextTopPadding)                                                      \
    STORED(double, textBottomPadding, setTextBottomPadding)                                                \
    STORED(double, progressBarTopPadding, setProgressBarTopPadding)                                        \
    STORED(double, progressBarHeight, setProgressBarHeight)                                                \
    STORED(double, progressMessageTopPadding, setProgressMessageTopPadding)                                \
    NESTED(RunningStringPresenterStyles, runningText, setRunningText)                                      \
    NESTED(TextStyles, capacity, setCapacity)                                                              \
    NESTED(TextStyles, description, setDescription)                                                        \
    NESTED(TextStyles, gaugeNumber, setGaugeNumber)                                                        \
    NESTED(TextStyles, name, setName)                                                                      \
    NESTED(TextStyles, errorTitle, setErrorTitle)                                                          \
    NESTED(TextStyles, errorMessage, setErrorMessage)                                                      \
    NESTED(TextStyles, progressMessage, setProgressMessage)                                                \
    NESTED(TextStyles, deletionProgress, setDeletionProgress)                                              \
    NESTED(TextStyles, deletionProgressAdmin, setDeletionProgressAdmin)                                    \
    NESTED(GradientStyles, gaugeGrooveGradient, setGaugeGrooveGradient)                                    \
    NESTED(ShadowStyles, textShadow, setTextShadow)                                                        \
    NESTED(ProgressBarStyles, progressBar, setProgressBar)                                                 \
    NESTED(ProgressBarStyles, progressBarAdmin, setProgressBarAdmin)                                       \
    NESTED(QVSTStateBackgroundStyles, overviewBackground, setOverviewBackground)                           \
    NESTED(QVSTStateBackgroundStyles, overviewReadyBackground, setOverviewReadyBackground)                 \
    NESTED(QVSTStateBackgroundStyles, overviewAdminBackground, setOverviewAdminBackground)                 \
    NESTED(QVSTStateBackgroundStyles, progressBackground, setProgressBackground)                           \
    NESTED(QVSTStateBackgroundStyles, progressAdminBackground, setProgressAdminBackground)

namespace qv {

// Has to be complete before QVSTTableViewStyles, which derives from it; a property added to this
// class's list is inherited there as well.
class STTableViewStyles : public StylesBase {
    QV_STYLES_CLASS(STTableViewStyles, StylesBase, QV_ST_TABLE_VIEW_STYLES_PROPERTIES)
};

// Groups the gradients so that a background state is one property of the row styles instead of
// four. A fifth gradient added to its list would appear in all five backgrounds, so it means five
// values to set. The class has to be declared before QVSTTableViewStyles, whose list names it as a
// nested type.
class QVSTStateBackgroundStyles : public StylesBase {
    QV_STYLES_CLASS(QVSTStateBackgroundStyles, StylesBase, QV_QVST_STATE_BACKGROUND_STYLES_PROPERTIES)
};

// The one class here that does not derive directly from StylesBase. Code that needs only the table
// metrics can take it by reference as an STTableViewStyles, while code that draws rows needs this
// type.
class QVSTTableViewStyles : public STTableViewStyles {
    // The second argument is the direct base, STTableViewStyles, and not StylesBase. It has to
    // match the class head, because it is all that this call tells the class macro about where the
    // inherited properties come from.
    QV_STYLES_CLASS(QVSTTableViewStyles, STTableViewStyles, QV_QVST_TABLE_VIEW_STYLES_PROPERTIES)
};

} // namespace qv
