/*
 * Describes a report page as a tree of styles classes: the page nests the summary, and the summary
 * nests its message style and a whole item table style. The row texts of the summary's list are
 * therefore found by going from the page through summary and itemTable to item. A traits
 * specialization comes first and teaches the styles system to store a packed colour as an unsigned
 * integer, which the page's segment colours depend on. The property lists follow, and the classes
 * come last, innermost first.
 */
#pragma once
// The report page: chart colours of special segments (packed colours, as the
// chart draws them), the path bar with its history buttons, refresh timings,
// the summary beside the chart and its item list.

#include "platform/core/Color.h"
#include "uikit/styles/ButtonStateStyles.h"
#include "uikit/styles/IXButtonStyles.h"
#include "uikit/styles/ItemTableViewStyles.h"
#include "uikit/styles/StylesBase.h"
#include "uikit/styles/TextStyles.h"

namespace qv {

// A packed colour is boxed as its 32-bit value.
template <>
struct StylesTraits<RGBA> {
    // The kind names the same alternative that box produces and unbox looks for, so the three have
    // to change together.
    static constexpr StylesKind kind = StylesKind::UInt64;
    static constexpr bool isShared = false;
    // Widening from 32 to 64 bits loses nothing, so a colour that is boxed and then unboxed comes
    // back with the same value.
    static StylesValue box(const RGBA& value) { return uint64_t(value.value); }
    // Returns false and leaves out untouched when the box holds something that is not a packed
    // colour, so the caller has to test the result before relying on out.
    static bool unbox(const StylesValue& box, RGBA& out)
    {
        // An unset box counts as success and gives a default RGBA, which the caller cannot tell
        // from a stored colour of that same value.
        if (isUnset(box)) {
            out = RGBA{};
            return true;
        }
        // get_if gives null when the box holds another alternative, so the pointer is tested
        // before it is read. The range check keeps the cast below from cutting bits off:
        // 0xFFFFFFFF is accepted, while 0x1FFFFFFFF is refused instead of turning into 0xFFFFFFFF.
        if (const uint64_t* value = std::get_if<uint64_t>(&box); value && *value <= 0xFFFFFFFFu) {
            out = RGBA{uint32_t(*value)};
            return true;
        }
        return false;
    }
};

} // namespace qv

#define QV_SUMMARY_MESSAGE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                     \
    NESTED(TextStyles, text, setText)                                                                      \
    STORED(double, buttonTopPadding, setButtonTopPadding)                                                  \
    STORED(double, buttonHeight, setButtonHeight)

// The list may name SummaryMessageStyles before that class is declared, because a macro body is
// only text; the name is looked up where SummaryViewStyles expands it.
#define QV_SUMMARY_VIEW_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                        \
    STORED(double, backgroundAlpha, setBackgroundAlpha)                                                    \
    STORED(bool, backgroundShouldFade, setBackgroundShouldFade)                                            \
    STORED(bool, backgroundShouldBlur, setBackgroundShouldBlur)                                            \
    STORED(double, backgroundBlurRadius, setBackgroundBlurRadius)                                          \
    NESTED(TextStyles, title, setTitle)                                                                    \
    NESTED(TextStyles, titleNumber, setTitleNumber)                                                        \
    STORED(double, titleIconWidth, setTitleIconWidth)                                                      \
    STORED(double, titleRowHeight, setTitleRowHeight)                                                      \
    STORED(double, messageTopPadding, setMessageTopPadding)                                                \
    STORED(double, messagesBottomPadding, setMessagesBottomPadding)                                        \
    NESTED(SummaryMessageStyles, message, setMessage)                                                      \
    STORED(double, topPadding, setTopPadding)                                                              \
    STORED(double, bottomPadding, setBottomPadding)                                                        \
    STORED(uint64_t, missingStrikethroughStyle, setMissingStrikethroughStyle)                              \
    NESTED(ItemTableViewStyles, itemTable, setItemTable)

