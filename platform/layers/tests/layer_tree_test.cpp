/*
 * Tests the layer tree as a model, mostly without rendering: sublayer order and ownership,
 * geometry, hit testing, autoresizing and drawing through a delegate. A superlayer holds its
 * sublayers by shared pointer, while the way back up is a plain pointer that must be cleared when
 * either side goes. Position, anchor point, bounds and transform together give the frame, and
 * point conversion and hit testing walk the tree through them. Small helpers build named layers
 * for the order checks and framed ones for the geometry checks.
 */
#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

LayerPtr named(const char* name)
{
    auto layer = Layer::create();
    layer->setName(QString::fromLatin1(name));
    return layer;
}

// Lists the sublayers from back to front, so one comparison checks both membership and order.
QStringList names(const Layer& layer)
{
    QStringList list;
    for (const auto& sublayer : layer.sublayers())
        list << sublayer->name();
    return list;
}

// The anchor must be set before the frame. With the default (0.5, 0.5), a frame of (10, 10, 20,
// 20) gives position (20, 20), and moving the anchor to (0, 0) afterwards would shift the frame to
// that point.
LayerPtr framed(const QRectF& frame)
{
    auto layer = Layer::create();
    layer->setAnchorPoint({0, 0});
    layer->setFrame(frame);
    return layer;
}

class LayerTreeTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(LayerTreeTest, SublayersAreAddedInsertedReplacedAndRemovedInOrder)
{
    auto root = named("root");
    auto a = named("a"), b = named("b"), c = named("c"), d = named("d"), e = named("e");
    root->addSublayer(a);
    root->addSublayer(c);
    root->insertSublayer(b, 1);
    EXPECT_EQ(names(*root), QStringList({"a", "b", "c"}));
    // Above means later in the list and below means earlier, so d lands after c and e before a.
    root->insertSublayerAbove(d, c.get());
    root->insertSublayerBelow(e, a.get());
    EXPECT_EQ(names(*root), QStringList({"e", "a", "b", "c", "d"}));
    EXPECT_EQ(b->superlayer(), root.get());
    EXPECT_EQ(root->indexOfSublayer(c.get()), 3u);

    // Re-adding moves a layer; an index past the end appends.
    root->insertSublayer(e, 99);
    EXPECT_EQ(names(*root), QStringList({"a", "b", "c", "d", "e"}));
    // A layer that is already a sublayer moves and is not listed twice: e goes from index 4 to
    // index 1.
    root->insertSublayer(e, 1);
    EXPECT_EQ(names(*root), QStringList({"a", "e", "b", "c", "d"}));

    auto f = named("f");
    // The new layer takes over the slot of the old one, here index 2, and the old one loses its
    // superlayer.
    root->replaceSublayer(b.get(), f);
    EXPECT_EQ(names(*root), QStringList({"a", "e", "f", "c", "d"}));
    EXPECT_EQ(b->superlayer(), nullptr);
    root->replaceSublayer(b.get(), named("g")); // not a sublayer: nothing
    EXPECT_EQ(names(*root), QStringList({"a", "e", "f", "c", "d"}));

    // Moving a layer to another tree takes it out of the first.
    auto other = named("other");
    other->addSublayer(c);
    EXPECT_EQ(names(*root), QStringList({"a", "e", "f", "d"}));
    EXPECT_EQ(c->superlayer(), other.get());

    d->removeFromSuperlayer();
    EXPECT_EQ(names(*root), QStringList({"a", "e", "f"}));
    EXPECT_EQ(d->superlayer(), nullptr);
}

TEST_F(LayerTreeTest, RemovingTheLastReferenceFromTheTreeReleasesTheLayer)
{
    auto root = named("root");
    std::weak_ptr<Layer> weak;
    {
        auto child = named("child");
        weak = child;
        // Once the block ends, the tree holds the only strong reference to the child.
        root->addSublayer(child);
    }
    ASSERT_FALSE(weak.expired());
    // The temporary from lock() keeps the child alive through the call and dies at the end of the
    // statement, after which nothing owns it.
    weak.lock()->removeFromSuperlayer();
    EXPECT_TRUE(weak.expired());

    // A destroyed superlayer leaves its sublayers without one.
    auto orphan = named("orphan");
    {
        auto parent = named("parent");
        parent->addSublayer(orphan);
    }
    EXPECT_EQ(orphan->superlayer(), nullptr);
}

