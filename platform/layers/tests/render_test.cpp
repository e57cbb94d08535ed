/*
 * Renders small layer trees into images and checks single pixels at places where a wrong
 * transform, clip, blend or order would show another colour. The fixture makes a fresh white
 * 100x100 root for each test; a test adds layers to it, renders, and may change them and render
 * again. Points and pixels coincide at ratio 1, so coordinates can be read straight from the layer
 * frames. Soft edges are kept away from the sampled pixels or covered by a tolerance. The last
 * test goes through a real host widget instead.
 */
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::near;
using test::pixel;

const QColor white(255, 255, 255), red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0);

// Works for layer subclasses too. The default QColor is invalid and stands for no background, so
// such a box shows only its contents and sublayers. The anchor is set first so that the frame's
// corner is also the position.
template <typename T = Layer>
std::shared_ptr<T> box(const QRectF& frame, const QColor& background = QColor())
{
    auto layer = std::make_shared<T>();
    layer->setAnchorPoint({0, 0});
    layer->setFrame(frame);
    layer->setBackgroundColor(background);
    return layer;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        // An opaque white root makes untouched pixels read as white and gives blending results
        // that can be worked out by hand.
        root = box({0, 0, 100, 100}, white);
    }
    // The size is in points; the ratio multiplies it, so 2.0 gives a 200x200 image.
    QImage render(double ratio = 1.0) { return LayerRenderer::renderToImage(*root, {100, 100}, ratio); }
    LayerPtr root;
};

TEST_F(RenderTest, NestedLayersCombineTransformsAndOpacity)
{
    // A 40x40 square turned 45 degrees about its centre at (50, 50): a diamond.
    auto diamond = Layer::create();
    diamond->setBounds({0, 0, 40, 40});
    diamond->setPosition({50, 50});
    // Half of the diagonal is 20 * 1.414 = 28.3, so the diamond reaches from about 21.7 to 78.3 on
    // both axes through its centre.
    diamond->setTransform(QTransform().rotate(45));
    diamond->setBackgroundColor(blue);
    root->addSublayer(diamond);
    // A sublayer is placed in the diamond's turned space.
    auto inner = box({0, 0, 10, 10}, red);
    diamond->addSublayer(inner);

    // Half-transparent group over two overlapping opaque squares: one even tint.
    auto group = box({0, 80, 40, 20});
    // Opacity has to apply to the finished group. Blending each square by itself would leave green
    // and blue at about 64 in the overlap (x from 10 to 30) instead of 128.
    group->setOpacity(0.5);
    group->addSublayer(box({0, 0, 30, 20}, red));
    group->addSublayer(box({10, 0, 30, 20}, red));
    root->addSublayer(group);
    // A half-transparent leaf.
    auto leaf = box({80, 80, 20, 20}, red);
    leaf->setOpacity(0.5);
    root->addSublayer(leaf);

    const QImage image = render();
    EXPECT_TRUE(near(pixel(image, 50, 50), blue));
    EXPECT_TRUE(near(pixel(image, 50, 75), blue));  // bottom corner of the diamond
    EXPECT_TRUE(near(pixel(image, 32, 32), white)); // corner of the unturned square
    EXPECT_TRUE(near(pixel(image, 50, 25), red)); // the sublayer sits in the turned top corner
    // Measured along the turned axes this pixel is about 10.8 from the corner, just past the
    // sublayer's 10.
    EXPECT_TRUE(near(pixel(image, 43, 30), blue));
    const QColor halfRed(255, 128, 128);
    EXPECT_TRUE(near(pixel(image, 5, 90), halfRed));
    EXPECT_TRUE(near(pixel(image, 20, 90), halfRed)) << "overlap must not look darker";
    EXPECT_TRUE(near(pixel(image, 90, 90), halfRed));
}

TEST_F(RenderTest, AnEvenOddShapeMaskCutsAHoleIntoALayerAndItsSublayers)
{
    auto layer = box({20, 20, 60, 60}, green);
    layer->addSublayer(box({0, 0, 30, 60}, red));
    auto mask = box<ShapeLayer>({0, 0, 60, 60});
    QPainterPath ring;
    ring.addEllipse(QPointF(30, 30), 25, 25);
    ring.addEllipse(QPointF(30, 30), 10, 10);
    mask->setPath(ring);
    // The centre lies inside both ellipses, an even count, so it stays open. The winding rule
    // would fill it, as both ellipses run the same way round.
    mask->setFillRule(FillRule::EvenOdd);
    layer->setMask(mask);
    root->addSublayer(layer);

    const QImage image = render();
    EXPECT_TRUE(near(pixel(image, 50, 50), white)); // the hole
    // 17 lies between the radii 10 and 25. On this side the layer's own x is 47, past the 30 wide
    // sublayer, so the green background shows.
    EXPECT_TRUE(near(pixel(image, 50 + 17, 50), green)); // the ring
    EXPECT_TRUE(near(pixel(image, 50 - 17, 50), red));   // the ring over the sublayer
    EXPECT_TRUE(near(pixel(image, 22, 22), white)); // outside the outer circle
}

