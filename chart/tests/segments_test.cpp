#include "chart/ChartTuning.h"
#include "chart/TPFactorySegmentFromItemVisitor.h"
#include "chart/TPFreeSpaceSegment.h"
#include "chart/TPSegment.h"
#include "chart/TPUtils.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/items/SnapshotItem.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "engine/tests/support/ItemTreeFixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <vector>

namespace qv {
namespace {

constexpr double Pi = std::numbers::pi;
constexpr double G = 0.5; // the gap

TPRingRef ring(uint64_t index, double lower, double width)
{
    auto r = std::make_shared<TPRing>(index);
    r->setLower(lower);
    r->setWidth(width);
    return r;
}

Ref<FileItem> aFile(RGBA color = RGBAMake(255, 0, 0))
{
    auto item = fixture::file("f", 1);
    item->setColor(color);
    return item;
}

template <class Segment = TPFileSegment>
std::shared_ptr<Segment> segment(TPRingRef r, TPSpan display, Ref<Item> item = aFile())
{
    auto s = std::make_shared<Segment>(item, std::move(r), display);
    s->calculateWithSpan(display);
    return s;
}

double radiusOf(QPointF p)
{
    return std::hypot(p.x(), p.y());
}

double angleOf(QPointF p)
{
    return std::atan2(p.y(), p.x());
}

// The outline's corner points: where it moves or draws a line to, and where
// each arc (a run of curves) ends, in order.
std::vector<QPointF> corners(const QPainterPath& path)
{
    std::vector<QPointF> points;
    bool inArc = false;
    QPointF arcEnd;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isCurveTo() || e.type == QPainterPath::CurveToDataElement) {
            inArc = true;
            arcEnd = QPointF(e.x, e.y);
            continue;
        }
        if (inArc)
            points.push_back(arcEnd);
        inArc = false;
        points.emplace_back(e.x, e.y);
    }
    if (inArc)
        points.push_back(arcEnd);
    // Drop repeated points (Qt may start an arc with a line to where it is).
    std::vector<QPointF> unique;
    for (const QPointF& p : points)
        if (unique.empty() || std::hypot(p.x() - unique.back().x(), p.y() - unique.back().y()) > 1e-9)
            unique.push_back(p);
    return unique;
}

void expectPolar(QPointF p, double radius, double angle)
{
    EXPECT_NEAR(radiusOf(p), radius, 1e-9);
    EXPECT_NEAR(angleOf(p), angle, 1e-9);
}

TEST(Segments, OutlineKeepsAGapToEveryNeighbour)
{
    // Ring 1 at scale 1 (40 to 70 points), the first quarter turn clockwise
    // from the positive x axis.
    auto s = segment(ring(1, 40, 30), {0.0, 0.25});
    const double a0 = 0.0, a1 = -Pi / 2;
    const double uo = G / 70, ui = G / 40;
    const auto points = corners(s->path());
    ASSERT_GE(points.size(), 5u);
    expectPolar(points[0], 40.25, a1 + ui / 2); // inner start
    expectPolar(points[1], 69.75, a1 + uo / 2); // outer start
    expectPolar(points[2], 69.75, a0 - uo / 2); // outer end, after the arc
    expectPolar(points[3], 40.25, a0 - ui / 2); // inner end
    expectPolar(points.back(), 40.25, a1 + ui / 2); // back along the inner arc
    EXPECT_TRUE(s->path().elementAt(0).isMoveTo());

    // Half a gap on each side of the span's edge, at both radii, and half a
    // gap inside each radius: neighbours end up one gap apart.
    for (const QPointF& p : {points[0], points[1]})
        EXPECT_NEAR(p.x(), G / 2, 0.005); // distance from the edge at -pi/2 (the negative y axis)
    for (const QPointF& p : {points[2], points[3]})
        EXPECT_NEAR(-p.y(), G / 2, 0.005); // distance from the edge at 0 (the positive x axis)
    EXPECT_TRUE(s->path().contains(QPointF(55 * std::cos(-Pi / 4), 55 * std::sin(-Pi / 4))));
    EXPECT_FALSE(s->path().contains(QPointF(55, -0.1)));  // in the gap along the edge
    EXPECT_FALSE(s->path().contains(QPointF(45, 10)));    // outside the span
    EXPECT_FALSE(s->path().contains(QPointF(40.1, -1.0))); // in the gap at the inner radius
    const QRectF bounds = s->bounds();
    EXPECT_NEAR(bounds.right(), 69.75, 0.01);
    EXPECT_NEAR(bounds.top(), -69.75, 0.01);
    EXPECT_NEAR(bounds.left(), 40.25 * std::cos(a1 + ui / 2), 0.01);

    // A span over the wrap of the angle: same shape, rotated.
    auto wrapped = segment(ring(1, 40, 30), {0.875, 0.25});
    const auto w = corners(wrapped->path());
    expectPolar(w[0], 40.25, -2 * Pi * 1.125 + 2 * Pi + ui / 2);
    expectPolar(w[2], 69.75, -2 * Pi * 0.875 + 2 * Pi - uo / 2);
    EXPECT_TRUE(wrapped->path().contains(QPointF(55, 0)));
}