TEST_F(LayerTreeTest, InsertingALayerIntoItsOwnSubtreeIsAProgrammingError)
{
    auto root = named("root");
    auto child = named("child");
    root->addSublayer(child);
    // The statement runs in a child process, so the tree here stays as it was; the text must occur
    // in what that process writes to stderr. A cycle would leave root and child owning each other.
    EXPECT_DEATH(child->addSublayer(root), "cannot contain itself");
}

TEST_F(LayerTreeTest, FramePositionAndAnchorAgree)
{
    auto layer = Layer::create();
    layer->setBounds({0, 0, 40, 20});
    // The position is where the anchor point lies: half of 40x20 taken from (100, 50) puts the
    // frame at (80, 40).
    layer->setPosition({100, 50});
    EXPECT_EQ(layer->frame(), QRectF(80, 40, 40, 20)); // anchor (0.5, 0.5)
    layer->setAnchorPoint({0, 0});
    EXPECT_EQ(layer->frame(), QRectF(100, 50, 40, 20));
    layer->setFrame({10, 20, 30, 40});
    EXPECT_EQ(layer->position(), QPointF(10, 20));
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 30, 40));
    // A rotation turns about the anchor point: a quarter turn of a 30x40 box.
    layer->setTransform(QTransform().rotate(90));
    // The turn maps (x, y) to (-y, x), so the box spans -40 to 0 across and 0 to 30 down. Adding
    // the position (10, 20) gives (-30, 20) with the sides swapped.
    EXPECT_EQ(layer->frame().toRect(), QRect(-30, 20, 40, 30));
}

TEST_F(LayerTreeTest, PointsConvertBetweenLayersThroughTransformsAndFlippedGeometry)
{
    auto root = framed({0, 0, 200, 200});
    auto parent = framed({50, 50, 100, 100});
    auto child = framed({10, 20, 30, 30});
    root->addSublayer(parent);
    parent->addSublayer(child);
    EXPECT_EQ(child->convertPointTo({0, 0}, root.get()), QPointF(60, 70));
    EXPECT_EQ(root->convertPointTo({60, 70}, child.get()), QPointF(0, 0));
    // A null layer stands for the space of the whole tree; root sits at (0, 0), so the numbers
    // match those for root.
    EXPECT_EQ(child->convertPointFrom({60, 70}, nullptr), QPointF(0, 0));
    EXPECT_EQ(child->convertRectTo({0, 0, 30, 30}, parent.get()), QRectF(10, 20, 30, 30));

    // A flipped parent places its sublayers from its bottom edge upwards.
    parent->setGeometryFlipped(true);
    // The child's y of 20 now counts up from the parent's bottom edge: 100 - 20 = 80 inside the
    // parent, plus the parent's own 50 makes 130.
    EXPECT_EQ(child->convertPointTo({0, 0}, root.get()), QPointF(60, 50 + 100 - 20));
    // Flips on the way up cancel in pairs: none for root gives true, one through the parent gives
    // false, and the child's own second flip gives true again.
    EXPECT_FALSE(child->contentsAreFlipped());
    EXPECT_TRUE(root->contentsAreFlipped());
    child->setGeometryFlipped(true);
    EXPECT_TRUE(child->contentsAreFlipped());
}

TEST_F(LayerTreeTest, HitTestingFindsTheFrontmostVisibleLayer)
{
    auto root = framed({0, 0, 100, 100});
    auto back = framed({0, 0, 60, 60});
    auto front = framed({40, 40, 60, 60});
    auto clipped = framed({0, 0, 10, 10});
    auto inner = framed({20, 20, 10, 10}); // outside `clipped`
    root->addSublayer(back);
    root->addSublayer(front);
    root->addSublayer(clipped);
    clipped->addSublayer(inner);

    EXPECT_EQ(root->hitTest({10, 30}), back.get());
    // The point lies in both back and front; the sublayer added later is in front and wins.
    EXPECT_EQ(root->hitTest({50, 50}), front.get());
    // A sublayer can be hit outside its superlayer's bounds until that superlayer masks to them.
    EXPECT_EQ(root->hitTest({25, 25}), inner.get());
    clipped->setMasksToBounds(true);
    EXPECT_EQ(root->hitTest({25, 25}), back.get());
    front->setHidden(true); // fades out on screen, but the model is hidden at once
    EXPECT_EQ(root->hitTest({50, 50}), back.get());
    EXPECT_EQ(root->hitTest({150, 50}), nullptr);
}

