/*
 * Checks the layer helpers for contents scale, zooming, ancestry and layer replacement on real
 * Layer trees, then two small number functions. Redraws are observed in two ways: needsDisplay
 * tells what is marked, and a counting delegate tells what was drawn once the tree has been
 * displayed. The fixture holds a manual clock for the length of a test, so animations move on when
 * MediaClock::advance is called and can be sampled at exact times.
 */
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/LayerExtensions.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// Counts its draws, so a test can tell one redraw from several, which needsDisplay alone cannot.
class Drawer : public LayerDelegate {
public:
    void drawLayer(Layer&, QPainter&) override { ++draws; }
    int draws = 0;
};

class LayerExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    ManualClockScope clock{20.0};
};

// The bounds are not empty and a delegate is set, so the layer has something to draw and a change
// of scale matters to it.
LayerPtr drawnLayer(Drawer& drawer, double scale)
{
    auto layer = Layer::create();
    layer->setBounds({0, 0, 10, 10});
    layer->setDelegate(&drawer);
    layer->setContentsScale(scale);
    return layer;
}

TEST_F(LayerExtensionsTest, AddingALayerWithTheSuperlayersScaleRedrawsNothingButVisitsItsSublayers)
{
    Drawer drawer;
    auto root = Layer::create();
    root->setContentsScale(2.0);
    auto same = drawnLayer(drawer, 2.0);
    auto inner = drawnLayer(drawer, 1.0);
    same->addSublayer(inner);
    // Clears the marks first, so that a mark found later comes from the insertion. The outer layer
    // already has the root's 2.0 and must stay clear; inner goes from 1.0 to 2.0 and must be
    // marked.
    same->displayTreeIfNeeded();
    ASSERT_FALSE(same->needsDisplay());

    addSublayer(*root, same, true);
    EXPECT_FALSE(same->needsDisplay());
    EXPECT_EQ(inner->contentsScale(), 2.0);
    EXPECT_TRUE(inner->needsDisplay());

    // Without the flag nothing is inherited.
    auto plain = drawnLayer(drawer, 1.0);
    addSublayer(*root, plain, false);
    EXPECT_EQ(plain->contentsScale(), 1.0);

    // Every insertion variant inherits.
    auto above = drawnLayer(drawer, 1.0), below = drawnLayer(drawer, 1.0), at = drawnLayer(drawer, 1.0),
         replacing = drawnLayer(drawer, 1.0);
    insertSublayerAbove(*root, above, same.get(), true);
    insertSublayerBelow(*root, below, same.get(), true);
    insertSublayerAtIndex(*root, at, 0, true);
    // plain became a sublayer of root in the call without inheritance, so it can serve here as the
    // layer to replace.
    replaceSublayer(*root, plain.get(), replacing, true);
    for (const auto& layer : {above, below, at, replacing})
        EXPECT_EQ(layer->contentsScale(), 2.0);
}

TEST_F(LayerExtensionsTest, AScaleChangeRedrawsEveryDrawnLayerOnceEvenThoseAlreadyAtTheScale)
{
    Drawer drawer;
    auto root = Layer::create();
    auto a = drawnLayer(drawer, 1.0);
    auto b = drawnLayer(drawer, 2.0); // already at the new scale
    auto plainParent = Layer::create();
    auto c = drawnLayer(drawer, 1.0);
    root->addSublayer(a);
    root->addSublayer(plainParent);
    plainParent->addSublayer(b);
    b->addSublayer(c);
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    // Has a picture and no delegate that could draw it again, so the scale change must leave its
    // contents alone.
    auto imageLayer = Layer::create();
    imageLayer->setContents(picture);
    root->addSublayer(imageLayer);
    root->displayTreeIfNeeded();
    const int drawsBefore = drawer.draws;

    root->setContentsScale(2.0);
    propagateContentsScaleChangeToSublayers(*root);
    for (const auto& layer : {a, b, c})
        EXPECT_TRUE(layer->needsDisplay());
    EXPECT_FALSE(plainParent->needsDisplay());
    EXPECT_EQ(plainParent->contentsScale(), 2.0);
    EXPECT_EQ(imageLayer->contents(), picture);
    root->displayTreeIfNeeded();
    // One draw each for a, b and c: b counts although it was at 2.0 before, and plainParent adds
    // none, having no delegate.
    EXPECT_EQ(drawer.draws, drawsBefore + 3);
}

