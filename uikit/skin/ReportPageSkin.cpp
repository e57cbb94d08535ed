/*
 * Builds the styles of the report page, its scope bar and the picture shown while items are
 * dragged. Each set starts from the common styles and is built on the first call of its Shared
 * function, which then returns the same object. The path bar takes the most work: its strips are
 * loaded with the ranges of the slice table and then given new caps and joints, so that
 * neighbouring segments fit into each other. One value, the refresh delay of the summary, comes
 * from the user's settings and is checked before use.
 */
#include "uikit/skin/ReportPageSkin.h"

#include "uikit/skin/ButtonImageSliceTable.h"
#include "uikit/skin/ItemTableSkin.h"
#include "uikit/skin/SkinHelpers.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ItemsDragImageStyles.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/styles/ScopeBarStyles.h"
#include "uikit/render/SlicedImage.h"

#include <QSettings>

#include <cmath>

namespace qv {

// Turns the stored value into a delay that is safe to hand to a timer. A missing, non-numeric or
// non-finite value gives the default, and a number is held between 0 and the maximum: -3 becomes
// 0, while the text "abc" gives the default.
double SummaryItemRefreshDelayFromSetting(const QVariant& stored)
{
    if (!stored.isValid()) {
        return DefaultSummaryItemRefreshDelay;
    }
    bool ok = false;
    const double seconds = stored.toDouble(&ok);
    // The finite check is needed because NaN compares false with everything and would pass through
    // std::clamp unchanged. Infinity gives the default here and not the maximum.
    if (!ok || !std::isfinite(seconds)) {
        return DefaultSummaryItemRefreshDelay;
    }
    return std::clamp(seconds, 0.0, MaxSummaryItemRefreshDelay);
}

namespace {

// What the first and the later path segments have in common: everything except the background
// strips. It is applied to the later segments' style, and the first segment takes it over from
// there.
void fillPathCommon(IXButtonStyles& path, const CommonStyles& common)
{
    path.setLayoutAnimationDuration(0.2);
    path.setContentFadeWidth(25);
    path.setContentFadeCutoffWidth(12);
    path.setLeftJointOverlapping(12);
    // Points from top to bottom of an arrow-shaped joint: from x = -9 at the top to the tip at x =
    // -2 between y = 12 and 13, then back to -9 at y = 25. They fit the height of 26 set below, so
    // the two must change together.
    path.setJointPath(QVariantList{QPointF(-9, 0), QPointF(-9, 3), QPointF(-2, 12), QPointF(-2, 13),
                                   QPointF(-9, 23), QPointF(-9, 25)});
    path.setHeight(26);
    path.setPressAnimationDuration(0.1);
    auto label = path.labelText();
    setText(*label->neutral(), skinFont(13, FontWeight::Medium), ColorWithHex(0xECECF3));
    setDisabledLabel(*label);
    path.setLabelTopOffset(-1);
    path.setLabelLeftPadding(11);
    path.setLabelRightPadding(11);
    path.setLabelJointLeftPadding(5);
    path.setLabelJointRightPadding(16);
    path.setFocus(common.focus());
}

// Every loaded state of a background, re-sliced in place.
template <typename Reslice>
void resliceStates(ButtonSlicedImageStyles& background, Reslice reslice)
{
    // Goes through every state index, since the caller's load fills just some of them.
    for (size_t index = 0; index < ButtonStateCount; ++index) {
        const StylesValue state = background.getStateForIndex(index);
        // Skips a state that holds another kind of value, and one that holds an empty image
        // reference.
        if (const auto* image = std::get_if<SlicedImageRef>(&state); image && *image) {
            reslice(**image);
        }
    }
}

std::shared_ptr<ReportPageStyles> makeReportPageStyles()
{
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<ReportPageStyles>();
    styles->setItemRefreshInterval(2.0);
    styles->setMinItemRefreshInterval(0.5);
    // As a share of a full circle this is 360 / 240 = 1.5 degrees.
    styles->setMinSegmentRelativeSize(1.0 / 240.0);
    styles->setScopeBarRightButtonPadding(9.0);
    // Read once, when these styles are first built, so a setting changed later does not reach
    // them. A QSettings made without arguments uses the application's organisation and name, which
    // must be set before this runs.
    styles->setSummaryItemRefreshDelay(
        SummaryItemRefreshDelayFromSetting(QSettings().value("ItemTable_delayTimerInterval")));
    // For a page 1000 wide the summary stays between 330 and 400.
    styles->setSummaryMinRelativeWidth(0.33);
    styles->setSummaryMaxRelativeWidth(0.4);
    styles->setSummaryFullScreenRelativeWidth(0.33);
    styles->setSummaryButtonAction(common->buttonBlueRound());
    styles->setSummaryButtonInfo(common->buttonWhiteRound());
    styles->setTreePieBottomMargin(64);
    styles->setTreePieHorzMargin(34);
    styles->setTreePieTopMargin(8);
    styles->setInfoSourceRectSize(QSizeF(20, 20));

    styles->setFreeSpaceSegmentFillColor(RGBAMake(200, 200, 200));
    styles->setHiddenSpaceSegmentFillColor(RGBAMakeWithAlpha(191, 62, 202, 0.6));
    styles->setPurgeableSpaceSegmentFillColor(RGBAMakeWithAlpha(196, 111, 204, 0.6));
    styles->setReservedSpaceSegmentFillColor(kReservedSpaceColor);
    styles->setUnknownSpaceSegmentFillColor(RGBAMakeWithAlpha(126, 98, 183, 0.6));
    styles->setSnapshotsSegmentFillColor(RGBAMakeWithAlpha(175, 107, 196, 0.6));
    styles->setSmallerItemsSegmentFillAlpha(0.2);
    styles->setFileSegmentFillColor(RGBAMake(128, 128, 128));
    styles->setSpecialTextColor(RGBAMake(128, 128, 128));

    const std::vector<size_t> pressedAndDisabled{ButtonStatePressed, ButtonStateDisabled};
    // These icons have a disabled picture of their own, unlike the button strips, which reuse the
    // neutral one at half opacity.
    styles->historyIconBack()->loadBitmapImagesWithPrefix("NBHistoryIconBack", pressedAndDisabled);
    styles->historyIconForward()->loadBitmapImagesWithPrefix("NBHistoryIconForward", pressedAndDisabled);
    styles->setHistoryPaddingLeft(14);
    styles->setHistoryPaddingRight(8);
    styles->setPathPaddingRight(0);

    auto history = styles->history();
    history->setPressAnimationDuration(0.1);
    history->setCornerRadius(0);
    history->setFocusRingModification(Insets{0, 0, 0, 0});
    history->setFocus(common->focus());
    history->setHeight(26);
    history->setImageLeftPadding(4);
    history->setImageRightPadding(4);
    history->setImageJointLeftPadding(4);
    history->setImageJointRightPadding(3);
    history->setImageTopOffset(1);

    // Segments after the first start with the notch (the strip's left cap as
    // drawn) and, unless last, end with the arrow tip (its joint).
    auto path = styles->path();
    fillPathCommon(*path, *common);
    path->backgroundImage()->loadSlicedImagesWithPrefix("NBPath", buttonImageSliceTable(), {ButtonStatePressed});
    // In the slice table the left cap is {0, 14} and the joint {90, 14}. Afterwards the left joint
    // is {90, 14}, the right joint {0, 14} and the left cap empty. The order matters: the old
    // right joint is read before it is overwritten, and the left cap before it is cleared.
    resliceStates(*path->backgroundImage(), [](SlicedImage& image) {
        const SliceRange joint = image.rightJointRange();
        image.setLeftJointRange(joint);
        image.setRightJointRange(image.leftCapRange());
        image.setLeftCapRange(SliceRange());
    });
    // Must stay below the re-slicing. Disabled now refers to the neutral image, and a pass over
    // the states after this would swap that image's ranges a second time.
    path->backgroundImage()->setDisabled(path->backgroundImage()->neutral());
    path->backgroundImageOpacity()->setDisabled(0.5);

    // The first segment: a flat start, and the arrow tip (its right cap as
    // drawn) where it meets the next.
    styles->setPathFirst(path);
    // The first segment starts with the values of the later ones, and the calls below replace its
    // strips. This relies on setPathFirst storing a copy; otherwise they would change the later
    // segments as well.
    auto pathFirst = styles->pathFirst();
    pathFirst->backgroundImage()->loadSlicedImagesWithPrefix("NBPathBlue", buttonImageSliceTable(),
                                                              {ButtonStatePressed});
    // These strips have three ranges: left cap, middle and right cap. The right cap {121, 14}
    // becomes the left joint and is then cleared, so it has to be read first.
    resliceStates(*pathFirst->backgroundImage(), [](SlicedImage& image) {
        image.setLeftJointRange(image.rightCapRange());
        image.setRightCapRange(SliceRange());
    });
    pathFirst->backgroundImage()->setDisabled(pathFirst->backgroundImage()->neutral());
    pathFirst->backgroundImageOpacity()->setDisabled(0.5);
    setDisabledLabel(*pathFirst->labelText());

    auto summary = styles->summary();
    summary->setBackgroundAlpha(0.2);
    setText(*summary->title(), skinFont(20, FontWeight::Light), ColorWithHex(0xECECF3));
    setText(*summary->titleNumber(), skinDigitsFont(20, FontWeight::Medium), ColorWithHex(0xECECF3));
    summary->setTitleIconWidth(14);
    summary->setTitleRowHeight(30);
    setText(*summary->message()->text(), skinFont(13), ColorWithRGB(179, 179, 179));
    summary->message()->setButtonTopPadding(16);
    summary->message()->setButtonHeight(22);
    summary->setMessageTopPadding(1);
    summary->setMessagesBottomPadding(15);
    summary->setTopPadding(3);
    summary->setBottomPadding(7);
    summary->setMissingStrikethroughStyle(TextStyles::UnderlineStyleSingle);
    // The shared values come first; the separator below is this list's own addition, which the
    // collector drawer does without.
    FillItemTableSkin(*summary->itemTable(), *common);
    summary->itemTable()->setSeparatorHeight(0.5);
    summary->itemTable()->setSeparatorColor(ColorWithHexAndAlpha(0x808080, 0.3));
    return styles;
}

std::shared_ptr<ScopeBarStyles> makeScopeBarStyles()
{
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<ScopeBarStyles>();
    styles->setButtonSpacing(4);
    styles->setHeight(26);
    styles->setLeftPadding(15);
    styles->setSlideDuration(0.25);
    styles->setRunningText(common->runningText());
    // Fills one colour of the scope bar. The highlight gets the same colour as the text, so
    // highlighted text keeps its colour in all four skins.
    const auto skin = [](ScopeBarSkinStyles& skin, uint32_t fill, uint32_t text) {
        skin.setFillColor(ColorWithHex(fill));
        setText(*skin.text(), skinFont(14, FontWeight::Light), ColorWithHex(text));
        skin.setTextHighlightColor(ColorWithHex(text));
    };
    skin(*styles->blueSkin(), 0x373E48, 0xFFFFFF);
    skin(*styles->whiteSkin(), 0x374868, 0xECECF3);
    skin(*styles->yellowSkin(), 0x6D5835, 0xECECF3);
    skin(*styles->greenSkin(), 0x4F6237, 0xECECF3);
    auto close = styles->buttonClose();
    close->setPressAnimationDuration(0.1);
    close->setCornerRadius(9);
    close->setFocusRingModification(Insets{3, 3, 3, 3});
    close->setFocus(common->focus());
    close->backgroundImage()->loadSlicedImagesWithPrefix("SPButtonClose", buttonImageSliceTable(), {ButtonStatePressed});
    // As wide as it is high, so the close button stays a square whatever it contains.
    close->setWidthFixed(24);
    close->setHeight(24);
    styles->setButton(common->buttonGrayRound());
    return styles;
}

// Uses the row texts and the row height of the item table, so that dragged rows look like those in
// the list. The icon cell is wider, 20 against the table's 14.
std::shared_ptr<ItemsDragImageStyles> makeItemsDragImageStyles()
{
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<ItemsDragImageStyles>();
    styles->setIconCellWidth(20);
    styles->setIconMargin(10);
    styles->setIconWidth(7);
    styles->setItem(common->tableItem());
    styles->setRowHeight(common->tableItemHeight());
    return styles;
}

} // namespace

std::shared_ptr<ScopeBarStyles> ScopeBarStylesShared()
{
    static const std::shared_ptr<ScopeBarStyles> shared = makeScopeBarStyles();
    return shared;
}

std::shared_ptr<ItemsDragImageStyles> ItemsDragImageStylesShared()
{
    static const std::shared_ptr<ItemsDragImageStyles> shared = makeItemsDragImageStyles();
    return shared;
}

// The first call reads the stored refresh delay, so it must come after the application has set its
// name for QSettings. Later calls return the finished object without reading the setting again.
std::shared_ptr<ReportPageStyles> ReportPageStylesShared()
{
    static const std::shared_ptr<ReportPageStyles> shared = makeReportPageStyles();
    return shared;
}

} // namespace qv
