/*
 * Builds the source page's styles: footer, header, the table of sources and the buttons of a
 * single source. makeSourcePageStyles fills the table first, because the source styles take their
 * icon size from it. Shared looks come from the common skin as copies, which are then adjusted
 * without touching the original. The admin variants are made the same way, by copying the finished
 * normal style and replacing what differs. The system language is read while the table is filled,
 * so the gauge's width is fixed for the life of the process.
 */
#include "uikit/skin/SourcePageSkin.h"

#include "uikit/skin/ButtonImageSliceTable.h"
#include "uikit/skin/SkinHelpers.h"
#include "uikit/render/Image.h"
#include "uikit/skin/SkinImages.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ColorFromRGBA.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/render/SlicedImage.h"

#include <QLocale>

namespace qv {

// Compares the whole identifier, ignoring case: "pl" and "PL" give 0.28875, but "pl_PL" gives
// 0.255. Pass the short form that CurrentLanguageId returns.
double GaugeCellWidthRatioForLanguage(const QString& languageId)
{
    return languageId.compare(QLatin1String("pl"), Qt::CaseInsensitive) == 0 ? 0.28875 : 0.255;
}

QString CurrentLanguageId()
{
    const QString name = QLocale::system().name(); // "pl_PL"
    // Keeps what precedes the first underscore; a name without one, such as "C", is returned
    // whole.
    return name.section(QLatin1Char('_'), 0, 0);
}

namespace {

// The numbers come in from/to pairs in the order both, bottom, top, normal. They are all doubles,
// so a swapped pair compiles without complaint. One base colour serves all four gradients, and the
// angle is the same for each.
void fillBackground(QVSTStateBackgroundStyles& background, uint32_t base, double both0, double both1,
                    double bottom0, double bottom1, double top0, double top1, double normal0, double normal1)
{
    const QColor color = ColorWithHex(base);
    const auto fill = [&](GradientStyles& gradient, double from, double to) {
        gradient.calculateFromBaseColor(color, from, to);
        gradient.setAngle(-90);
    };
    fill(*background.adjacentBothFillGradient(), both0, both1);
    fill(*background.adjacentBottomFillGradient(), bottom0, bottom1);
    fill(*background.adjacentTopFillGradient(), top0, top1);
    fill(*background.normalFillGradient(), normal0, normal1);
}

void fillTable(QVSTTableViewStyles& table, const CommonStyles& common)
{
    table.setGaugeFillHueMax(0.25);
    table.setGaugeFillHueMin(0.02);
    table.setGaugeFillBlackAlphaMin(0);
    table.setGaugeFillBlackAlphaMax(0.25);
    table.setGaugeFillReserved(ColorFromRGBA(kReservedSpaceColor));
    table.setGaugeGrooveBorderWidth(1);
    table.setGaugeGrooveCornerRadius(3);
    table.setGaugeHeight(6);
    table.setGaugeHorzMargin(18);
    table.setGaugeTopPadding(14);
    table.gaugeGrooveGradient()->calculateFromBaseColor(ColorWithHexAndAlpha(0x1C1D20, 0.5), 0, 0.5);
    table.gaugeGrooveGradient()->setAngle(-90);

    table.name()->setLineBreakMode(TextStyles::LineBreakByClipping);
    setText(*table.name(), skinFont(14), ColorWithHex(0xFFFFFF));
    setText(*table.capacity(), skinDigitsFont(13), ColorWithHexAndAlpha(0x95A4B3, 0.5));
    setText(*table.description(), skinFont(13), ColorWithHexAndAlpha(0x95A4B3, 0.5));
    // The copy takes over the description's colour, so only the font is replaced, here by one
    // whose digits share one width. The description must have been set up before this.
    auto gaugeNumber = table.description()->copyAs<TextStyles>();
    gaugeNumber->setFont(skinDigitsFont(13));
    table.setGaugeNumber(gaugeNumber);
    table.setReadOnlyIcon(Image::named("STIconReadOnly"));
    setText(*table.progressMessage(), skinFont(13), ColorWithHexAndAlpha(0xFFFFFF, 0.5));
    table.setProgressMessageTopPadding(5);

    // In these five calls the first number of a pair is shared by both and bottom, and by top and
    // normal; the second is shared by both and top, and by bottom and normal. Here that is 0.11 or
    // 0.15 for the first and 0.04 or 0 for the second. Keep the pattern when tuning a value.
    fillBackground(*table.overviewBackground(), 0x2D3037, 0.11, 0.04, 0.11, 0, 0.15, 0.04, 0.15, 0);
    fillBackground(*table.overviewReadyBackground(), 0x313A45, 0.11, 0.04, 0.11, 0, 0.15, 0.04, 0.15, 0);
    fillBackground(*table.overviewAdminBackground(), 0x4B3069, 0.11, 0.04, 0.11, 0, 0.15, 0.04, 0.15, 0);
    fillBackground(*table.progressBackground(), 0x2D3037, 0.08, 0.17, 0.08, 0.25, 0, 0.17, 0, 0.25);
    fillBackground(*table.progressAdminBackground(), 0x4B3069, 0.08, 0.17, 0.08, 0.25, 0, 0.17, 0, 0.25);

    // Height 6, top padding 14, corner radius 3, border width 1 and the groove colours repeat the
    // gauge's values above. They are written out twice, so change both places to keep the bar and
    // the gauge alike.
    table.setProgressBarHeight(6);
    table.setProgressBarTopPadding(14);
    auto bar = table.progressBar();
    bar->grooveGradient()->calculateFromBaseColor(ColorWithHexAndAlpha(0x1C1D20, 0.5), 0, 0.5);
    bar->grooveGradient()->setAngle(-90);
    bar->setGrooveCornerRadius(3);
    bar->setGrooveBorderWidth(1);
    bar->setCandyAnimationSpeed(20);
    bar->setCandyAnimationSpeedGain(1.5);
    bar->fillGradient()->calculateFromBaseColor(ColorWithHex(0x4C81D9), 0, 0.25);
    bar->fillGradient()->setAngle(-90);
    bar->setCandyImage(SlicedImage::slicedImageNamed("STProgressBarCandy", buttonImageSliceTable(), true, false));
    // The admin bar is a copy taken at this point, so everything the two bars share must be set
    // before it. The next line then recolours the copy's fill and leaves the normal bar blue.
    table.setProgressBarAdmin(bar);
    table.progressBarAdmin()->fillGradient()->calculateFromBaseColor(ColorWithHex(0x924CD9), 0, 0.25);

    table.setButtonCellPadding(9);
    table.setDescriptionHorzPadding(5);
    table.setDirectorySizeColor(ColorWithHex(0x79828D));
    table.setDirectorySizeColorAdmin(ColorWithRGB(145, 133, 146));
    table.setDropDownSegmentWidth(17);
    table.setErrorIconRightMargin(8);
    table.setErrorIconTopMargin(15);
    table.setErrorRightMargin(16);
    table.setErrorOpacity(0.6);
    setText(*table.deletionProgress(), skinDigitsFont(12), ColorWithHex(0x79828D));
    setText(*table.deletionProgressAdmin(), skinDigitsFont(12), ColorWithRGB(145, 133, 146));

    table.setFadeAnimationDuration(0.15);
    table.setGaugeCellWidthRatio(0.255);
    table.setGaugeFillHueConstant(0.333);
    table.setGaugeGrooveColoredLightEffectThreshold(0.5);
    table.setHeadHeight(0);
    table.setTailHeight(0);
    table.setHorzSlideAnimationDuration(0.25);
    table.setIconCellMargin(29);
    table.setIconCellWidth(51);
    table.setIconSize(32);
    table.setNameCellMargin(5);
    table.setReadOnlyIconOffsetX(6);
    table.setReadOnlyIconOffsetY(5);
    table.setRowHeight(50);
    table.setScrollBarFadeAnimationDuration(0.15);
    table.setScrollBarRadius(4);
    table.setSeparatorHeight(0);
    table.setVertSlideAnimationSpeed(400);
    table.setVertSlideNonScrollableAnimationSpeed(150);
    table.setErrorIcon(Image::named("STIconError"));
    setText(*table.errorMessage(), skinFont(13, FontWeight::Light), ColorWithHex(0xECECF3));
    setText(*table.errorTitle(), skinFont(13, FontWeight::Medium), ColorWithHex(0xFEAE1B));
    table.setScrollBarNormalColor(ColorWithRGBAndAlpha(110, 118, 124, 0.5));
    table.setScrollBarHotColor(ColorWithRGBAndAlpha(139, 150, 157, 0.8));
    // The table receives its own copy of the running text, so the shadow set next goes to that
    // copy and not to the common skin. Reversing the two lines would lose the shadow.
    table.setRunningText(common.runningText());
    table.runningText()->setShadow(table.textShadow());

    // Has to stay after the 0.255 assigned above, as the last value set is the one that remains:
    // 0.28875 for a Polish system locale, 0.255 for others.
    table.setGaugeCellWidthRatio(GaugeCellWidthRatioForLanguage(CurrentLanguageId()));

    table.scroll()->setWheelFactor(7);
    table.scroll()->setBarMargin(common.scrollBarMargin());
    table.scroll()->setBarWidth(common.scrollBarWidth());
    // Ties the scroll line to the row height, 50, so a line step moves by one row. It reads the
    // value back, so setRowHeight has to run earlier.
    table.scroll()->setLineSize(table.rowHeight());
    table.setTextBottomPadding(9);
    table.setTextTopPadding(6);
}

void fillSource(SourceStyles& source, const CommonStyles& common, double iconSize)
{
    // Scan and view start from the same common button but are stored as separate copies, so one
    // can be changed without the other.
    source.setButtonScan(common.buttonWhiteRound());
    source.setButtonView(common.buttonWhiteRound());
    source.setButtonViewAdmin(common.buttonLilacRound());
    source.setButtonCancel(common.buttonGrayRound());
    source.setButtonError(common.buttonYellowRound());
    source.setIconSize(iconSize);
    QVariantMap icons;
    for (auto [service, image] : {std::pair{"Dropbox", "STIconCloudDropbox"},
                                  std::pair{"Google Drive", "STIconCloudGoogleDrive"},
                                  std::pair{"OneDrive", "STIconCloudOneDrive"}, std::pair{"Box", "STIconCloudBox"}}) {
        // A missing image leaves its service out.
        if (ImageRef icon = Image::named(image)) {
            // The service name is the key and is matched exactly, with case and spaces, so "Google
            // Drive" must be looked up in just that form.
            icons.insert(service, QVariant::fromValue(icon));
        }
    }
    source.setCloudServiceIcons(icons);

    auto close = source.buttonClose();
    close->setPressAnimationDuration(0.1);
    // Half of the height 22 set below, which makes the ends fully round; change the two together.
    close->setCornerRadius(11);
    close->setFocusRingModification(Insets{-0.5, 0.5, -0.5, 0.5});
    close->setFocus(common.focus());
    close->setHeight(22);
    close->backgroundImage()->loadSlicedImagesWithPrefix("STButtonCloseWhite", buttonImageSliceTable(),
                                                         {ButtonStatePressed});

    auto star = source.buttonStar();
    star->setPressAnimationDuration(0.1);
    star->setCornerRadius(0);
    star->setFocusRingModification(Insets{0.7, -0.5, 0, 0});
    star->setFocus(common.focus());
    // Equal to the table's row height of 50, though written separately, so a new row height needs
    // a change here too.
    star->setHeight(50);
    star->setWidthFixed(30);
    star->setFixedPaddingTop(0);
    star->setFixedPaddingLeft(6);
    // The list is empty when the file is missing or malformed, and it is assigned all the same.
    star->setFixedFocusPolygon(SkinPointListNamed("STButtonStarFocus"));
    star->setShouldAnimateStateTransitions(true);
    star->backgroundImage()->loadSlicedImagesWithPrefix("STButtonStar", buttonImageSliceTable(), {ButtonStateChecked});
    // Copied once the star is complete, so size, focus polygon and animation carry over. Only the
    // images are then loaded anew, on the copy; a setting added to the star below this line would
    // miss the admin one.
    source.setButtonStarAdmin(star);
    source.buttonStarAdmin()->backgroundImage()->loadSlicedImagesWithPrefix("STButtonStarAdmin",
                                                                            buttonImageSliceTable(),
                                                                            {ButtonStateChecked});
}

std::shared_ptr<SourcePageStyles> makeSourcePageStyles()
{
    const auto common = CommonStylesShared();
    auto styles = std::make_shared<SourcePageStyles>();
    styles->footer()->setButtonHorzMargin(18);
    styles->footer()->setButtonHorzSpace(8);
    styles->footer()->setHeight(50);
    styles->footer()->setButton(common->buttonGraySquare());
    styles->header()->setHeight(26);
    fillTable(*styles->table(), *common);
    // Needs the filled table: its icon size, 32, is passed on so that both parts use one value.
    fillSource(*styles->source(), *common, styles->table()->iconSize());
    return styles;
}

} // namespace

// The locale is consulted during the first call only; a language changed later shows after a
// restart.
std::shared_ptr<SourcePageStyles> SourcePageStylesShared()
{
    static const std::shared_ptr<SourcePageStyles> shared = makeSourcePageStyles();
    return shared;
}

} // namespace qv
