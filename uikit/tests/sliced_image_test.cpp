/*
 * Checks how a picture cut into slices is drawn at a given width, first by SlicedImage painting
 * straight into a painter, then by the layers that lay out and draw the parts. The test pictures
 * carry their own column number in red, so a pixel read back tells which source column landed
 * there. Where the number of draws matters, a recording paint device or a counting delegate stands
 * in for the canvas. The layer pictures are made by attaching the layers to a host, giving them an
 * image and a frame, and rendering the host.
 */
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/SlicedLayer.h"
#include "uikit/tests/support/RecordingPaintDevice.h"
#include "uikit/tests/support/Screenshots.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Column x of the image is red x: what a destination column shows names its source.
QImage stripes(int width, int height, double ratio = 1.0)
{
    // The size is in points and the ratio turns it into pixels. Red counts points too: at ratio 2,
    // pixels 0 and 1 both hold red 0. Widths must stay within 256, or the red values would repeat.
    QImage image(int(width * ratio), int(height * ratio), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(int(x / ratio), 80, 200));
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

// Row 1 will do because the rows are alike. A transparent pixel also reads as 0, the same as
// column 0, so whether anything was drawn at all must be checked through alpha.
int sourceColumn(const QImage& image, int x) { return qRed(image.pixel(x, 1)); }

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined memory, so without this the alpha checks would mean nothing.
    image.fill(Qt::transparent);
    return image;
}

SliceRange range(uint64_t location, uint64_t length) { return SliceRange{location, length}; }

class SlicedImageTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(SlicedImageTest, TheMiddleIsTiledAndTheLastTileCut)
{
    const SlicedImage sliced(Image::fromImage(stripes(81, 4)), {range(0, 10), range(10, 61), range(71, 10)});
    // Two columns wider than the 170 that are drawn, so that painting past the end would show.
    QImage image = canvas(172, 4);
    QPainter painter(&image);
    sliced.drawThreeSliced(painter, QPointF(0, 0), 170);
    painter.end();

    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(sourceColumn(image, x), x);
    // 150 points of middle: two whole tiles, the third cut after 28 points.
    for (int x = 10; x < 160; ++x)
        ASSERT_EQ(sourceColumn(image, x), 10 + (x - 10) % 61) << x;
    // The third tile starts at 10 + 2 * 61 = 132 with the middle's first column. At 159 it is 27
    // columns further on, and 10 + 27 = 37.
    EXPECT_EQ(sourceColumn(image, 132), 10);
    EXPECT_EQ(sourceColumn(image, 159), 37);
    for (int x = 160; x < 170; ++x)
        EXPECT_EQ(sourceColumn(image, x), 71 + x - 160);
    EXPECT_EQ(qAlpha(image.pixel(170, 1)), 0);

    test::RecordingPaintDevice device;
    QPainter recorder(&device);
    sliced.drawThreeSliced(recorder, QPointF(0, 0), 170);
    recorder.end();
    ASSERT_EQ(device.draws().size(), 5u); // left, three tiles, right
    // Draw 3 is the last tile, and its target is still the full 61 points. It is cut by clipping
    // and not squeezed, so its columns keep their true width.
    EXPECT_EQ(device.draws()[3].target, QRectF(132, 0, 61, 4));
}

TEST_F(SlicedImageTest, NoMiddleUnderAThousandthOfAPoint)
{
    const SlicedImage sliced(Image::fromImage(stripes(81, 4)), {range(0, 10), range(10, 61), range(71, 10)});
    // The two caps take 20 points, which leaves 0, 0.0005 and -1 for the middle. In these cases
    // only the caps are drawn, even where they do not quite fit.
    for (double width : {20.0, 20.0005, 19.0}) {
        test::RecordingPaintDevice device;
        QPainter recorder(&device);
        sliced.drawThreeSliced(recorder, QPointF(0, 0), width);
        recorder.end();
        EXPECT_EQ(device.draws().size(), 2u) << width;
    }
    test::RecordingPaintDevice device;
    QPainter recorder(&device);
    // 0.002 points are left, just over the limit, so one middle tile is drawn.
    sliced.drawThreeSliced(recorder, QPointF(0, 0), 20.002);
    recorder.end();
    EXPECT_EQ(device.draws().size(), 3u);
}

