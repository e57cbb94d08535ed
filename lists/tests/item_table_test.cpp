/*
 * Exercises the item table from row geometry to mouse input: cutting names, lining up sizes, which
 * rows hold objects and layers, what a rebuild keeps, keys, animations and drags. A test fills the
 * table, mostly through rebuild(), acts on it directly, by key or through a host view, moves the
 * manual clock where an animation or delay matters, then reads the rows and the delegate's log.
 * The list changes at once while the picture follows later, so indexes and positions on screen can
 * differ during an animation. An index in items also stops matching the table's once rows are
 * removed or inserted.
 */
#include "engine/items/FileItem.h"
#include "engine/items/SizeFormatter.h"
#include "engine/items/SnapshotItem.h"
#include "lists/items/DuplicateNameDecoration.h"
#include "lists/items/ITItemView.h"
#include "lists/items/ItemIconDraw.h"
#include "platform/core/Log.h"
#include "lists/items/ItemTableStyles.h"
#include "lists/items/ItemTableView.h"
#include "lists/tests/support/ItemTableFixtures.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/ItemTableViewStyles.h"
#include "uikit/tests/support/HostTesting.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

using test::makeFile;
using test::makeFiles;
using test::raw;

class ItemTableTest : public ::testing::Test {
protected:
    ItemTableTest()
    {
        test::ensureApplication();
        table.setStyles(test::summaryTableStyles());
        table.setDelegate(&delegate);
        // The delegate is declared before the table and so cannot be given it at construction.
        delegate.table = &table;
        // Ten rows of 22 points fit into 220. The page steps of ten rows and the windows of eleven
        // rows in the tests below follow from this height.
        table.setFrame({0, 0, 300, 220});
    }

    void rebuild(const std::vector<Ref<Item>>& list, bool full = true)
    {
        // Stored first, because the table gets plain pointers taken from items and the tests look
        // rows up through the same list.
        items = list;
        table.rebuildWithItems(raw(items), full, nullptr, true);
    }

    bool key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        // The event goes straight to the table, so no host or focus is needed. The result tells
        // whether the table took the key.
        return table.keyDown(IXKeyEvent(event));
    }

    uint64_t selectedIndex() const
    {
        // Stays NotFound when nothing is selected, since the lookup below runs only for a selected
        // row.
        uint64_t index = ITRange::NotFound;
        if (auto row = table.selection()->itemView())
            table.itemList().itemViewForItem(row->item(), &index);
        return index;
    }

    // Every row of the list, made where not made yet.
    std::vector<ITItemViewPtr> allRows() const
    {
        // Asking for a row by index makes it if need be, and the references held here keep it, so
        // a test that counts made rows must not call this first.
        std::vector<ITItemViewPtr> rows;
        for (uint64_t i = 0; i < table.itemList().itemViewsTotalCount(); ++i)
            rows.push_back(table.itemList().itemViewAtIndex(i));
        return rows;
    }

    // Layers of realised rows that hang in the tree.
    size_t realisedLayers() const
    {
        size_t count = 0;
        for (const auto& row : table.itemList().refreshableItemViews())
            count += row->layer() && row->layer()->isInTree() ? 1 : 0;
        return count;
    }

    // Animations chain (a fade starts when a move ends): step frame by frame.
    static void run(double seconds) { MediaClock::advanceFrames(static_cast<int>(std::ceil(seconds * 60))); }

    // The texts and the clock come before the table, so it is built with English labels and under
    // manual time.
    test::ScopedEnglishTexts texts;
    ManualClockScope clock{100.0};
    test::RecordingTableDelegate delegate;
    ItemTableView table;
    std::vector<Ref<Item>> items;
};

// ---- Rows -----------------------------------------------------------------------

