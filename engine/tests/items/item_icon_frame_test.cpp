/*
 * Checks where an item's icon is placed in its row, both from a styles object and from plain
 * numbers. Horizontally the icon ends one margin before the right edge of its cell, which starts
 * after the padding. Vertically it is centred, with the offset rounded to a whole point and halves
 * going away from zero.
 */
#include "engine/items/ItemIconFrame.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The cases fill this by position, so the field order is part of every row of the table: padding,
// cell, icon, margin, row.
struct Styles {
    double padding, cell, icon, margin, row;
    double itemHorzPadding() const { return padding; }
    double iconCellWidth() const { return cell; }
    double iconWidth() const { return icon; }
    double iconMargin() const { return margin; }
    double rowHeight() const { return row; }
};

TEST(ItemIconFrameTest, AlignsRightInTheCellAndCentresOnWholePoints)
{
    struct Case {
        Styles styles;
        IconFrame expected;
    } cases[] = {
        {{10, 24, 15, 2, 20}, {17, 3, 15, 15}},     // 2.5 rounds away from zero to 3
        {{10, 24, 16, 2, 20}, {16, 2, 16, 16}},
        {{10, 24, 15, 2, 21}, {17, 3, 15, 15}},     // 3.0
        {{10, 24, 15, 2, 22}, {17, 4, 15, 15}},     // 3.5
        {{10, 24, 15, 2, 10}, {17, -3, 15, 15}},    // taller than the row: -2.5 gives -3
        {{10, 24, 15, 2, 13.4}, {17, -1, 15, 15}},  // -0.8
        {{0, 16, 16, 0, 16.9}, {0, 0, 16, 16}},     // 0.45
        {{4.5, 20, 16, 1.25, 30}, {7.25, 7, 16, 16}},
    };
    for (const auto& c : cases) {
        const IconFrame f = ItemIconFrameForStyles(c.styles);
        EXPECT_DOUBLE_EQ(f.x, c.expected.x) << "row " << c.styles.row << " icon " << c.styles.icon;
        EXPECT_EQ(f.y, c.expected.y) << "row " << c.styles.row << " icon " << c.styles.icon;
        EXPECT_EQ(f.width, c.expected.width);
        EXPECT_EQ(f.height, c.expected.height);
    }
}

TEST(ItemIconFrameTest, AxesAreIndependent)
{
    const Styles base{10, 24, 15, 2, 20};
    Styles taller = base;
    // Moves y from 3 to 13, as 12.5 rounds up, while x has to stay at 17.
    taller.row = 40;
    EXPECT_EQ(ItemIconFrameForStyles(taller).x, ItemIconFrameForStyles(base).x);

    Styles wider = base;
    wider.padding = 30;
    wider.cell = 50;
    wider.margin = 7;
    EXPECT_EQ(ItemIconFrameForStyles(wider).y, ItemIconFrameForStyles(base).y);
    EXPECT_EQ(ItemIconFrameForStyles(wider).x, 30 + 50 - 15 - 7);
}

TEST(ItemIconFrameTest, JustBelowAHalfRoundsDown)
{
    // (row - icon) / 2 = 0.49999999999999994, where adding 0.5 would give 1.
    EXPECT_EQ(ItemIconFrame(0, 0, 0, 0, 0.99999999999999989).y, 0.0);
    // The mirror case, with the icon taller than the row: the half is just above -0.5 and must
    // round to zero. A negative zero would also pass, since it compares equal to 0.0.
    EXPECT_EQ(ItemIconFrame(0, 0, 0.99999999999999989, 0, 0).y, 0.0);
}

} // namespace
} // namespace qv