TEST_F(SlicedImageTest, FiveSlicesBeginWithTheCapOrTheJoint)
{
    // Left cap, middle, right joint, (unused), right cap.
    const SlicedImage sliced(Image::fromImage(stripes(91, 4)),
                             {range(0, 10), range(10, 61), range(71, 5), range(76, 5), range(81, 10)});
    // The fourth range is accepted but not reported as a left joint, and the right cap is taken
    // from the fifth.
    EXPECT_TRUE(sliced.leftJointRange().isEmpty());
    EXPECT_EQ(sliced.rightJointRange(), range(71, 5));
    EXPECT_EQ(sliced.rightCapRange(), range(81, 10));

    QImage first = canvas(60, 4);
    QPainter firstPainter(&first);
    // The flags say first, then last. This segment starts with the left cap and fills the
    // remaining 50 points from the middle, less than one tile of 61.
    sliced.drawSliced(firstPainter, true, false, QPointF(0, 0), 60);
    firstPainter.end();
    EXPECT_EQ(sourceColumn(first, 0), 0);
    // Not last and no left joint: the middle runs to the end.
    EXPECT_EQ(sourceColumn(first, 59), 10 + 49);

    QImage later = canvas(60, 4);
    QPainter laterPainter(&later);
    // Not first, so it opens with the 5 points of the right joint and the middle starts at 5. As
    // the last segment it ends with the 10 point cap, whose final column is 81 + 9 = 90.
    sliced.drawSliced(laterPainter, false, true, QPointF(0, 0), 60);
    laterPainter.end();
    EXPECT_EQ(sourceColumn(later, 0), 71);
    EXPECT_EQ(sourceColumn(later, 5), 10);
    EXPECT_EQ(sourceColumn(later, 59), 90);
}

TEST_F(SlicedImageTest, RangesAndFixedWidth)
{
    const ImageRef image = Image::fromImage(stripes(21, 7));
    // Without ranges the whole picture counts as the middle, and the width is fixed unless the
    // third argument says otherwise.
    const SlicedImage whole(image, {});
    EXPECT_TRUE(whole.isWidthFixed());
    EXPECT_EQ(whole.middleFillRange(), range(0, 21));
    EXPECT_EQ(whole.fixedWidthRange(), range(0, 21));
    const SlicedImage unfixed(image, {}, true);
    EXPECT_FALSE(unfixed.isWidthFixed());
    EXPECT_TRUE(unfixed.fixedWidthRange().isEmpty());
    // The fourth argument turns the axes: for this 21 by 7 picture the slices run along the 7, and
    // the 21 is reported as the height.
    const SlicedImage vertical(image, {}, true, true);
    EXPECT_EQ(vertical.imageHeight(), 21.0);
    EXPECT_EQ(vertical.middleFillRange(), range(0, 7));
    // A null image gives a null result, so the outcome of an image lookup can be passed on and
    // tested afterwards.
    EXPECT_FALSE(SlicedImage::create(nullptr, {}));
    // Two ranges stop the process; the other tests build with none, three or five. The parentheses
    // are escaped because the message is matched as a regular expression.
    EXPECT_DEATH(SlicedImage(image, {range(0, 1), range(1, 1)}), "Wrong number of slices \\(2\\)");
    // The painter was never begun on a device, so the refusal has to come before the first draw.
    EXPECT_DEATH(whole.drawThreeSliced(*std::make_unique<QPainter>(), {}, 10), "Cannot draw fixed image as sliced");
}

TEST_F(SlicedImageTest, RepeatsRowsDownToTheFillHeight)
{
    const SlicedImage sliced(Image::fromImage(stripes(30, 4)), {range(0, 10), range(10, 10), range(20, 10)});
    // The picture is 4 points high and the last row may be cut: a height of 9 takes rows of 4, 4
    // and 1. Zero and negative heights draw nothing.
    for (const auto& [fillHeight, rows] : std::vector<std::pair<double, size_t>>{{0, 0}, {-3, 0}, {4, 1}, {9, 3}}) {
        test::RecordingPaintDevice device;
        QPainter recorder(&device);
        // 29 less the two caps of 10 leaves 9, under one middle tile of 10. A row is thus exactly
        // three draws, which the count below relies on.
        sliced.drawThreeSliced(recorder, QPointF(0, 0), 29, fillHeight); // one middle tile
        recorder.end();
        EXPECT_EQ(device.draws().size(), rows * 3) << fillHeight;
    }
}

// ---- Layers ----------------------------------------------------------------

class CountingDelegate : public SlicedLayerDelegate {
public:
    void slicedLayerWantsDrawFixed(SlicedLayer&, const QRectF&, QPainter&) override { ++fixed; }
    void slicedLayerWantsDrawLeft(SlicedLayer&, const QRectF&, QPainter&) override { ++left; }
    void slicedLayerWantsDrawMiddle(SlicedLayer&, const QRectF& bounds, QPainter&) override
    {
        ++middle;
        // Holds the width of the latest request only, which is enough to see at what size the
        // middle is drawn.
        middleWidth = bounds.width();
    }
    void slicedLayerWantsDrawRight(SlicedLayer&, const QRectF&, QPainter&) override { ++right; }
    int fixed = 0, left = 0, middle = 0, right = 0;
    double middleWidth = 0;
};