TEST_F(ItemTableTest, RowGeometryFollowsTheSkin)
{
    rebuild({makeFile("alpha", 1500), makeFile("beta", 0)});
    auto row = std::dynamic_pointer_cast<ITItemView>(table.itemList().itemViewAtIndex(0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->iconFrame(), (IconFrame{9, 8, 7, 7}));

    const auto& styles = *table.styles();
    const double barRoom = styles.scroll()->barWidth() + 2 * styles.scroll()->barMargin();
    const QRectF name = row->nameFrame();
    EXPECT_DOUBLE_EQ(name.x(), 12 + 14);
    // Up to the row's own number ("1.5"), not the widest any row may show.
    const ITSizeCells cells = row->sizeCells(1500, false, false);
    EXPECT_DOUBLE_EQ(name.width(), cells.numberRect.left() - 3 - (12 + 14));
    // The right side is the width left if every row kept the widest number's column free. The name
    // has to be wider, which shows that a short number leaves its spare room to the name.
    EXPECT_GT(name.width(), 300 - 12 - barRoom - 14 - table.sizeCellWidth() - 3);
    EXPECT_GT(name.height(), 10);
    // The text may reach at most one point below the row's 22.
    EXPECT_LE(name.y() + name.height(), 22 + 1);

    const auto& item = *styles.item();
    const auto width = [](const std::shared_ptr<TextStyles>& style, const char* text) {
        return textSize(style->attributes().attributedText(QString::fromUtf8(text))).width();
    };
    // The number column is measured for four whole digits and one decimal, 0000.0 where the
    // separator is a point. The separator is asked for, since it depends on the locale.
    const QString widestNumber = QStringLiteral("0000") + QString::fromStdString(SizeFormatter::decimalSeparator()) + "0";
    EXPECT_DOUBLE_EQ(table.sizeNumberCellWidth(),
                     width(sizeIntegerTextForUnits(item, 5, false), widestNumber.toUtf8().constData()));
    // Every unit label fits its column, petabytes included.
    for (int64_t units = 0; units <= SizeFormatter::MaxUnits; ++units) {
        const auto label = SizeFormatter::localizedUnitsStringFromUnits(units);
        EXPECT_LE(width(sizeUnitsTextForUnits(item, units, false), label.c_str()), table.sizeUnitCellWidth())
            << label;
    }
    // The size column is exactly number, gap and unit, with no slack of its own.
    EXPECT_DOUBLE_EQ(table.sizeCellWidth(),
                     table.sizeNumberCellWidth() + table.sizeUnitGap() + table.sizeUnitCellWidth());
}

// A name that does not fit is cut in its middle, so that its end stays; one
// that fits is shown whole, without an ellipsis.
TEST_F(ItemTableTest, CutNamesKeepTheirEnds)
{
    const std::vector<std::string> names{
        "notes.txt",
        "Photos Library.photoslibrary",
        "quarterly-report-final-revised-2026.pdf",
        "IMG_20260712_184455_HDR_panorama_stitched.jpeg",
        "a very long folder name without any extension at all",
    };
    std::vector<Ref<Item>> list;
    for (const auto& name : names)
        list.push_back(makeFile(name, 4'100));
    rebuild(list);
    const QString ellipsis(QChar(0x2026));
    int cutNames = 0, wholeNames = 0;
    for (double tableWidth : {420.0, 300.0, 200.0}) {
        // The list stays while the frame changes, so rows that are already made have to fit their
        // names to the new width.
        table.setFrame({0, 0, tableWidth, 220});
        for (size_t i = 0; i < names.size(); ++i) {
            auto row = std::dynamic_pointer_cast<ITItemView>(table.itemList().itemViewAtIndex(i));
            ASSERT_TRUE(row);
            const double room = row->nameFrame().width();
            const QString whole = QString::fromStdString(names[i]);
            const AttributedText shown = row->nameAsShown(false);
            // Measured with the attributes the row itself uses, so that fitting means the same
            // here as in the row.
            const double wholeWidth = textSize(AttributedText(whole, shown.attributes)).width();
            SCOPED_TRACE(names[i] + " at " + std::to_string(int(tableWidth)));
            if (wholeWidth <= room) {
                EXPECT_EQ(shown.text, whole);
                ++wholeNames;
                continue;
            }
            ++cutNames;
            EXPECT_LE(std::round(textSize(shown).width() - room), 0.0) << "fits its column";
            const qsizetype cut = shown.text.indexOf(ellipsis);
            ASSERT_GT(cut, 0) << shown.text.toStdString();
            // What stands left of the ellipsis has to begin the name and what stands right of it
            // has to end it, so characters are lost from the middle alone.
            EXPECT_TRUE(whole.startsWith(shown.text.left(cut)));
            EXPECT_TRUE(whole.endsWith(shown.text.mid(cut + 1)));
            const qsizetype dot = whole.lastIndexOf(QLatin1Char('.'));
            // A dot at the very start does not count as an extension. In a column of 150 points or
            // less a middle cut may reach into a long extension such as .photoslibrary, so the
            // check is left out there.
            if (dot > 0 && room > 150) {
                EXPECT_TRUE(shown.text.endsWith(whole.mid(dot))) << "the extension stays: " << shown.text.toStdString();
            }
            // No more than one character more at the start than at the end.
            EXPECT_LE(std::abs(cut - (shown.text.size() - cut - 1)), 1);
        }
    }
    // Five names at three widths give fifteen cases. These bounds make sure that both branches
    // above ran, or the loop could pass without testing one of them.
    EXPECT_GE(cutNames, 5);
    EXPECT_GE(wholeNames, 3);
}

// Integer and fraction are one number whose right edge is the same in every
// row, one space before the units, whose left edges line up too; zero is
// written in bytes as any small size, and a size error has no unit.
TEST_F(ItemTableTest, SizesLineUpOnTheNumberAndTheUnit)
{
    auto broken = makeRef<SnapshotItem>();
    broken->setName("broken");
    broken->setSizeError(true);
    rebuild({makeFile("a", 10'000'000'000), makeFile("b", 5'200'000'000), makeFile("c", 393'900'000),
             makeFile("d", 4'100), makeFile("e", 0), broken});
    // Units go by thousands: 5,200,000,000 bytes are 5.2 GB and 4,100 bytes 4.1 KB. A whole value
    // drops its fraction, so 10,000,000,000 reads 10 and not 10.0.
    struct Expected {
        const char* number;
        const char* units;
    } expected[] = {{"10", "GB"}, {"5.2", "GB"}, {"393.9", "MB"}, {"4.1", "KB"}, {"0", "B"}, {"?", ""}};
    const auto& styles = *table.styles();
    // The right edge left free by the scroll bar and its two margins. The unit column ends here,
    // and the number's right edge is found by going left from it over the unit column and the gap.
    const double r = 300 - styles.scroll()->barWidth() - 2 * styles.scroll()->barMargin();
    const double unitsX = r - table.sizeUnitCellWidth();
    const double numberRight = unitsX - table.sizeUnitGap();
    for (size_t i = 0; i < std::size(expected); ++i) {
        auto row = std::dynamic_pointer_cast<ITItemView>(table.itemList().itemViewAtIndex(i));
        ASSERT_TRUE(row);
        SCOPED_TRACE(expected[i].number);
        // A selected row may use other text styles, so both states are checked: selecting a row
        // must not shift its size.
        for (bool selected : {false, true}) {
            const ITSizeCells cells = row->sizeCells(row->item()->fixedSizeInBytes(), selected, row->item()->isSizeError());
            EXPECT_EQ(cells.number, expected[i].number);
            EXPECT_EQ(cells.units, expected[i].units);
            // The edge is reached by different sums here and in the row, so a tiny rounding error
            // is allowed.
            EXPECT_NEAR(cells.numberRect.right(), numberRight, 1e-9);
            ASSERT_TRUE(cells.numberStyle);
            EXPECT_NEAR(cells.numberRect.width(), textSize(AttributedText(cells.number, cells.numberStyle->attributes)).width(),
                        1e-9);
            // A size error leaves the unit empty, with no style and no place to check; its
            // question mark still had to line up with the numbers above.
            if (cells.units.isEmpty()) {
                EXPECT_FALSE(cells.unitsStyle);
                continue;
            }
            EXPECT_NEAR(cells.unitsRect.x(), unitsX, 1e-9);
            EXPECT_LE(cells.unitsRect.right(), r + 1e-9);
        }
    }
    // The gap is one space of the rows' fonts: the widest of them (regular 16
    // from gigabytes on), no more.
    EXPECT_GT(table.sizeUnitGap(), 2.0);
    EXPECT_LT(table.sizeUnitGap(), 6.0);
    EXPECT_NEAR(table.sizeUnitGap(),
                QFontMetricsF(sizeIntegerTextForUnits(*styles.item(), 3, false)->attributes().textAttributes().font)
                    .horizontalAdvance(' '),
                1e-9);
}

TEST_F(ItemTableTest, PlaceholderItemMakesASeparatorRow)
{
    rebuild({makeFile("alpha", 1500), Ref<Item>(FileItem::dummyItem()), makeFile("beta", 10)});
    const auto rows = allRows();
    EXPECT_FALSE(rows[0]->isSeparator());
    EXPECT_TRUE(rows[1]->isSeparator());
    // A separator takes no hits and has no room for a name, even at a place where other rows
    // answer.
    EXPECT_FALSE(rows[1]->hitTestX(10, false));
    EXPECT_TRUE(rows[1]->nameFrame().isEmpty());
}

TEST_F(ItemTableTest, NamesLoseLineBreaksAndDecoratedNamesStay)
{
    auto item = makeFile("two\nlines\r", 10);
    rebuild({item});
    auto row = table.itemList().itemViewAtIndex(0);
    // Both kinds of line break are dropped and not turned into spaces, which is why the two words
    // run together.
    EXPECT_EQ(row->name(), "twolines");
    row->setName(std::string("decorated"));
    // An empty value does not take the decoration away, and neither does renaming the item and
    // reporting the model as changed.
    row->setName(std::nullopt);
    EXPECT_EQ(row->name(), "decorated");
    item->setName("renamed");
    row->setModelChanged();
    EXPECT_EQ(row->name(), "decorated");
}

TEST_F(ItemTableTest, DimmedRowsCountAsTransient)
{
    rebuild(makeFiles(3));
    auto row = table.itemList().itemViewAtIndex(1);
    table.dimItem(items[1].get());
    EXPECT_TRUE(row->isDimmed());
    // Keys pass over transient rows, so a dimmed row cannot be selected from the keyboard.
    EXPECT_TRUE(row->isTransient());
    table.undimItem(items[1].get());
    EXPECT_TRUE(row->isTransient()) << "transient until the fade-in ends";
    run(0.5);
    EXPECT_FALSE(row->isTransient());
}

TEST_F(ItemTableTest, IconsByTypeAndUnknownTypesDrawNothing)
{
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    // Draws one icon on a clear image of 20 by 20 and counts the pixels with any alpha at all. The
    // icon's box is 14 by 14, so a full one could ink about 196 of the 400.
    const auto inked = [](uint8_t type, QColor color) {
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ItemIconDraw(painter, type, LinkType::None, color, QRectF(3, 3, 14, 14));
        painter.end();
        int count = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                count += qAlpha(image.pixel(x, y)) > 0;
        return count;
    };
    EXPECT_GT(inked(0, Qt::red), 100);
    EXPECT_GT(inked(1, Qt::red), 10);
    EXPECT_EQ(inked(2, Qt::red), 0);
    EXPECT_EQ(inked(0, QColor(255, 0, 0, 0)), 0) << "a transparent colour draws no icon";
    EXPECT_EQ(inked(7, Qt::red), 0);
    EXPECT_EQ(inked(9, Qt::red), 0);
    // The sink refers to the local vector, so it has to be taken down before the test returns.
    setLogSink(nullptr);
    // One line in all, although several of the types above draw nothing: the log must not fill up
    // with a message for each icon drawn.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("icon type") != std::string::npos; }),
              1);
}

// ---- Realisation ------------------------------------------------------------------

TEST_F(ItemTableTest, OnlyTheVisibleWindowHoldsLayers)
{
    rebuild(makeFiles(1000));
    // Ten whole rows fill the height, and an eleventh is there for the row that is partly in view
    // while scrolling.
    EXPECT_EQ(table.itemList().refreshableItemViews().size(), 11u);
    EXPECT_EQ(realisedLayers(), 11u);
    size_t withLayer = 0;
    // Goes through all made rows and not just the window's, so a layer kept by a row outside the
    // window would show up here.
    for (const auto& row : table.itemList().madeItemViews())
        withLayer += row->layer() ? 1 : 0;
    EXPECT_EQ(withLayer, 11u);

    const size_t created = table.itemLayerPool().createdCount();
    // 1000 rows are 22,000 points high. A step of 150 is about seven rows, less than a window, so
    // some rows stay while others leave and hand their layers on. The pool's count shows that no
    // layer was added on the way.
    for (double y = 0; y > -22000; y -= 150)
        table.scrollWidget().setLimitedScrollOffset({0, y}, false, nullptr);
    table.scrollWidget().setLimitedScrollOffset({0, 0}, false, nullptr);
    EXPECT_EQ(table.itemLayerPool().createdCount(), created);
    EXPECT_EQ(table.itemList().visibleItemViewsFirstIndex(), 0u);
    EXPECT_EQ(realisedLayers(), 11u);
}

TEST_F(ItemTableTest, TheFirstWindowTakesTheLayersMadeWithTheFrame)
{
    const size_t made = table.itemLayerPool().createdCount();
    EXPECT_GE(made, 11u) << "a window of layers as the table got its frame";
    EXPECT_EQ(table.itemList().madeItemViews().size(), 0u) << "the sample rows are not the list's";
    rebuild(makeFiles(1000));
    // An unchanged count means that the first list used the layers already made and created none.
    EXPECT_EQ(table.itemLayerPool().createdCount(), made);
    EXPECT_EQ(realisedLayers(), 11u);
    // The layers existed before these rows did, so a delegate left from earlier would draw
    // something other than the list.
    for (const auto& row : table.itemList().refreshableItemViews())
        EXPECT_EQ(row->layer()->delegate(), row.get()) << "every layer draws its row";
}

TEST_F(ItemTableTest, RowObjectsOnlyForTheWindowAndRowsWithAStateOfTheirOwn)
{
    table.setCheckingItemsEnabled(true);
    items = makeFiles(1000);
    DuplicateNameDecoration decoration;
    // Row 600 is far outside the window and is made only because it is decorated: 11 + 1 = 12.
    decoration.addItem(items[600].get(), 600, "decorated");
    table.rebuildWithItems(raw(items), true, &decoration, true);
    const auto made = [&] { return table.itemList().madeItemViews().size(); };
    EXPECT_EQ(made(), 12u) << "the window and the decorated row";

    table.checkItem(items[300].get());
    table.dimItem(items[8].get()); // only a realised row dims
    table.selectItem(items[5].get());
    // Identities only: a reference held here would itself keep a row.
    const std::vector<std::pair<uint64_t, const ITItemViewProtocol*>> held = {
        {5, table.itemList().madeItemViewAtIndex(5).get()},
        {300, table.itemList().madeItemViewAtIndex(300).get()},
        {8, table.itemList().madeItemViewAtIndex(8).get()},
        {600, table.itemList().madeItemViewAtIndex(600).get()},
    };
    for (double y = 0; y > -22000; y -= 150) {
        table.scrollWidget().setLimitedScrollOffset({0, y}, false, nullptr);
        // Wherever the list stands, at most the window's 11 rows and the four rows with a state
        // may exist. Rows that are passed by have to be let go, or the count would grow towards
        // 1000.
        EXPECT_LE(made(), 11u + held.size()) << y;
    }
    table.scrollWidget().setLimitedScrollOffset({0, 0}, false, nullptr);
    // Rows 5 and 8 lie inside the window again, so only rows 300 and 600 come on top of its 11.
    EXPECT_EQ(made(), 13u) << "the window (with the selected and the dimmed row) and two rows with states";
    // Equal addresses show that these are the same row objects as before the scroll, so their
    // states were kept and not built anew.
    for (const auto& [index, row] : held)
        EXPECT_EQ(table.itemList().madeItemViewAtIndex(index).get(), row) << index;
    EXPECT_EQ(table.selection()->itemView().get(), held[0].second);
    EXPECT_TRUE(table.itemList().itemViewAtIndex(300)->isChecked());
    EXPECT_TRUE(table.itemList().itemViewAtIndex(8)->isDimmed());
    EXPECT_EQ(table.itemList().itemViewAtIndex(600)->name(), "decorated");
    EXPECT_EQ(table.itemList().itemViewAtIndex(601)->name(), items[601]->name()) << "made afresh";
}

TEST_F(ItemTableTest, RowsMadeLateStandAtTheirIndexAfterChanges)
{
    rebuild(makeFiles(1000));
    const double height = table.styles()->rowHeight();
    // Held for the whole test to see that a row far outside the window is moved along with changes
    // above it.
    auto far = table.itemList().itemViewForItem(items[700].get());
    ASSERT_TRUE(far);
    EXPECT_DOUBLE_EQ(far->frameOriginY(), 700 * height);

    const std::vector<Item*> gone = {items[3].get(), items[4].get()};
    table.removeSortedItems(gone);
    // Two rows above it left, so index 700 becomes 698 at once, before any frame of the animation.
    // Index 800 likewise now holds item 802, and its row, asked for after the removal, stands at
    // its new place.
    EXPECT_DOUBLE_EQ(far->frameOriginY(), 698 * height);
    EXPECT_EQ(table.itemList().itemAtIndex(800), items[802].get());
    EXPECT_DOUBLE_EQ(table.itemList().itemViewAtIndex(800)->frameOriginY(), 800 * height);
    // Lets the removal end, so that the insertion below starts from rows at rest.
    run(1.0);

    const std::vector<Item*> back = {items[3].get()};
    const std::vector<uint64_t> at = {3};
    table.insertSortedItems(back, at);
    EXPECT_DOUBLE_EQ(far->frameOriginY(), 699 * height);
    EXPECT_DOUBLE_EQ(table.itemList().itemViewAtIndex(900)->frameOriginY(), 900 * height);
    // One of the two removed items is back, so from there on the table's index is one less than
    // the index in items.
    EXPECT_EQ(table.itemList().itemAtIndex(900), items[901].get());
    run(1.0);

    // Keys walk rows that were never made, separators included.
    rebuild(makeFiles(500));
    // The list becomes 0 to 499 files, 500 the separator and 501 the last file, the indexes the
    // keys below have to reach.
    items.push_back(Ref<Item>(FileItem::dummyItem()));
    items.push_back(makeFile("last", 1));
    table.rebuildWithItems(raw(items), true, nullptr, true);
    EXPECT_TRUE(key(Qt::Key_End));
    EXPECT_EQ(selectedIndex(), 501u);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(selectedIndex(), 499u) << "the separator is skipped";
    // The range asks for 495 to 504, but the list ends at 501, which leaves seven. The separator
    // is among them: keys skip it, yet it is not transient.
    EXPECT_EQ(table.itemList().nonTransientItemsInRange({495, 10}).size(), 7u);
}

TEST_F(ItemTableTest, WindowBeyondTheEndRealisesUpToTheEnd)
{
    rebuild(makeFiles(5));
    table.itemList().setVisibleWindowRange({3, 10});
    // The range is a start and a length. Of the ten rows from 3 on, only 3 and 4 exist; a start
    // beyond the end, as below, gives none.
    EXPECT_EQ(table.itemList().refreshableItemViews().size(), 2u);
    table.itemList().setVisibleWindowRange({8, 10});
    EXPECT_TRUE(table.itemList().refreshableItemViews().empty());
}

TEST_F(ItemTableTest, SelectionFollowsItsRowsLayer)
{
    rebuild(makeFiles(1000));
    table.selectItem(items[2].get());
    auto row = table.selection()->itemView();
    ASSERT_TRUE(row);
    // The selection hangs inside its row's layer, so it moves with the row and has to follow when
    // the row loses or gets a layer.
    EXPECT_EQ(table.selection()->superlayer(), row->layer().get());
    EXPECT_FALSE(table.selection()->backgroundLayer()->isHidden());

    table.scrollWidget().setLimitedScrollOffset({0, -5000}, false, nullptr);
    // The row gave its layer back as it left the window but stays selected, so the selection hides
    // and is not cleared.
    EXPECT_FALSE(row->layer());
    EXPECT_TRUE(table.selection()->backgroundLayer()->isHidden());

    table.scrollWidget().setLimitedScrollOffset({0, 0}, false, nullptr);
    ASSERT_TRUE(row->layer());
    // The row may have got a different layer from the pool, so the selection has to sit in the one
    // the row has now.
    EXPECT_EQ(table.selection()->superlayer(), row->layer().get());
    EXPECT_FALSE(table.selection()->backgroundLayer()->isHidden());
}

TEST_F(ItemTableTest, SelectingAnItemScrollsItsRowIntoView)
{
    rebuild(makeFiles(100));
    table.selectItem(items[50].get());
    // Row 50 ends at 51 * 22 = 1122 points. An offset of 220 - 1122 = -902 puts that edge on the
    // view's lower edge, the shortest scroll that shows the whole row.
    EXPECT_DOUBLE_EQ(table.scrollWidget().scrollOffset().y(), 220 - 51 * 22.0);
    table.selectItem(nullptr);
    EXPECT_FALSE(table.selection()->itemView());
}

// ---- Rebuilds ---------------------------------------------------------------------

TEST_F(ItemTableTest, FullRebuildReplacesEveryRow)
{
    rebuild(makeFiles(20));
    auto before = table.itemList().itemViewAtIndex(0);
    auto next = makeFiles(5);
    rebuild(next);
    EXPECT_EQ(table.itemList().itemViewsTotalCount(), 5u);
    // The old row is still held here, so a new one cannot have its address and the comparison does
    // not depend on luck.
    EXPECT_NE(table.itemList().itemViewAtIndex(0), before);
    EXPECT_FALSE(before->layer()) << "the old row gave its layer back";
    EXPECT_EQ(realisedLayers(), 5u);
}

TEST_F(ItemTableTest, PartialRebuildKeepsOnlyTheCommonPrefix)
{
    auto a = makeFile("a", 50), b = makeFile("b", 40), c = makeFile("c", 30), d = makeFile("d", 20);
    auto x = makeFile("x", 45);
    rebuild({a, b, c, d});
    const auto old = allRows();
    // b is replaced by x; c and d match again at their places, yet follow a changed row.
    rebuild({a, x, c, d}, false);
    const auto rows = allRows();
    ASSERT_EQ(rows.size(), 4u);
    // The row before the first difference is kept as the same object; the rows from the difference
    // on are new ones.
    EXPECT_EQ(rows[0], old[0]);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_NE(rows[i], old[i]) << i;
        EXPECT_FALSE(old[i]->layer()) << "dropped rows give their layers back";
        EXPECT_EQ(rows[i]->item(), table.itemList().itemViewAtIndex(i)->item());
    }
    EXPECT_EQ(rows[1]->item(), x.get());
    EXPECT_EQ(realisedLayers(), 4u);

    const auto same = allRows();
    // The same list again is one common prefix from start to end, so no row is replaced.
    rebuild({a, x, c, d}, false);
    EXPECT_EQ(allRows(), same);
}

TEST_F(ItemTableTest, RowsAreFoundByItemIdentity)
{
    // Name and size are equal, so the pointer is all that tells the two apart.
    auto a = makeFile("same", 50), b = makeFile("same", 50);
    rebuild({a, b});
    uint64_t index = 0;
    EXPECT_EQ(table.itemList().itemViewForItem(b.get(), &index)->item(), b.get());
    EXPECT_EQ(index, 1u);
    auto stranger = makeFile("same", 50);
    EXPECT_FALSE(table.itemList().itemViewForItem(stranger.get(), &index));
    // A failed lookup overwrites the index, so the 1 from the lookup before cannot be taken for a
    // result.
    EXPECT_EQ(index, ITRange::NotFound);
}

// ---- Keys ---------------------------------------------------------------------------

TEST_F(ItemTableTest, KeysMoveTheSelectionAndStopAtTheEnds)
{
    rebuild(makeFiles(30));
    // With nothing selected, Down starts at the first row.
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(selectedIndex(), 0u);
    EXPECT_FALSE(key(Qt::Key_Up)) << "Up on the first row";
    EXPECT_TRUE(key(Qt::Key_End));
    EXPECT_EQ(selectedIndex(), 29u);
    EXPECT_FALSE(key(Qt::Key_Down)) << "Down on the last row";
    EXPECT_TRUE(key(Qt::Key_PageUp));
    // A page is the ten rows that fit the view: 29 - 10 = 19, and further down 0 + 10 = 10.
    EXPECT_EQ(selectedIndex(), 19u);
    EXPECT_TRUE(key(Qt::Key_Home));
    EXPECT_EQ(selectedIndex(), 0u);
    EXPECT_TRUE(key(Qt::Key_PageDown));
    EXPECT_EQ(selectedIndex(), 10u);
    EXPECT_FALSE(key(Qt::Key_Left));
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(delegate.actions().back(), "keyclick item 10");
}

TEST_F(ItemTableTest, PageKeysWithoutSelection)
{
    rebuild(makeFiles(30));
    delegate.log.clear();
    // Without a selection the two page keys differ: PageDown is refused and leaves the delegate
    // alone, while PageUp selects the first row.
    EXPECT_FALSE(key(Qt::Key_PageDown));
    EXPECT_TRUE(delegate.log.empty());
    EXPECT_FALSE(table.selection()->itemView());
    EXPECT_TRUE(key(Qt::Key_PageUp));
    EXPECT_EQ(selectedIndex(), 0u);
}

TEST_F(ItemTableTest, KeysSkipSeparatorsAndTransientRows)
{
    rebuild({makeFile("a", 50), Ref<Item>(FileItem::dummyItem()), makeFile("b", 40), makeFile("c", 30)});
    table.dimItem(items[2].get());
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(selectedIndex(), 0u);
    EXPECT_TRUE(key(Qt::Key_Down));
    // From row 0 the key passes the separator at 1 and the dimmed row at 2 in one step, and Up
    // goes back over both.
    EXPECT_EQ(selectedIndex(), 3u);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(selectedIndex(), 0u);
}

TEST_F(ItemTableTest, EmptyTableAnswersNoKey)
{
    rebuild({});
    for (int code : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown,
                     Qt::Key_Return})
        EXPECT_FALSE(key(code)) << code;
    EXPECT_TRUE(delegate.log.empty());
}

// ---- Animations ---------------------------------------------------------------------

TEST_F(ItemTableTest, RemovingTwoBlocksStartsTwoAnimationsLaterFirst)
{
    rebuild(makeFiles(8));
    // Items 1 and 2 are one block and item 5 another, with rows between and after them that move
    // by different amounts.
    std::vector<Item*> removed{items[1].get(), items[2].get(), items[5].get()};
    table.removeSortedItems(removed);
    auto& list = table.itemList();
    EXPECT_EQ(list.itemViewsTotalCount(), 5u);
    // The list counts five rows at once, but the height keeps the room of all eight until the gaps
    // have closed, so the scroll range does not jump.
    EXPECT_DOUBLE_EQ(list.calculateFullHeight(), 8 * 22.0) << "ghost rows count";
    EXPECT_TRUE(list.isAnimating());
    EXPECT_TRUE(list.canCancelLastRemove());

    run(0.05);
    // Mid-fade, the rows below the gaps have not moved.
    EXPECT_DOUBLE_EQ(list.itemViewAtIndex(3)->layer()->convertPointTo({0, 0}, table.itemsLayer().get(),
                                                                  ValueSource::Presentation).y(),
                     6 * 22.0);
    // 0.15 s after the removal the fade is over, and the 0.3 s that follow let the rows close the
    // gaps. Only then is the removal past cancelling and the height down to five rows.
    run(0.1);
    EXPECT_NE(std::find(delegate.log.begin(), delegate.log.end(), "fadedout"), delegate.log.end());
    run(0.3);
    EXPECT_NE(std::find(delegate.log.begin(), delegate.log.end(), "healed"), delegate.log.end());
    EXPECT_FALSE(list.isAnimating());
    EXPECT_FALSE(list.canCancelLastRemove());
    EXPECT_DOUBLE_EQ(list.calculateFullHeight(), 5 * 22.0);
    // Healed: every row stands at its index.
    for (size_t i = 0; i < list.itemViewsTotalCount(); ++i) {
        const auto& layer = list.itemViewAtIndex(i)->layer();
        ASSERT_TRUE(layer);
        EXPECT_DOUBLE_EQ(layer->convertPointTo({0, 0}, table.itemsLayer().get(), ValueSource::Presentation).y(),
                         22.0 * i);
    }
    EXPECT_EQ(realisedLayers(), 5u);
}

TEST_F(ItemTableTest, RemovingNothingKnownChangesNothing)
{
    rebuild(makeFiles(4));
    auto stranger = makeFile("stranger", 1);
    std::vector<Item*> removed{stranger.get()};
    table.removeSortedItems(removed);
    // The stranger is not in the list, so the call must neither start an animation nor drop a row.
    EXPECT_FALSE(table.itemList().isAnimating());
    EXPECT_EQ(table.itemList().itemViewsTotalCount(), 4u);
}

TEST_F(ItemTableTest, CancellingHalfwayThroughTheFadeFadesBackWithoutMoving)
{
    rebuild(makeFiles(6));
    std::vector<Item*> removed{items[2].get()};
    table.removeSortedItems(removed);
    run(0.05);
    table.cancelLastRemove();
    auto& list = table.itemList();
    EXPECT_EQ(list.itemViewsTotalCount(), 6u);
    const auto& row = list.itemViewAtIndex(2);
    EXPECT_EQ(row->item(), items[2].get());
    const auto y = [&](size_t i) {
        return list.itemViewAtIndex(i)->layer()->convertPointTo({0, 0}, table.itemsLayer().get(), ValueSource::Presentation).y();
    };
    // The fade works on the layer above the row's own. About half of it is done by now, so fading
    // back has to start from this value and not jump to 0 or 1.
    const double opacity = row->layer()->superlayer()->presentation().opacity;
    EXPECT_GT(opacity, 0.3);
    EXPECT_LT(opacity, 0.7);
    // run() rounds up to whole frames, so 0.01 s is 0.6 and thus one frame. The ten steps look at
    // ten frames in a row, and no row may move in any of them.
    for (int step = 0; step < 10; ++step) {
        for (size_t i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(y(i), 22.0 * i) << "row " << i << " at step " << step;
        run(0.01);
    }
    run(0.3);
    EXPECT_FALSE(list.isAnimating());
    EXPECT_FALSE(row->isTransient());
    EXPECT_DOUBLE_EQ(row->layer()->superlayer()->presentation().opacity, 1.0);
    // Neither the end of the fade-out nor a closed gap is reported, because the removal was turned
    // back before it reached either.
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"fadedin"}));
}

TEST_F(ItemTableTest, InsertingAtTheEndOnlyFades)
{
    auto list = makeFiles(3);
    rebuild(list);
    auto added = makeFile("added", 1);
    std::vector<Item*> inserted{added.get()};
    // The list has three rows, so index 3 is the place after the last.
    std::vector<uint64_t> indexes{3};
    items.push_back(added);
    table.insertSortedItems(inserted, indexes);
    EXPECT_EQ(table.itemList().itemViewsTotalCount(), 4u);
    run(0.05);
    const auto& row = table.itemList().itemViewAtIndex(3);
    ASSERT_TRUE(row->layer());
    EXPECT_TRUE(row->isTransient());
    // No row lies below, so nothing has to make room, and the new row stands at 3 * 22 = 66 from
    // the start while it fades in.
    EXPECT_DOUBLE_EQ(row->layer()->convertPointTo({0, 0}, table.itemsLayer().get(), ValueSource::Presentation).y(),
                     66.0);
    run(0.3);
    EXPECT_FALSE(table.itemList().isAnimating());
    EXPECT_FALSE(row->isTransient());
    // The opening of the gap is reported even though no row had to move, so a delegate gets the
    // same sequence wherever a row is inserted.
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"unhealed", "fadedin"}));
}

