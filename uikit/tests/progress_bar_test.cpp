/*
 * Checks a progress bar's clamping, the geometry of its clipped fill, and the striped candy that
 * slides to the left while it animates. The fixture gives the bar plain styles with round numbers,
 * so the expected frames and positions can be worked out by hand. Animated positions are read from
 * the presentation of the fill layer, which follows a manual clock that the tests advance. The
 * last test renders the bar to an image and compares the colours of fill and groove.
 */
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/ProgressBar.h"
#include "uikit/render/Image.h"
#include "uikit/render/SlicedImage.h"
#include "uikit/tests/support/Screenshots.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// Diagonal stripes, `width` points wide, for the candy.
SlicedImageRef candyImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 90), width * 0.4));
    painter.drawLine(QPointF(0, height), QPointF(width, 0));
    // Painting has to end before the image is handed on to be shared.
    painter.end();
    // The three slices cover the width without a gap: for 8 they are column 0, columns 1 to 6 and
    // column 7. The width must be above 2, or no middle is left and the unsigned cast may wrap.
    return SlicedImage::create(Image::fromImage(image), {SliceRange{0, 1}, SliceRange{1, uint64_t(width - 2)}, SliceRange{uint64_t(width - 1), 1}});
}

std::shared_ptr<ProgressBarStyles> barStyles()
{
    auto styles = std::make_shared<ProgressBarStyles>();
    styles->setGrooveBorderWidth(1);
    styles->setGrooveCornerRadius(5);
    styles->grooveGradient()->setFromColor(QColor(0xb8, 0xbd, 0xc4));
    styles->grooveGradient()->setToColor(QColor(0xd8, 0xdc, 0xe1));
    styles->grooveGradient()->setAngle(90);
    styles->fillGradient()->setFromColor(QColor(0x1f, 0x6f, 0xd6));
    styles->fillGradient()->setToColor(QColor(0x58, 0xa6, 0xf5));
    styles->fillGradient()->setAngle(90);
    styles->setCandyImage(candyImage(8, 10));
    styles->setCandyAnimationSpeed(40);
    styles->setCandyAnimationSpeedGain(1);
    return styles;
}

class ProgressBarTest : public ::testing::Test {
protected:
    ProgressBarTest()
    {
        test::ensureApplication();
        bar.setStyles(barStyles());
        bar.setFrame({0, 0, 200, 12});
    }

    double fillX() const { return bar.fillLayer()->presentation().position.x(); }

    // Declared before the bar, so the bar is created and destroyed while the manual clock is in
    // force.
    ManualClockScope clock{50.0};
    ProgressBar bar;
};

TEST_F(ProgressBarTest, ValuesAreClampedAndNotANumberIsIgnored)
{
    bar.setDoubleValue(-0.5);
    EXPECT_EQ(bar.doubleValue(), 0);
    bar.setDoubleValue(1.7);
    EXPECT_EQ(bar.doubleValue(), 1);
    // Not a number leaves the 1 from the call before, so the fill keeps the full inner width: 200
    // less a border of 1 on both sides.
    bar.setDoubleValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(bar.doubleValue(), 1);
    EXPECT_EQ(bar.fillClippingLayer()->frame().width(), 198);
}

TEST_F(ProgressBarTest, TheFillIsClippedToTheValueInsideTheBorder)
{
    // The inner width is 198, and 0.333 * 198 = 65.934 comes out as 66 whole points. The fill
    // starts at (1, 1), inside the border.
    bar.setDoubleValue(0.333);
    EXPECT_EQ(bar.calculateFillClippingFrame(), QRectF(1, 1, 66, 10));
    EXPECT_EQ(bar.fillClippingLayer()->frame(), QRectF(1, 1, 66, 10));
    EXPECT_EQ(bar.grooveClippingLayer()->frame(), QRectF(0, 0, 198, 10));
    bar.setIndeterminate(true, false);
    EXPECT_EQ(bar.fillClippingLayer()->frame().width(), 198);
    // With the second argument true the clip follows the value again, although the bar stays
    // indeterminate.
    bar.setIndeterminate(true, true);
    EXPECT_EQ(bar.fillClippingLayer()->frame().width(), 66);
}

