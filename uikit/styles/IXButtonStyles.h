/*
 * Extends ButtonStyles with what the segmented button needs: a focus ring, paddings, joints
 * between segments, content fading and animation times. Only the focus ring is a nested style; the
 * rest are stored values, and whatever ButtonStyles offers is inherited.
 */
#pragma once
// The skin of the layer-drawn segmented button. Polygons and joint paths are lists of QPointF.

#include "uikit/styles/ButtonStyles.h"
#include "uikit/styles/FocusStyles.h"
#include "uikit/styles/StylesBase.h"

// An entry's type must not contain a comma outside parentheses, since the preprocessor would split
// it into two arguments; std::optional<QCursor> has none. The optional lets a style say that no
// hover cursor is set, which a plain QCursor could not. A QVariantList does not check its
// elements, so code filling the polygon or joint path must put QPointF values in.
#define QV_IX_BUTTON_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    NESTED(FocusStyles, focus, setFocus)                                                                 \
    STORED(double, fixedPaddingTop, setFixedPaddingTop)                                                  \
    STORED(double, fixedPaddingLeft, setFixedPaddingLeft)                                                \
    STORED(QVariantList, fixedFocusPolygon, setFixedFocusPolygon)                                        \
    STORED(bool, shouldAnimateStateTransitions, setShouldAnimateStateTransitions)                        \
    STORED(double, pressAnimationDuration, setPressAnimationDuration)                                    \
    STORED(double, labelJointLeftPadding, setLabelJointLeftPadding)                                      \
    STORED(double, labelJointRightPadding, setLabelJointRightPadding)                                    \
    STORED(double, imageJointLeftPadding, setImageJointLeftPadding)                                      \
    STORED(double, imageJointRightPadding, setImageJointRightPadding)                                    \
    STORED(std::optional<QCursor>, hoverCursor, setHoverCursor)                                          \
    STORED(double, layoutAnimationDuration, setLayoutAnimationDuration)                                  \
    STORED(double, contentFadeWidth, setContentFadeWidth)                                                \
    STORED(double, contentFadeCutoffWidth, setContentFadeCutoffWidth)                                    \
    STORED(double, leftJointOverlapping, setLeftJointOverlapping)                                        \
    STORED(QVariantList, jointPath, setJointPath)

namespace qv {

class IXButtonStyles : public ButtonStyles {
    QV_STYLES_CLASS(IXButtonStyles, ButtonStyles, QV_IX_BUTTON_STYLES_PROPERTIES)
};

} // namespace qv