TEST_F(ItemTableTest, SplitInsertionEndsInStep)
{
    rebuild(makeFiles(4));
    auto p = makeFile("p", 1), q = makeFile("q", 1), r = makeFile("r", 1);
    std::vector<Item*> first{p.get(), q.get()};
    // The indexes are places in the list after the insertion, which becomes 0, p, q, 1, 2, 3.
    std::vector<uint64_t> firstIndexes{1, 2};
    table.insertSortedItems(first, firstIndexes);
    run(0.05);
    std::vector<Item*> second{r.get()};
    // r goes between p and q while their gap is still opening, which splits the first insertion in
    // two: 0, p, r, q, 1, 2, 3.
    std::vector<uint64_t> secondIndexes{2};
    table.insertSortedItems(second, secondIndexes);
    auto& list = table.itemList();
    ASSERT_EQ(list.itemViewsTotalCount(), 7u);
    EXPECT_EQ(list.itemViewAtIndex(2)->item(), r.get());
    run(0.15);
    // The first insertion's two halves have opened their gaps together.
    const auto y = [&](size_t i) {
        return list.itemViewAtIndex(i)->layer()->convertPointTo({0, 0}, table.itemsLayer().get(), ValueSource::Presentation).y();
    };
    run(1.0);
    EXPECT_FALSE(list.isAnimating());
    // With both insertions over, the rows have to stand at their indexes with no offset left from
    // either, and count as settled.
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(y(i), 22.0 * i) << i;
        EXPECT_FALSE(list.itemViewAtIndex(i)->isTransient()) << i;
    }
}