TEST(Segments, FullTurnsAreAnnuli)
{
    for (double size : {1.0, 1.0 - 5e-7}) {
        auto s = segment(ring(1, 40, 30), {0.3, size});
        const QPainterPath& path = s->path();
        EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
        EXPECT_NEAR(s->bounds().width(), 2 * 69.75, 1e-6);
        EXPECT_TRUE(path.contains(QPointF(0, 55)));
        EXPECT_TRUE(path.contains(QPointF(55, 0))); // no radial gap line
        EXPECT_FALSE(path.contains(QPointF(0, 40.1)));
        EXPECT_FALSE(path.contains(QPointF(10, 0)));
    }
    // Beyond 1e-6 from a full turn the segment is drawn with its radial gap.
    auto almost = segment(ring(1, 40, 30), {0.0, 1.0 - 5e-6});
    EXPECT_NE(almost->path().fillRule(), Qt::OddEvenFill);
    EXPECT_FALSE(almost->path().contains(QPointF(55, 0.1)));
    // The centre disc keeps a tiny hole of half a gap.
    auto centre = segment(ring(0, 0, 40), {0.0, 1.0});
    EXPECT_NEAR(centre->bounds().width(), 79.5, 1e-6);
    EXPECT_FALSE(centre->path().contains(QPointF(0.1, 0)));
    EXPECT_TRUE(centre->path().contains(QPointF(1, 0)));
}

