// The drawn background of auxiliary windows: colour, opacity, a pattern kept
// at the top edge, shadows inside its edges and around chosen subviews.

#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/render/Image.h"
#include "uikit/render/SlicedImage.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace qv {
namespace {

// A 3-point thick shadow of one colour, sliced 1 | 1 | 1 along its length.
SlicedImageRef shadow(QColor color, bool vertical)
{
    // The bitmap is 3 by 3 pixels, cut after one and after two pixels, so each slice is one pixel
    // long. As all pixels have one colour, a probe anywhere in a drawn shadow reads that exact
    // colour.
    QImage bitmap(vertical ? QSize(3, 3) : QSize(3, 3), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(color);
    return SlicedImage::create(Image::fromImage(bitmap), {{0, 1}, {1, 1}, {2, 1}}, false, vertical);
}

// Draws onto a red canvas, so whatever the view leaves see-through reads as red. `DrawChildren` is
// passed alone to leave out Qt's own fill of the window background, which would otherwise hide the
// canvas.
QImage render(QWidget& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The steps share one view and build on each other. The answer on moving the window follows the
// opacity only until it is set by hand, after which it holds for an opaque view too.
TEST(BackgroundView, ColourOpacityAndAPatternKeptAtTheTopEdge)
{
    test::ensureApplication();
    BackgroundView view;
    view.resize(20, 11);
    view.show();
    EXPECT_FALSE(view.isOpaque()) << "nothing set: see-through";
    EXPECT_TRUE(view.mouseDownCanMoveWindow()) << "a see-through view moves the window unless told";
    view.setBackgroundColor(QColor(0, 0, 255));
    EXPECT_TRUE(view.isOpaque());
    EXPECT_FALSE(view.mouseDownCanMoveWindow()) << "an opaque one does not";
    EXPECT_FALSE(view.didChangeMouseDownCanMoveWindow());
    view.setMouseDownCanMoveWindow(true);
    EXPECT_TRUE(view.mouseDownCanMoveWindow());
    EXPECT_EQ(QColor(render(view).pixel(5, 5)), QColor(0, 0, 255));

    // Half transparent: composited over what lies below.
    view.setBackgroundColor(QColor(0, 0, 255, 128));
    EXPECT_FALSE(view.isOpaque());
    const QColor blended(render(view).pixel(5, 5));
    // An alpha of 128 lets about half of the red canvas through, so red and blue both land near
    // 127.
    EXPECT_GT(blended.red(), 100);
    EXPECT_GT(blended.blue(), 100);

    // A pattern of a red row over a green one starts at the top whatever the height.
    QImage pattern(1, 2, QImage::Format_ARGB32_Premultiplied);
    pattern.setPixel(0, 0, qRgb(255, 0, 0));
    pattern.setPixel(0, 1, qRgb(0, 255, 0));
    view.setBackgroundPattern(pattern);
    // The phase set here does not last: after the resize it reads (0, 0) again. The height of 7 is
    // odd on purpose: with rows counted from the top, rows 0 and 6 are red and row 1 green, while
    // a pattern aligned to the bottom edge would make row 0 green.
    view.setBackgroundColorPatternPhase(QPointF(0, 1));
    view.resize(20, 7);
    EXPECT_EQ(view.backgroundColorPatternPhase(), QPointF(0, 0));
    const QImage drawn = render(view);
    EXPECT_EQ(QColor(drawn.pixel(4, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(drawn.pixel(4, 1)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(drawn.pixel(4, 6)), QColor(255, 0, 0));
}

TEST(BackgroundView, ShadowsInsideTheEdgesAndAroundTheSubviewsThatAskForOne)
{
    test::ensureApplication();
    BackgroundView view;
    view.resize(40, 30);
    view.show();
    view.setBackgroundColor(Qt::white);
    // In a view of 40 by 30, the upper shadow covers rows 0 to 2 and the right one columns 37 to
    // 39. They overlap in the corner, where the pixel at (38, 1) must be black: the upper shadow
    // wins.
    view.setInnerShadow(BackgroundView::Edge::Upper, shadow(Qt::black, false));
    view.setInnerShadow(BackgroundView::Edge::Right, shadow(Qt::blue, true));
    for (auto edge : {BackgroundView::Edge::Upper, BackgroundView::Edge::Lower, BackgroundView::Edge::Left,
                      BackgroundView::Edge::Right})
        view.setOuterShadow(edge, shadow(Qt::green, edge == BackgroundView::Edge::Left
                                                         || edge == BackgroundView::Edge::Right));
    // Each outer shadow is 3 thick, so the shadowed frame starts 3 to the left of and above the
    // subview and is 3 + 3 = 6 larger on both axes.
    EXPECT_EQ(view.calculateOuterShadowOffset(), QPointF(-3, -3));
    EXPECT_EQ(view.calculateOuterShadowInset(), QSizeF(6, 6));
    auto* plain = new QWidget(&view);
    plain->setGeometry(5, 8, 6, 6);
    auto* lifted = new QWidget(&view);
    lifted->setGeometry(22, 12, 8, 8);
    // Only a marked subview gets the outer shadows. This one spans 22 to 29 across and 12 to 19
    // down, so its left strip takes columns 19 to 21 and its top strip rows 9 to 11, which is
    // where the probes below fall.
    setDropsShadowOnBackground(*lifted, true);
    plain->show();
    lifted->show();

    const QImage image = render(view);
    EXPECT_EQ(QColor(image.pixel(10, 1)), QColor(Qt::black)) << "upper inner shadow";
    EXPECT_EQ(QColor(image.pixel(38, 15)), QColor(Qt::blue)) << "right inner shadow, below the upper one";
    EXPECT_EQ(QColor(image.pixel(38, 1)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(20, 15)), QColor(Qt::green)) << "left of the lifted subview";
    EXPECT_EQ(QColor(image.pixel(25, 10)), QColor(Qt::green)) << "above it";
    EXPECT_EQ(QColor(image.pixel(19, 10)), QColor(Qt::green)) << "its corner";
    EXPECT_EQ(QColor(image.pixel(3, 10)), QColor(Qt::white)) << "nothing around the plain one";
    // The mark is left on, so being hidden is by itself enough to drop the shadow.
    lifted->hide();
    EXPECT_EQ(QColor(render(view).pixel(20, 15)), QColor(Qt::white)) << "a hidden subview casts none";
}

} // namespace
} // namespace qv
