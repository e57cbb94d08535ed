/*
 * Checks how images are found by name and how a vector image is cut into slices. The lookup test
 * fills a temporary folder with bitmap, vector and unreadable files and points the lookup at it;
 * the slicing test draws a two-coloured SVG wider than it is and probes single pixels.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/SlicedImage.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Red from 0 to 10 and blue from 10 to 20, so the colour of a pixel tells which part of the source
// it came from.
const QByteArray TwoColours = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='4' viewBox='0 0 20 4'>"
                              "<rect x='0' y='0' width='10' height='4' fill='#ff0000'/>"
                              "<rect x='10' y='0' width='10' height='4' fill='#0000ff'/></svg>";

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(ImageTest, NamedImagesPreferTheVectorFile)
{
    QTemporaryDir folder;
    // Declared after the folder, so the lookup is restored before the folder is removed.
    ScopedImageLookupRoot root(folder.path());
    // At 6 by 3 the bitmap differs from the 20 by 4 SVG, so the size alone shows which file was
    // loaded.
    QImage bitmap(6, 3, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::green);
    bitmap.save(folder.filePath("Both.png"));
    bitmap.save(folder.filePath("Bitmap.png"));
    QFile svg(folder.filePath("Both.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(TwoColours);
    // Closing writes out the buffered data, which has to be on disk before the lookup reads the
    // file.
    svg.close();
    QFile broken(folder.filePath("Broken.svg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<svg");
    broken.close();

    const ImageRef both = Image::named("Both");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->isVector());
    EXPECT_EQ(both->size(), QSizeF(20, 4));
    EXPECT_EQ(both->name(), "Both");
    const ImageRef plain = Image::named("Bitmap");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isVector());
    EXPECT_EQ(plain->size(), QSizeF(6, 3));
    EXPECT_FALSE(Image::named("Missing"));
    EXPECT_FALSE(Image::named("Broken"));
    EXPECT_FALSE(Image::named(""));
    // The listing goes by files and not by loadable images: the broken SVG is included, and "Both"
    // appears once for each extension.
    EXPECT_EQ(Image::resourceFileNames(), (QStringList{"Bitmap.png", "Both.png", "Both.svg", "Broken.svg"}));
}

TEST_F(ImageTest, AVectorImageIsSlicedAtTheDevicesPixels)
{
    // Each pair is an offset and a width: the caps take 5 points at either end, and the middle
    // takes 10, half red and half blue.
    const SlicedImage sliced(Image::fromSvgData(TwoColours, "Two"), {{0, 5}, {5, 10}, {15, 5}});
    QImage canvas(80, 8, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    sliced.drawThreeSliced(painter, QPointF(0, 0), 40);
    painter.end();
    // Left cap red, the middle tiles red then blue, right cap blue.
    EXPECT_TRUE(test::near(test::pixel(canvas, 2, 4), Qt::red));
    EXPECT_TRUE(test::near(test::pixel(canvas, 2 * 5 + 1, 4), Qt::red));
    EXPECT_TRUE(test::near(test::pixel(canvas, 2 * 11 + 1, 4), Qt::blue));
    // Of the 40 points the caps take 10, leaving 30 for three middle tiles. Point 16.5 is in the
    // second tile, which begins at 15 with red again, so the middle is repeated and not stretched.
    EXPECT_TRUE(test::near(test::pixel(canvas, 2 * 16 + 1, 4), Qt::red));
    EXPECT_TRUE(test::near(test::pixel(canvas, 79, 4), Qt::blue));
}

} // namespace
} // namespace qv