TEST(Segments, NarrowSpans)
{
    const double twoPi = 2 * Pi;
    struct Case {
        const char* what;
        double size;
        bool empty;
        double innerRadius; // of the first point, when not empty
    };
    const Case cases[] = {
        {"ordinary", 0.01, false, 40.25},
        // wider than the gap outside (0.5/70 rad) but not inside (0.5/40 rad):
        // the inner edge moves out to gap / extent + 1
        {"narrow inside", 0.01 / twoPi, false, G / 0.01 + 1.0},
        // so narrow that the moved inner edge passes the outer one
        {"inner beyond outer", 0.0072 / twoPi, true, 0},
        // not wider than the gap at the outer edge
        {"gap wide", 0.001, true, 0},
        {"exactly the outer gap", (G / 70) / twoPi, true, 0},
        {"zero", 0.0, true, 0},
        {"negative", -0.1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = segment(ring(1, 40, 30), {0.2, c.size});
        EXPECT_EQ(s->path().isEmpty(), c.empty);
        if (c.empty) {
            EXPECT_TRUE(s->bounds().isNull());
        } else {
            EXPECT_NEAR(radiusOf(corners(s->path())[0]), c.innerRadius, 1e-9);
        }
    }
    // Empty, yet hit over its span.
    auto tiny = segment(ring(1, 40, 30), {0.0, 0.001});
    const double mid = -2 * Pi * 0.0005;
    EXPECT_TRUE(tiny->hitTest(QPointF(50 * std::cos(mid), 50 * std::sin(mid))));
}

TEST(Segments, SwellingInsets)
{
    QPainterPath path;
    // 30-point ring: 5 points at both radii (and half a gap on top).
    auto wide = segment(ring(1, 40, 30), {0.0, 1.0});
    wide->buildPath(path, 1.0);
    EXPECT_NEAR(path.boundingRect().width(), 2 * (70 - 5 - G / 2), 1e-6);
    EXPECT_TRUE(path.contains(QPointF(45.5, 0)));
    EXPECT_FALSE(path.contains(QPointF(45.0, 0)));
    wide->buildPath(path, 0.5);
    EXPECT_NEAR(path.boundingRect().width(), 2 * (70 - 2.5 - G / 2), 1e-6);
    // 5-point ring: a sixth of its width, 5/6 of a point.
    auto thin = segment(ring(6, 192, 5), {0.0, 1.0});
    thin->buildPath(path, 1.0);
    EXPECT_NEAR(path.boundingRect().width(), 2 * (197 - 5.0 / 6 - G / 2), 1e-6);
    // Level 0 is the segment's own path.
    wide->buildPath(path, 0.0);
    EXPECT_EQ(path, wide->path());

    // Angular: 5 / (outer radius x 0.3 pi) radians at each end for a wide
    // span, a sixth of the extent for a narrow one.
    const double mA = 5.0 / (70 * 0.3 * Pi);
    auto quarter = segment(ring(1, 40, 30), {0.0, 0.25});
    quarter->buildPath(path, 1.0);
    auto points = corners(path);
    expectPolar(points[0], 45.25, -Pi / 2 + mA + (G / 45) / 2);
    expectPolar(points[1], 64.75, -Pi / 2 + mA + (G / 65) / 2);
    expectPolar(points[2], 64.75, -mA - (G / 65) / 2);
    auto narrow = segment(ring(1, 40, 30), {0.0, 0.02});
    narrow->buildPath(path, 1.0);
    const double extent = 2 * Pi * 0.02;
    expectPolar(corners(path)[2], 64.75, -extent / 6 - (G / 65) / 2);
    // A negative level widens the angle and leaves the radii alone.
    quarter->buildPath(path, -1.0);
    points = corners(path);
    expectPolar(points[1], 69.75, -Pi / 2 - mA + (G / 70) / 2);
}

QPointF at(double radius, double position)
{
    const double angle = -2 * Pi * position;
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

TEST(Segments, HitTesting)
{
    struct Case {
        const char* what;
        TPSpan span;
        QPointF point;
        bool hit;
    };
    const Case cases[] = {
        {"inside", {0.1, 0.2}, at(55, 0.2), true},
        {"on the inner radius", {0.1, 0.2}, QPointF(0, -40), true},
        {"on the outer radius", {0.1, 0.2}, QPointF(0, -70), true},
        {"below the ring", {0.1, 0.2}, at(39.99, 0.2), false},
        {"above the ring", {0.1, 0.2}, at(70.01, 0.2), false},
        {"in the drawn gap at the start", {0.1, 0.2}, at(55, 0.1001), true},
        {"in the drawn gap at the end", {0.1, 0.2}, at(55, 0.2999), true},
        {"before the span", {0.1, 0.2}, at(55, 0.099), false},
        {"after the span", {0.1, 0.2}, at(55, 0.301), false},
        {"across 0/1, late side", {0.9, 0.2}, at(55, 0.95), true},
        {"across 0/1, early side", {0.9, 0.2}, at(55, 0.05), true},
        {"across 0/1, on the x axis", {0.9, 0.2}, QPointF(55, 0), true},
        {"across 0/1, outside", {0.9, 0.2}, at(55, 0.5), false},
        {"across 0/1, just past the end", {0.9, 0.2}, at(55, 0.1001), false},
        {"negative position", {-0.1, 0.2}, at(55, 0.95), true},
        {"negative position, outside", {-0.1, 0.2}, at(55, 0.2), false},
        {"full turn within 1e-5", {0.3, 1.0 - 5e-6}, at(55, 0.29), true},
        {"not quite a full turn", {0.3, 1.0 - 2e-5}, at(55, 0.2999995), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(segment(ring(1, 40, 30), c.span)->hitTest(c.point), c.hit);
    }
}

TEST(Segments, NormalizePosition)
{
    const std::pair<double, double> cases[] = {
        {0.0, 0.0}, {0.3, 0.3}, {1.0, 1.0}, {1.25, 0.25}, {-0.25, 0.75}, {-1.0, 0.0}, {2.0, 0.0}};
    for (auto [in, out] : cases)
        EXPECT_DOUBLE_EQ(TPSegment::normalizePosition(in), out) << in;
}

TEST(Segments, FreeSpaceIsAThinArcHitOverItsRing)
{
    auto free = SpecialItemFactory::factoryFreeSpaceItem();
    free->setRawColor(RGBAMake(0, 0, 255));
    auto s = segment<TPFreeSpaceSegment>(ring(1, 40, 30), {0.0, 0.5}, free);
    EXPECT_EQ(s->lowerRadius(), 40.0);
    EXPECT_EQ(s->upperRadiusForHitTest(false), 41.0);
    EXPECT_EQ(s->upperRadiusForHitTest(true), 70.0);
    // A full annulus one gap wide, whatever the span.
    EXPECT_EQ(s->path().fillRule(), Qt::OddEvenFill);
    EXPECT_NEAR(s->bounds().width(), 2 * 40.75, 1e-6);
    EXPECT_TRUE(s->path().contains(QPointF(0, 40.5)));
    EXPECT_TRUE(s->hitTest(at(65, 0.25)));
    EXPECT_FALSE(s->hitTest(at(65, 0.75)));
    expectPolar(s->calculateCenterPoint(), 40.5, -2 * Pi * 0.25);

    auto centre = segment<TPFreeSpaceSegment>(ring(0, 0, 40), {0.0, 1.0}, free);
    EXPECT_EQ(centre->upperRadiusForHitTest(false), 40.0);
    EXPECT_TRUE(centre->hitTest(QPointF(10, 10)));
    auto far = segment<TPFreeSpaceSegment>(ring(2, 70, 30), {0.0, 1.0}, free);
    EXPECT_FALSE(far->hitTest(at(71, 0.5)));

    // Drawn only over its span, at the inner edge; nothing beyond ring 1.
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(100, 100);
        painter.scale(1, -1);
        s->drawWithZoomSwellingLevel(painter, 0.0, false);
        far->drawWithZoomSwellingLevel(painter, 0.0, false);
        centre->drawWithZoomSwellingLevel(painter, 0.0, false);
    }
    // Position 0.25 (straight down on screen) at radius 40.5: drawn.
    EXPECT_EQ(image.pixelColor(100, 140).blue(), 255);
    EXPECT_EQ(image.pixelColor(100, 140).alpha(), 255);
    EXPECT_EQ(image.pixelColor(100, 60).alpha(), 0);  // position 0.75: clipped away
    EXPECT_EQ(image.pixelColor(100, 150).alpha(), 0); // radius 50: not part of the thin arc
    EXPECT_EQ(image.pixelColor(100, 29).alpha(), 0);  // ring 2: not drawn
    EXPECT_EQ(image.pixelColor(105, 100).alpha(), 0); // the centre: only when forced
}

TEST(Segments, DrawingFillsWithTheItemColour)
{
    auto dir = fixture::directory("d", {fixture::file("x", 1)});
    dir->setRawColor(RGBAMake(0, 255, 0));
    auto s = segment<TPDirectorySegment>(ring(1, 40, 30), {0.0, 0.25}, dir);
    EXPECT_EQ(s->fillColor(), QColor(0, 255, 0, 255));
    s->setAlpha(0.5);
    EXPECT_NEAR(s->fillColor().alphaF(), 0.5, 1e-3);
    s->setCurrColor(QColor(10, 20, 30, 200));
    EXPECT_EQ(s->fillColor().red(), 10);
    EXPECT_NEAR(s->fillColor().alphaF(), 200.0 / 255 * 0.5, 1e-3);
    s->setCurrColor(std::nullopt);
    s->setAlpha(1.0);

    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(100, 100);
        painter.scale(1, -1);
        s->drawWithZoomSwellingLevel(painter, 0.0, false);
    }
    // Position 0.125 is down and right on screen.
    const QPoint inside(100 + int(55 * std::cos(Pi / 4)), 100 + int(55 * std::sin(Pi / 4)));
    EXPECT_EQ(image.pixelColor(inside), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(100 + 38, 100 - 38).alpha(), 0);
    // Swollen, the outer 5 points stay empty.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(100, 100);
        painter.scale(1, -1);
        s->drawWithZoomSwellingLevel(painter, 1.0, false);
    }
    EXPECT_EQ(image.pixelColor(100 + 43, 100 + 10).alpha(), 0); // radius ~44.1: in the inner inset
    EXPECT_EQ(image.pixelColor(100 + 46, 100 + 46).alpha(), 0); // radius ~65.1: in the outer inset
    EXPECT_EQ(image.pixelColor(inside), QColor(0, 255, 0));

    // The centre disc is drawn only when forced.
    auto centre = segment<TPDirectorySegment>(ring(0, 0, 40), {0.0, 1.0}, dir);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.translate(100, 100);
        centre->drawWithZoomSwellingLevel(painter, 0.0, false);
        EXPECT_EQ(image.pixelColor(120, 100).alpha(), 0);
        centre->drawWithZoomSwellingLevel(painter, 0.0, true);
    }
    EXPECT_EQ(image.pixelColor(120, 100), QColor(0, 255, 0));
    EXPECT_EQ(centre->calculateCenterPoint(), QPointF(0, 0));
    EXPECT_TRUE(centre->isBlackHole());
    EXPECT_FALSE(s->isBlackHole());
    expectPolar(s->calculateCenterPoint(), 55, -Pi / 4);
}

