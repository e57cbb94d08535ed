/*
 * Drives a SceneAnimation on a manual clock and compares its layers with values worked out by
 * hand. Each test describes from and to frames for widgets, prepares the animation, starts it,
 * then advances the clock and reads either the model values or the presentation values of the
 * layers. Preparing builds and stacks the layers, so items are looked up only after it, and
 * cleaning up empties the item list again. The fixture shares one scene, one host layer and two
 * solid-coloured widgets among these steps.
 */
#include "chart/SceneAnimation.h"
#include "platform/layers/MediaClock.h"
#include "uikit/controls/BackgroundView.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

namespace qv {
namespace {

void ensureApplication()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals that die on return.
    static int argc = 1;
    static char name[] = "scene_animation_test";
    static char* argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
}

// Fills itself with one flat colour, so a single pixel of a captured image tells which view was
// drawn.
class PaintedView : public QWidget {
public:
    explicit PaintedView(QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

class FakeShadowDrawer : public BackgroundShadowDrawerProtocol {
public:
    void drawInnerShadowsInsideBounds(QPainter&, const QRectF&, bool) override {}
    void drawOuterShadowsOutsideBounds(QPainter& painter, const QRectF& bounds, bool) override
    {
        painter.fillRect(bounds.adjusted(-2, -2, 2, 2), QColor(0, 0, 0, 60));
        drawn = bounds;
    }
    // Offset and inset together give the shadow layer's frame: content at (200, 0, 200, 100) moves
    // by (-4, -2) and grows by (8, 8), giving (196, -2, 208, 108).
    QPointF calculateOuterShadowOffset() const override { return {-4, -2}; }
    QSizeF calculateOuterShadowInset() const override { return {8, 8}; }
    QRectF drawn;
};

class CountingDelegate : public SceneAnimationDelegate {
public:
    void sceneAnimationDidComplete(SceneAnimation& animation) override
    {
        ++completions;
        // With a delegate set, the test relies on this call to empty the items and take the layers
        // out of the scene.
        animation.cleanUpAnimation();
    }
    int completions = 0;
};

// A fade of true runs from opacity 0 to 1, false starts at 1, and an empty optional asks for no
// fade.
SceneAnimationItemDescription describe(QWidget* view, QRectF from, QRectF to, std::optional<bool> fade = {},
                                       bool shadow = false)
{
    SceneAnimationItemDescription description;
    description.setView(view);
    description.setFromFrame(from);
    description.setToFrame(to);
    description.setFadeOutOrIn(fade);
    description.setHasShadow(shadow);
    return description;
}

class SceneAnimationTest : public ::testing::Test {
protected:
    SceneAnimationTest()
    {
        scene->setFrame({0, 0, 400, 300});
        // With the anchor at the top left corner, the layer's position equals its frame's origin,
        // so tests can compare position.x() with frame coordinates.
        hostLayer->setAnchorPoint({0, 0});
        hostLayer->setFrame({0, 0, 200, 100});
        scene->addSublayer(hostLayer);
        page.resize(200, 100);
        other.resize(200, 100);
        animation.setDuration(1.0);
    }

    // Must stay the first member: members are built in declaration order, and a QWidget such as
    // page needs a QApplication to exist already.
    struct Application {
        Application() { ensureApplication(); }
    } application;
    ManualClockScope clock{20.0};
    LayerPtr scene = Layer::create();
    LayerPtr hostLayer = Layer::create();
    PaintedView page{Qt::blue};
    PaintedView other{Qt::red};
    FakeShadowDrawer drawer;
    // Declared last, so it is destroyed before the views, layers, drawer and clock it works with.
    SceneAnimation animation{&page, scene, hostLayer, &drawer, true};
};

TEST_F(SceneAnimationTest, ItemsAfterTheHostGoOnTopAndFadeInWithTheirShadow)
{
    other.hide();
    // The entry for page stands for the host layer. The order of the list sets the stacking, so
    // other, listed after it, lands on top.
    animation.prepareAnimationOfItems({describe(&page, {0, 0, 200, 100}, {-200, 0, 200, 100}),
                                       describe(&other, {200, 0, 200, 100}, {0, 0, 200, 100}, true, true)},
                                      false);
    ASSERT_EQ(animation.items().size(), 2u);
    SceneAnimationItem* item = animation.itemForView(&other);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(scene->sublayers().front(), animation.shadowSceneLayer());
    EXPECT_EQ(scene->sublayers().back(), item->contentLayer());
    EXPECT_EQ(item->contentLayer()->frame(), QRectF(200, 0, 200, 100));
    EXPECT_EQ(item->contentLayer()->opacity(), 0);
    EXPECT_EQ(item->shadowLayer()->frame(), QRectF(196, -2, 208, 108));
    // The hidden view was drawn all the same.
    const QImage& contents = item->contentLayer()->contents();
    ASSERT_FALSE(contents.isNull());
    EXPECT_EQ(QColor(contents.pixel(10, 10)), QColor(Qt::red));
    EXPECT_FALSE(forceDrawWhenHidden());

    animation.startAnimation();
    // The model value jumps to its end at once; only the presentation value moves with the clock.
    EXPECT_EQ(item->contentLayer()->opacity(), 1);
    // Half of the 1.0 duration: the host is midway from 0 to -200, the item midway from 200 to 0.
    MediaClock::advance(0.5);
    EXPECT_NEAR(hostLayer->presentation().position.x(), -100, 1e-9);
    EXPECT_NEAR(item->contentLayer()->presentation().position.x(), 100, 1e-9);
    EXPECT_NEAR(item->contentLayer()->presentation().opacity, 0.5, 1e-9);
}

TEST_F(SceneAnimationTest, ItemsBeforeTheHostGoBelowIt)
{
    animation.prepareAnimationOfItems({describe(&other, {0, 0, 200, 100}, {0, 0, 200, 100}),
                                       describe(&page, {0, 0, 200, 100}, {200, 0, 200, 100})},
                                      false);
    const auto& layers = scene->sublayers();
    // The shadow scene layer at the bottom, then the content layer of other, then the host.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[1], animation.itemForView(&other)->contentLayer());
    EXPECT_EQ(layers[2], hostLayer);
}

TEST_F(SceneAnimationTest, RePreparingHalfwayHalvesTheDurationFromWhereTheHostIs)
{
    const auto descriptions = std::vector{describe(&page, {0, 0, 200, 100}, {200, 0, 200, 100}),
                                          describe(&other, {-200, 0, 200, 100}, {0, 0, 200, 100})};
    animation.prepareAnimationOfItems(descriptions, false);
    animation.startAnimation();
    MediaClock::advance(0.5);
    const LayerPtr reused = animation.itemForView(&other)->contentLayer();
    animation.prepareAnimationOfItems(descriptions, true);
    // Half of the first run was left, so the factor is 0.5 and the new run lasts 0.5 * 1.0.
    EXPECT_DOUBLE_EQ(animation.durationFactor(), 0.5);
    EXPECT_DOUBLE_EQ(animation.factoredDuration(), 0.5);
    EXPECT_EQ(animation.itemForView(&other)->contentLayer(), reused);
    animation.startAnimation();
    // No time has passed since the restart, so both layers must stand where the first run left
    // them, not at their from frames.
    EXPECT_NEAR(hostLayer->presentation().position.x(), 100, 1e-9);
    EXPECT_NEAR(reused->presentation().position.x(), -100, 1e-9);
    // Half of the shortened 0.5 duration: the host goes from 100 towards 200 and reaches 150, the
    // other from -100 towards 0 and reaches -50.
    MediaClock::advance(0.25);
    EXPECT_NEAR(hostLayer->presentation().position.x(), 150, 1e-9);
    EXPECT_NEAR(reused->presentation().position.x(), -50, 1e-9);
}

TEST_F(SceneAnimationTest, OnlyTheFirstItemsEndIsReportedOnce)
{
    CountingDelegate delegate;
    animation.setDelegate(&delegate);
    animation.prepareAnimationOfItems({describe(&other, {0, 0, 200, 100}, {0, 50, 200, 100}),
                                       describe(&page, {0, 0, 200, 100}, {200, 0, 200, 100})},
                                      false);
    animation.startAnimation();
    EXPECT_TRUE(animation.isAnimating());
    MediaClock::advance(0.5);
    EXPECT_EQ(delegate.completions, 0);
    // Brings the total to 1.1, past the 1.0 duration. Both items have ended by then, yet the
    // delegate may hear of it only once.
    MediaClock::advance(0.6);
    MediaClock::advanceFrames(2);
    EXPECT_EQ(delegate.completions, 1);
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_TRUE(animation.items().empty());
    EXPECT_EQ(animation.shadowSceneLayer()->superlayer(), nullptr);
    // Only the host layer, which the fixture added itself, stays in the scene.
    EXPECT_EQ(scene->sublayers().size(), 1u);
}

TEST_F(SceneAnimationTest, WithoutADelegateTheSceneCleansUpItself)
{
    animation.prepareAnimationOfItems({describe(&other, {0, 0, 200, 100}, {0, 50, 200, 100}, false)}, false);
    EXPECT_EQ(animation.itemForView(&other)->contentLayer()->opacity(), 1);
    animation.startAnimation();
    MediaClock::advance(1.1);
    MediaClock::advanceFrames(2);
    EXPECT_TRUE(animation.items().empty());
    EXPECT_EQ(scene->sublayers().size(), 1u);
}

} // namespace
} // namespace qv
