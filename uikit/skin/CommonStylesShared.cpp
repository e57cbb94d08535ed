/*
 * Builds the one set of styles that the other skins draw on: colours, scroll bar, focus ring,
 * buttons, running text and the texts of the item table. The white button of each shape is
 * finished first, with geometry and then colours, and the other colours are copied from it and
 * dressed again. The order in makeCommonStyles therefore matters: focus and arrows come before the
 * buttons, and each white button before its copies. CommonStylesShared builds the set on its first
 * call and hands out the same object afterwards.
 */
#include "uikit/skin/Skins.h"

#include "uikit/skin/ButtonImageSliceTable.h"
#include "uikit/skin/SkinHelpers.h"
#include "uikit/styles/Colors.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/NSYosemiteFont.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/styles/PdfImageProviderStyles.h"

namespace qv {

namespace {

// The part of a button skin that does not depend on colour. It is applied to the white buttons
// alone; the other colours get these values by being copied from them. The parameters are what
// differs between the round and the square shape.
void setGeometry(IXButtonStyles& button, const CommonStyles& common, double cornerRadius, double height,
                 double labelTopOffset, double labelPadding, double imageJointRightPadding)
{
    button.setPressAnimationDuration(0.1);
    button.setCornerRadius(cornerRadius);
    button.setFocusRingModification(Insets{2, 2, 1, 3});
    button.setHeight(height);
    button.setLabelTopOffset(labelTopOffset);
    // The same padding on both sides: 16 for a round button adds 32 to the width of its label, 12
    // for a square one adds 24.
    button.setLabelLeftPadding(labelPadding);
    button.setLabelRightPadding(labelPadding);
    button.setLabelJointLeftPadding(8);
    button.setLabelJointRightPadding(8);
    button.setImageLeftPadding(8);
    button.setImageRightPadding(8);
    button.setImageJointLeftPadding(5);
    button.setImageJointRightPadding(imageJointRightPadding);
    button.setShouldSmoothFonts(false);
    // The common focus style, whose line width and colour makeCommonStyles sets before it calls
    // this.
    button.setFocus(common.focus());
    button.setContentFadeWidth(25);
    button.setContentFadeCutoffWidth(12);
}

// The colour part of a button skin: background strips, disabled look, label
// and drop-down arrow.
void dress(IXButtonStyles& button, const QString& prefix, uint32_t labelColor,
           const std::shared_ptr<ButtonPdfImageStyles>& arrow)
{
    // Pressed is the one state requested besides the neutral strip; the disabled look is made from
    // the neutral strip just below.
    button.backgroundImage()->loadSlicedImagesWithPrefix(prefix, buttonImageSliceTable(), {ButtonStatePressed});
    // Must come after the load. Read earlier, neutral would still be the strip from before it,
    // which on a copied button is the white one.
    button.backgroundImage()->setDisabled(button.backgroundImage()->neutral());
    // Disabled shares its strip with neutral, so the half opacity is what sets the two backgrounds
    // apart.
    button.backgroundImageOpacity()->setDisabled(0.5);
    auto label = button.labelText();
    label->neutral()->setFont(NSYosemiteFont::systemFontOfSize(13, FontWeight::Medium));
    label->neutral()->setColor(ColorWithHex(labelColor));
    setDisabledLabel(*label);
    button.setIconDropDown(arrow);
}

using ButtonGetter = std::shared_ptr<IXButtonStyles> (CommonStyles::*)() const;
using ButtonSetter = void (CommonStyles::*)(const std::shared_ptr<const IXButtonStyles>&);

// One colour of button as data: its name in the image names, its label colour, and pointers to the
// CommonStyles members that return its arrow and that get and set its round and square styles.
// With the members as data, one loop can fill all the colours.
struct Dress {
    const char* colour;
    uint32_t labelColor;
    std::shared_ptr<ButtonPdfImageStyles> (CommonStyles::*arrow)() const;
    ButtonGetter round;
    ButtonSetter setRound;
    ButtonGetter square;
    ButtonSetter setSquare;
};

// White is absent because it is the source of the copies. A colour name becomes part of the image
// name, so it must be spelled as in makeTable of the button slice table. A new colour needs a row
// here, an entry there and its own members in CommonStyles.
const Dress OtherButtons[] = {
    {"Lilac", 0xECECF3, &CommonStyles::iconDropDownWhite, &CommonStyles::buttonLilacRound,
     &CommonStyles::setButtonLilacRound, &CommonStyles::buttonLilacSquare, &CommonStyles::setButtonLilacSquare},
    {"Blue", 0xECECF3, &CommonStyles::iconDropDownWhite, &CommonStyles::buttonBlueRound,
     &CommonStyles::setButtonBlueRound, &CommonStyles::buttonBlueSquare, &CommonStyles::setButtonBlueSquare},
    {"Red", 0xECECF3, &CommonStyles::iconDropDownWhite, &CommonStyles::buttonRedRound,
     &CommonStyles::setButtonRedRound, &CommonStyles::buttonRedSquare, &CommonStyles::setButtonRedSquare},
    {"Gray", 0x95A4B3, &CommonStyles::iconDropDownGray, &CommonStyles::buttonGrayRound,
     &CommonStyles::setButtonGrayRound, &CommonStyles::buttonGraySquare, &CommonStyles::setButtonGraySquare},
    {"Yellow", 0x292C32, &CommonStyles::iconDropDownBlack, &CommonStyles::buttonYellowRound,
     &CommonStyles::setButtonYellowRound, &CommonStyles::buttonYellowSquare, &CommonStyles::setButtonYellowSquare},
    {"Green", 0x292C32, &CommonStyles::iconDropDownWhite, &CommonStyles::buttonGreenRound,
     &CommonStyles::setButtonGreenRound, &CommonStyles::buttonGreenSquare, &CommonStyles::setButtonGreenSquare},
};

// Every other colour of a shape: a copy of the finished white button, dressed.
void dressCopies(CommonStyles& common, const std::shared_ptr<IXButtonStyles>& white, const char* shape,
                 ButtonGetter Dress::*get, ButtonSetter Dress::*set)
{
    // The setter comes first and the getter second: the setter puts the white button's values in
    // this colour's place, and the getter then returns that place's own object to be dressed. This
    // relies on the setter storing a copy; were the white object itself stored, each pass would
    // recolour it.
    for (const Dress& d : OtherButtons) {
        (common.*(d.*set))(white);
        // For Lilac and Round the prefix is QVButtonLilacRound, the stem of the slice table's
        // names QVButtonLilacRoundNeutral and QVButtonLilacRoundPressed.
        dress(*(common.*(d.*get))(), QStringLiteral("QVButton%1%2").arg(d.colour, shape), d.labelColor,
              (common.*d.arrow)());
    }
}

// Sets the text of a row by the unit of its size. Larger units are made to stand out: B is at half
// opacity, KB at 0.75 and MB at full, and from GB upwards the font grows from 14 light to 16
// regular.
void fillTableItem(ItemTableItemStyles& item)
{
    using Text = std::shared_ptr<TextStyles> (ItemTableItemStyles::*)() const;
    using SetText = void (ItemTableItemStyles::*)(const std::shared_ptr<const TextStyles>&);
    // One row of the table below. setNumber is null where there is a text style but no number
    // style, as for the empty text.
    struct Unit {
        Text text;
        SetText setNumber;
        double size;
        FontWeight weight;
        uint32_t hex;
        double alpha;
    };
    const Unit units[] = {
        {&ItemTableItemStyles::textEmpty, nullptr, 14, FontWeight::Light, 0xFFFFFF, 0.5},
        {&ItemTableItemStyles::textB, &ItemTableItemStyles::setNumberB, 14, FontWeight::Light, 0xFFFFFF, 0.5},
        {&ItemTableItemStyles::textKB, &ItemTableItemStyles::setNumberKB, 14, FontWeight::Light, 0xFFFFFF, 0.75},
        {&ItemTableItemStyles::textMB, &ItemTableItemStyles::setNumberMB, 14, FontWeight::Light, 0xECECF3, 1},
        {&ItemTableItemStyles::textGB, &ItemTableItemStyles::setNumberGB, 16, FontWeight::Regular, 0xE6E5E5, 1},
        {&ItemTableItemStyles::textTB, &ItemTableItemStyles::setNumberTB, 16, FontWeight::Regular, 0xE6E5E5, 1},
        {&ItemTableItemStyles::textPB, &ItemTableItemStyles::setNumberPB, 16, FontWeight::Regular, 0xE6E5E5, 1},
    };
    for (const Unit& unit : units) {
        auto text = (item.*unit.text)();
        text->setFont(NSYosemiteFont::systemFontOfSize(unit.size, unit.weight));
        text->setColor(ColorWithHexAndAlpha(unit.hex, unit.alpha));
        // Calling through a null member pointer is undefined, so the entry for the empty text has
        // to be skipped here.
        if (unit.setNumber) {
            // A copy, so that changing the font below leaves the unit's text alone. It is made
            // after the colour is set and so carries that colour along.
            auto number = text->copyAs<TextStyles>();
            // Digits of equal width keep the figures of neighbouring rows in line, together with
            // the right alignment set below.
            number->setFont(NSYosemiteFont::monospacedDigitSystemFontOfSize(unit.size, unit.weight));
            (item.*unit.setNumber)(number);
        }
    }
    item.setRestrictedColor(ColorWithHex(0xBF3ECA));
    item.setErrorColor(ColorWithRGB(195, 79, 84));
    // On a selected row the units differ by brightness alone: 0.6 for B, 0.8 for KB, 0.9 for MB
    // and full white from GB upwards.
    item.setSelectedColorB(ColorWithWhite(0.6));
    item.setSelectedColorKB(ColorWithWhite(0.8));
    item.setSelectedColorMB(ColorWithWhite(0.9));
    item.setSelectedColorGB(ColorWithWhite(1.0));
    item.setSelectedColorTB(ColorWithWhite(1.0));
    item.setSelectedColorPB(ColorWithWhite(1.0));
    // The same colour as for an unselected row, so a restricted item looks restricted in both
    // cases.
    item.setRestrictedSelectedColor(ColorWithHex(0xBF3ECA));
    item.setMissingStrikethroughStyle(TextStyles::UnderlineStyleSingle);
    item.setNumberTextAlignment(TextStyles::AlignmentRight);
}

std::shared_ptr<CommonStyles> makeCommonStyles()
{
    auto common = std::make_shared<CommonStyles>();
    common->setBackgroundColor(ColorWithHex(0x292C33));
    common->setAdminBackgroundColor(ColorWithHex(0x251733));

    common->titlebarLabel()->setFont(NSYosemiteFont::systemFontOfSize(14));
    common->titlebarLabel()->setColor(ColorWithHex(0xFFFFFF));
    common->setTitlebarLabelVertOffset(1.0);

    common->setScrollBarHotAlpha(0.75);
    common->setScrollBarMargin(2.0);
    common->setScrollBarNormalAlpha(0.25);
    common->setScrollBarRadius(4.0);
    common->setScrollBarWidth(7.0);

    common->focus()->setLineWidth(4.0);
    common->focus()->setLineColor(ColorWithHexAndAlpha(0xD4D4D4, 0.72));
    common->focus()->setShouldAnimate(true);

    for (auto [arrow, name] : {std::pair{common->iconDropDownWhite(), "QVIconDropDownWhite"},
                               std::pair{common->iconDropDownGray(), "QVIconDropDownGray"},
                               std::pair{common->iconDropDownBlack(), "QVIconDropDownBlack"}}) {
        // The empty list asks for no further states, so an arrow has its neutral picture alone.
        arrow->loadPdfImage(name, {});
        // The cast gives null if the neutral picture is missing or of another kind, and the arrow
        // is then left as it is.
        if (auto provider = std::dynamic_pointer_cast<PdfImageProvider>(arrow->neutral())) {
            provider->setStyles(std::make_shared<PdfImageProviderStyles>());
        }
    }

    auto whiteRound = common->buttonWhiteRound();
    setGeometry(*whiteRound, *common, 9.0, 22.0, -2.5, 16, 7);
    dress(*whiteRound, "QVButtonWhiteRound", 0x292C32, common->iconDropDownBlack());
    // Copies the white button as it stands now. A geometry value changed after this line would
    // reach the white button and none of the other colours.
    dressCopies(*common, whiteRound, "Round", &Dress::round, &Dress::setRound);

    auto whiteSquare = common->buttonWhiteSquare();
    setGeometry(*whiteSquare, *common, 2.0, 26.0, -2.0, 12, 4);
    dress(*whiteSquare, "QVButtonWhiteSquare", 0x292C32, common->iconDropDownBlack());
    dressCopies(*common, whiteSquare, "Square", &Dress::square, &Dress::setSquare);

    // The link has no background strips; its states differ by text colour, and by the underline
    // that hovered and pressed have and neutral lacks.
    auto link = common->buttonLink();
    link->setPressAnimationDuration(0.1);
    link->setHeight(20.0);
    link->setLabelTopOffset(-2.0);
    link->labelShadow()->setColor(ColorWithWhiteAndAlpha(0, 0.75));
    link->labelShadow()->setOffset(QPointF(0, -1));
    link->setFocus(common->focus());
    auto linkLabel = link->labelText();
    linkLabel->neutral()->setFont(NSYosemiteFont::systemFontOfSize(13));
    linkLabel->neutral()->setColor(ColorWithHex(0x3892E3));
    linkLabel->hovered()->setFont(NSYosemiteFont::systemFontOfSize(13));
    linkLabel->hovered()->setColor(ColorWithHex(0x83B8E8));
    linkLabel->hovered()->setUnderlineStyle(TextStyles::UnderlineStyleSingle);
    linkLabel->pressed()->setFont(NSYosemiteFont::systemFontOfSize(13));
    linkLabel->pressed()->setColor(ColorWithHex(0x1C609E));
    linkLabel->pressed()->setUnderlineStyle(TextStyles::UnderlineStyleSingle);
    link->setShouldSmoothFonts(false);

    common->setScrollBarFillColor(ColorWithRGB(255, 255, 255));

    common->runningText()->setFadingGradientWidth(12);
    common->runningText()->setRunningDelayInterval(0.5);
    common->runningText()->setRunningSpacing(100);
    common->runningText()->setRunningSpeed(50);
    common->runningText()->setShouldSmoothFont(false);
    common->collapsibleText()->setShouldSmoothFont(false);

    fillTableItem(*common->tableItem());
    // The item table, the drag image and the drawer's minimum height take their row height from
    // here, so a change moves all three.
    common->setTableItemHeight(22.0);
    return common;
}

} // namespace

// Code that runs while the set is being built must not call this, as that would enter the static's
// initialisation again. The helpers above take the CommonStyles object as a parameter instead.
std::shared_ptr<CommonStyles> CommonStylesShared()
{
    static const std::shared_ptr<CommonStyles> shared = makeCommonStyles();
    return shared;
}

} // namespace qv