TEST(SegmentFactory, SegmentClassByItemKind)
{
    auto root = fixture::directory("root");
    struct Case {
        const char* what;
        Ref<Item> item;
        char kind;
    };
    auto specialOf = [](SpecialType type) { return Ref<Item>(makeRef<SpecialItem>(type)); };
    auto group = SpecialItemFactory::factorySmallerItemsGroupItem(root.get(), {});
    const Case cases[] = {
        {"file", fixture::file("f", 1), 'F'},
        {"directory", root, 'D'},
        {"snapshot", makeRef<SnapshotItem>(), 'F'},
        {"free space", specialOf(SpecialType::FreeSpace), 'S'},
        {"available space", specialOf(SpecialType::AvailableSpace), 'S'},
        {"hidden space", specialOf(SpecialType::HiddenSpace), 'F'},
        {"purgeable space", specialOf(SpecialType::PurgeableSpace), 'F'},
        {"reserved space", specialOf(SpecialType::ReservedSpace), 'F'},
        {"unknown space", specialOf(SpecialType::UnknownSpace), 'F'},
        {"snapshots", specialOf(SpecialType::Snapshots), 'D'},
        {"smaller items", group, 'F'},
    };
    TPFactorySegmentFromItemVisitor factory;
    const TPRingRef r = ring(3, 100, 30);
    factory.setRing(r);
    factory.setSpan({0.125, 0.5});
    EXPECT_EQ(factory.ring(), r);
    EXPECT_EQ(factory.span(), (TPSpan{0.125, 0.5}));
    TPSegmentRef previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.item->acceptVisitor(factory);
        const TPSegmentRef& s = factory.producedSegment();
        ASSERT_TRUE(s);
        EXPECT_NE(s, previous);
        const char kind = dynamic_cast<TPFreeSpaceSegment*>(s.get())      ? 'S'
                          : dynamic_cast<TPDirectorySegment*>(s.get()) ? 'D'
                                                                        : 'F';
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(s->item(), c.item.get());
        EXPECT_EQ(s->ring(), r);
        EXPECT_EQ(s->span(), (TPSpan{0.125, 0.5}));
        EXPECT_EQ(s->displaySpan(), (TPSpan{}));
        EXPECT_EQ(s->alpha(), 1.0);
        EXPECT_TRUE(s->path().isEmpty());
        previous = s;
    }
    // A visit drops the factory's hold on the previous segment.
    std::weak_ptr<TPSegment> weak = previous;
    previous.reset();
    cases[0].item->acceptVisitor(factory);
    EXPECT_TRUE(weak.expired());
    factory.reset();
    EXPECT_EQ(factory.producedSegment(), nullptr);
}