TEST_F(ProgressBarTest, TheFillIsAtLeastOneCandyPeriodWiderThanTheBar)
{
    EXPECT_EQ(bar.calculateCandyPeriod(), 40);
    // The 200 of the bar plus one period of 40: the fill can slide left by a whole period and
    // still reach the right end. Without candy no spare width is needed.
    EXPECT_EQ(bar.fillLayer()->bounds().width(), 240);
    auto plain = barStyles();
    plain->setCandyImage(nullptr);
    bar.setStyles(plain);
    EXPECT_EQ(bar.fillLayer()->bounds().width(), 200);
}

TEST_F(ProgressBarTest, TheFillShowsOnlyWhileAnimating)
{
    EXPECT_TRUE(bar.fillLayer()->isHidden());
    bar.startAnimation();
    EXPECT_FALSE(bar.fillLayer()->isHidden());
    // A quarter of a second at 40 points a second moves the fill 10 points to the left.
    MediaClock::advance(0.25);
    EXPECT_NEAR(fillX(), -10, 1e-6);
    bar.stopAnimation();
    EXPECT_TRUE(bar.fillLayer()->isHidden());
    EXPECT_EQ(bar.fillLayer()->animation(QStringLiteral("position")), nullptr);
}

TEST_F(ProgressBarTest, ASpeedChangeKeepsTheStripesWhereTheyAre)
{
    bar.startAnimation();
    MediaClock::advance(0.5);
    EXPECT_NEAR(fillX(), -20, 1e-6);
    // The value raises the layer's speed to 1 + 0.5 * 1 = 1.5, with the gain of 1 from the styles.
    // The position has to be carried over, or the stripes would jump at this moment.
    bar.setDoubleValue(0.5);
    EXPECT_NEAR(fillX(), -20, 1e-6);
    EXPECT_EQ(bar.fillLayer()->speed(), 1.5);
    // Half a second at one and a half times the speed: 30 points on, modulo the period.
    MediaClock::advance(0.5);
    // 20 + 30 = 50 points, less one period of 40, leaves 10.
    EXPECT_NEAR(fillX(), -10, 1e-6);
}

TEST_F(ProgressBarTest, NoPositiveSpeedLeavesTheStripesStill)
{
    auto still = barStyles();
    still->setCandyAnimationSpeed(0);
    bar.setStyles(still);
    bar.startAnimation();
    // A speed of 0 gives no animation to run, yet the started bar still shows its fill.
    EXPECT_EQ(bar.fillLayer()->animation(QStringLiteral("position")), nullptr);
    EXPECT_FALSE(bar.fillLayer()->isHidden());
}

TEST_F(ProgressBarTest, Screenshot)
{
    auto root = Layer::create();
    root->setFrame({0, 0, 240, 40});
    root->setBackgroundColor(QColor(0xf4, 0xf5, 0xf7));
    bar.setFrame({20, 14, 200, 12});
    bar.addToSuperlayer(*root);
    bar.setDoubleValue(0.333);
    bar.startAnimation();
    MediaClock::advance(0.3);
    const QImage image = LayerRenderer::renderToImage(*root, QSize(240, 40), 2.0);
    test::saveScreenshot(image, QStringLiteral("progress_bar_0333_plain_styles.png"));
    // Filled at the left, groove at the right.
    const QRgb fill = image.pixel(60, 40);
    const QRgb groove = image.pixel(400, 40);
    // The gradient's blue exceeds its red by at least 157; a white stripe of alpha 90 over it
    // still leaves about 101. In the groove the two differ by 12 at most.
    EXPECT_GT(qBlue(fill) - qRed(fill), 60);
    EXPECT_LT(std::abs(qBlue(groove) - qRed(groove)), 30);
}

} // namespace
} // namespace qv
