// The skins of the collector: its drawer, its drop area, the plane it slides
// in on, and what the main window shows while something is dragged onto it.

#include "uikit/skin/ButtonImageSliceTable.h"
#include "uikit/skin/ItemTableSkin.h"
#include "uikit/skin/SkinHelpers.h"
#include "uikit/render/Image.h"
#include "uikit/skin/SkinImages.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CZDrawerViewStyles.h"
#include "uikit/styles/CZDropAreaViewStyles.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/DropAreaWindowControllerStyles.h"

namespace qv {

namespace {

std::shared_ptr<CZDrawerViewStyles> makeDrawerStyles()
{
    // Asking for the common styles builds them first if nobody has yet, so the row height and
    // focus read below are already filled in.
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<CZDrawerViewStyles>();
    auto table = styles->itemTable();
    FillItemTableSkin(*table, *common);
    // Must follow FillItemTableSkin, which turns the selection button off; in the other order the
    // drawer would lose it.
    table->setSelectionHasButton(true);
    auto button = table->selectionButton();
    button->setCornerRadius(5);
    button->setFocusRingModification(Insets{0, 0, 0, 0});
    button->setFocus(common->focus());
    button->backgroundImage()->loadSlicedImagesWithPrefix("CZButtonSelection", buttonImageSliceTable(),
                                                          {ButtonStatePressed, ButtonStateHovered});
    button->setWidthFixed(18);
    button->setHeight(18);

    styles->setBackgroundColor(ColorWithHexAndAlpha(0x313A45, 0.8));
    styles->setBackgroundCornerRadius(5);
    styles->setBackgroundBlurRadius(0);
    styles->setMarginLeft(0);
    styles->setMarginRight(0);
    styles->setMarginTop(8);
    styles->setMarginBottom(38);
    styles->setAnimationDuration(0.2);
    styles->setClipBallInnerWidth(50);
    styles->setClipBallOuterWidth(60);
    styles->setClipBarHeight(26);
    // Half of the bar height of 26, which makes the ends of the clip bar full half circles. Change
    // the two together.
    styles->setClipBarCornerRadius(13);
    // Room for at least four rows: with the common row height of 22 this is 88. It reads the
    // height back from the table, so it has to come after FillItemTableSkin has set it.
    styles->setMinTableHeight(4 * table->rowHeight());
    return styles;
}

// One ring of the ball as its outer and inner width plus a colour. The largest outer width used
// below is 50, the same as the ball's size, so a ring of {50, 46} runs along the ball's edge.
struct Ring {
    double outer;
    double inner;
    uint32_t color;
};

// A template because the drop area's states are passed as their own types; a state works here if
// it has these ring setters. The innermost ring has just an outer width and a colour, so it is
// passed as two plain values instead of a Ring.
template <typename State>
void setRings(State& state, double innerOuter, uint32_t innerColor, Ring middle, Ring outer)
{
    state.setRingInnerOuterWidth(innerOuter);
    state.setRingInnerColor(ColorWithHex(innerColor));
    state.setRingMiddleOuterWidth(middle.outer);
    state.setRingMiddleInnerWidth(middle.inner);
    state.setRingMiddleColor(ColorWithHex(middle.color));
    state.setRingOuterOuterWidth(outer.outer);
    state.setRingOuterInnerWidth(outer.inner);
    state.setRingOuterColor(ColorWithHex(outer.color));
}

constexpr uint32_t StateFill = 0x2F3641;
constexpr uint32_t RingDim = 0x3B4A59;
constexpr uint32_t RingBlue = 0x4C81D9;
constexpr uint32_t RingRed = 0xFF0000;

std::shared_ptr<CZDropAreaViewStyles> makeDropAreaStyles()
{
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<CZDropAreaViewStyles>();
    auto bar = styles->bar();
    bar->setOpaqueHeight(26);
    bar->setCollapsibleText(common->collapsibleText());
    bar->setRunningText(common->runningText());
    bar->setMarginLeftText(14);
    bar->setMarginRightFill(0);
    bar->setMarginRightText(14);
    bar->setMarginRightButton(3);
    // Half the opaque height of 26, so the bar ends in half circles.
    bar->setCornerRadius(13);
    bar->setClipBallRadius(30);
    bar->setClipBallCenterOffsetX(25);
    styles->ball()->setSize(QSizeF(50, 50));

    // The grey text that the states below start from. bright is the same text in a lighter colour,
    // for the states that highlight part of their text.
    auto dim = std::make_shared<TextStyles>();
    setText(*dim, skinFont(14, FontWeight::Light), ColorWithHex(0x95A4B3));
    const auto bright = recoloured(*dim, ColorWithHex(0xECECF3));
    // Alpha 0, so the states that use it (empty and readonly) show no fill of their own.
    const QColor clear = ColorWithWhiteAndAlpha(0, 0);

    auto countdown = styles->countdown();
    countdown->setFillColor(ColorWithHex(StateFill));
    countdown->setText(dim);
    countdown->setTextHigh(recoloured(*dim, ColorWithHex(0xE02626)));
    setText(*countdown->textBall(), skinFont(36, FontWeight::Light), ColorWithHex(0xECECF3));
    countdown->setButton(common->buttonWhiteRound());
    // The red middle ring and the dim outer ring have the same widths, 50 and 46, so they share
    // one band at the edge of the ball. Changing one pair without the other would pull them apart.
    setRings(*countdown, 40, RingDim, {50, 46, RingRed}, {50, 46, RingDim});
    countdown->setRingCutWidth(1);

    auto deleting = styles->deleting();
    deleting->setFillColor(ColorWithHex(StateFill));
    deleting->setText(dim);
    deleting->setButton(common->buttonGrayRound());
    setRings(*deleting, 26, RingDim, {42, 38, RingRed}, {50, 46, RingDim});
    deleting->setRingCutWidth(0);
    deleting->setRingMiddleAnimationPeriod(1.0);
    // Opposite in sign to the middle ring's period and twice as long: 1.0 against -2.0.
    deleting->setRingOuterAnimationPeriod(-2.0);

    auto dragging = styles->dragging();
    dragging->setFillColor(ColorWithHex(StateFill));
    dragging->setText(recoloured(*dim, ColorWithHex(0xECECF3)));
    // The one state with a blue inner ring; together with the blue outer ring it encloses a dim
    // middle one.
    setRings(*dragging, 12, RingBlue, {38, 30, RingDim}, {50, 46, RingBlue});

    auto empty = styles->empty();
    empty->setFillColor(clear);
    empty->setText(dim);
    setRings(*empty, 26, RingDim, {38, 34, RingDim}, {50, 46, RingDim});

    auto error = styles->error();
    error->setFillColor(ColorWithHex(StateFill));
    error->setText(dim);
    // This state has three buttons of its own, for viewing, deleting and migrating; the red one is
    // kept for deleting.
    error->setButtonView(common->buttonYellowRound());
    error->setButtonDelete(common->buttonRedRound());
    error->setButtonMigrate(common->buttonYellowRound());
    setRings(*error, 26, RingDim, {38, 34, RingDim}, {50, 46, RingDim});
    error->setGlyph(Image::named("CZBallGlyphError"));

    auto full = styles->full();
    full->setFillColor(ColorWithHex(StateFill));
    full->setText(dim);
    full->setTextHigh(bright);
    setText(*full->textBall(), skinFont(14, FontWeight::Light), ColorWithHex(0xECECF3));
    full->setButton(common->buttonRedRound());
    // Just the outer ring is blue here. The inner and middle rings share the dim colour, so the
    // edge of the ball is what tells this state from the empty one.
    setRings(*full, 40, RingDim, {38, 34, RingDim}, {50, 46, RingBlue});

    auto readonly = styles->readonly();
    readonly->setFillColor(clear);
    readonly->setText(dim);
    // The highlighted text is given the same style as the normal text, so nothing stands out in
    // this state. It also gets no ring values here, unlike the other states.
    readonly->setTextHigh(dim);

    auto system = styles->system();
    system->setFillColor(ColorWithHex(StateFill));
    system->setText(dim);
    system->setTextHigh(bright);
    setRings(*system, 12, RingDim, {38, 30, RingRed}, {50, 46, RingDim});
    system->setRingMiddleBarAngle(45);

    styles->setHorzMargin(12);
    styles->setCollapsedHeight(50);
    // Taken from the ball's own style, so the size is written in one place. It must come after the
    // ball's size is set above. The collapsed height of 50 matches it, so change that as well if
    // the ball changes.
    styles->setBallSize(styles->ball()->size());
    // The round buttons start as copies of the white one and differ in strips, label colour and
    // arrow, so the gray one can stand for the height and paddings of the others.
    styles->setBarMeasureButton(common->buttonGrayRound());
    return styles;
}

std::shared_ptr<DragPlaneStyles> makeDragPlaneStyles()
{
    auto styles = std::make_shared<DragPlaneStyles>();
    styles->setAlpha(1.0);
    styles->setSlideDuration(0.25);
    return styles;
}

std::shared_ptr<DropAreaWindowControllerStyles> makeDropAreaWindowStyles()
{
    auto styles = std::make_shared<DropAreaWindowControllerStyles>();
    auto ants = styles->marchingAnts();
    ants->setBackgroundColor(ColorWithHexAndAlpha(0x292C33, 0.8));
    ants->setFrameCornerRadius(1);
    ants->setFramePadding(10);
    ants->setFrameStrokeColor(ColorWithHex(0x95A4B3));
    // A dash and its gap add up to 12.5, the length after which the stroke pattern repeats.
    ants->setFrameStrokeDashLength(9.5);
    ants->setFrameStrokeGapLength(3);
    ants->setFrameStrokeWidth(2);
    ants->setMarchingAntsAnimationPeriod(0.25);
    setText(*ants->text(), skinFont(20, FontWeight::Light), ColorWithHex(0x95A4B3));
    ants->setIconBottomMargin(10);
    ants->setIconRightMargin(10);
    auto spotlight = styles->spotlight();
    spotlight->setBackgroundColor(ColorWithHexAndAlpha(0x292C33, 0.8));
    // White with alpha 0: the spotlight adds no colour of its own, so what lies under it shows
    // through, while the area around it has the 0.8 background.
    spotlight->setSpotlightColor(ColorWithHexAndAlpha(0xFFFFFF, 0));
    spotlight->setPulsationAnimationDuration(0.8);
    spotlight->setPulsationAlphaAmplitude(0.1);
    return styles;
}

} // namespace

// Built on the first call and kept until the program ends. Callers get the same object and not a
// copy, so a value changed through one pointer is seen by the others. makeDrawerStyles must not
// call back into this function: entering a static's initialisation again from inside it is
// undefined behaviour.
std::shared_ptr<CZDrawerViewStyles> CZDrawerViewStylesShared()
{
    static const std::shared_ptr<CZDrawerViewStyles> shared = makeDrawerStyles();
    return shared;
}

// The first call also builds the common styles if they are not there yet, since the bar and the
// state buttons are taken from them.
std::shared_ptr<CZDropAreaViewStyles> CZDropAreaViewStylesShared()
{
    static const std::shared_ptr<CZDropAreaViewStyles> shared = makeDropAreaStyles();
    return shared;
}

std::shared_ptr<DragPlaneStyles> DragPlaneStylesShared()
{
    static const std::shared_ptr<DragPlaneStyles> shared = makeDragPlaneStyles();
    return shared;
}

// Independent of the common styles: colours, fonts and sizes are all set in
// makeDropAreaWindowStyles.
std::shared_ptr<DropAreaWindowControllerStyles> DropAreaWindowControllerStylesShared()
{
    static const std::shared_ptr<DropAreaWindowControllerStyles> shared = makeDropAreaWindowStyles();
    return shared;
}

} // namespace qv