TEST_F(ItemTableTest, HitTestsFollowWhatIsOnScreen)
{
    rebuild(makeFiles(6));
    std::vector<Item*> removed{items[1].get()};
    table.removeSortedItems(removed);
    auto& list = table.itemList();
    uint64_t index = 0;
    // Mid-fade the row that followed the removed one still stands in row 2.
    run(0.05);
    // The point is matched with what is drawn, while the index is a place in the list. At y = 49
    // item 2 is still seen in the third place, though the list already has it at 1.
    auto row = list.itemViewAtPoint({50, 2 * 22 + 5}, false, &index);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->item(), items[2].get());
    EXPECT_EQ(index, 1u);
    run(0.5);
    // The gap has closed, so the same item is now found one row higher, at y = 27.
    row = list.itemViewAtPoint({50, 1 * 22 + 5}, false, &index);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->item(), items[2].get());
}

// ---- Mouse on a host -------------------------------------------------------------------

class ItemTableHostTest : public ItemTableTest {
protected:
    ItemTableHostTest()
    {
        host.resize(300, 220);
        addSublayer(*host.rootLayer(), table.rootLayer(), true);
        table.connectToIxHost(&host);
        // A fatal assertion returns from its function and cannot be used in a constructor, so a
        // failure here is recorded and the test goes on.
        EXPECT_TRUE(test::showAndActivate(host));
        rebuild(makeFiles(30));
    }
    // The host belongs to this class and is destroyed before the table in the base class, so the
    // table has to let go of it here, while both exist.
    ~ItemTableHostTest() override { table.disconnectFromIxHost(); }
    void press(const QPointF& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        test::sendMouse(host, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    // A move changes no button, so none is named as the cause while the left one is given as held.
    // On release it is the other way round: left is the cause and none is held any more.
    void drag(const QPointF& at) { test::sendMouse(host, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(const QPointF& at)
    {
        test::sendMouse(host, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    // Declared before the host, so the settings hold from before it is built until after it is
    // gone.
    test::ScopedHostTestSettings settings;
    IXLayerHostView host;
};

TEST_F(ItemTableHostTest, PressAndReleaseClicksTheRow)
{
    press({100, 30});
    // y = 30 lies in row 1, from 22 to 44. One point of movement each way is still a click; the
    // three points of the threshold test further down are not.
    release({101, 31});
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"click item 1"}));
}

// A table given a guard reports the first click of a double click only: the
// second was meant for the row the first one opened. Return on the selected
// row always counts, a click on another row too, however soon, and a click
// after the interval; without a guard every click is reported.
TEST_F(ItemTableHostTest, AGuardedTableReportsOnlyTheFirstClickOfADoubleClick)
{
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // Clicks 100 ms apart have to fall well inside the interval, which is the platform's own and
    // may vary.
    ASSERT_GT(interval, 200u);
    // The events carry times of the test's choosing, so the outcome does not depend on how fast
    // the test runs.
    const quint64 t = 1'000'000;
    table.setClickGuard(std::make_shared<ClickAfterSwapGuard>());
    test::click(host, {100, 30}, t);
    test::secondClickOfDoubleClick(host, {100, 30}, t + 100);
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"click item 1"}));
    EXPECT_TRUE(key(Qt::Key_Return));
    // y = 52 lies in row 2, so this click counts although it comes only 200 ms after the first.
    test::click(host, {100, 52}, t + 200);
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"click item 1", "keyclick item 1", "click item 2"}))
        << "Return counts, a click on another row as soon too";
    test::secondClickOfDoubleClick(host, {100, 52}, t + 300);
    EXPECT_EQ(delegate.actions().size(), 3u) << "the second click of a double click on that row";
    // Exactly one interval after the click on this row at t + 200, which is enough. The time runs
    // from the click that was reported: counted from the ignored one at t + 300 it would be 100 ms
    // short.
    test::click(host, {100, 52}, t + 200 + interval);
    EXPECT_EQ(delegate.actions().size(), 4u) << "a click after the interval";
    EXPECT_EQ(delegate.actions().back(), "click item 2");

    delegate.log.clear();
    table.setClickGuard(nullptr);
    // Three intervals on, so none of the earlier clicks has a part in what follows.
    test::click(host, {100, 30}, t + 200 + 3 * interval);
    test::secondClickOfDoubleClick(host, {100, 30}, t + 300 + 3 * interval);
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"click item 1", "click item 1"})) << "no guard";
}

