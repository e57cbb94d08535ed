/*
 * Walks the property tables of the shared styles objects, gathers the names of the images they
 * hold, and checks them against a fixed list. The collect overloads pass control back and forth: a
 * styles object is opened into its values, and a nested styles object found among them is opened
 * in turn, until an image reference is reached. They share one set of names and one set of objects
 * already visited. The second test takes a single picture away and expects building the common
 * table to end the process.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/Image.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/render/SlicedImage.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ABAboutViewStyles.h"
#include "uikit/styles/CRCreditsViewStyles.h"
#include "uikit/styles/CZDrawerViewStyles.h"
#include "uikit/styles/CZDropAreaViewStyles.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/DockProgressStyles.h"
#include "uikit/styles/DropAreaWindowControllerStyles.h"
#include "uikit/styles/ItemsDragImageStyles.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/styles/ScopeBarStyles.h"
#include "uikit/styles/SkinnedAlertStyles.h"
#include "uikit/styles/SourcePageStyles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

using Names = std::set<QString>;

void collect(const QVariant& value, Names& names);

// An empty reference adds nothing, so an image that failed to load shows up later as a name absent
// from the set, not as a crash here.
void collectImage(const ImageRef& image, Names& names)
{
    if (image) {
        names.insert(image->name());
    }
}

// Declared ahead because this overload and the styles overload below call each other.
void collect(const StylesValue& value, Names& names, std::set<const StylesBase*>& seen);

void collect(const StylesBase& styles, Names& names, std::set<const StylesBase*>& seen)
{
    // The address marks an object as visited before its values are read. A table reached by two
    // paths is read once, and a table that leads back to itself ends here instead of recursing
    // without end.
    if (!seen.insert(&styles).second) {
        return;
    }
    for (const auto& [name, row] : styles.stylesClass().properties()) {
        collect(styles.getValueOfProperty(row, false), names, seen);
    }
}

void collect(const QVariant& value, Names& names)
{
    // Serves the items of lists and maps. An item that does not convert to an image reference is
    // passed over, and lists or maps inside an item are not opened.
    if (value.canConvert<ImageRef>()) {
        collectImage(value.value<ImageRef>(), names);
    }
}

void collect(const StylesValue& value, Names& names, std::set<const StylesBase*>& seen)
{
    // The value holds one alternative at a time, so at most one branch applies. The sliced,
    // provider and nested branches also test the pointer, because a held but null reference would
    // otherwise be dereferenced. Numbers, colours and the like fall through and add nothing.
    if (const auto* image = std::get_if<ImageRef>(&value)) {
        collectImage(*image, names);
    } else if (const auto* sliced = std::get_if<SlicedImageRef>(&value); sliced && *sliced) {
        collectImage((*sliced)->image(), names);
    } else if (const auto* provider = std::get_if<ImageProviderRef>(&value); provider && *provider) {
        // The image is reached through the concrete provider class, so a provider of another kind
        // adds no name.
        if (const auto* simple = dynamic_cast<const SimpleImageProvider*>(provider->get())) {
            collectImage(simple->image(), names);
        } else if (const auto* vector = dynamic_cast<const PdfImageProvider*>(provider->get())) {
            collectImage(vector->image(), names);
        }
    } else if (const auto* list = std::get_if<QVariantList>(&value)) {
        for (const QVariant& item : *list) {
            collect(item, names);
        }
    } else if (const auto* map = std::get_if<QVariantMap>(&value)) {
        for (const QVariant& item : *map) {
            collect(item, names);
        }
    } else if (const auto* nested = std::get_if<StylesRef>(&value); nested && *nested) {
        collect(**nested, names, seen);
    }
}

// Every image the skin tables ask for, by the names they use.
Names expectedNames()
{
    Names names;
    // Seven colours, two shapes and two states give 28 names, such as QVButtonRedRoundPressed.
    for (const char* colour : {"White", "Lilac", "Blue", "Red", "Gray", "Yellow", "Green"}) {
        for (const char* shape : {"Round", "Square"}) {
            for (const char* state : {"Neutral", "Pressed"}) {
                names.insert(QStringLiteral("QVButton%1%2%3").arg(colour, shape, state));
            }
        }
    }
    for (const char* name :
         {"NBPathNeutral", "NBPathPressed", "NBPathBlueNeutral", "NBPathBluePressed", "NBHistoryIconBackNeutral",
          "NBHistoryIconBackPressed", "NBHistoryIconBackDisabled", "NBHistoryIconForwardNeutral",
          "NBHistoryIconForwardPressed", "NBHistoryIconForwardDisabled", "STButtonCloseWhiteNeutral",
          "STButtonCloseWhitePressed", "SPButtonCloseNeutral", "SPButtonClosePressed", "CZButtonSelectionNeutral",
          "CZButtonSelectionPressed", "CZButtonSelectionHovered", "STButtonStarNeutral", "STButtonStarChecked",
          "STButtonStarAdminNeutral", "STButtonStarAdminChecked", "QVIconDropDownWhite", "QVIconDropDownGray",
          "QVIconDropDownBlack", "STProgressBarCandy", "STIconReadOnly", "STIconError", "STIconCloudDropbox",
          "STIconCloudGoogleDrive", "STIconCloudOneDrive", "STIconCloudBox", "CZBallGlyphError", "ABIconBackground",
          "ABIconMapBottom", "ABIconMapBottomMaskInner", "ABIconMapBottomMaskMiddle", "ABIconMapBottomMaskOuter",
          "ABIconMapTop", "ABIconMapTopMaskInner", "ABIconMapTopMaskMiddle", "ABIconMapTopMaskOuter", "ABLogo"}) {
        names.insert(name);
    }
    return names;
}

TEST(SkinImagesTest, EveryImageTheTablesLoadExists)
{
    test::ensureApplication();
    Names loaded;
    // One visited set serves all the roots below, so a table that several of them hold is read
    // only the first time.
    std::set<const StylesBase*> seen;
    collect(*CommonStylesShared(), loaded, seen);
    collect(*ReportPageStylesShared(), loaded, seen);
    collect(*SourcePageStylesShared(), loaded, seen);
    collect(*DockProgressStylesShared(), loaded, seen);
    collect(*ScopeBarStylesShared(), loaded, seen);
    collect(*ItemsDragImageStylesShared(), loaded, seen);
    collect(*DragPlaneStylesShared(), loaded, seen);
    collect(*CRCreditsViewStylesShared(), loaded, seen);
    collect(*ABAboutViewStylesShared(), loaded, seen);
    collect(*CZDrawerViewStylesShared(), loaded, seen);
    collect(*CZDropAreaViewStylesShared(), loaded, seen);
    collect(*SkinnedAlertStylesShared(), loaded, seen);
    collect(*DropAreaWindowControllerStylesShared(), loaded, seen);
    // The comparison runs one way: a name in the list must have been loaded, while extra loaded
    // names pass. EXPECT lets one run report all the missing names.
    for (const QString& name : expectedNames()) {
        EXPECT_TRUE(loaded.count(name)) << name.toStdString();
    }

    DialogSkinInitialize(260);
    for (const ImageRef& icon : {SkinCrashReportIcon, SkinDiskIcon, SkinFolderIcon, SkinFullDiskAccessIcon,
                                 SkinGeneralPreferencesIcon}) {
        // Has to be an ASSERT, since the next line dereferences the icon.
        ASSERT_TRUE(icon);
        EXPECT_FALSE(icon->size().isEmpty()) << icon->name().toStdString();
    }
    EXPECT_TRUE(Image::named("ApplicationIcon"));
}

TEST(SkinImagesDeathTest, AMissingRequiredButtonStateStopsTheCommonSkin)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement. It therefore cannot inherit a common table that an earlier test has already
    // built, which would be returned without looking for images.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::ensureApplication();
    // A copy of the skin's images without one required state.
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    for (const QString& file : Image::resourceFileNames()) {
        // Only this file is left out. The ASSERT on the copy keeps a failed copy from passing for
        // the state that is missing on purpose.
        if (file != "QVButtonRedRoundPressed.svg") {
            ASSERT_TRUE(QFile::copy(Image::lookupRoot() + "/" + file, copy.filePath(file)));
        }
    }
    // The neutral picture of the same button must be present, so that the pressed one is the only
    // state the message can name.
    ASSERT_TRUE(QFile::exists(copy.filePath("QVButtonRedRoundNeutral.svg")));
    // Declared after the directory and so destroyed before it, while the files still exist.
    const ScopedImageLookupRoot root(copy.path());
    // The text is matched as a regular expression against what the child writes to standard error,
    // so a death for another reason fails the test.
    EXPECT_DEATH(CommonStylesShared(), "Missing button sliced image states: QVButtonRedRound - pressed; ");
}

} // namespace
} // namespace qv