TEST(SegmentFactoryDeathTest, UnknownSpecialTypeIsAProgrammingError)
{
    auto odd = makeRef<SpecialItem>(SpecialType(3));
    TPFactorySegmentFromItemVisitor factory;
    factory.setRing(ring(1, 40, 30));
    EXPECT_DEATH(odd->acceptVisitor(factory), "Invalid case 3 for special item type");
}

// root 1000: a 500 (a1 300, a2 200 (b 150, c 50)), coll 350 (collected), d 150
TEST(TPUtilsTest, OriginPositionAndNextVisibleItem)
{
    auto root = fixture::directory("root", {
        fixture::directory("a", {fixture::file("a1", 300), fixture::directory("a2", {fixture::file("b", 150), fixture::file("c", 50)})}),
        fixture::file("coll", 350),
        fixture::file("d", 150),
    });
    fixture::finish(root.get());
    Item* c = fixture::find(root.get(), "a/a2/c");
    Item* d = fixture::find(root.get(), "d");
    Item* coll = fixture::find(root.get(), "coll");
    coll->setCollected(true); // root now 650
    auto* a = static_cast<DirectoryItem*>(fixture::find(root.get(), "a"));

    // c starts at 0.45 of root's turn (0.3 for a1, 0.15 for b): root starts at 0.
    EXPECT_NEAR(TPUtils::originPositionFromItem(c, 0.45, root.get(), true), 0.0, 1e-12);
    // Relative to a (500): a1 0.6 and b 0.3 precede c.
    EXPECT_NEAR(TPUtils::originPositionFromItem(c, 1.0, a, false), 0.1, 1e-12);
    // d: the collected sibling is skipped with current sizes (a is 500/650)...
    EXPECT_NEAR(TPUtils::originPositionFromItem(d, 500.0 / 650, root.get(), false), 0.0, 1e-12);
    // ...and counted with original ones (a 0.5, coll 0.35).
    EXPECT_NEAR(TPUtils::originPositionFromItem(d, 0.85, root.get(), true), 0.0, 1e-12);

    // After c: nothing more in a2 or a; coll is collected, d is next.
    EXPECT_EQ(TPUtils::nextVisibleItemThroughLevelsFromItem(c, root.get(), false, 0.01), d);
    EXPECT_EQ(TPUtils::nextVisibleItemThroughLevelsFromItem(c, root.get(), true, 0.01), coll);
    // b's next sibling c is too small for 0.1 of root (50/650).
    EXPECT_EQ(TPUtils::nextVisibleItemThroughLevelsFromItem(fixture::find(root.get(), "a/a2/b"), root.get(), false, 0.1),
              d);
    // Bounded by the directory, and nothing after the last item.
    EXPECT_EQ(TPUtils::nextVisibleItemThroughLevelsFromItem(c, a, false, 0.0), nullptr);
    EXPECT_EQ(TPUtils::nextVisibleItemThroughLevelsFromItem(d, root.get(), false, 0.0), nullptr);
    EXPECT_EQ(TPUtils::nextVisibleItemThroughLevelsFromItem(root.get(), root.get(), false, 0.0), nullptr);
}