TEST_F(ItemTableHostTest, ReleaseBeyondTheThresholdIsNoClick)
{
    press({100, 30});
    release({100, 33});
    EXPECT_TRUE(delegate.actions().empty());
}

TEST_F(ItemTableHostTest, DraggingBeyondTheThresholdStartsADrag)
{
    press({100, 30});
    // One point down is within the threshold, so the press can still become a click; four points
    // to the side, below, are a drag.
    drag({100, 31});
    EXPECT_TRUE(delegate.actions().empty());
    drag({104, 31});
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"drag item 1"}));
    // The icon's centre in host coordinates.
    EXPECT_DOUBLE_EQ(delegate.dragLocation.x(), 9 + 3.5);
    EXPECT_DOUBLE_EQ(delegate.dragLocation.y(), 22 + 8 + 3.5);
    release({104, 31});
    // The release that follows a drag is not reported as a click as well.
    EXPECT_EQ(delegate.actions().size(), 1u);
}

TEST_F(ItemTableHostTest, HoldingStillStartsADragAfterTheDelay)
{
    press({100, 30});
    MediaClock::advance(0.7);
    EXPECT_TRUE(delegate.actions().empty());
    // That makes 0.85 s of holding without a move. The delay therefore ends after 0.7 s and by
    // 0.85 s, and the drag starts with no further mouse event.
    MediaClock::advance(0.15);
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"drag item 1"}));
}

