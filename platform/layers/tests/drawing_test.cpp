/*
 * Checks the drawing helpers by painting onto a small white image and reading single pixels back,
 * and the text helpers also by measuring. A test on the fixture draws with painter, calls finish()
 * to end it and only then looks at image. Sample points are kept off edges where the colour must
 * be exact, and get a wider tolerance or a mere bound where smoothing, blur or glyph shapes blend
 * it. Text widths are taken from the font at run time, so the checks do not depend on which font
 * is installed.
 */
#include "platform/layers/Blur.h"
#include "platform/layers/Drawing.h"
#include "platform/layers/MiddleCut.h"
#include "platform/layers/TextDrawing.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <QFontMetricsF>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv {
namespace {

using test::near;
using test::pixel;

class DrawingTest : public ::testing::Test {
protected:
    // The application has to exist before any font is used, so this comes first even for tests
    // that only measure.
    void SetUp() override
    {
        test::ensureApplication();
        image = QImage(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
    }
    // Ends painting before the pixels are read. The painter is not usable afterwards, so all
    // drawing of a test comes before this call.
    QImage& finish()
    {
        painter.end();
        return image;
    }
    // Declared before the painter and therefore destroyed after it, so a test that never calls
    // finish() does not leave the painter on an image that is gone.
    QImage image;
    QPainter painter;
};

// The y axis points down, so growing angles turn towards the bottom of the screen. The red samples
// lie about 36 from the centre, between the radii 20 and 40, while the white one lies 10 from it,
// inside the hole.
TEST_F(DrawingTest, ArcsRunInDegreesInTheirDirection)
{
    // From 0 to 90 degrees: towards +y, the lower right quarter on screen.
    QPainterPath quarter;
    quarter.moveTo(50, 50);
    addArc(quarter, {50, 50}, 40, 0, 90, false);
    quarter.closeSubpath();
    painter.fillPath(quarter, Qt::black);
    // The same angles clockwise: the other three quarters, cut by a ring hole.
    QPainterPath rest;
    addArc(rest, {50, 50}, 40, 0, 90, true);
    // Runs back along the same three quarters at the smaller radius, from the end of the outer arc
    // to below its start. The outline so encloses only the band between both arcs.
    addArc(rest, {50, 50}, 20, 90, 0, false);
    rest.closeSubpath();
    painter.fillPath(rest, Qt::red);
    finish();
    EXPECT_TRUE(near(pixel(image, 70, 70), QColor(0, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 20, 30), QColor(255, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 50, 40), QColor(255, 255, 255))) << "inside the ring's hole";
    EXPECT_TRUE(near(pixel(image, 80, 30), QColor(255, 0, 0)));
}

// A point 1 in from a corner lies √2·(r − 1) from the centre of that corner's circle and is cut
// off when this exceeds r, which happens from a radius of about 3.4. In the mixed case radius 4
// cuts it (4.24 against 4), but radius 2 does not (1.41 against 2).
TEST(RoundedRectTest, EachRadiusRoundsOnlyItsOwnCorner)
{
    const QRectF rect(10, 20, 60, 40);
    // Points 1 in from each corner: (min x, min y), (max x, min y), (min x, max y), (max x, max y).
    const QPointF nearCorner[4] = {{11, 21}, {69, 21}, {11, 59}, {69, 59}};
    struct Case {
        double radii[4]; // r00, r01, r10, r11
        bool cut[4];     // whether the point by that corner lies outside
        int arcs;
    } cases[] = {
        {{0, 0, 0, 0}, {false, false, false, false}, 0},
        {{8, 0, 0, 0}, {true, false, false, false}, 1},
        {{0, 8, 0, 0}, {false, true, false, false}, 1},
        {{0, 0, 8, 0}, {false, false, true, false}, 1},
        {{0, 0, 0, 8}, {false, false, false, true}, 1},
        {{8, 4, 2, 6}, {true, true, false, true}, 4},
        {{0.001, 0.001, 0.001, 0.001}, {false, false, false, false}, 0}, // too small to draw
        {{0.002, 0.002, 0.002, 0.002}, {false, false, false, false}, 4},
    };
    for (const Case& c : cases) {
        // Names the radii in a failure message, as all cases share the same checks.
        SCOPED_TRACE(testing::Message() << c.radii[0] << " " << c.radii[1] << " " << c.radii[2] << " " << c.radii[3]);
        const QPainterPath path = roundedRectPath(rect, c.radii[0], c.radii[1], c.radii[2], c.radii[3]);
        EXPECT_TRUE(path.boundingRect().toAlignedRect() == rect.toAlignedRect());
        EXPECT_TRUE(path.contains(rect.center()));
        for (int corner = 0; corner < 4; ++corner)
            EXPECT_EQ(path.contains(nearCorner[corner]), !c.cut[corner]) << "corner " << corner;
        // A quarter circle is one cubic curve.
        int curves = 0;
        // A cubic curve takes three path elements, but only its first has the type CurveToElement,
        // so this counts each curve once. The last two cases pin the limit below which a radius
        // counts as none: it lies between 0.001 and 0.002.
        for (int i = 0; i < path.elementCount(); ++i)
            curves += path.elementAt(i).type == QPainterPath::CurveToElement;
        EXPECT_EQ(curves, c.arcs);
    }
    // With no radius it is the plain rectangle, starting at its first corner.
    const QPainterPath plain = roundedRectPath(rect, 0, 0, 0, 0);
    EXPECT_EQ(plain.elementAt(0).x, 10);
    EXPECT_EQ(plain.elementAt(0).y, 20);
    QPainterPath expected;
    expected.addRect(rect);
    // Nothing may be left over in either direction; one subtraction alone would also pass if one
    // shape merely contained the other.
    EXPECT_TRUE(plain.subtracted(expected).isEmpty());
    EXPECT_TRUE(expected.subtracted(plain).isEmpty());
}

// The inner rectangle lies inside the outer one, so a point in it is enclosed twice and stays
// empty.
TEST_F(DrawingTest, EvenOddFillsLeaveTheOverlapEmpty)
{
    QPainterPath path;
    path.addRect(10, 10, 80, 80);
    path.addRect(30, 30, 40, 40);
    painter.fillPath(evenOddPath(path), Qt::black);
    painter.fillPath(roundedRectPath({0, 0, 8, 8}, 4, 4), Qt::blue);
    finish();
    EXPECT_TRUE(near(pixel(image, 20, 20), QColor(0, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 50, 50), QColor(255, 255, 255)));
    EXPECT_TRUE(near(pixel(image, 4, 4), QColor(0, 0, 255)));
    // An 8 by 8 square with radius 4 is a circle. Even the inner corner of this pixel is 4.24 from
    // the centre, just outside, and the wide tolerance leaves room for smoothing at the edge.
    EXPECT_TRUE(near(pixel(image, 0, 0), QColor(255, 255, 255), 60));
}

// Gradient angles turn the opposite way to those of addArc: 90 degrees points up on screen here,
// down there. The limits follow from the sample position: row 52 has its centre 2.5 below the top
// of a 50 high rectangle, 95 % of the way from black to white, which gives about 242.
TEST_F(DrawingTest, GradientAnglesAreSeenOnScreen)
{
    fillRectWithGradient(painter, {0, 0, 100, 40}, Qt::black, Qt::white, 0);  // left to right
    fillRectWithGradient(painter, {0, 50, 40, 50}, Qt::black, Qt::white, 90); // bottom to top
    QPainterPath circle;
    circle.addEllipse(QRectF(50, 50, 50, 50));
    fillPathWithGradient(painter, circle, Qt::red, Qt::blue, -90); // top to bottom
    finish();
    EXPECT_LT(pixel(image, 1, 20).red(), 10);
    EXPECT_GT(pixel(image, 98, 20).red(), 245);
    EXPECT_GT(pixel(image, 20, 52).red(), 240);
    EXPECT_LT(pixel(image, 20, 98).red(), 15);
    EXPECT_GT(pixel(image, 75, 53).red(), 200);
    EXPECT_GT(pixel(image, 75, 97).blue(), 200);
    EXPECT_TRUE(near(pixel(image, 52, 52), QColor(255, 255, 255))) << "outside the circle";
}

// Red at half strength over white leaves red at 255 and brings the other channels to 128. The mask
// is 2 by 1 pixels stretched over 40 by 20, so its opaque half covers x from 40 to 60; the samples
// at 45 and 75 keep away from the border between the halves, where scaling may blend them.
TEST_F(DrawingTest, ImagesDrawAtAFractionAndClipToAnImagesAlpha)
{
    QImage red(4, 4, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    drawImage(painter, {0, 0, 20, 20}, red, 0.5);
    QImage mask(2, 1, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    mask.setPixelColor(0, 0, Qt::black); // left half opaque
    // Fills far more than the mask rectangle on purpose, so that the clip alone decides what gets
    // through.
    drawClippedToMask(painter, {40, 0, 40, 20}, mask, [](QPainter& p) { p.fillRect(0, 0, 100, 100, Qt::blue); });
    finish();
    EXPECT_TRUE(near(pixel(image, 10, 10), QColor(255, 128, 128)));
    EXPECT_TRUE(near(pixel(image, 45, 10), QColor(0, 0, 255), 10));
    EXPECT_TRUE(near(pixel(image, 75, 10), QColor(255, 255, 255), 10));
    EXPECT_TRUE(near(pixel(image, 45, 50), QColor(255, 255, 255))) << "outside the mask rectangle";
}

// Exclusive or with opaque white clears what was opaque and turns what was empty white, so the
// black left half ends up transparent and the right half white.
TEST_F(DrawingTest, ExclusiveOrWithWhiteGivesTheInverseOfAShape)
{
    QImage shape(10, 10, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the shape is complete before it is used.
    QPainter(&shape).fillRect(0, 0, 5, 10, Qt::black);
    const QImage inverse = inverseOfShape(shape);
    EXPECT_EQ(pixel(inverse, 2, 5).alpha(), 0);
    EXPECT_EQ(pixel(inverse, 7, 5), QColor(Qt::white));
}

// The square covers 20 to 50 on both axes and its shadow 30 to 60. (35, 35) lies in both and must
// be red, so the shape is above its shadow; (55, 55) lies in the shadow alone. (62, 45) is just
// past the shadow's edge, where only the blur can darken it.
TEST_F(DrawingTest, ShadowsFallBlurredAtTheirOffset)
{
    const Shadow shadow{{10, 10}, 8, QColor(0, 0, 0)};
    drawWithShadow(painter, shadow, {20, 20, 30, 30}, [](QPainter& p) { p.fillRect(20, 20, 30, 30, Qt::red); });
    finish();
    EXPECT_TRUE(near(pixel(image, 35, 35), QColor(255, 0, 0)));
    EXPECT_LT(pixel(image, 55, 55).red(), 120) << "under the shadow";
    const int edge = pixel(image, 62, 45).red(); // the blurred edge of the shadow
    EXPECT_GT(edge, 60);
    EXPECT_LT(edge, 250);
    EXPECT_TRUE(near(pixel(image, 10, 10), QColor(255, 255, 255)));
}

// Blurring may move intensity but not create or lose it: the 64 opaque pixels must still add up to
// 64 · 255 within 3 %. The block spans 16 to 23, which leaves a margin of at least 16 pixels on
// each side, so nothing runs off the image and spoils the sum.
TEST(BlurTest, KeepsTotalIntensityAndSpreadsAPoint)
{
    test::ensureApplication();
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixelColor(20, 20, QColor(0, 0, 0, 255));
    for (int i = 0; i < 8; ++i) // a block, so rounding does not eat it
        for (int j = 0; j < 8; ++j)
            dot.setPixelColor(16 + i, 16 + j, QColor(0, 0, 0, 255));
    gaussianBlur(dot, 3.0);
    long total = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            total += qAlpha(dot.pixel(x, y));
    EXPECT_NEAR(total, 64 * 255, 64 * 255 * 0.03);
    EXPECT_LT(qAlpha(dot.pixel(20, 20)), 255);
    // Four rows below the block's last one, so alpha here can only have come from the blur.
    EXPECT_GT(qAlpha(dot.pixel(20, 27)), 0);
    EXPECT_EQ(qAlpha(dot.pixel(0, 0)), 0);
}

// One line is as high as ascent plus descent, without the font's line spacing. Half its width
// cannot hold the text on one line, so wrapping needs at least two, with half a pixel allowed for
// rounding. Empty text has no size at all, not the height of an empty line.
TEST_F(DrawingTest, TextIsMeasuredOnOneLineAndWrapped)
{
    TextAttributes attributes;
    attributes.font.setPixelSize(12);
    const AttributedText text("several words of text to wrap", attributes);
    const QSizeF line = textSize(text);
    const QFontMetricsF metrics(attributes.font);
    EXPECT_NEAR(line.width(), metrics.horizontalAdvance(text.text), 1.0);
    EXPECT_NEAR(line.height(), metrics.ascent() + metrics.descent(), 1.0);
    const QSizeF wrapped = wrappedTextSize(text, line.width() / 2.0);
    EXPECT_LE(wrapped.width(), line.width() / 2.0);
    EXPECT_GE(wrapped.height(), 2.0 * line.height() - 0.5);
    EXPECT_EQ(textSize(AttributedText()), QSizeF(0, 0));
}

TEST_F(DrawingTest, TextCentresAndFadesOrEllipsisesWhenTooWide)
{
    TextAttributes attributes;
    attributes.font.setPixelSize(14);
    const AttributedText wide(QString(40, QChar('W')), attributes);
    // Returns the darkest red value in a half-open range of columns and rows: 255 means no ink at
    // all, a low value a solid stroke.
    const auto inkIn = [&](const QImage& img, int x0, int x1, int y0, int y1) {
        int darkest = 255;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                darkest = std::min(darkest, pixel(img, x, y).red());
        return darkest;
    };
    // Fade: the text stops at the rectangle and its last 12 points fade out.
    drawText(painter, {0, 0, 60, 20}, wide, {false, TextOverflow::Fade, std::nullopt});
    // Ellipsis on the second row; centred short text on the third.
    drawText(painter, {0, 30, 60, 20}, wide, {false, TextOverflow::Ellipsis, std::nullopt});
    // A single narrow letter in a rectangle 100 wide should have its ink near x = 50, with nothing
    // left of 40.
    drawText(painter, {0, 60, 100, 20}, AttributedText("I", attributes), {true, TextOverflow::None, std::nullopt});
    finish();
    EXPECT_LT(inkIn(image, 0, 30, 0, 20), 100);
    EXPECT_GT(inkIn(image, 59, 61, 0, 20), 200) << "faded out at the edge";
    EXPECT_EQ(inkIn(image, 61, 100, 0, 20), 255) << "clipped";
    EXPECT_EQ(inkIn(image, 62, 100, 30, 50), 255) << "truncated with an ellipsis";
    EXPECT_LT(inkIn(image, 45, 52, 65, 75), 150) << "centred";
    EXPECT_EQ(inkIn(image, 0, 40, 60, 80), 255);
}

// A middle ellipsis keeps the start and the end, runs stay on their
// characters, and a rectangle too narrow for the ellipsis shows nothing.
TEST_F(DrawingTest, MiddleEllipsisKeepsBothEndsAndTheirRuns)
{
    // Run positions count characters of the whole name, so cutting the middle has to move the
    // second run along with its text. In the full name it starts at 35.
    TextAttributes attributes;
    attributes.font.setPixelSize(14);
    AttributedText name(QStringLiteral("holiday-photos-from-the-summer-2026.tar.gz"), attributes);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    name.runs.append({0, 7, bold});   // "holiday"
    name.runs.append({35, 7, bold});  // ".tar.gz"
    const double whole = textSize(name).width();
    EXPECT_EQ(textElidedInMiddle(name, whole + 0.4).text, name.text) << "fits: no ellipsis";
    EXPECT_FALSE(textOverflows(name, whole));

    const AttributedText cut = textElidedInMiddle(name, whole / 2);
    const qsizetype at = cut.text.indexOf(QChar(0x2026));
    // Without an ellipsis the index would be -1 and left() would return the whole text, which
    // would make the next checks meaningless.
    ASSERT_GT(at, 0);
    EXPECT_TRUE(name.text.startsWith(cut.text.left(at)));
    EXPECT_TRUE(cut.text.endsWith(QStringLiteral(".tar.gz")));
    // Rounding allows an overshoot of less than half a pixel.
    EXPECT_LE(std::round(textSize(cut).width() - whole / 2), 0.0);
    // Both runs must have survived before they are accessed by index.
    ASSERT_EQ(cut.runs.size(), 2);
    EXPECT_EQ(cut.runs[0].start, 0);
    EXPECT_EQ(cut.text.mid(cut.runs[1].start, cut.runs[1].length), QStringLiteral(".tar.gz"));

    EXPECT_TRUE(textElidedInMiddle(name, 2).text.isEmpty());
    // Drawn, the cut text stays inside its rectangle.
    drawText(painter, {0, 0, 60, 20}, name, {false, TextOverflow::MiddleEllipsis, std::nullopt});
    finish();
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            // Counts dark pixels so that a blank drawing, which would pass the check for stray
            // ink, still fails.
            inked += pixel(image, x, y).red() < 200;
            if (x > 61) {
                ASSERT_EQ(pixel(image, x, y).red(), 255) << x << "," << y;
            }
        }
    EXPECT_GT(inked, 20);
}

// Two names that part only where a plain middle cut falls read apart once
// each knows what it shares with the other: the end moves in when they part
// near it, the start when they part near it, and both give way to a second
// ellipsis when they part deep inside; a cut without twins stays in the middle.
TEST_F(DrawingTest, MiddleCutsOfNamesThatShareTheirEndsStayApart)
{
    TextAttributes attributes;
    attributes.font.setPixelSize(14);
    struct Case {
        const char* label;
        QString a, b;
    };
    const QString common = QStringLiteral("0123456789abcdefghij");
    const std::vector<Case> cases{
        {"part near the end", common + common + "-part-1-of-3.tar.gz", common + common + "-part-2-of-3.tar.gz"},
        {"part near the start", QStringLiteral("archive-2024-") + common + common,
         QStringLiteral("archive-2025-") + common + common},
        {"part deep inside", common + common + "X" + common + common, common + common + "Y" + common + common},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const AttributedText a(c.a, attributes), b(c.b, attributes);
        // Counts the characters both names share from the start and then from the end. The first
        // pair is 59 long and gives 46 and 12, leaving just the differing digit. The bounds use
        // only the length of a, so the two names of a case must be equally long.
        int head = 0;
        while (head < c.a.size() && c.a[head] == c.b[head])
            ++head;
        int tail = 0;
        while (tail < c.a.size() && c.a[c.a.size() - 1 - tail] == c.b[c.b.size() - 1 - tail])
            ++tail;
        // A third of the width leaves each end of a plain cut too short to reach the differing
        // character. The plain cuts must therefore read alike, or the pair would not show that the
        // shared lengths make the difference.
        const double width = textSize(a).width() / 3;
        const AttributedText plainA = textElidedInMiddle(a, width), plainB = textElidedInMiddle(b, width);
        EXPECT_EQ(plainA.text, plainB.text) << "the plain cuts read alike";
        const AttributedText apartA = textElidedInMiddle(a, width, {head, tail});
        const AttributedText apartB = textElidedInMiddle(b, width, {head, tail});
        EXPECT_NE(apartA.text, apartB.text) << apartA.text.toStdString();
        EXPECT_LE(std::round(textSize(apartA).width() - width), 0.0);
        EXPECT_LE(std::round(textSize(apartB).width() - width), 0.0);
    }
    // Nothing shared beyond the halves: the plain middle cut.
    const AttributedText lone(common + common, attributes);
    const double width = textSize(lone).width() / 2;
    // One shared character at the start is still visible in the plain cut, so it must not move the
    // ellipsis.
    EXPECT_EQ(textElidedInMiddle(lone, width, {1, 0}).text, textElidedInMiddle(lone, width).text);
}

// White text on the white image is invisible, so any ink found is the shadow's. Green tells the
// two apart, being 255 in white and 0 in the shadow's red. The letter starts near x = 10 and its
// copy lies 20 further right, inside the columns searched.
TEST_F(DrawingTest, TextShadowsAreCopiesInTheShadowColourAtTheOffset)
{
    TextAttributes attributes;
    attributes.font.setPixelSize(30);
    attributes.color = Qt::white;
    drawText(painter, {10, 10, 80, 40}, AttributedText("I", attributes),
             {false, TextOverflow::None, Shadow{{20, 0}, 0, QColor(255, 0, 0)}});
    finish();
    int redInk = 0;
    for (int x = 20; x < 60; ++x)
        for (int y = 10; y < 50; ++y)
            if (pixel(image, x, y).green() < 50)
                ++redInk;
    EXPECT_GT(redInk, 10);
}

} // namespace
} // namespace qv