TEST_F(RenderTest, MaskingToBoundsWithACornerRadiusRoundsOffSublayers)
{
    auto layer = box({20, 20, 60, 60}, blue);
    layer->setCornerRadius(20);
    layer->setMasksToBounds(true);
    // Larger than its superlayer on all sides, so any rounding seen must come from the clip and
    // not from the sublayer's own shape.
    layer->addSublayer(box({-10, -10, 80, 80}, red));
    root->addSublayer(layer);
    auto square = box({0, 0, 10, 10}, blue); // masks to bounds without radius: a clip
    square->setMasksToBounds(true);
    square->addSublayer(box({5, 5, 50, 50}, red));
    root->addSublayer(square);

    const QImage image = render();
    // This is (1, 1) inside the layer, about 27 from the corner circle's centre at (20, 20) and so
    // beyond the radius of 20.
    EXPECT_TRUE(near(pixel(image, 21, 21), white));
    EXPECT_TRUE(near(pixel(image, 78, 78), white));
    EXPECT_TRUE(near(pixel(image, 50, 21), red));
    EXPECT_TRUE(near(pixel(image, 50, 50), red));
    EXPECT_TRUE(near(pixel(image, 8, 8), red));
    // The sublayer reaches this point, but the clip at 10 cuts it off.
    EXPECT_TRUE(near(pixel(image, 12, 12), white));
}

TEST_F(RenderTest, GradientLayersRunFromStartToEndPoint)
{
    auto gradient = box<GradientLayer>({0, 0, 100, 10});
    gradient->setColors({QColor(0, 0, 0), QColor(255, 255, 255)});
    // Start and end points are fractions of the bounds, not points: this runs from the middle of
    // the left edge to the middle of the right one.
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    root->addSublayer(gradient);
    auto vertical = box<GradientLayer>({0, 20, 10, 80});
    vertical->setColors({red, red, blue});
    // Red holds for the first half, from y 20 to 60, and then turns to blue down to y 100; the
    // sample at y 40 must still be pure red.
    vertical->setLocations({0.0, 0.5, 1.0});
    root->addSublayer(vertical); // default: top to bottom

    const QImage image = render();
    EXPECT_LT(pixel(image, 1, 5).red(), 10);
    EXPECT_GT(pixel(image, 98, 5).red(), 245);
    EXPECT_NEAR(pixel(image, 50, 5).red(), 128, 6);
    EXPECT_TRUE(near(pixel(image, 5, 40), red));
    EXPECT_GT(pixel(image, 5, 98).blue(), 240);
}

TEST_F(RenderTest, DashedStrokesFollowTheirPatternAndPhase)
{
    const auto dashed = [&](double phase) {
        // Each call starts from an empty root, so the line of the previous phase does not show
        // through the gaps.
        root->removeAllSublayers();
        auto line = box<ShapeLayer>({0, 0, 100, 20});
        QPainterPath path;
        path.moveTo(0, 10);
        path.lineTo(100, 10);
        line->setPath(path);
        line->setFillColor(QColor());
        line->setStrokeColor(QColor(0, 0, 0));
        line->setLineWidth(4);
        // Ten points on, ten off. QPen counts dashes in pen widths, so with a width of 4 the
        // pattern needs converting on the way to the painter.
        line->setLineDashPattern({10, 10});
        line->setLineDashPhase(phase);
        root->addSublayer(line);
        return render();
    };
    QImage image = dashed(0);
    EXPECT_TRUE(near(pixel(image, 5, 10), QColor(0, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 15, 10), white));
    EXPECT_TRUE(near(pixel(image, 25, 10), QColor(0, 0, 0)));
    // The stroke is centred on y 10 and covers 8 to 12.
    EXPECT_TRUE(near(pixel(image, 5, 16), white)); // 4 points wide
    image = dashed(10);
    // A phase of 10 skips the first dash, so the line begins with a gap and the colours swap.
    EXPECT_TRUE(near(pixel(image, 5, 10), white));
    EXPECT_TRUE(near(pixel(image, 15, 10), QColor(0, 0, 0)));
}

