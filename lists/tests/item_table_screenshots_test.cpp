/*
 * Draws item tables and drag images offscreen, saves the pictures for a person to look at, and
 * asserts what can be told from pixels and geometry. The table tests share a fixture with a dozen
 * sample rows: a test changes the table's state, advances the manual clock where an animation has
 * to reach a certain moment, and then renders. The drag image tests need no table; they make a
 * provider for an item and read its image, its size or its hot spot.
 */
#include "engine/items/FileItem.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "lists/items/ITItemView.h"
#include "lists/items/ItemTableView.h"
#include "lists/items/ItemsDragImageProvider.h"
#include "lists/tests/support/ItemTableFixtures.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ItemsDragImageStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace qv {
namespace {

using test::makeFile;
using test::raw;

QColor pageBackground()
{
    const QColor color = CommonStylesShared()->backgroundColor();
    // The styles may hold no valid colour. The fallback then serves both the rendering and
    // inkPixels(), which have to agree on the background.
    return color.isValid() ? color : QColor(0x26, 0x2A, 0x31);
}

// A folder as the summary shows it: large to small, coloured like the chart.
std::vector<Ref<Item>> folderItems()
{
    // Twelve rows, as many as the fixture's frame holds. Tests address them by index, so their
    // order has to stay: row 1 gets selected, 3 checked, 6 dimmed, and 2 and 3 removed.
    std::vector<Ref<Item>> items;
    items.push_back(makeFile("Movies", 184'300'000'000, RGBAMake(0x3F, 0x8E, 0xE0)));
    items.push_back(makeFile("Photos Library.photoslibrary", 62'700'000'000, RGBAMake(0x58, 0xB8, 0x6A)));
    items.push_back(makeFile("Projects", 23'100'000'000, RGBAMake(0xE0, 0x9A, 0x3C)));
    items.push_back(makeFile("Music", 9'840'000'000, RGBAMake(0xC8, 0x5C, 0xD8)));
    auto missing = makeFile("old-backup.tar.gz", 4'200'000'000, RGBAMake(0xD8, 0x5C, 0x64));
    missing->setMissing(true);
    items.push_back(missing);
    auto restricted = makeFile("System Caches", 1'950'000'000, RGBAMake(0x9A, 0x9A, 0xA8));
    restricted->setRestricted(true);
    items.push_back(restricted);
    items.push_back(makeFile("Downloads", 812'000'000, RGBAMake(0x4C, 0xC4, 0xC4)));
    items.push_back(makeFile("notes.txt", 48'300, RGBAMake(0xB0, 0xB0, 0xB0)));
    // The name ends in a carriage return, so the picture shows whether a line break in a name
    // disturbs its row.
    items.push_back(makeFile("Icon\r", 512, RGBAMake(0x80, 0x80, 0x80)));
    // The dummy item is what the table shows as a separator row.
    items.push_back(Ref<Item>(FileItem::dummyItem()));
    auto group = makeRef<SpecialItem>(SpecialType::SmallerItemsGroup);
    group->setName("112 smaller items");
    group->setIconType(3);
    group->setFixedSizeInBytes(2'310'000'000);
    group->setRawColor(RGBAMake(0xA0, 0xA0, 0xA0));
    items.push_back(group);
    auto snapshot = makeRef<SnapshotItem>();
    snapshot->setName("Snapshot 2026-12-01");
    snapshot->setColor(RGBAMake(0x70, 0x78, 0x88));
    // With a size error the row shows a question mark and no unit in place of a size.
    snapshot->setSizeError(true);
    items.push_back(snapshot);
    return items;
}

class ItemTableScreenshotTest : public ::testing::Test {
protected:
    ItemTableScreenshotTest()
    {
        test::ensureApplication();
        table.setStyles(test::summaryTableStyles());
        table.setDelegate(&delegate);
        table.setCheckingItemsEnabled(true);
        // Twelve rows of 22 points, so the sample list fits without scrolling.
        table.setFrame({0, 0, 360, 12 * 22});
        items = folderItems();
        table.rebuildWithItems(raw(items), true, nullptr, true);
    }

    QImage render(double ratio = 2.0)
    {
        // The image is measured in device pixels: at ratio 2 the table of 360 by 264 points gives
        // 720 by 528 pixels, so a test that reads a pixel has to scale its point first.
        return LayerRenderer::renderToImage(*table.rootLayer(), table.frame().size().toSize(), ratio, pageBackground());
    }

    // The texts and the clock are declared before the table, so English labels and manual time are
    // in force while the table is built.
    test::ScopedEnglishTexts texts;
    ManualClockScope clock{10.0};
    test::RecordingTableDelegate delegate;
    ItemTableView table;
    // Holds the references to the sample items, while the table is handed plain pointers taken
    // from this list.
    std::vector<Ref<Item>> items;
};

// How many pixels of the image differ clearly from the page colour.
int inkPixels(const QImage& image)
{
    const QColor background = pageBackground();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 1 or 0. The differences of the three channels are summed, so a
            // pixel off by 20 in each (60) still counts as background, and one off by 21 in each
            // (63) counts as ink.
            count += std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                             std::abs(c.blue() - background.blue()) >
                     60;
        }
    return count;
}

TEST_F(ItemTableScreenshotTest, FolderWithSelectionCheckedDimmedAndSeparator)
{
    table.selectItem(items[1].get());
    table.checkItem(items[3].get());
    table.dimItem(items[6].get());
    // Thirty frames are half a second at sixty a second, time for the state changes to settle
    // before the picture is taken.
    MediaClock::advanceFrames(30);
    const QImage image = render();
    test::saveScreenshot(image, QStringLiteral("item_list_folder.png"));
    // More than one pixel in thirty has to be ink: of 720 * 528 = 380,160 pixels, more than
    // 12,672.
    EXPECT_GT(inkPixels(image), image.width() * image.height() / 30);
    // The selected row is filled across its width.
    const QColor fill = test::summaryTableStyles()->selectionFillColor();
    // Row 1 starts at 22 points, so this is two points below its top edge, doubled for the image's
    // ratio. So near the edge there is no text, and the pixel shows the fill alone.
    EXPECT_EQ(image.pixelColor(2 * 200, 2 * (22 + 2)).rgb(), fill.rgb());
}

// The list as an 800-point window's summary shows it (261 points): cut names
// keep their ends; whole, fractional and zero sizes share the number's right
// edge and the unit's left edge.
TEST_F(ItemTableScreenshotTest, CutNamesWholeAndFractionalSizesAndZero)
{
    std::vector<Ref<Item>> list;
    list.push_back(makeFile("quarterly-report-final-revised-2026.pdf", 10'000'000'000, RGBAMake(0x3F, 0x8E, 0xE0)));
    list.push_back(makeFile("IMG_20260712_184455_HDR_panorama.jpeg", 5'200'000'000, RGBAMake(0x58, 0xB8, 0x6A)));
    list.push_back(makeFile("Movies", 393'900'000, RGBAMake(0xE0, 0x9A, 0x3C)));
    list.push_back(makeFile("notes.txt", 4'100, RGBAMake(0xC8, 0x5C, 0xD8)));
    list.push_back(makeFile("a-rather-long-name-for-an-empty-file.log", 0, RGBAMake(0xB0, 0xB0, 0xB0)));
    auto snapshot = makeRef<SnapshotItem>();
    snapshot->setName("Snapshot 2026-12-01 of the whole disk");
    snapshot->setColor(RGBAMake(0x70, 0x78, 0x88));
    snapshot->setSizeError(true);
    list.push_back(snapshot);
    // Replaces the fixture's list before the rebuild, so that the table's pointers and the index
    // used for the selection below come from the same list.
    items = list;
    table.setFrame({0, 0, 261, 6 * 22});
    table.rebuildWithItems(raw(items), true, nullptr, true);
    table.selectItem(items[1].get());
    MediaClock::advanceFrames(30);
    const QImage image = render();
    test::saveScreenshot(image, QStringLiteral("item_list_cut_names_and_sizes.png"));
    EXPECT_GT(inkPixels(image), 0);
}

// Rows whose long names part only where the cut would fall read apart: the
// cut moves to keep the differing part, at the end where it can, and a row
// whose name has no such neighbour keeps its middle cut.
TEST_F(ItemTableScreenshotTest, SimilarLongNamesAreCutApart)
{
    // Names 0 to 2 differ in one digit near their end, 3 and 4 in the year near their middle, and
    // 5 resembles none of the others.
    const std::vector<std::string> names{
        "holiday-photos-backup-2025-summer-part-1-of-3.tar.gz",
        "holiday-photos-backup-2025-summer-part-2-of-3.tar.gz",
        "holiday-photos-backup-2025-summer-part-3-of-3.tar.gz",
        "quarterly-report-2024-final-revised-for-the-board.pdf",
        "quarterly-report-2025-final-revised-for-the-board.pdf",
        "an-unrelated-long-name-of-a-folder-without-a-twin",
    };
    std::vector<Ref<Item>> list;
    for (size_t i = 0; i < names.size(); ++i)
        list.push_back(makeFile(names[i], 1'000'000 * (names.size() - i), RGBAMake(0x3F, 0x8E, 0xE0)));
    items = list;
    table.setFrame({0, 0, 261, double(names.size()) * 22});
    table.rebuildWithItems(raw(items), true, nullptr, true);
    MediaClock::advanceFrames(30);
    const QString ellipsis(QChar(0x2026));
    std::set<QString> shown;
    for (size_t i = 0; i < names.size(); ++i) {
        auto row = std::dynamic_pointer_cast<ITItemView>(table.itemList().itemViewAtIndex(i));
        ASSERT_TRUE(row);
        const QString text = row->nameAsShown(false).text;
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.contains(ellipsis)) << "the column is too narrow for every name";
        // Rounding forgives an excess of less than half a point; from half a point on the name
        // counts as too wide.
        EXPECT_LE(std::round(textSize(row->nameAsShown(false)).width() - row->nameFrame().width()), 0.0);
        // insert() reports false when the text is already in the set, so two names cut to the same
        // text fail here.
        EXPECT_TRUE(shown.insert(text).second) << "two rows read the same";
    }
    // The archive parts keep their ends; the name without a twin is cut in its middle.
    auto row = [&](size_t i) {
        return std::dynamic_pointer_cast<ITItemView>(table.itemList().itemViewAtIndex(i))->nameAsShown(false).text;
    };
    EXPECT_TRUE(row(1).endsWith(QStringLiteral("2-of-3.tar.gz")));
    const QString lone = row(5);
    const qsizetype cut = lone.indexOf(ellipsis);
    // The ellipsis has cut characters before it and size - cut - 1 after it. A text of 21
    // characters with the ellipsis at 10 has 10 on both sides; an uneven split may differ by one.
    EXPECT_LE(std::abs(cut - (lone.size() - cut - 1)), 1);
    test::saveScreenshot(render(), QStringLiteral("item_list_similar_names_cut_apart.png"));
}

TEST_F(ItemTableScreenshotTest, ErrorMode)
{
    table.setErrorMode(true);
    const QImage image = render();
    test::saveScreenshot(image, QStringLiteral("item_list_error_mode.png"));
    // Asserts no more than that something is drawn; how the error mode looks is left to the saved
    // picture.
    EXPECT_GT(inkPixels(image), 0);
}

TEST_F(ItemTableScreenshotTest, MidRemovalAndInsertion)
{
    // The two rows are neighbours, so they leave one gap between Photos and the missing file.
    std::vector<Item*> removed{items[2].get(), items[3].get()};
    table.removeSortedItems(removed);
    // Three frames are 0.05 s, during the fade. Ten more reach about 0.22 s, when the rows below
    // are closing the gap, and the thirty after that let the removal end before the insertion
    // starts.
    MediaClock::advanceFrames(3);
    test::saveScreenshot(render(), QStringLiteral("item_list_removal_fading.png"));
    MediaClock::advanceFrames(10);
    test::saveScreenshot(render(), QStringLiteral("item_list_removal_healing.png"));
    MediaClock::advanceFrames(30);
    auto added = makeFile("Added back", 15'000'000'000, RGBAMake(0xE0, 0x9A, 0x3C));
    std::vector<Item*> inserted{added.get()};
    // The index is a place in the list as it stands after the removal, so the new row opens where
    // the two removed rows were.
    std::vector<uint64_t> indexes{2};
    table.insertSortedItems(inserted, indexes);
    MediaClock::advanceFrames(6);
    test::saveScreenshot(render(), QStringLiteral("item_list_insertion_opening.png"));
    MediaClock::advanceFrames(60);
    // 66 frames, 1.1 s, have passed since the insertion, and by then both its movement and its
    // fade have to be over.
    EXPECT_FALSE(table.isAnimating());
}

// ---- Drag image -----------------------------------------------------------------

TEST(ItemsDragImageTest, LayoutAndHotSpot)
{
    test::ensureApplication();
    test::ScopedEnglishTexts texts;
    auto item = makeFile("Movies", 184'300'000'000, RGBAMake(0x3F, 0x8E, 0xE0));
    ItemsDragImageProvider provider(item.get(), 1000, ItemsDragImageStylesShared());
    const QSizeF size = provider.imageSize();
    EXPECT_DOUBLE_EQ(size.height(), 44);
    EXPECT_EQ(provider.iconFrame(), QRectF(3, 8, 7, 7));
    // The slip is measured up from the image's bottom, the hot spot down from its top. The icon's
    // centre is at 8 + 3.5 = 11.5, so the slip is 44 - 11.5 = 32.5, and the hot spot's 11.5 rounds
    // to 12.
    EXPECT_EQ(provider.mouseSlip(), QPointF(0, 44 - 11.5));
    EXPECT_EQ(provider.hotSpot(), QPoint(0, 12));
    for (double ratio : {1.0, 2.0}) {
        const QImage image = provider.imageForScaleFactor(ratio);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        // The width follows the texts and may be fractional; its scaled value is cut to whole
        // pixels, not rounded.
        EXPECT_EQ(image.width(), static_cast<int>(size.width() * ratio));
        EXPECT_EQ(image.height(), static_cast<int>(44 * ratio));
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        // Equal cache keys mean that both images share the same pixel data, so the second call
        // drew nothing anew.
        EXPECT_EQ(provider.imageForScaleFactor(ratio).cacheKey(), image.cacheKey()) << "cached";
    }
    QDrag drag(nullptr);
    // The drag takes ownership of the mime data, so it is not deleted here.
    drag.setMimeData(new QMimeData);
    provider.configureDrag(drag, 2.0);
    EXPECT_EQ(drag.hotSpot(), QPoint(0, 12));
    EXPECT_EQ(drag.pixmap().size(), provider.imageForScaleFactor(2.0).size());
}

TEST(ItemsDragImageTest, CallersSlipWinsEvenWhenSetFirst)
{
    test::ensureApplication();
    test::ScopedEnglishTexts texts;
    auto item = makeFile("a", 10);
    ItemsDragImageProvider provider(item.get(), 1000, ItemsDragImageStylesShared());
    // Set before any size or image is asked for, so a layout done afterwards must not put its own
    // slip in its place.
    provider.setMouseSlip({5, 6});
    EXPECT_EQ(provider.mouseSlip(), QPointF(5, 6));
    // Again counted from the bottom: 44 - 6 = 38.
    EXPECT_EQ(provider.hotSpot(), QPoint(5, 38));
}

TEST(ItemsDragImageTest, ThreeItemsAndATransparentOne)
{
    test::ensureApplication();
    test::ScopedEnglishTexts texts;
    std::vector<Ref<Item>> items{makeFile("Photos Library.photoslibrary", 62'700'000'000, RGBAMake(0x58, 0xB8, 0x6A)),
                                 makeFile("notes.txt", 48'300, RGBAMake(0xB0, 0xB0, 0xB0)),
                                 makeFile("System Caches", 1'950'000'000, RGBAMake(0x9A, 0x9A, 0xA8))};
    items[2]->setRestricted(true);
    // The colour has zero alpha, which is the case the checks inside the loop single out.
    auto clear = makeFile("invisible", 1000, RGBA{0});
    items.push_back(clear);
    const double ratio = 2.0;
    QImage sheet(QSize(260, 4 * 50) * ratio, QImage::Format_ARGB32_Premultiplied);
    // The sheet has 520 by 400 pixels. With its ratio set before the painter is made, the
    // positions below are in points, with a band of 50 points for each item.
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(pageBackground());
    QPainter painter(&sheet);
    for (size_t i = 0; i < items.size(); ++i) {
        ItemsDragImageProvider provider(items[i].get(), 1000, ItemsDragImageStylesShared());
        const QImage image = provider.imageForScaleFactor(ratio);
        painter.drawImage(QPointF(10, 4 + 50.0 * i), image);
        if (items[i].get() == clear.get()) {
            // No icon where the icon would be; name and size still drawn.
            const QRectF icon = provider.iconFrame();
            EXPECT_EQ(image.pixelColor(static_cast<int>((icon.center().x()) * ratio),
                                       static_cast<int>(icon.center().y() * ratio))
                          .alpha(),
                      0);
            // Counts pixels that are more than half opaque, so that faint edges of the letters do
            // not pass for text.
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    opaque += image.pixelColor(x, y).alpha() > 128;
            EXPECT_GT(opaque, 50);
        }
    }
    // Painting has to end before the sheet is read for saving.
    painter.end();
    test::saveScreenshot(sheet, QStringLiteral("item_list_drag_images.png"));
}

} // namespace
} // namespace qv
