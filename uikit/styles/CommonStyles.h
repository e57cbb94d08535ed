/*
 * Gathers the shared look of the application in one style object. Single colours and measures sit
 * beside nested style objects for focus, buttons, arrows, running and collapsible text, table rows
 * and the title bar label. The property list names each entry once, and CommonStyles passes the
 * whole list to QV_STYLES_CLASS, so the list is the place to add or rename an entry.
 */
#pragma once
// The application-wide skin: shared colours, buttons, arrows, scroll bars and texts.

#include "uikit/styles/CollapsibleStringPresenterStyles.h"
#include "uikit/styles/FocusStyles.h"
#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/ItemTableItemStyles.h"
#include "uikit/styles/RunningStringPresenterStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

// Each entry gives a type, a getter name and a setter name. STORED entries here are colours and
// numbers, while NESTED entries are other style classes; NUMBER is a parameter this list does not
// use. The round and square buttons come in the same seven colours, so a new colour needs two
// entries, and buttonLink stands apart from both sets. Every line but the last must end in a
// backslash, and a line comment inside the list would swallow the entries after it, because lines
// are joined before comments are removed.
#define QV_COMMON_STYLES_PROPERTIES(STORED, NESTED, NUMBER) \
    STORED(QColor, backgroundColor, setBackgroundColor)                                                  \
    STORED(QColor, adminBackgroundColor, setAdminBackgroundColor)                                        \
    NESTED(FocusStyles, focus, setFocus)                                                                 \
    NESTED(IXButtonStyles, buttonWhiteRound, setButtonWhiteRound)                                        \
    NESTED(IXButtonStyles, buttonLilacRound, setButtonLilacRound)                                        \
    NESTED(IXButtonStyles, buttonBlueRound, setButtonBlueRound)                                          \
    NESTED(IXButtonStyles, buttonRedRound, setButtonRedRound)                                            \
    NESTED(IXButtonStyles, buttonGrayRound, setButtonGrayRound)                                          \
    NESTED(IXButtonStyles, buttonYellowRound, setButtonYellowRound)                                      \
    NESTED(IXButtonStyles, buttonGreenRound, setButtonGreenRound)                                        \
    NESTED(IXButtonStyles, buttonWhiteSquare, setButtonWhiteSquare)                                      \
    NESTED(IXButtonStyles, buttonLilacSquare, setButtonLilacSquare)                                      \
    NESTED(IXButtonStyles, buttonBlueSquare, setButtonBlueSquare)                                        \
    NESTED(IXButtonStyles, buttonRedSquare, setButtonRedSquare)                                          \
    NESTED(IXButtonStyles, buttonGraySquare, setButtonGraySquare)                                        \
    NESTED(IXButtonStyles, buttonYellowSquare, setButtonYellowSquare)                                    \
    NESTED(IXButtonStyles, buttonGreenSquare, setButtonGreenSquare)                                      \
    NESTED(IXButtonStyles, buttonLink, setButtonLink)                                                    \
    NESTED(ButtonPdfImageStyles, iconDropDownWhite, setIconDropDownWhite)                                \
    NESTED(ButtonPdfImageStyles, iconDropDownGray, setIconDropDownGray)                                  \
    NESTED(ButtonPdfImageStyles, iconDropDownBlack, setIconDropDownBlack)                                \
    STORED(QColor, scrollBarFillColor, setScrollBarFillColor)                                            \
    STORED(double, scrollBarHotAlpha, setScrollBarHotAlpha)                                              \
    STORED(double, scrollBarNormalAlpha, setScrollBarNormalAlpha)                                        \
    STORED(double, scrollBarMargin, setScrollBarMargin)                                                  \
    STORED(double, scrollBarRadius, setScrollBarRadius)                                                  \
    STORED(double, scrollBarWidth, setScrollBarWidth)                                                    \
    NESTED(RunningStringPresenterStyles, runningText, setRunningText)                                    \
    NESTED(CollapsibleStringPresenterStyles, collapsibleText, setCollapsibleText)                        \
    NESTED(ItemTableItemStyles, tableItem, setTableItem)                                                 \
    STORED(double, tableItemHeight, setTableItemHeight)                                                  \
    NESTED(TextStyles, titlebarLabel, setTitlebarLabel)                                                  \
    STORED(double, titlebarLabelVertOffset, setTitlebarLabelVertOffset)

namespace qv {

// The nested types must be known by the time the list expands in this class body, which is why
// their headers are included above. ButtonPdfImageStyles has no include of its own and arrives
// through one of those headers, so take care when trimming them.
class CommonStyles : public StylesBase {
    QV_STYLES_CLASS(CommonStyles, StylesBase, QV_COMMON_STYLES_PROPERTIES)
};

} // namespace qv
