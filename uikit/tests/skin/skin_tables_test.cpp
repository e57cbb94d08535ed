/*
 * Pins the values the skin is built from: the shared styles tables, the slice table, the dialog
 * skin's globals and the small functions that turn settings, language codes and JSON into values.
 * A test usually takes a table from its factory, follows getters down to a colour, number or
 * image, and compares that with a literal or with another branch of the tables. The factories
 * answer the same object each time, so the tests share their tables within a process and must only
 * read them. The dialog globals are read after DialogSkinInitialize has run.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/Image.h"
#include "uikit/render/SlicedImage.h"
#include "uikit/skin/ButtonImageSliceTable.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/ReportPageSkin.h"
#include "uikit/skin/SkinImages.h"
#include "uikit/skin/Skins.h"
#include "uikit/skin/SourcePageSkin.h"
#include "uikit/styles/ABAboutViewStyles.h"
#include "uikit/styles/CRCreditsViewStyles.h"
#include "uikit/styles/CZDrawerViewStyles.h"
#include "uikit/styles/CZDropAreaViewStyles.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/DockProgressStyles.h"
#include "uikit/styles/DropAreaWindowControllerStyles.h"
#include "uikit/styles/ItemsDragImageStyles.h"
#include "uikit/styles/NSYosemiteFont.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/styles/ScopeBarStyles.h"
#include "uikit/styles/SkinnedAlertStyles.h"
#include "uikit/styles/SourcePageStyles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

class SkinTablesTest : public ::testing::Test {
protected:
    // Runs ahead of each test body, so the application exists before a factory is asked for fonts
    // or images.
    void SetUp() override { test::ensureApplication(); }
};

// A template, because the factories return different pointer types. It returns void since ASSERT
// needs that, and a failed ASSERT leaves only this helper, so the remaining factories are still
// checked.
template <typename F>
void expectSameObjectTwice(F factory, const char* name)
{
    // Held across the second call. Were it released, a newly built object could land at the same
    // address and pass for the first one.
    const auto first = factory();
    ASSERT_TRUE(first) << name;
    EXPECT_EQ(first, factory()) << name;
}

TEST_F(SkinTablesTest, EveryFactoryBuildsOnceAndAnswersTheSameObject)
{
    expectSameObjectTwice(CommonStylesShared, "common");
    expectSameObjectTwice(ReportPageStylesShared, "report page");
    expectSameObjectTwice(SourcePageStylesShared, "source page");
    expectSameObjectTwice(DockProgressStylesShared, "dock progress");
    expectSameObjectTwice(ScopeBarStylesShared, "scope bar");
    expectSameObjectTwice(ItemsDragImageStylesShared, "drag image");
    expectSameObjectTwice(DragPlaneStylesShared, "drag plane");
    expectSameObjectTwice(CRCreditsViewStylesShared, "credits");
    expectSameObjectTwice(ABAboutViewStylesShared, "about");
    expectSameObjectTwice(CZDrawerViewStylesShared, "drawer");
    expectSameObjectTwice(CZDropAreaViewStylesShared, "drop area");
    expectSameObjectTwice(SkinnedAlertStylesShared, "alert");
    expectSameObjectTwice(DropAreaWindowControllerStylesShared, "drop area window");
}

TEST_F(SkinTablesTest, BlueRoundHasTheWhiteGeometryAndItsOwnDress)
{
    const auto common = CommonStylesShared();
    const auto blue = common->buttonBlueRound();
    const auto white = common->buttonWhiteRound();
    EXPECT_EQ(blue->height(), 22);
    EXPECT_EQ(blue->cornerRadius(), 9);
    EXPECT_EQ(blue->focusRingModification(), (Insets{2, 2, 1, 3}));
    EXPECT_EQ(blue->labelText()->neutral()->color(), QColor(0xEC, 0xEC, 0xF3));
    // Compares the image objects themselves: the blue button takes the white arrow, the white
    // button the black one.
    EXPECT_EQ(blue->iconDropDown()->neutral(), common->iconDropDownWhite()->neutral());
    EXPECT_EQ(white->iconDropDown()->neutral(), common->iconDropDownBlack()->neutral());
    // Without this, a blue button with no picture would pass the next check, since null differs
    // from the white button's image.
    ASSERT_TRUE(blue->backgroundImage()->neutral());
    EXPECT_NE(blue->backgroundImage()->neutral(), white->backgroundImage()->neutral());
    // Copies, not shared: the page's copy may change.
    EXPECT_NE(blue, white);
    EXPECT_NE(ReportPageStylesShared()->summaryButtonAction(), blue);
    const auto copy = ReportPageStylesShared()->summaryButtonAction();
    EXPECT_EQ(copy->height(), 22);
    // Two text objects with equal colour: the page's copy can be restyled without touching the
    // common button.
    EXPECT_NE(copy->labelText()->neutral(), blue->labelText()->neutral());
    EXPECT_EQ(copy->labelText()->neutral()->color(), blue->labelText()->neutral()->color());
    // Images are shared by copies; text styles are not.
    EXPECT_EQ(copy->backgroundImage()->neutral(), blue->backgroundImage()->neutral());
}

TEST_F(SkinTablesTest, ADisabledButtonShowsItsNeutralBackgroundAtHalfOpacityAndAHalfLabel)
{
    const auto blue = CommonStylesShared()->buttonBlueRound();
    // QColor keeps alpha as an integer, so 0.5 is rounded when stored. The expected colour goes
    // through setAlphaF too and is rounded the same way, which lets the comparison be exact.
    QColor half(0xEC, 0xEC, 0xF3);
    half.setAlphaF(0.5);
    EXPECT_EQ(blue->labelText()->disabled()->color(), half);
    EXPECT_EQ(blue->labelText()->disabled()->font(), blue->labelText()->neutral()->font());
    EXPECT_EQ(blue->backgroundImageOpacity()->disabled(), 0.5);
    // There is no separate disabled picture. The state reuses the neutral image, and the dimming
    // comes from the opacity above.
    EXPECT_EQ(blue->backgroundImage()->disabled(), blue->backgroundImage()->neutral());
    // Asking by state flags must lead to the same values as the direct getters above.
    ButtonStateFlags disabled;
    disabled.disabled = true;
    EXPECT_EQ(blue->backgroundImageOpacity()->numberWhen(disabled), 0.5);
    EXPECT_EQ(blue->labelText()->textWhen(disabled)->color(), half);
}

TEST_F(SkinTablesTest, TheLinkHasNoBackgroundAndUnderlinesWhenHovered)
{
    const auto link = CommonStylesShared()->buttonLink();
    // The set of states exists even though its neutral image is empty, so code that draws a button
    // has to test the image and not the set.
    EXPECT_FALSE(link->backgroundImage()->neutral());
    EXPECT_EQ(link->labelText()->neutral()->color(), QColor(0x38, 0x92, 0xE3));
    EXPECT_EQ(link->labelText()->neutral()->underlineStyle(), 0u);
    EXPECT_EQ(link->labelText()->hovered()->color(), QColor(0x83, 0xB8, 0xE8));
    EXPECT_EQ(link->labelText()->hovered()->underlineStyle(), 1u);
    EXPECT_EQ(link->labelText()->pressed()->color(), QColor(0x1C, 0x60, 0x9E));
}

TEST_F(SkinTablesTest, NumberStylesAreMonospacedCopiesOfTheirTexts)
{
    const auto item = CommonStylesShared()->tableItem();
    EXPECT_EQ(item->numberGB()->color(), item->textGB()->color());
    ASSERT_TRUE(item->numberGB()->font());
    EXPECT_EQ(item->numberGB()->font()->pixelSize(), 16);
    // Equal advances for the ten digits keep a number's width steady while its digits change.
    EXPECT_TRUE(NSYosemiteFont::hasEqualDigitAdvances(*item->numberGB()->font()));
    EXPECT_EQ(item->numberKB()->color().alphaF(), item->textKB()->color().alphaF());
    EXPECT_EQ(item->numberTextAlignment(), 1);
    EXPECT_EQ(CommonStylesShared()->tableItemHeight(), 22);
}

TEST_F(SkinTablesTest, SummaryRefreshDelayFromTheSetting)
{
    struct Case {
        QVariant stored;
        double delay;
    };
    // Unset, non-numeric and non-finite settings fall back to 0.25. Finite numbers are held
    // between 0 and 10, so -1 becomes 0 and 1e300 becomes 10, while 1.5 passes unchanged, also
    // when it is stored as text.
    const Case cases[] = {
        {QVariant(), 0.25},
        {QVariant(-1.0), 0.0},
        {QVariant(1.5), 1.5},
        {QVariant(QStringLiteral("1.5")), 1.5},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 0.25},
        {QVariant(std::numeric_limits<double>::infinity()), 0.25},
        {QVariant(1e300), 10.0},
        {QVariant(QStringLiteral("soon")), 0.25},
    };
    for (const Case& c : cases) {
        // Exact comparison works here because the expected delays are either literals or the
        // stored number itself. The message is blank for the unset case, whose text is empty.
        EXPECT_EQ(SummaryItemRefreshDelayFromSetting(c.stored), c.delay) << c.stored.toString().toStdString();
    }
}

TEST_F(SkinTablesTest, PolishWidensTheGaugeCell)
{
    EXPECT_EQ(GaugeCellWidthRatioForLanguage("pl"), 0.28875);
    // The code is matched without regard to case. Other languages, and an empty code, get the
    // general ratio.
    EXPECT_EQ(GaugeCellWidthRatioForLanguage("PL"), 0.28875);
    EXPECT_EQ(GaugeCellWidthRatioForLanguage("en"), 0.255);
    EXPECT_EQ(GaugeCellWidthRatioForLanguage(""), 0.255);
}

TEST_F(SkinTablesTest, TheDrawerTableHoldsAtLeastFourRows)
{
    const auto drawer = CZDrawerViewStylesShared();
    // Four rows of 22 points, the common table's row height, make 88. The drawer's rows have no
    // separator, so nothing is added to that.
    EXPECT_EQ(drawer->minTableHeight(), 88);
    EXPECT_TRUE(drawer->itemTable()->selectionHasButton());
    EXPECT_EQ(drawer->itemTable()->separatorHeight(), 0);
    EXPECT_EQ(ReportPageStylesShared()->summary()->itemTable()->separatorHeight(), 0.5);
    EXPECT_FALSE(ReportPageStylesShared()->summary()->itemTable()->selectionHasButton());
    EXPECT_TRUE(drawer->itemTable()->selectionButton()->backgroundImage()->hovered());
}

// Checks the two fields apart, so that a failure tells a shifted range from one of the wrong
// length. The last argument names the slice in the message.
void expectRange(const SliceRange& range, uint64_t location, uint64_t length, const char* what)
{
    EXPECT_EQ(range.location, location) << what;
    EXPECT_EQ(range.length, length) << what;
}

TEST_F(SkinTablesTest, PathSegmentsAreReslicedForTheirPlaceInTheBar)
{
    const auto report = ReportPageStylesShared();
    // The ranges are columns of the source picture, not places in the bar, and need not run in
    // drawing order. Here the right joint is cut from columns 0 to 14, the middle from 14 to 90
    // and the left joint from 90 to 104. The right cap starts at 110, so columns 104 to 110 are
    // used by no slice.
    for (const auto& image : {report->path()->backgroundImage()->neutral(), report->path()->backgroundImage()->pressed()}) {
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->leftCapRange().isEmpty());
        expectRange(image->leftJointRange(), 90, 14, "left joint");
        expectRange(image->rightJointRange(), 0, 14, "right joint");
        expectRange(image->middleFillRange(), 14, 76, "middle");
        expectRange(image->rightCapRange(), 110, 8, "right cap");
    }
    for (const auto& image :
         {report->pathFirst()->backgroundImage()->neutral(), report->pathFirst()->backgroundImage()->pressed()}) {
        ASSERT_TRUE(image);
        // For the first segment the slices follow each other without a gap: 8 + 113 + 14 = 135
        // columns. It has a left cap and no right cap, the reverse of the segments above.
        expectRange(image->leftCapRange(), 0, 8, "left cap");
        expectRange(image->middleFillRange(), 8, 113, "middle");
        expectRange(image->leftJointRange(), 121, 14, "left joint");
        EXPECT_TRUE(image->rightCapRange().isEmpty());
    }
    // The first segment keeps the bar's label and geometry.
    EXPECT_EQ(report->pathFirst()->height(), report->path()->height());
    EXPECT_EQ(report->pathFirst()->labelText()->neutral()->color(), report->path()->labelText()->neutral()->color());
    EXPECT_EQ(report->pathFirst()->jointPath(), report->path()->jointPath());
}

TEST_F(SkinTablesTest, TheAdministratorProgressBarDiffersOnlyInItsFill)
{
    const auto table = SourcePageStylesShared()->table();
    const auto normal = table->progressBar();
    const auto admin = table->progressBarAdmin();
    // The start colour of the fill is the one value that must differ. The rest is compared getter
    // by getter, so a property newly added to the bar needs its own line here.
    EXPECT_NE(admin->fillGradient()->fromColor(), normal->fillGradient()->fromColor());
    EXPECT_EQ(admin->candyImage(), normal->candyImage());
    EXPECT_EQ(admin->grooveGradient()->fromColor(), normal->grooveGradient()->fromColor());
    EXPECT_EQ(admin->grooveGradient()->toColor(), normal->grooveGradient()->toColor());
    EXPECT_EQ(admin->grooveCornerRadius(), normal->grooveCornerRadius());
    EXPECT_EQ(admin->grooveBorderWidth(), normal->grooveBorderWidth());
    EXPECT_EQ(admin->candyAnimationSpeed(), normal->candyAnimationSpeed());
    EXPECT_EQ(admin->candyAnimationSpeedGain(), normal->candyAnimationSpeedGain());
    EXPECT_EQ(admin->fillGradient()->angle(), normal->fillGradient()->angle());
    // The equality of the two candy images above would also hold if both were null. This shows
    // there is one, and guards the call below.
    ASSERT_TRUE(normal->candyImage());
    EXPECT_FALSE(normal->candyImage()->isWidthFixed());
}

TEST_F(SkinTablesTest, PackedSegmentColours)
{
    const auto report = ReportPageStylesShared();
    // 153 of 255 is an opacity of 0.6, while the free space below is fully opaque.
    EXPECT_EQ(report->hiddenSpaceSegmentFillColor().alpha(), 153);
    EXPECT_EQ(report->hiddenSpaceSegmentFillColor().red(), 191);
    EXPECT_EQ(report->freeSpaceSegmentFillColor().alpha(), 255);
    // Both sides come from the same division of doubles, so they can be compared exactly.
    EXPECT_EQ(report->minSegmentRelativeSize(), 1.0 / 240.0);
    // Boxed by name like every other property.
    EXPECT_EQ(std::get<uint64_t>(report->propertyValueWithoutCreation("fileSegmentFillColor")),
              RGBAMake(128, 128, 128).value);
}

TEST_F(SkinTablesTest, SourceRowButtonsAndIcons)
{
    const auto source = SourcePageStylesShared()->source();
    EXPECT_EQ(source->cloudServiceIcons().size(), 4);
    // The key is the service's name with its space, unlike the image name STIconCloudGoogleDrive.
    // A lookup must spell it this way.
    EXPECT_TRUE(source->cloudServiceIcons().contains("Google Drive"));
    EXPECT_TRUE(source->buttonStar()->backgroundImage()->checked());
    EXPECT_NE(source->buttonStarAdmin()->backgroundImage()->checked(), source->buttonStar()->backgroundImage()->checked());
    EXPECT_EQ(source->buttonStar()->fixedFocusPolygon().size(), 10);
    EXPECT_EQ(source->iconSize(), 32);
    // The shadow object is there but carries no colour, so its presence alone does not mean that a
    // shadow is drawn.
    EXPECT_FALSE(SourcePageStylesShared()->table()->runningText()->shadow()->hasColor());
}

TEST_F(SkinTablesTest, AMalformedPointListGivesNoPolygon)
{
    // One bad entry voids the whole list: in the second text the good pair 1, 2 is dropped along
    // with the short one. A caller thus gets the full polygon or none, never one that lacks a
    // corner. An object at the top level and a text in place of a number count as malformed too.
    EXPECT_TRUE(SkinPointListFromJson("not json").isEmpty());
    EXPECT_TRUE(SkinPointListFromJson("[[1, 2], [3]]").isEmpty());
    EXPECT_TRUE(SkinPointListFromJson("{\"x\": 1}").isEmpty());
    EXPECT_TRUE(SkinPointListFromJson("[[1, \"a\"]]").isEmpty());
    const QVariantList points = SkinPointListFromJson("[[1, 2], [3.5, -4]]");
    // An ASSERT, because the next line indexes the second point.
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[1].toPointF(), QPointF(3.5, -4));
}

TEST_F(SkinTablesTest, SliceTableCoversEveryStripWithItsWidth)
{
    const SliceRangeTable& table = buttonImageSliceTable();
    // Equal addresses show that the table is built once and handed out by reference.
    EXPECT_EQ(&table, &buttonImageSliceTable());
    // 28 button strips and the 4 path strips.
    EXPECT_EQ(table.size(), 28 + 4);
    for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
        const QString& name = entry.key();
        const std::vector<SliceRange>& ranges = entry.value();
        uint64_t sum = 0;
        for (const SliceRange& range : ranges) {
            // Each range must start where the one before it ended, so there is neither gap nor
            // overlap. After slices of 10 and 61 columns, for example, the next has to start at
            // 71. The final sum is then the number of columns covered, which is compared with the
            // picture's width below.
            EXPECT_EQ(range.location, sum) << name.toStdString();
            sum += range.length;
        }
        // The blue test has to come first, because the blue names begin with NBPath as well and
        // would otherwise be given 118.
        const uint64_t width = name.startsWith("NBPathBlue") ? 135 : name.startsWith("NBPath") ? 118 : 84;
        EXPECT_EQ(sum, width) << name.toStdString();
        const ImageRef image = Image::named(name);
        ASSERT_TRUE(image) << name.toStdString();
        const QSizeF size = image->size();
        EXPECT_EQ(size.width(), double(width)) << name.toStdString();
        // The 26 holds for the square buttons and also for the path strips, whose names lack the
        // word Round.
        const double height = name.contains("Round") ? 22 : 26;
        EXPECT_EQ(size.height(), height) << name.toStdString();
    }
    EXPECT_FALSE(table.contains("QVButtonLink"));
    // This image exists but has no entry in the table. It still comes back as an object, without
    // slices and with a fixed width, so the caller need not know which names are sliced.
    const auto unknown = SlicedImage::slicedImageNamed("STIconError", table);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isWidthFixed());
}

TEST_F(SkinTablesTest, DialogSkinValues)
{
    // Called here as well, so that the test does not depend on another one having run before it.
    // The argument comes back as the chart's outer radius.
    DialogSkinInitialize(260);
    EXPECT_EQ(SkinChartOuterRadius, 260);
    // The sine and, below it, the cosine of 15 degrees. The two belong together and must change
    // together.
    EXPECT_EQ(SkinCalloutAngleSin, 0.25881904510252074);
    EXPECT_EQ(SkinCalloutAngleCos, 0.9659258262890683);
    EXPECT_EQ(SkinMainWindowMinSize, QSizeF(800, 600));
    EXPECT_TRUE(SkinCrashReportIcon);
    EXPECT_TRUE(SkinDiskIcon);
    EXPECT_TRUE(SkinFolderIcon);
    EXPECT_TRUE(SkinFullDiskAccessIcon);
    EXPECT_TRUE(SkinGeneralPreferencesIcon);
    EXPECT_EQ(SkinSizeLabelText->paragraphAlignment(), 2);
    EXPECT_EQ(SkinCalloutColor, QColor(0xF5, 0xF5, 0xF5));
}

} // namespace
} // namespace qv
