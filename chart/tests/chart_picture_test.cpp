// The chart kept as a picture must show exactly what drawing it afresh shows,
// through the real view in its window: steady, after the glow changes hands,
// after a collect, with callouts, at pixel ratio 1 and 2.

#include "chart/TPSimpleAnimationView.h"
#include "chart/TreePieView.h"
#include "chart/tests/support/ChartFixtures.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/tests/support/HostTesting.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPalette>
#include <QPainterPath>

#include <random>
#include <string>

namespace qv {
namespace {

using chart_test::ChartWindow;
using chart_test::SelectingDelegate;

// Folders three deep with files of sizes over four orders of magnitude: many
// thin neighbours, groups of smaller items and empty space in the outer rings.
Ref<DirectoryItem> crowdedTree()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> exponent(0, 4);
    std::uniform_int_distribution<int> mantissa(1, 9);
    auto size = [&] {
        uint64_t bytes = uint64_t(mantissa(random));
        for (int e = exponent(random); e > 0; --e)
            bytes *= 10;
        return bytes;
    };
    Ref<DirectoryItem> root = fixture::directory("R");
    for (int a = 0; a < 6; ++a) {
        Ref<DirectoryItem> folder = fixture::directory("d" + std::to_string(a));
        for (int b = 0; b < 5; ++b) {
            Ref<DirectoryItem> sub = fixture::directory("d" + std::to_string(a) + "-" + std::to_string(b));
            for (int c = 0; c < 40; ++c)
                sub->addObjectToChildItems(fixture::file("f" + std::to_string(c), size()));
            folder->addObjectToChildItems(sub);
        }
        for (int c = 0; c < 30; ++c)
            folder->addObjectToChildItems(fixture::file("g" + std::to_string(c), size()));
        root->addObjectToChildItems(folder);
    }
    fixture::finish(root.get());
    root->setIsTopmostDirectory(true);
    return root;
}

// The window as a repaint paints it, at the pixel ratio.
QImage paintWindow(QWidget& window, int ratio)
{
    QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    window.render(&image);
    return image;
}

class ChartPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chart.view->setDelegate(&delegate);
        tree = crowdedTree();
        chart.show(tree.get());
        ASSERT_TRUE(test::showAndActivate(*chart.window));
    }

    // The ring-1 segments by their share of the turn, largest first.
    std::vector<TPSegmentRef> ringOneSegments() const
    {
        std::vector<TPSegmentRef> found;
        for (const TPSegmentRef& segment : chart.view->segments())
            if (segment->ring()->index() == 1 && segment->item()->specialType() == SpecialType::None)
                found.push_back(segment);
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a->displaySpan().size > b->displaySpan().size; });
        return found;
    }

    QPointF viewPointOf(const TPSegment& segment) const
    {
        const QPointF point = segment.calculateCenterPoint();
        const QPointF centre = chart.view->calculateCenterPoint();
        return {centre.x() + point.x(), centre.y() - point.y()};
    }

    // The picture path against drawing afresh, both over the window's own
    // background: every pixel the same.
    void expectSameAsDrawnAfresh(const std::string& state, int ratio)
    {
        SCOPED_TRACE(state + " at pixel ratio " + std::to_string(ratio));
        const QImage kept = paintWindow(*chart.window, ratio);
        ASSERT_TRUE(chart.view->paintsFromImage());
        // Nothing changed since: the second paint copies everything.
        EXPECT_EQ(paintWindow(*chart.window, ratio), kept);
        EXPECT_TRUE(chart.view->chartImage().lastDrawnArea().isEmpty());
        chart.view->setPaintsFromImage(false);
        const QImage afresh = paintWindow(*chart.window, ratio);
        chart.view->setPaintsFromImage(true);
        ASSERT_EQ(kept.size(), afresh.size());
        long differing = 0;
        int largest = 0;
        QPoint first(-1, -1);
        QImage marks(kept.size(), QImage::Format_RGB32);
        marks.fill(Qt::white);
        for (int y = 0; y < kept.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(afresh.constScanLine(y));
            for (int x = 0; x < kept.width(); ++x) {
                if (a[x] == b[x])
                    continue;
                if (differing++ == 0)
                    first = QPoint(x, y);
                largest = std::max({largest, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
                marks.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
        EXPECT_EQ(differing, 0) << "first at (" << first.x() << ", " << first.y() << "), by up to " << largest;
        const QString name = QString::fromStdString("chart-picture-" + state + "-x" + std::to_string(ratio));
        test::saveScreenshot(kept, name + QStringLiteral(".png"));
        if (differing) {
            test::saveScreenshot(afresh, name + QStringLiteral("-afresh.png"));
            test::saveScreenshot(marks, name + QStringLiteral("-differences.png"));
        }
    }

    bool application = (test::ensureApplication(), true);
    ManualClockScope clock{100.0};
    ChartWindow chart{QSize(600, 600), 520.0};
    SelectingDelegate delegate;
    Ref<DirectoryItem> tree;
};

TEST_F(ChartPictureTest, ShowsWhatDrawingAfreshShowsAfterEveryKindOfChange)
{
    for (const int ratio : {1, 2}) {
        // The first paint at a ratio draws directly while the picture's
        // memory is made ready.
        paintWindow(*chart.window, ratio);
        chart.view->chartImage().waitForMemory();
        expectSameAsDrawnAfresh("steady", ratio);

        // The glow takes a large ring-1 segment, then another, then a thin
        // outer one: only their pixels are drawn again.
        const std::vector<TPSegmentRef> large = ringOneSegments();
        ASSERT_GE(large.size(), 2u);
        test::move(*chart.view, viewPointOf(*large[0]));
        ASSERT_EQ(chart.view->simpleAnimationView()->pulsationSegment(), large[0]);
        expectSameAsDrawnAfresh("glow-on-largest", ratio);
        test::move(*chart.view, viewPointOf(*large[1]));
        ASSERT_EQ(chart.view->simpleAnimationView()->pulsationSegment(), large[1]);
        expectSameAsDrawnAfresh("glow-moved", ratio);
        const TPSegmentRef outer = chart.view->segments().back();
        chart.view->selectItem(outer->item());
        chart.view->selectItem(nullptr);
        expectSameAsDrawnAfresh("glow-gone", ratio);

        // Collected: the removal runs to its end, the rest closes the room.
        Item* collected = large[ratio == 1 ? 1 : 0]->item();
        collected->setCollected(true);
        chart.view->removeItem(collected, false);
        MediaClock::advance(0.05);
        paintWindow(*chart.window, ratio); // a frame of the fade, drawn directly
        MediaClock::advanceFrames(60);
        dispatch::MainLoop::drain();
        ASSERT_FALSE(chart.view->isManipulating());
        expectSameAsDrawnAfresh("collected", ratio);
        collected->setCollected(false);
        chart.view->rebuild();

        chart.view->showCalloutsForItems({Ref<Item>(large[0]->item())});
        expectSameAsDrawnAfresh("callouts", ratio);
        chart.view->showCalloutsForItems({});
        expectSameAsDrawnAfresh("callouts-gone", ratio);

        // Turned without a repaint asked for: the picture is drawn again all
        // the same.
        chart.view->setDisplaySpan({0.125, 1.0});
        chart.view->recalculateAllSegments();
        expectSameAsDrawnAfresh("turned", ratio);
        chart.view->setDisplaySpan({0.0, 1.0});
        chart.view->recalculateAllSegments();

        // What lies behind changed: nothing old is copied over it.
        QPalette palette = chart.window->palette();
        const QColor background = palette.color(QPalette::Window);
        palette.setColor(QPalette::Window, QColor(90, 40, 40));
        chart.window->setPalette(palette);
        expectSameAsDrawnAfresh("new-backdrop", ratio);
        palette.setColor(QPalette::Window, background);
        chart.window->setPalette(palette);
    }
}

TEST_F(ChartPictureTest, AGlowChangeDrawsAgainOnlyTheSegmentsPixels)
{
    chart.window->repaint();
    chart.view->chartImage().waitForMemory();
    chart.window->repaint();
    const TPSegmentRef largest = ringOneSegments().front();
    chart.view->selectItem(largest->item()); // repaints the window at once
    const QRegion damaged = chart.view->chartImage().lastDrawnArea();
    // Every pixel the segment covers, and far fewer than its bounds hold.
    const QRect bounds = largest->path().boundingRect().toAlignedRect();
    QImage coverage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-bounds.topLeft());
        painter.fillPath(largest->path(), Qt::black);
    }
    const QPointF centre = chart.view->calculateCenterPoint();
    long covered = 0;
    for (int y = 0; y < coverage.height(); ++y)
        for (int x = 0; x < coverage.width(); ++x) {
            if (qAlpha(coverage.pixel(x, y)) == 0)
                continue;
            ++covered;
            // Chart space is y up: the pixel's row, counted downwards.
            const QPoint inView(int(centre.x()) + bounds.left() + x, int(centre.y()) - (bounds.top() + y) - 1);
            ASSERT_TRUE(damaged.contains(inView)) << "(" << inView.x() << ", " << inView.y() << ")";
        }
    ASSERT_GT(covered, 0);
    long area = 0;
    for (const QRect& rect : damaged)
        area += long(rect.width()) * rect.height();
    EXPECT_LT(area, long(bounds.width()) * bounds.height() * 3 / 4);
}

} // namespace
} // namespace qv