TEST_F(LayerTreeTest, SublayersFollowTheSuperlayersBoundsByTheirAutoresizingMask)
{
    struct Case {
        uint32_t mask;
        QRectF expected;
    } cases[] = {
        {LayerNotSizable, {10, 10, 20, 20}},
        {LayerWidthSizable | LayerHeightSizable, {10, 10, 120, 70}},
        {LayerMinXMargin | LayerMinYMargin, {110, 60, 20, 20}},
        {LayerMinXMargin | LayerMaxXMargin, {60, 10, 20, 20}}, // 10 and 70 share 100: 1:7
        {LayerMaxYMargin, {10, 10, 20, 20}},
    };
    // The parent grows by 100 across and 50 down. Whatever the mask marks as flexible takes up
    // that growth: a sizable width goes from 20 to 120, a flexible left margin from 10 to 110.
    for (const auto& c : cases) {
        auto parent = framed({0, 0, 100, 100});
        auto child = framed({10, 10, 20, 20});
        child->setAutoresizingMask(c.mask);
        parent->addSublayer(child);
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        parent->setBounds({0, 0, 200, 150});
        if (c.mask == (LayerMinXMargin | LayerMaxXMargin)) {
            // The margins of 10 and 70 share the extra 100 in proportion: the left one gets 100 *
            // 10 / 80 = 12.5, so x becomes 22.5.
            EXPECT_NEAR(child->frame().x(), 10 + 100.0 * 10 / 80, 1e-9);
            continue;
        }
        EXPECT_EQ(child->frame(), c.expected) << c.mask;
    }
}

class CountingDelegate : public LayerDelegate {
public:
    void drawLayer(Layer& layer, QPainter& painter) override
    {
        ++draws;
        lastFlipped = layer.contentsAreFlipped();
        // One point square in the layer's own units, so the number of pixels it covers shows the
        // contents scale.
        painter.fillRect(QRectF(0, 0, 1, 1), Qt::red);
    }
    int draws = 0;
    bool lastFlipped = false;
};

TEST_F(LayerTreeTest, DisplayDrawsThroughTheDelegateOnceAtTheContentsScale)
{
    auto layer = framed({0, 0, 10, 5});
    CountingDelegate delegate;
    layer->setDelegate(&delegate);
    layer->setContentsScale(2.0);
    layer->setNeedsDisplay();
    EXPECT_TRUE(layer->needsDisplay());
    layer->displayIfNeeded();
    // The first call clears the flag, so this one must not draw again.
    layer->displayIfNeeded();
    EXPECT_EQ(delegate.draws, 1);
    EXPECT_EQ(layer->contents().size(), QSize(20, 10));
    EXPECT_EQ(test::pixel(layer->contents(), 1, 1), QColor(Qt::red)); // one point = 2x2 pixels
    EXPECT_TRUE(delegate.lastFlipped);

    // A bounds change redraws only when asked to.
    layer->setBounds({0, 0, 20, 5});
    // The earlier display cleared the flag, and by default a new size alone does not set it.
    EXPECT_FALSE(layer->needsDisplay());
    layer->setNeedsDisplayOnBoundsChange(true);
    layer->setBounds({0, 0, 30, 5});
    EXPECT_TRUE(layer->needsDisplay());
}

TEST_F(LayerTreeTest, ADelegateThatIsGoneIsNeverCalled)
{
    auto layer = framed({0, 0, 10, 10});
    {
        CountingDelegate delegate;
        layer->setDelegate(&delegate);
        layer->display();
        EXPECT_EQ(delegate.draws, 1);
        EXPECT_FALSE(layer->contents().isNull());
    }
    // The layer must notice by itself that its delegate was destroyed; the test never resets the
    // pointer.
    EXPECT_EQ(layer->delegate(), nullptr);
    layer->display(); // would crash if it reached the destroyed delegate
    // With nobody left to draw, display() drops the old image and does not keep showing it.
    EXPECT_TRUE(layer->contents().isNull());
}

} // namespace
} // namespace qv