// Seven kinds of segment have a packed fill colour of their own, but the smaller items have only
// an alpha, so their colour has to come from elsewhere. The back and forward icons are separate
// image styles beside the one history button style.
#define QV_REPORT_PAGE_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                         \
    STORED(RGBA, fileSegmentFillColor, setFileSegmentFillColor)                                            \
    STORED(RGBA, freeSpaceSegmentFillColor, setFreeSpaceSegmentFillColor)                                  \
    STORED(RGBA, hiddenSpaceSegmentFillColor, setHiddenSpaceSegmentFillColor)                              \
    STORED(RGBA, purgeableSpaceSegmentFillColor, setPurgeableSpaceSegmentFillColor)                        \
    STORED(RGBA, reservedSpaceSegmentFillColor, setReservedSpaceSegmentFillColor)                          \
    STORED(RGBA, unknownSpaceSegmentFillColor, setUnknownSpaceSegmentFillColor)                            \
    STORED(RGBA, snapshotsSegmentFillColor, setSnapshotsSegmentFillColor)                                  \
    STORED(double, smallerItemsSegmentFillAlpha, setSmallerItemsSegmentFillAlpha)                          \
    STORED(RGBA, specialTextColor, setSpecialTextColor)                                                    \
    NESTED(ButtonSimpleImageStyles, historyIconBack, setHistoryIconBack)                                   \
    NESTED(ButtonSimpleImageStyles, historyIconForward, setHistoryIconForward)                             \
    NESTED(IXButtonStyles, history, setHistory)                                                            \
    NESTED(IXButtonStyles, path, setPath)                                                                  \
    NESTED(IXButtonStyles, pathFirst, setPathFirst)                                                        \
    STORED(double, historyPaddingLeft, setHistoryPaddingLeft)                                              \
    STORED(double, historyPaddingRight, setHistoryPaddingRight)                                            \
    STORED(double, pathPaddingRight, setPathPaddingRight)                                                  \
    STORED(QSizeF, infoSourceRectSize, setInfoSourceRectSize)                                              \
    STORED(double, itemRefreshInterval, setItemRefreshInterval)                                            \
    STORED(double, minItemRefreshInterval, setMinItemRefreshInterval)                                      \
    STORED(double, minSegmentRelativeSize, setMinSegmentRelativeSize)                                      \
    STORED(double, scopeBarRightButtonPadding, setScopeBarRightButtonPadding)                              \
    STORED(double, summaryItemRefreshDelay, setSummaryItemRefreshDelay)                                    \
    STORED(double, summaryMinRelativeWidth, setSummaryMinRelativeWidth)                                    \
    STORED(double, summaryMaxRelativeWidth, setSummaryMaxRelativeWidth)                                    \
    STORED(double, summaryFullScreenRelativeWidth, setSummaryFullScreenRelativeWidth)                      \
    NESTED(IXButtonStyles, summaryButtonAction, setSummaryButtonAction)                                    \
    NESTED(IXButtonStyles, summaryButtonInfo, setSummaryButtonInfo)                                        \
    NESTED(SummaryViewStyles, summary, setSummary)                                                         \
    STORED(double, treePieBottomMargin, setTreePieBottomMargin)                                            \
    STORED(double, treePieHorzMargin, setTreePieHorzMargin)                                                \
    STORED(double, treePieTopMargin, setTreePieTopMargin)

namespace qv {

// The order of these three classes matters: each is named as a nested type by the list of the next
// one, so it has to be declared first.
class SummaryMessageStyles : public StylesBase {
    QV_STYLES_CLASS(SummaryMessageStyles, StylesBase, QV_SUMMARY_MESSAGE_STYLES_PROPERTIES)
};

class SummaryViewStyles : public StylesBase {
    QV_STYLES_CLASS(SummaryViewStyles, StylesBase, QV_SUMMARY_VIEW_STYLES_PROPERTIES)
};

// Only the summary is nested here; its message and item table belong to SummaryViewStyles, so a
// property meant for them goes into their own lists and not the page's.
class ReportPageStyles : public StylesBase {
    QV_STYLES_CLASS(ReportPageStyles, StylesBase, QV_REPORT_PAGE_STYLES_PROPERTIES)
};

} // namespace qv