TEST_F(RenderTest, TranslucentShapesBlendLikeAnyOtherDrawing)
{
    auto shape = box<ShapeLayer>({0, 0, 100, 100});
    QPainterPath square;
    square.addRect(10, 10, 40, 40);
    shape->setPath(square);
    shape->setFillColor(QColor(255, 0, 0, 128));
    shape->setStrokeColor(QColor(0, 0, 255));
    shape->setLineWidth(6);
    shape->setOpacity(0.5); // half of the stroke's opaque blue, a quarter of the red
    root->addSublayer(shape);
    const QImage image = render();
    // The fill's alpha of 128 and the opacity of 0.5 leave a quarter of red, so green and blue
    // drop from 255 to 191.
    EXPECT_TRUE(near(pixel(image, 30, 30), QColor(255, 191, 191), 4));
    EXPECT_TRUE(near(pixel(image, 8, 30), QColor(128, 128, 255), 4));  // stroke outside the fill
    // The 6 wide stroke covers x 7 to 13, half of it over the fill. Fill and stroke blend one
    // after the other: half blue over (255, 191, 191) gives (128, 96, 223).
    EXPECT_TRUE(near(pixel(image, 11, 30), QColor(128, 96, 223), 4)); // stroke over the fill
    EXPECT_TRUE(near(pixel(image, 70, 70), white));
}

class QuarterPointDelegate : public LayerDelegate {
public:
    // Half a point is exactly one device pixel at scale 2, so a wrong scale shows up in the
    // neighbouring pixels.
    void drawLayer(Layer&, QPainter& painter) override { painter.fillRect(QRectF(0, 0, 0.5, 0.5), Qt::black); }
};

TEST_F(RenderTest, ContentsScaleTwoDrawsAtDevicePixels)
{
    QuarterPointDelegate delegate;
    auto layer = box({0, 0, 2, 2});
    layer->setDelegate(&delegate);
    layer->setContentsScale(2.0);
    layer->setNeedsDisplay();
    root->addSublayer(layer);
    const QImage image = render(2.0);
    ASSERT_EQ(image.size(), QSize(200, 200));
    EXPECT_TRUE(near(pixel(image, 0, 0), QColor(0, 0, 0)));
    EXPECT_TRUE(near(pixel(image, 1, 0), white));
    EXPECT_TRUE(near(pixel(image, 0, 1), white));

    // At scale 1 the same drawing covers a quarter of one pixel, blurred up.
    layer->setContentsScale(1.0);
    // Asks for fresh contents itself, so the check does not hang on whether a new scale alone
    // causes a redraw.
    layer->setNeedsDisplay();
    EXPECT_FALSE(near(render(2.0).pixelColor(0, 0), QColor(0, 0, 0), 40));
}

TEST_F(RenderTest, BordersDrawAboveSublayersAndImagesStretchToTheBounds)
{
    auto framedLayer = box({10, 10, 40, 40}, white);
    // Fills the whole superlayer, so blue at the edge can only come from a border drawn after the
    // sublayers.
    framedLayer->addSublayer(box({0, 0, 40, 40}, red));
    framedLayer->setBorderWidth(4);
    framedLayer->setBorderColor(blue);
    root->addSublayer(framedLayer);

    QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixelColor(0, 0, green);
    image.setPixelColor(1, 0, blue);
    // Each image pixel stretches over 20x20 points; the samples sit near the outer ends, away from
    // the middle, where scaling may mix the two colours.
    auto picture = box({60, 60, 40, 20});
    picture->setContents(image);
    root->addSublayer(picture);

    const QImage out = render();
    EXPECT_TRUE(near(pixel(out, 11, 30), blue));
    EXPECT_TRUE(near(pixel(out, 30, 30), red));
    EXPECT_TRUE(near(pixel(out, 62, 70), green, 8));
    EXPECT_TRUE(near(pixel(out, 98, 70), blue, 8));
}