TEST_F(ItemTableHostTest, AltPressChecksOnlyWhileCheckingIsEnabled)
{
    press({100, 30}, Qt::AltModifier);
    release({100, 30});
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"click item 1"})) << "a plain press";
    delegate.log.clear();
    table.setCheckingItemsEnabled(true);
    press({100, 30}, Qt::AltModifier);
    release({100, 30});
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"check item 1"}));
    // The row is checked now, so the next Alt press on it has to ask for the opposite.
    table.checkItem(items[1].get());
    delegate.log.clear();
    press({100, 30}, Qt::AltModifier);
    // Read before the release: the press alone reports it.
    EXPECT_EQ(delegate.actions(), (std::vector<std::string>{"uncheck item 1"}));
    release({100, 30});
}

TEST_F(ItemTableHostTest, HoverOverSeparatorsReportsNone)
{
    rebuild({makeFile("a", 50), Ref<Item>(FileItem::dummyItem()), makeFile("b", 40)});
    test::move(host, {100, 10});
    EXPECT_EQ(delegate.log.back(), "select a");
    test::move(host, {100, 30});
    // Moving onto a separator reports that no row is selected, so the row hovered before does not
    // stay highlighted.
    EXPECT_EQ(delegate.log.back(), "select -");
    EXPECT_FALSE(table.selection()->itemView());
}

TEST_F(ItemTableHostTest, PressOnNoRowMakesNoDelegateCall)
{
    rebuild({});
    press({100, 30});
    release({100, 30});
    // Neither event finds a row under the pointer, so there is nothing to click or drag.
    EXPECT_TRUE(delegate.actions().empty());
}

} // namespace
} // namespace qv