TEST_F(SlicedImageTest, AWidthChangeRedrawsNothingAndAHeightChangeAllThreeParts)
{
    // Declared before the layer, so it outlives the layer that points to it.
    CountingDelegate counter;
    SlicedLayer layer;
    layer.setDelegate(&counter);
    layer.setWidthFixed(false, 10, 12);
    EXPECT_EQ(counter.left + counter.middle + counter.right, 0); // no size yet: not laid out
    layer.setFrameSize({100, 24});
    EXPECT_EQ(counter.left, 1);
    EXPECT_EQ(counter.middle, 1);
    EXPECT_EQ(counter.right, 1);
    // The middle is drawn a single point wide and then stretched to its frame. That is why a new
    // width needs no new drawing.
    EXPECT_EQ(counter.middleWidth, 1.0);
    // 100 less the sides of 10 and 12 leaves 78, so the right part starts at 88.
    EXPECT_EQ(layer.middleLayer()->frame(), QRectF(10, 0, 78, 24));
    EXPECT_EQ(layer.rightLayer()->frame(), QRectF(88, 0, 12, 24));

    layer.setFrameSize({300, 24});
    // Carries out any drawing that is still pending, so a redraw that was merely put off would be
    // counted too.
    layer.displayIfNeeded();
    EXPECT_EQ(counter.left + counter.middle + counter.right, 3);
    EXPECT_EQ(layer.middleLayer()->frame(), QRectF(10, 0, 278, 24));

    layer.setFrameSize({300, 30});
    // The counters are never reset, so 2 means one more draw of each part after the change of
    // height.
    EXPECT_EQ(counter.left, 2);
    EXPECT_EQ(counter.middle, 2);
    EXPECT_EQ(counter.right, 2);
    EXPECT_EQ(counter.fixed, 0);

    layer.setFrameSize({0, 30});
    // Still the 6 from before: a layer without width asks for no drawing.
    EXPECT_EQ(counter.left + counter.middle + counter.right, 6);

    layer.setWidthFixed(true, 0, 0);
    // Changing to a fixed width drops the side layers, so a pointer kept from before must not be
    // used after the change.
    EXPECT_FALSE(layer.leftLayer());
    EXPECT_EQ(counter.fixed, 0); // nothing to draw without width
    layer.setFrameSize({50, 30});
    EXPECT_EQ(counter.fixed, 1);
    EXPECT_EQ(counter.left + counter.middle + counter.right, 6);
}

LayerPtr hostLayer(double scale)
{
    LayerPtr host = Layer::create();
    host->setAnchorPoint({0, 0});
    host->setFrame({0, 0, 80, 40});
    host->setContentsScale(scale);
    return host;
}