TEST_F(RenderTest, FlippedGeometryPlacesSublayersFromTheBottomAndKeepsImagesUpright)
{
    auto flipped = box({0, 0, 100, 100});
    flipped->setGeometryFlipped(true);
    // Its y of 0 to 10 counts from the bottom edge, which puts it at 90 to 100 in the image.
    flipped->addSublayer(box({0, 0, 100, 10}, red));
    QImage image(1, 2, QImage::Format_ARGB32_Premultiplied);
    image.setPixelColor(0, 0, green); // top row
    image.setPixelColor(0, 1, blue);
    // From 40 to 60 is the same band counted from either edge, so the samples below test only
    // which way up the image is.
    auto picture = box({0, 40, 10, 20});
    picture->setContents(image);
    flipped->addSublayer(picture);
    root->addSublayer(flipped);

    const QImage out = render();
    EXPECT_TRUE(near(pixel(out, 50, 95), red));
    EXPECT_TRUE(near(pixel(out, 50, 5), white));
    EXPECT_TRUE(near(pixel(out, 5, 42), green, 8));
    EXPECT_TRUE(near(pixel(out, 5, 58), blue, 8));
}

TEST_F(RenderTest, BackgroundBlurSoftensWhatLiesBehind)
{
    root->addSublayer(box({0, 0, 50, 100}, QColor(0, 0, 0)));
    // Straddles the black and white edge at x 50; with no background of its own, it shows just the
    // blurred backdrop.
    auto glass = box({25, 25, 50, 50});
    glass->setBackgroundBlurRadius(6);
    root->addSublayer(glass);
    const QImage out = render();
    EXPECT_TRUE(near(pixel(out, 10, 10), QColor(0, 0, 0)));
    const int edge = pixel(out, 50, 50).red();
    // Without blur this pixel would be pure black or pure white; both bounds keep it in between.
    EXPECT_GT(edge, 60);
    EXPECT_LT(edge, 200);
    EXPECT_EQ(pixel(out, 50, 10).red(), 255); // outside the glass the edge stays sharp
}

TEST_F(RenderTest, TextLayersDrawTheirStringAlignedFromTheTop)
{
    // Finds the leftmost and rightmost columns with a dark pixel in rows y0 up to but not
    // including y1. Both stay -1 when there is no ink.
    const auto inkColumns = [](const QImage& image, int y0, int y1) {
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = y0; y < y1; ++y)
                if (pixel(image, x, y).red() < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::make_pair(first, last);
    };
    auto text = box<TextLayer>({0, 0, 100, 40});
    QFont font;
    font.setPixelSize(16);
    text->setFont(font);
    text->setForegroundColor(QColor(0, 0, 0));
    // Two equal upright letters make the ink symmetric, so its middle is the middle of the line.
    text->setString("II");
    text->setAlignment(TextAlignment::Center);
    root->addSublayer(text);
    const auto [first, last] = inkColumns(render(), 0, 20);
    // Without ink, the middle worked out below would mean nothing, so the test stops here.
    ASSERT_GE(first, 0);
    EXPECT_NEAR((first + last) / 2.0, 50.0, 3.0);
    EXPECT_EQ(inkColumns(render(), 25, 40).first, -1) << "one line, at the top";

    text->setAlignment(TextAlignment::Left);
    // Changing the alignment must mark the layer by itself, or the next render would show the old
    // centred image.
    EXPECT_TRUE(text->needsDisplay());
    EXPECT_LT(inkColumns(render(), 0, 20).first, 5);
}

TEST_F(RenderTest, TheHostShowsItsTreeAndResizesItsRootWithoutAnimation)
{
    LayerHostWidget host;
    host.resize(80, 60);
    host.show();
    EXPECT_EQ(host.rootLayer()->bounds(), QRectF(0, 0, 80, 60));
    EXPECT_FALSE(host.rootLayer()->hasAnimations());
    host.rootLayer()->setBackgroundColor(blue);
    auto child = box({10, 10, 20, 20}, red);
    host.rootLayer()->addSublayer(child);
    child->setAutoresizingMask(LayerWidthSizable);
    // The host passes its new width on to the root, and the child's mask takes all 20 extra
    // points: 20 grows to 40.
    host.resize(100, 60);
    EXPECT_EQ(child->frame(), QRectF(10, 10, 40, 20));
    EXPECT_FALSE(child->hasAnimations()) << "a host resize never animates";

    const QImage shot = host.grab().toImage();
    EXPECT_TRUE(near(pixel(shot, 5, 5), blue));
    // Red only after the resize: the child used to end at x 30 and now ends at 50.
    EXPECT_TRUE(near(pixel(shot, 45, 15), red));
}

} // namespace
} // namespace qv
