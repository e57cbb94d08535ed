// The drag plane: one image-sized window shaped from the image that never
// takes input, kept with its hot spot under the pointer, and the slide back
// that fades only where a compositing manager runs, on a stepped clock.

#include "collector/DragPlane.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/tests/support/Screenshots.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

namespace qv {
namespace {

// 40 x 30: an opaque 20 x 30 block on the left, transparent on the right.
class HalfProvider final : public ImageProviderProtocol {
public:
    // The bitmap is scale times the logical size and carries the matching device pixel ratio, so
    // the painter works in logical units. At scale 2 it has 80 x 60 pixels, and the 20 x 30 block
    // covers the left 40 x 60 of them.
    QImage imageForScaleFactor(double scale) override
    {
        QImage image(QSize(40, 30) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A fresh QImage holds undefined pixels. Without this fill the right half would have
        // random alpha, and the mask checks below could not rely on it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillRect(QRectF(0, 0, 20, 30), QColor(0x3F, 0x8E, 0xE0));
        return image;
    }
    QImage imageForScaleFactor(double scale, const QSizeF&) override { return imageForScaleFactor(scale); }
    QSizeF imageSize() const override { return QSizeF(40, 30); }
    bool isEqualTo(const ImageProviderProtocol& other) const override { return &other == this; }
};

class DragPlaneTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    // The query is static, so a test's answer would carry over into the next test if it were not
    // replaced by an empty function here.
    void TearDown() override { DragPlaneController::setCompositingManagerQueryForTesting({}); }
    void compositing(bool running)
    {
        // The flag is captured by value because the lambda is kept and called after this method
        // has returned.
        DragPlaneController::setCompositingManagerQueryForTesting([running] { return running; });
    }
};

TEST_F(DragPlaneTest, OneImageSizedShapedWindowFollowsThePointerByItsHotSpot)
{
    // Nothing advances the clock in this test, so the slide started further down is still under
    // way when it is checked.
    ManualClockScope clock(2.0);
    compositing(false);
    DragPlaneController plane;
    auto provider = std::make_shared<HalfProvider>();
    plane.prepareForOpening(provider, QPointF(100, 80), QPointF(10, 5));
    EXPECT_EQ(plane.initialLocation(), QPointF(90, 75)) << "the hot spot sits under the pointer";
    plane.open();
    QWidget* window = plane.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(40, 30)) << "the image's size, not a screen's";
    EXPECT_EQ(window->pos(), QPoint(90, 75));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(window->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // Shaped from the image's alpha: the transparent half is cut away.
    EXPECT_TRUE(window->mask().contains(QPoint(5, 5)));
    // The last opaque pixel: a block of 20 x 30 covers x 0 to 19 and y 0 to 29.
    EXPECT_TRUE(window->mask().contains(QPoint(19, 29)));
    EXPECT_FALSE(window->mask().contains(QPoint(25, 5)));
    EXPECT_FALSE(window->mask().contains(QPoint(39, 29)));

    // The argument is the pointer's position, not the window's. Less the hot spot (10, 5) it gives
    // (290.4, 195.6), which is rounded to whole pixels: (290, 196).
    plane.setLocation(QPointF(300.4, 200.6));
    EXPECT_EQ(plane.location(), QPointF(290, 196));
    EXPECT_EQ(window->pos(), QPoint(290, 196));
    EXPECT_EQ(plane.view()->calculateImageFrame(), QRectF(0, 0, 40, 30));
    test::saveScreenshot(plane.view()->grab().toImage(), QStringLiteral("drag_plane_image.png"));

    // A new pointer position stops a slide; closing without slide hides at once.
    plane.closeAndSlideBack(true);
    EXPECT_TRUE(plane.isSliding());
    plane.setLocation(QPointF(10, 10));
    EXPECT_FALSE(plane.isSliding());
    plane.closeAndSlideBack(false);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(DragPlaneTest, ASlideFadesOnlyWithACompositingManager)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "compositing" : "no compositing manager");
        ManualClockScope clock(2.0);
        // Installed before the plane is built, so the plane gets this round's answer whenever it
        // asks.
        compositing(running);
        DragPlaneController plane;
        plane.prepareForOpening(std::make_shared<HalfProvider>(), QPointF(100, 80), QPointF(10, 5));
        plane.open();
        EXPECT_EQ(plane.fades(), running);
        // Puts the window at (400, 300). The slide therefore runs from x 400 down to x 90, which
        // are the two bounds checked midway.
        plane.setLocation(QPointF(410, 305));
        plane.closeAndSlideBack(true);
        MediaClock::advance(0.125);
        const QPoint midway = plane.window()->pos();
        EXPECT_GT(midway.x(), 90);
        EXPECT_LT(midway.x(), 400);
        if (running)
            EXPECT_LT(plane.view()->opacity(), 1.0);
        else
            EXPECT_EQ(plane.view()->opacity(), 1.0) << "without per-pixel alpha a fade would show black";
        // Now 0.325 seconds after the start, past the slide's end, while the first step of 0.125
        // fell inside it. The plane then rests at its opening location, (100 - 10, 80 - 5), and
        // hides itself.
        MediaClock::advance(0.2);
        EXPECT_FALSE(plane.isSliding());
        EXPECT_EQ(plane.location(), QPointF(90, 75));
        EXPECT_FALSE(plane.window()->isVisible());
    }
}

TEST_F(DragPlaneTest, AProviderWithoutImageDrawsNothing)
{
    DragPlaneView view;
    EXPECT_TRUE(view.calculateImageFrame().isEmpty());
}

} // namespace
} // namespace qv
