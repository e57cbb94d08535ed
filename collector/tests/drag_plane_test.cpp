// The drag plane: one window per screen that never takes input, the image
// kept under the pointer by its offset, and the slide back that fades and
// closes the windows, on a stepped clock.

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

class SquareProvider final : public ImageProviderProtocol {
public:
    QImage imageForScaleFactor(double scale) override
    {
        QImage image(QSize(40, 30) * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x3F, 0x8E, 0xE0));
        return image;
    }
    QImage imageForScaleFactor(double scale, const QSizeF&) override { return imageForScaleFactor(scale); }
    QSizeF imageSize() const override { return QSizeF(40, 30); }
    bool isEqualTo(const ImageProviderProtocol& other) const override { return &other == this; }
};

TEST(DragPlaneTest, FollowsThePointerAndSlidesBack)
{
    test::ensureApplication();
    ManualClockScope clock(2.0);
    DragPlaneController plane;
    auto provider = std::make_shared<SquareProvider>();
    plane.prepareForOpening(provider, QPointF(100, 80), QPointF(10, 5));
    ASSERT_EQ(plane.windowControllers().size(), size_t(QGuiApplication::screens().size()));
    EXPECT_EQ(plane.initialLocation(), QPointF(90, 75)) << "the pointer's offset is taken off";
    plane.open();
    auto& first = *plane.windowControllers().front();
    EXPECT_TRUE(first.window()->isVisible());
    EXPECT_TRUE(first.window()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(first.window()->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(first.window()->windowFlags() & Qt::X11BypassWindowManagerHint);
    plane.setLocation(QPointF(300.4, 200.6));
    EXPECT_EQ(plane.location(), QPointF(290, 196));
    const QPointF origin = first.window()->geometry().topLeft();
    EXPECT_EQ(first.view()->location(), QPointF(290, 196) - origin);
    EXPECT_EQ(first.view()->calculateImageFrame(), QRectF(QPointF(290, 196) - origin, QSizeF(40, 30)));
    test::saveScreenshot(first.view()->grab(QRect(250, 150, 140, 110)).toImage(),
                         QStringLiteral("drag_plane_image.png"));

    plane.closeAndSlideBack(true);
    EXPECT_TRUE(plane.isSliding());
    MediaClock::advance(0.125);
    EXPECT_GT(first.view()->opacity(), 0.0);
    EXPECT_LT(first.view()->opacity(), 1.0);
    MediaClock::advance(0.2);
    EXPECT_FALSE(plane.isSliding());
    EXPECT_EQ(plane.location(), QPointF(90, 75));
    EXPECT_FALSE(first.window()->isVisible());

    // A new pointer position stops a slide; closing without slide hides at once.
    plane.prepareForOpening(provider, QPointF(100, 80), QPointF(0, 0));
    plane.open();
    plane.closeAndSlideBack(true);
    plane.setLocation(QPointF(10, 10));
    EXPECT_FALSE(plane.isSliding());
    plane.closeAndSlideBack(false);
    EXPECT_FALSE(first.window()->isVisible());
}

TEST(DragPlaneTest, AProviderWithoutImageDrawsNothing)
{
    test::ensureApplication();
    DragPlaneView view;
    EXPECT_TRUE(view.calculateImageFrame().isEmpty());
}

} // namespace
} // namespace qv