TEST_F(LayerExtensionsTest, ZoomingToAFrameGoesThereAndBackWithoutMovingTheModel)
{
    auto root = Layer::create();
    auto layer = Layer::create();
    layer->setAnchorPoint({0, 0});
    root->addSublayer(layer);
    {
        // Keeps the frame change from starting implicit animations, which would mix with the zoom
        // in the sampled frames.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        layer->setFrame({10, 10, 20, 20});
    }
    // The 0.25 s is the time for one way. Halfway, at 0.125 s, the origin is 10 - 5 = 5 and the
    // size 20 + 10 = 30; the same frame returns at 0.375 s on the way back.
    zoomToFrame(*layer, {0, 0, 40, 40}, 0.25);
    MediaClock::advance(0.125);
    EXPECT_EQ(instantValues(*layer).frame(), QRectF(5, 5, 30, 30));
    MediaClock::advance(0.125);
    EXPECT_EQ(instantValues(*layer).frame(), QRectF(0, 0, 40, 40));
    MediaClock::advance(0.125);
    EXPECT_EQ(instantValues(*layer).frame(), QRectF(5, 5, 30, 30));
    EXPECT_EQ(layer->frame(), QRectF(10, 10, 20, 20));
    // Brings the total to 0.575 s, past the 0.5 s of there and back.
    MediaClock::advance(0.2);
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_EQ(instantValues(*layer).frame(), QRectF(10, 10, 20, 20));

    zoomToFrame(*layer, {0, 0, 40, 40}, 0.25);
    // Takes away the movement but leaves the change of size, so the "bounds" key remains until
    // resetZoomToFrame removes that too.
    resetZoomToOrigin(*layer);
    EXPECT_EQ(layer->animationKeys(), QStringList({"bounds"}));
    resetZoomToFrame(*layer);
    EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(LayerExtensionsTest, DescendantsAreFoundUpTheSuperlayerChain)
{
    auto grandparent = Layer::create(), parent = Layer::create(), child = Layer::create();
    grandparent->addSublayer(parent);
    parent->addSublayer(child);
    // A layer does not count as its own descendant.
    EXPECT_FALSE(isDescendentOfLayer(*child, child.get()));
    EXPECT_TRUE(isDescendentOfLayer(*child, grandparent.get()));
    EXPECT_FALSE(isDescendentOfLayer(*grandparent, child.get()));
    EXPECT_FALSE(isDescendentOfLayer(*child, nullptr));
}

TEST_F(LayerExtensionsTest, FreshLayersTakeTheOldOnesPlace)
{
    Drawer drawer, relayed;
    auto superlayer = Layer::create();
    superlayer->setContentsScale(2.0);
    auto first = Layer::create(), old = Layer::create(), last = Layer::create();
    for (const auto& layer : {first, old, last})
        superlayer->addSublayer(layer);
    old->setDelegate(&drawer);

    // The new layer takes index 1, between first and last, and the old one loses both its
    // superlayer and its delegate.
    auto fresh = ReplaceLayerWithFreshLayer(old, *superlayer, &drawer);
    EXPECT_EQ(superlayer->indexOfSublayer(fresh.get()), 1u);
    EXPECT_EQ(old->superlayer(), nullptr);
    EXPECT_EQ(old->delegate(), nullptr);
    EXPECT_EQ(fresh->anchorPoint(), QPointF(0, 0));
    EXPECT_TRUE(fresh->needsDisplay());
    EXPECT_EQ(fresh->contentsScale(), 2.0);

    // With no old layer there is no index to take over, so the new one goes to the end.
    auto appended = ReplaceLayerWithFreshLayer(nullptr, *superlayer, nullptr);
    EXPECT_EQ(superlayer->sublayers().back(), appended);

    // The relay passes drawing on while its delegate exists.
    RelayLayerDelegate relay(&relayed);
    appended->setDelegate(&relay);
    appended->setBounds({0, 0, 4, 4});
    appended->display();
    EXPECT_EQ(relayed.draws, 1);
    {
        Drawer gone;
        // The relay must notice that this delegate is destroyed at the end of the block; the
        // display after it then draws nothing and does not fall back to the earlier delegate.
        relay.setDelegate(&gone);
    }
    appended->display();
    EXPECT_EQ(relayed.draws, 1);
}

TEST(LayerNumbersTest, SignAndSquare)
{
    EXPECT_EQ(CGFloatSign(-3.5), -1.0);
    EXPECT_EQ(CGFloatSign(0.1), 1.0);
    EXPECT_EQ(CGFloatSign(0.0), 0.0);
    // Not a number has no sign and gives 0, the same as zero.
    EXPECT_EQ(CGFloatSign(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(CGFloatSquare(-3.0), 9.0);
}

} // namespace
} // namespace qv