QRect opaqueBox(const QImage& image)
{
    // Starts as a null rectangle, which the union ignores, and grows by each pixel that is not
    // fully transparent. A blank image therefore gives an empty box. The result is in pixels, not
    // points.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST_F(SlicedImageTest, AFixedImageIsCentredAtWholePoints)
{
    LayerPtr host = hostLayer(1);
    SlicedImageLayer layer;
    layer.addToSuperlayer(*host);
    layer.setImage(SlicedImage::create(Image::fromImage(stripes(21, 7)), {}));
    layer.setFrameOrigin({0, 0});
    // The 21 by 7 picture leaves 19 and 13 points over, so exact centring would put it at 9.5 and
    // 6.5. Whole points keep its edges sharp.
    layer.setFrameSize({40, 20});
    const QImage image = LayerRenderer::renderToImage(*host, {80, 40});
    EXPECT_EQ(opaqueBox(image), QRect(10, 7, 21, 7)); // 9.5 and 6.5 round away from zero
}

QImage renderSegments(double scale)
{
    LayerPtr host = hostLayer(scale);
    const auto sliced = SlicedImage::create(Image::fromImage(stripes(30, 6, scale)),
                                            {range(0, 8), range(8, 4), range(12, 5), range(17, 5), range(22, 8)});
    // Locals that must live until the picture is made, which is why the rendering is part of the
    // return statement.
    SlicedImageLayer first;
    SlicedImageLayer last;
    first.setFirst(true);
    last.setLast(true);
    for (SlicedImageLayer* segment : {&first, &last}) {
        segment->addToSuperlayer(*host);
        segment->setImage(sliced);
    }
    first.setFrameOrigin({0, 4});
    first.setFrameSize({40, 6});
    last.setFrameOrigin({40, 4});
    // The last segment ends at 40 + 33 = 73, the number of columns the caller compares.
    last.setFrameSize({33, 6});
    return LayerRenderer::renderToImage(*host, {80, 40}, scale);
}

TEST_F(SlicedImageTest, SegmentsDrawTheSamePictureAtTwiceTheScale)
{
    const QImage single = renderSegments(1);
    const QImage doubled = renderSegments(2);
    ASSERT_EQ(doubled.size(), QSize(160, 80));
    EXPECT_EQ(qRed(single.pixel(1, 5)), 1);   // left cap
    EXPECT_EQ(qRed(single.pixel(32, 5)), 8);  // the middle strip stretched: its first column
    EXPECT_EQ(qRed(single.pixel(40, 5)), 12); // the second segment begins with the right joint
    // The cap covers columns 65 to 73, so 72 is its eighth column: 22 + 7 = 29.
    EXPECT_EQ(qRed(single.pixel(72, 5)), 29); // and ends with the right cap
    // The segments fill rows 4 to 9. A point is a block of two by two pixels in the larger
    // picture, and its lower right pixel is compared: 40, 5 with 81, 11.
    for (int y = 4; y < 10; ++y) {
        for (int x = 0; x < 73; ++x)
            ASSERT_EQ(single.pixel(x, y), doubled.pixel(2 * x + 1, 2 * y + 1)) << x << "," << y;
    }
}

// A skin-like rounded button, for the screenshot.
QImage buttonImage(double ratio, const QColor& top, const QColor& bottom)
{
    QImage image(int(30 * ratio), int(24 * ratio), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that the drawing below can use points at either ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 24);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.setBrush(fill);
    painter.setPen(QPen(bottom.darker(140), 1));
    // Set in by half a point, so that the outline, one point wide, covers whole pixels and is not
    // blurred or cut at the edge.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 29, 23), 8, 8);
    return image;
}

TEST_F(SlicedImageTest, Screenshot)
{
    LayerPtr host = Layer::create();
    host->setAnchorPoint({0, 0});
    host->setFrame({0, 0, 460, 200});
    host->setBackgroundColor(QColor(0x29, 0x2C, 0x33));
    // Keeps the layers alive until the host is rendered. They are held by pointer, so their
    // addresses stay put when the vector grows.
    std::vector<std::unique_ptr<SlicedImageLayer>> layers;
    const auto add = [&](const SlicedImageRef& image, QRectF frame, bool first, bool last) {
        auto layer = std::make_unique<SlicedImageLayer>();
        layer->setFirst(first);
        layer->setLast(last);
        layer->addToSuperlayer(*host);
        layer->setImage(image);
        layer->setFrameOrigin(frame.topLeft());
        layer->setFrameSize(frame.size());
        layers.push_back(std::move(layer));
    };
    // The ranges may leave a gap: columns 15 and 16 belong to no slice.
    const std::vector<SliceRange> ranges{range(0, 12), range(12, 1), range(13, 1), range(14, 1), range(17, 13)};
    for (double ratio : {1.0, 2.0}) {
        host->setContentsScale(ratio);
        const double y = ratio == 1 ? 10 : 100;
        const auto blue = SlicedImage::create(Image::fromImage(buttonImage(ratio, QColor(0x5A, 0x9B, 0xF0), QColor(0x2E, 0x6B, 0xD0))), ranges);
        const auto white = SlicedImage::create(Image::fromImage(buttonImage(ratio, QColor(0xFA, 0xFA, 0xFA), QColor(0xD8, 0xD8, 0xDC))), ranges);
        add(blue, {10, y, 60, 24}, true, true);
        add(blue, {80, y, 140, 24}, true, true);
        // This layer and the next two touch, at 310 and at 380, and form one bar. Only the first
        // has a left cap and only the last a right cap.
        add(white, {240, y, 70, 24}, true, false);
        add(white, {310, y, 70, 24}, false, false);
        add(white, {380, y, 70, 24}, false, true);
        add(SlicedImage::create(Image::fromImage(stripes(61, 12, ratio)), {range(0, 10), range(10, 41), range(51, 10)}),
            {10, y + 40, 300, 12}, true, true);
        // Without ranges the picture keeps its width of 30 points and is centred in the 100 point
        // frame instead of being stretched.
        add(SlicedImage::create(Image::fromImage(buttonImage(ratio, Qt::yellow, QColor(0xC0, 0x90, 0))), {}),
            {330, y + 34, 100, 24}, true, true);
    }
    const QImage image = LayerRenderer::renderToImage(*host, {460, 200}, 2);
    test::saveScreenshot(image, QStringLiteral("styles-sliced.png"));
    EXPECT_FALSE(opaqueBox(image).isEmpty());
}

} // namespace
} // namespace qv
