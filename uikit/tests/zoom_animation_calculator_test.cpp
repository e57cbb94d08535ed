/*
 * Checks the zoom arithmetic: the factor taken from a width change, and how that factor resizes
 * parent frames, child frames and points.
 */
#include "uikit/render/ZoomAnimationCalculator.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ZoomAnimationCalculatorTest, ADiffBeyondTheWidthOrAWidthBelowOnePointGivesFactorZero)
{
    EXPECT_EQ(ZoomAnimationCalculator::withZoomDiffX({100, 20}, 150).zoomFactor(), 0);
    // 0.4 / 0.5 would be 0.8, but a width under one gives 0 instead.
    EXPECT_EQ(ZoomAnimationCalculator::withZoomDiffX({0.5, 20}, 0.1).zoomFactor(), 0);
    EXPECT_EQ(ZoomAnimationCalculator::withZoomDiffX({0, 20}, 0).zoomFactor(), 0);
    EXPECT_DOUBLE_EQ(ZoomAnimationCalculator::withZoomDiffX({100, 20}, 10).zoomFactor(), 0.9);
}

TEST(ZoomAnimationCalculatorTest, TheParentGrowsAboutItsCentre)
{
    const ZoomAnimationCalculator zoom({100, 40}, 2.0);
    const QRectF grown = zoom.zoomParentFrame({0, 0, 100, 40});
    // The size doubles to 200 by 80 around (50, 20), so the origin is 50 - 100 and 20 - 40.
    EXPECT_EQ(grown, QRectF(-50, -20, 200, 80));
    EXPECT_EQ(grown.center(), QPointF(50, 20));
}

TEST(ZoomAnimationCalculatorTest, PointsAndChildFramesScaleWithTheFactor)
{
    const ZoomAnimationCalculator zoom({100, 40}, 0.5);
    EXPECT_EQ(zoom.zoomPoint({30, 10}), QPointF(15, 5));
    EXPECT_EQ(zoom.zoomFrame({10, 10, 20, 10}), QRectF(5, 5, 10, 5));
}

} // namespace
} // namespace qv
