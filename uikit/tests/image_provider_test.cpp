/*
 * Checks how image providers turn a source image and a set of styles into a bitmap of the right
 * size and content. Small SVG shapes are built in memory, so the place of each solid or clear
 * pixel is known in advance. A test gives the provider its styles, asks for an image at a scale
 * and perhaps a target size, then looks at sizes, pixels or the number of renders. The last test
 * draws a row of styles at two scales for comparison by eye.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/styles/Colors.h"
#include "uikit/tests/support/RecordingPaintDevice.h"
#include "uikit/tests/support/Screenshots.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The viewBox repeats the width and height, so one unit in the body is one point of the image and
// the coordinates in the shapes can be read as pixels at scale 1.
QByteArray svgOf(double width, double height, const QByteArray& body)
{
    return QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='") + QByteArray::number(width)
           + "' height='" + QByteArray::number(height) + "' viewBox='0 0 " + QByteArray::number(width) + " "
           + QByteArray::number(height) + "'>" + body + "</svg>";
}

// A solid shape over the full 20 by 10 area: a clear pixel in the result must then come from
// padding. The name can be chosen because equality looks at it.
ImageRef box(const QString& name = QStringLiteral("Box"))
{
    return Image::fromSvgData(svgOf(20, 10, "<rect x='0' y='0' width='20' height='10' fill='black'/>"), name);
}

// A left half that is solid, to see flips.
ImageRef halfBox()
{
    return Image::fromSvgData(svgOf(20, 10, "<rect x='0' y='0' width='10' height='10' fill='black'/>"), "Half");
}

// The first two insets add to the width, 2 + 2, and the last two to the height, 1 + 1. Each call
// makes a new object, which the equality test relies on.
std::shared_ptr<PdfImageProviderStyles> paddedStyles()
{
    auto styles = std::make_shared<PdfImageProviderStyles>();
    styles->setPadding(Insets{2, 2, 1, 1});
    return styles;
}

class ImageProviderTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

// The 20 by 10 box grows to 24 by 12, both in the size the provider reports and in the image it
// renders. A provider without an image reports a default QSizeF, and the factory function gives no
// provider at all for one.
TEST_F(ImageProviderTest, PaddingAddsToTheSize)
{
    PdfImageProvider provider(box());
    EXPECT_EQ(provider.imageSize(), QSizeF(20, 10));
    provider.setStyles(paddedStyles());
    EXPECT_EQ(provider.imageSize(), QSizeF(24, 12));
    const QImage image = provider.imageForScaleFactor(1);
    EXPECT_EQ(image.size(), QSize(24, 12));
    EXPECT_EQ(qAlpha(image.pixel(1, 5)), 0);   // padding
    EXPECT_EQ(qAlpha(image.pixel(2, 1)), 255); // content from (2, 1)
    EXPECT_EQ(PdfImageProvider(nullptr).imageSize(), QSizeF());
    EXPECT_FALSE(PdfImageProvider::imageProviderWithImage(nullptr));
}

// The smaller of the two ratios sets the scale, and each side is then cut to a whole number. For a
// target of 15 by 15 the ratios are 0.75 and 1.5, so the box becomes 15 by 7.5 and then 15 by 7. A
// zero or negative side, in the source or in the target, gives the default size.
TEST_F(ImageProviderTest, FittingKeepsTheAspectAndRoundsDown)
{
    struct Case {
        QSizeF target;
        QSizeF expected;
    };
    const Case cases[] = {
        {{15, 15}, {15, 7}}, {{40, 10}, {20, 10}}, {{7, 100}, {7, 3}}, {{0, 10}, {}}, {{10, -1}, {}}, {{2.5, 2}, {2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfImageProvider::fittedContentSize({20, 10}, {}, c.target), c.expected) << c.target.width();
    EXPECT_EQ(PdfImageProvider::fittedContentSize({0, 10}, {}, {15, 15}), QSizeF());
    // Padding comes off the target first: 24 - 4 and 12 - 2 leave exactly 20 by 10 for the
    // content.
    EXPECT_EQ(PdfImageProvider::fittedContentSize({20, 10}, {2, 2, 1, 1}, {24, 12}), QSizeF(20, 10));

    PdfImageProvider provider(box());
    EXPECT_EQ(provider.imageForScaleFactor(1, {15, 15}).size(), QSize(15, 7));
    // The fitting is done in points and the scale applied afterwards: 20 by 10 points become 40 by
    // 20 pixels, and the device pixel ratio of 2 keeps the drawn size at 20 by 10.
    EXPECT_EQ(provider.imageForScaleFactor(2, {40, 10}).size(), QSize(40, 20));
    EXPECT_EQ(provider.imageForScaleFactor(2, {40, 10}).devicePixelRatio(), 2.0);
    EXPECT_TRUE(provider.imageForScaleFactor(1, {0, 0}).isNull());
}

// One image is kept, for the last combination of scale, target size and styles. Small differences,
// such as 2.0005 against 2.0 or 15.0004 against 15, still count as the same request.
TEST_F(ImageProviderTest, OneImageIsCached)
{
    PdfImageProvider provider(box());
    provider.imageForScaleFactor(2.0);
    provider.imageForScaleFactor(2.0);
    provider.imageForScaleFactor(2.0005);
    EXPECT_EQ(provider.renderCount(), 1);
    provider.imageForScaleFactor(1.0);
    EXPECT_EQ(provider.renderCount(), 2);
    provider.imageForScaleFactor(1.0, {15, 15});
    provider.imageForScaleFactor(1.0, {15.0004, 15});
    EXPECT_EQ(provider.renderCount(), 3);
    // Scale 1 was rendered before, but the fitted image has since taken its place, so it must be
    // rendered again.
    provider.imageForScaleFactor(1.0);
    EXPECT_EQ(provider.renderCount(), 4);
    // Other styles were not used for the cached image.
    provider.setStyles(paddedStyles());
    EXPECT_EQ(provider.imageForScaleFactor(1.0).size(), QSize(24, 12));
    EXPECT_EQ(provider.renderCount(), 5);
}

// A provider of this kind needs a vector source and a page that exists: a bitmap gives a null
// image, and so does page number 1 of the box that renders with the default styles.
TEST_F(ImageProviderTest, NoVectorImageOrAnotherPageGivesNoImage)
{
    QImage bitmap(20, 10, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::black);
    PdfImageProvider fromBitmap(Image::fromImage(bitmap, "Bitmap"));
    EXPECT_TRUE(fromBitmap.imageForScaleFactor(1).isNull());
    PdfImageProvider secondPage(box());
    auto styles = std::make_shared<PdfImageProviderStyles>();
    styles->setPageNumber(1);
    secondPage.setStyles(styles);
    EXPECT_TRUE(secondPage.imageForScaleFactor(1).isNull());

    SimpleImageProvider simple(Image::fromImage(bitmap, "Bitmap"));
    // The simple provider hands out the bitmap as it is, so neither the scale of 2 nor the target
    // of 5 by 5 changes its 20 by 10 pixels.
    EXPECT_EQ(simple.imageForScaleFactor(2, {5, 5}).size(), QSize(20, 10));
    EXPECT_EQ(simple.imageSize(), QSizeF(20, 10));
    EXPECT_EQ(SimpleImageProvider(nullptr).imageSize(), QSizeF());
}

// Styles are compared as objects and not by their values: two providers sharing one styles object
// are equal, while a second object with the same padding makes them differ. Providers of different
// kinds are unequal from either side, even though both have an image.
TEST_F(ImageProviderTest, EqualityIgnoresLetterCaseAndNeedsTheSameStyles)
{
    const auto styles = paddedStyles();
    PdfImageProvider a(box("QVArrowDown"));
    PdfImageProvider b(box("qvarrowdown"));
    a.setStyles(styles);
    b.setStyles(styles);
    EXPECT_TRUE(a.isEqualTo(b));
    b.setStyles(paddedStyles());
    EXPECT_FALSE(a.isEqualTo(b));
    SimpleImageProvider simpleA(box("Icon"));
    SimpleImageProvider simpleB(box("ICON"));
    EXPECT_TRUE(simpleA.isEqualTo(simpleB));
    EXPECT_FALSE(simpleA.isEqualTo(a));
    EXPECT_FALSE(a.isEqualTo(simpleA));
}

// Without the flip the solid half would fill columns 2 to 11. Mirrored inside the padding it fills
// 12 to 21, so column 4 turns clear, column 19 is solid and column 23 is still padding.
TEST_F(ImageProviderTest, FlipsMirrorTheContentInsideThePadding)
{
    PdfImageProvider provider(halfBox());
    auto styles = paddedStyles();
    styles->setFlipHorizontal(true);
    provider.setStyles(styles);
    const QImage image = provider.imageForScaleFactor(1);
    ASSERT_EQ(image.size(), QSize(24, 12));
    EXPECT_EQ(qAlpha(image.pixel(4, 5)), 0);    // the left half is now clear
    EXPECT_EQ(qAlpha(image.pixel(19, 5)), 255); // and the right half solid
    EXPECT_EQ(qAlpha(image.pixel(23, 5)), 0);   // padding kept
}

// The colour replaces the black of the shape but keeps its alpha, so the empty right half stays
// clear.
TEST_F(ImageProviderTest, FillsThroughTheShape)
{
    PdfImageProvider provider(halfBox());
    auto styles = std::make_shared<PdfImageProviderStyles>();
    styles->setFillColor(ColorWithHex(0xFF0000));
    provider.setStyles(styles);
    QImage image = provider.imageForScaleFactor(1);
    EXPECT_TRUE(test::near(test::pixel(image, 5, 5), Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(15, 5)), 0);

    styles = std::make_shared<PdfImageProviderStyles>(); // a hard drop shadow one point to the right
    styles->setFillColor(ColorWithHex(0xFF0000));
    styles->setSimpleShadows(true);
    styles->dropShadow()->setColor(ColorWithHex(0x0000FF));
    styles->dropShadow()->setOffset({3, 0});
    provider.setStyles(styles);
    image = provider.imageForScaleFactor(1, {20, 10});
    EXPECT_TRUE(test::near(test::pixel(image, 5, 5), Qt::red));
    // The shape covers columns 0 to 9, and the offset of 3 moves its shadow to columns 3 to 12.
    // Column 11 therefore shows shadow alone, column 14 lies beyond it, and at column 5 the fill
    // is on top.
    EXPECT_TRUE(test::near(test::pixel(image, 11, 5), Qt::blue));
    EXPECT_EQ(qAlpha(image.pixel(14, 5)), 0);
}

// ---- Screenshot ------------------------------------------------------------

ImageRef star()
{
    return Image::fromSvgData(
        svgOf(40, 40, "<path d='M20 2 L25 15 L39 15 L28 24 L32 38 L20 30 L8 38 L12 24 L1 15 L15 15 Z' fill='black'/>"),
        "Star");
}

// Later styles start from copies of earlier ones: "drop" and "simple" build on the gradient,
// "inner" and "flipped" on the plain fill. The order of the list is the order of the columns in
// the screenshot.
std::vector<std::pair<QString, std::shared_ptr<PdfImageProviderStyles>>> screenshotStyles()
{
    std::vector<std::pair<QString, std::shared_ptr<PdfImageProviderStyles>>> result;
    // Null styles are a valid entry; the provider then draws the star in its own black.
    result.push_back({"plain", nullptr});
    auto fill = std::make_shared<PdfImageProviderStyles>();
    fill->setFillColor(ColorWithHex(0x4A90E2));
    result.push_back({"fill", fill});
    auto gradient = fill->copyAs<PdfImageProviderStyles>();
    gradient->setFillColor(ColorWithHex(0xF5A623));
    gradient->setSecondaryColor(ColorWithHex(0xD0021B));
    gradient->setGradientAngle(-90);
    result.push_back({"gradient", gradient});
    auto drop = gradient->copyAs<PdfImageProviderStyles>();
    drop->setPadding({4, 4, 2, 6});
    drop->dropShadow()->setColor(ColorWithWhiteAndAlpha(0, 0.7));
    drop->dropShadow()->setOffset({0, -2});
    drop->dropShadow()->setRadius(3);
    result.push_back({"drop", drop});
    auto inner = fill->copyAs<PdfImageProviderStyles>();
    inner->setFillColor(ColorWithHex(0xE8E8E8));
    inner->innerShadow()->setColor(ColorWithWhiteAndAlpha(0, 0.8));
    inner->innerShadow()->setOffset({0, 2});
    inner->innerShadow()->setRadius(3);
    result.push_back({"inner", inner});
    auto simple = gradient->copyAs<PdfImageProviderStyles>();
    simple->setSimpleShadows(true);
    simple->setPadding({2, 2, 2, 2});
    simple->dropShadow()->setColor(ColorWithHex(0x222222));
    simple->dropShadow()->setOffset({1, -1});
    simple->innerShadow()->setColor(ColorWithHex(0xFFFFFF));
    simple->innerShadow()->setOffset({0, 1});
    result.push_back({"simple", simple});
    auto flipped = fill->copyAs<PdfImageProviderStyles>();
    flipped->setFlipVertical(true);
    result.push_back({"flipped", flipped});
    return result;
}

// Each style gets a column 60 points wide, with the 1x image at the top, its name below and the 2x
// image at the bottom. Seven styles make a canvas of 440 by 130 points, stored with twice as many
// pixels each way.
TEST_F(ImageProviderTest, Screenshot)
{
    const auto styles = screenshotStyles();
    // Drawn at twice the scale: the 1x row is magnified, the 2x row sharp.
    QImage canvas((int(styles.size()) * 60 + 20) * 2, 130 * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(QColor(0xF0, 0xF0, 0xF3));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(9);
    painter.setFont(font);
    double x = 10;
    for (const auto& [name, style] : styles) {
        for (double scale : {1.0, 2.0}) {
            PdfImageProvider provider(star());
            provider.setStyles(style);
            // One style is drawn through the fitted path, so that this also appears in the
            // picture. Its padding of 2 on each side leaves 40 by 40 of the 44 by 44 target, the
            // star's own size.
            const bool fitted = name == QStringLiteral("simple");
            const QImage image = fitted ? provider.imageForScaleFactor(scale, {44, 44}) : provider.imageForScaleFactor(scale);
            ASSERT_FALSE(image.isNull()) << name.toStdString();
            // The tallest image, "drop", is 40 + 2 + 6 = 48 points high. It ends at 54 in the
            // upper row, above the name at 58, and at 120 in the lower row, inside the canvas.
            const double y = scale == 1 ? 6 : 72;
            painter.drawImage(QPointF(x, y), image);
        }
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x, 58, 60, 12), Qt::AlignLeft, name);
        x += 60;
    }
    painter.end();
    test::saveScreenshot(canvas, QStringLiteral("styles-providers.png"));
}

} // namespace
} // namespace qv
