// The skins of the application shell: the progress over the application's
// icon, the about window with its credits, and the application's own alert.

#include "uikit/skin/SkinHelpers.h"
#include "uikit/render/Image.h"
#include "uikit/skin/SkinImages.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ABAboutViewStyles.h"
#include "uikit/styles/CRCreditsViewStyles.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/DockProgressStyles.h"
#include "uikit/styles/SkinnedAlertStyles.h"

namespace qv {

namespace {

// Fills the style tables of the dock progress, credits, about window and alert. Each make function
// sets up a fresh object, and the matching Shared function keeps it in a local static, so a table
// runs once, on the first call. The about and alert tables take their buttons from the common
// skin. Assigning a nested style copies it, so a style must be finished before it is assigned,
// while changes made through an accessor land in the owning object.
void setGradient(GradientStyles& gradient, uint32_t from, uint32_t to, double angle)
{
    gradient.setFromColor(ColorWithHex(from));
    gradient.setToColor(ColorWithHex(to));
    gradient.setAngle(angle);
}

std::shared_ptr<DockProgressStyles> makeDockProgressStyles()
{
    auto styles = std::make_shared<DockProgressStyles>();
    styles->setFadeAnimationDuration(0.3);
    styles->setScreenDiameterFactor(0.671875);
    setGradient(*styles->screenGradientLight(), 0x1B385D, 0x1A2D42, -90);
    setGradient(*styles->screenGradientDark(), 0x1D2226, 0x181A1C, -90);
    // The alpha falls from about 0.26 through 0.036 to 0 at position 0.4, so the halo fades out
    // without a hard edge. The mid position must stay below the end position.
    styles->setScreenHaloFromColor(ColorWithHexAndAlpha(0x8BACDF, 0.2605978264));
    styles->setScreenHaloMidColor(ColorWithHexAndAlpha(0xBCCFEC, 0.036345108720000005));
    styles->setScreenHaloMidPosition(0.296);
    styles->setScreenHaloToColor(ColorWithHexAndAlpha(0xFFFFFF, 0));
    styles->setScreenHaloToPosition(0.4);
    styles->setScreenHaloPosition(QPointF(0, -1));
    styles->setScreenHaloScaleFactor(QPointF(1.527605, 1.0));
    // Multiplied by 128, the outer factor gives 86, the inner one 71 and the number's font factor
    // 48, the font size set for the number below. The outer factor repeats the screen's, so change
    // both together to keep them equal.
    styles->setProgressOuterDiameterFactor(0.671875);
    styles->setProgressInnerDiameterFactor(0.5546875);
    styles->setProgressGrooveColor(ColorWithHex(0x145685));
    setGradient(*styles->progressGradient(), 0x22EBFD, 0x667AF6, -90);
    setText(*styles->progressNumber(), skinDigitsFont(48, FontWeight::Light), ColorWithHex(0xFFFFFF));
    styles->setProgressNumberFontFactor(0.375);
    return styles;
}

std::shared_ptr<CRCreditsViewStyles> makeCreditsStyles()
{
    auto styles = std::make_shared<CRCreditsViewStyles>();
    setText(*styles->text(), skinFont(11, FontWeight::Light), ColorWithHex(0x95A4B3));
    // Copies the text as it stands, so setText must come first; a later change to the text would
    // not reach the header.
    styles->setHeaderText(styles->text());
    // The link styles form a chain: normal is the text in another colour, hot is normal recoloured
    // and underlined. A new font for the text reaches both, and the underline stays off the normal
    // state because hot is a separate copy.
    auto normal = recoloured(*styles->text(), ColorWithHex(0x3892E3));
    styles->hyperlink()->setNormalText(normal);
    auto hot = recoloured(*normal, ColorWithHex(0x83B8E8));
    hot->setUnderlineStyle(TextStyles::UnderlineStyleSingle);
    styles->hyperlink()->setHotText(hot);
    styles->setHeaderPaddingHeight(3);
    styles->setTextFadingWidth(30);
    styles->setTextPaddingWidth(10);
    styles->setSpacerHeight(16);
    styles->setDriftSpeed(20);
    return styles;
}

// Adds an entry for each name in order, even when no image is found, so that a ring's mask and its
// duration keep the same index.
QVariantList imagesNamed(std::initializer_list<const char*> names)
{
    QVariantList images;
    for (const char* name : names) {
        images.append(QVariant::fromValue(Image::named(name)));
    }
    return images;
}

std::shared_ptr<ABAboutViewStyles> makeAboutStyles()
{
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<ABAboutViewStyles>();
    auto icon = styles->animatedIcon();
    icon->setAnchorPoint(QPointF(0.5, 0.5));
    icon->setBackgroundMapImage(Image::named("ABIconMapBottom"));
    icon->setBackgroundRingMaskImages(
        imagesNamed({"ABIconMapBottomMaskInner", "ABIconMapBottomMaskMiddle", "ABIconMapBottomMaskOuter"}));
    // One duration per mask, in the order inner, middle, outer; a ring added to one list needs an
    // entry in the other.
    icon->setBackgroundRingAnimationDurations(QVariantList{-10.0, 10.0, -12.0});
    icon->setForegroundMapImage(Image::named("ABIconMapTop"));
    icon->setForegroundRingMaskImages(
        imagesNamed({"ABIconMapTopMaskInner", "ABIconMapTopMaskMiddle", "ABIconMapTopMaskOuter"}));
    icon->setForegroundRingAnimationDurations(QVariantList{8.0, -8.0, 10.0});
    // The background is drawn at twice its size: shown at half.
    icon->setBackgroundImage(SkinImageNamedAtHalfSize("ABIconBackground"));

    styles->infoSection()->setLogoImage(Image::named("ABLogo"));
    setText(*styles->infoSection()->versionText(), skinFont(13, FontWeight::Light), ColorWithHex(0xECECF3));
    // Working on a copy leaves the version text at 13 light; the copy keeps its colour but becomes
    // 24 regular, the default weight of skinFont.
    auto size = styles->infoSection()->versionText()->copyAs<TextStyles>();
    size->setFont(skinFont(24));
    styles->statSection()->setRecoveredSizeText(size);
    styles->statSection()->setRecoveredDateText(styles->infoSection()->versionText());
    styles->statSection()->setRecoveredSizeBottomPadding(2);
    styles->statSection()->setRecoveredSizeTopPadding(17);
    styles->statSection()->setRecoveredSizeUnitsTextColor(ColorWithHex(0xECECF3));
    styles->setAnimatedIconTopPadding(23);
    styles->setLogoTopPadding(8);
    styles->setButton(common->buttonBlueSquare());
    styles->setButtonBottomPadding(31);
    styles->setLink(common->buttonLink());
    return styles;
}

std::shared_ptr<SkinnedAlertStyles> makeAlertStyles()
{
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<SkinnedAlertStyles>();
    styles->setButton(common->buttonGraySquare());
    styles->setDefaultButton(common->buttonBlueSquare());
    styles->setIconSize(64);
    styles->setIconPaddingLeft(25);
    styles->setIconPaddingTop(38);
    styles->setTextPaddingLeft(16);
    styles->setTextPaddingRight(20);
    styles->setTextPaddingTop(38);
    styles->setTextSpacingVert(8);
    styles->setTextMinWidth(297);
    styles->setTextMaxWidth(800);
    styles->setButtonSpacingHorz(15);
    styles->setButtonPaddingTop(10);
    styles->setButtonPaddingBottom(18);
    styles->messageText()->setFont(skinFont(13, FontWeight::Bold));
    styles->informativeText()->setFont(skinFont(11));
    return styles;
}

} // namespace

std::shared_ptr<DockProgressStyles> DockProgressStylesShared()
{
    static const std::shared_ptr<DockProgressStyles> shared = makeDockProgressStyles();
    return shared;
}

std::shared_ptr<CRCreditsViewStyles> CRCreditsViewStylesShared()
{
    static const std::shared_ptr<CRCreditsViewStyles> shared = makeCreditsStyles();
    return shared;
}

// The first call also builds the common skin if nothing has asked for it yet. CommonStylesShared
// must therefore not ask for this object in turn, since re-entering a static's initialisation is
// undefined.
std::shared_ptr<ABAboutViewStyles> ABAboutViewStylesShared()
{
    static const std::shared_ptr<ABAboutViewStyles> shared = makeAboutStyles();
    return shared;
}

std::shared_ptr<SkinnedAlertStyles> SkinnedAlertStylesShared()
{
    static const std::shared_ptr<SkinnedAlertStyles> shared = makeAlertStyles();
    return shared;
}

} // namespace qv