// The next visible item after one in a wide folder, where the walk over the
// folder's later files stops at the size bound: the same answer as a walk
// over every later sibling at every level.
TEST(TPUtilsTest, NextVisibleItemStopsAtTheSizeBoundWithTheSameAnswer)
{
    const auto everySibling = [](const Item* item, const DirectoryItem* directory, bool includingCollected,
                                 double minimum) -> Item* {
        for (const Item* current = item; current && current != directory;) {
            const DirectoryItem* parent = current->parentDirectory();
            if (!parent)
                return nullptr;
            bool after = false;
            for (const Ref<Item>& sibling : parent->childItems()) {
                if (after && (includingCollected || !sibling->isCollected())
                    && sibling->sizeRelativeToDirectory(directory, false) >= minimum)
                    return sibling.get();
                after = after || sibling.get() == current;
            }
            current = parent;
        }
        return nullptr;
    };
    // root {W {big 50000, m 9000, 3000 files of 1..20}, X 30000 (collected), Y 20000, Z 5}
    Ref<DirectoryItem> wide = fixture::directory("W", {fixture::file("big", 50000), fixture::file("m", 9000)});
    for (int i = 0; i < 3000; ++i)
        wide->addObjectToChildItems(fixture::file("f" + std::to_string(i), 1 + i % 20));
    auto root = fixture::directory("root", {wide, fixture::file("X", 30000), fixture::file("Y", 20000),
                                            fixture::file("Z", 5)});
    fixture::finish(root.get());
    fixture::find(root.get(), "X")->setCollected(true);
    fixture::find(root.get(), "W/f17")->setCollected(true);
    auto* w = static_cast<DirectoryItem*>(fixture::find(root.get(), "W"));
    for (const char* name : {"W/big", "W/m", "W/f0", "W/f1500", "W/f2999", "X", "Z"}) {
        for (const DirectoryItem* directory : {root.get(), w}) {
            const Item* item = fixture::find(root.get(), name);
            if (!item->isDescendentOf(directory))
                continue;
            for (bool including : {false, true}) {
                for (double minimum : {0.0, 1e-5, 1.0 / 240, 0.1, 0.5}) {
                    SCOPED_TRACE(std::string(name) + " in " + directory->name() + (including ? " with" : " without")
                                 + " collected, minimum " + std::to_string(minimum));
                    EXPECT_EQ(TPUtils::nextVisibleItemThroughLevelsFromItem(item, directory, including, minimum),
                              everySibling(item, directory, including, minimum));
                }
            }
        }
    }
}

TEST(TPUtilsDeathTest, OriginOfANonDescendantIsAProgrammingError)
{
    auto root = fixture::directory("root", {fixture::file("x", 1)});
    EXPECT_DEATH(TPUtils::originPositionFromItem(root.get(), 0.0, root.get(), false),
                 "Source item should be descendent of target dir");
}

} // namespace
} // namespace qv
