/*
 * Drives the chart's animations by hand and compares what the view then holds with worked numbers
 * or with a freshly laid out chart. Single animations are stepped through setCurrentProgress,
 * while navigation and manipulation chains run on a manual clock and finish their queued work when
 * the main loop is drained. A fixture supplies tree, window and clock, and its delegate records
 * input blocking and completion in order. Tests of chains therefore follow one pattern: change the
 * tree, ask the view, advance the clock, drain, then check. Some tests also save strips of frames
 * as pictures.
 */
#include "chart/TPSizeLabel.h"
#include "chart/TreePieView.h"
#include "chart/animation/TPBlossomAnimation.h"
#include "chart/animation/TPManipulationAnimationChain.h"
#include "chart/animation/TPNavigationAnimationChain.h"
#include "chart/animation/TPSegmentExpandAnimation.h"
#include "chart/animation/TPSegmentFadeAnimation.h"
#include "chart/animation/TPSegmentRoomAnimation.h"
#include "chart/animation/TPSegmentZoomAnimation.h"
#include "chart/tests/support/ChartFixtures.h"
#include "engine/items/SmallerItemsGroupItem.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/RunLoopTimer.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

using chart_test::ChartWindow;

// Writes the four events into one list, so a test can check their order across kinds and not just
// their number. Chart events not overridden here are left to the base class.
class RecordingDelegate final : public chart_test::IgnoringChartEvents {
public:
    void treePieViewDrillDownAnimationDidFadeOut(TreePieView*) override { calls.push_back("faded out"); }
    void treePieViewNavigationAnimationDidComplete(TreePieView*) override { calls.push_back("navigated"); }
    void treePieViewWantsBlockUserInput(TreePieView*) override { calls.push_back("block"); }
    void treePieViewWantsUnblockUserInput(TreePieView*) override { calls.push_back("unblock"); }

    std::vector<std::string> calls;
};

// The count is never reset, so a test that hands one recorder to several animations compares
// running totals.
class EndRecorder final : public FrameAnimationDelegate {
public:
    void animationDidEnd(FrameAnimation&) override { ++ends; }
    int ends = 0;
};

// A shown chart over tree F1 with a manual clock starting at 100. Members are built in the order
// of declaration and destroyed in reverse, and both the application and the delegate depend on
// that order.
struct AnimatedChart {
    AnimatedChart() : tree(chart_test::makeTreeF1())
    {
        chart_test::initializeChartSkin();
        chart.window->show();
        chart.show(tree.get());
        // Set after the first show, so whatever showing reports stays out of the record and a test
        // starts with an empty list.
        chart.view->setDelegate(&delegate);
    }
    // The delegate is declared after the chart and is destroyed before it, so the view must let go
    // of the pointer first.
    ~AnimatedChart() { chart.view->setDelegate(nullptr); }

    // Looks at the direct children only. The answer is null for an unknown name and also for a
    // plain file, as the cast fails; the pointer is borrowed from the tree.
    DirectoryItem* child(const char* name) const
    {
        for (const Ref<Item>& item : tree->childItems())
            if (item->name() == name)
                return dynamic_cast<DirectoryItem*>(item.get());
        return nullptr;
    }

    // Declared first so that the application exists before the clock, the tree and the window are
    // constructed. The comma expression serves only to run the call within the member's
    // initializer.
    bool application = (test::ensureApplication(), true);
    ManualClockScope clock{100.0};
    Ref<DirectoryItem> tree;
    ChartWindow chart;
    RecordingDelegate delegate;
};

// Copies the numbers out of the rings, so a table taken before an animation still holds the old
// geometry after the rings have changed.
std::vector<std::pair<double, double>> ringGeometry(const TreePieView& view)
{
    std::vector<std::pair<double, double>> rings;
    for (const TPRingRef& ring : view.rings())
        rings.emplace_back(ring->lower(), ring->width());
    return rings;
}

// Item names and drawn spans of every segment, in list order.
std::vector<std::string> segmentList(const TreePieView& view)
{
    std::vector<std::string> list;
    for (const TPSegmentRef& segment : view.segments()) {
        const TPSpan span = segment->displaySpan();
        // Spans are rounded to millionths of a turn so that tiny floating-point differences
        // between two layouts do not show: a position of 0.25 is written as 250000.000000.
        list.push_back(segment->item()->name() + " " + std::to_string(segment->ring()->index()) + " " +
                       std::to_string(std::round(span.position * 1e6)) + " " +
                       std::to_string(std::round(span.size * 1e6)));
    }
    return list;
}

// Compares raw positions without wrapping at the full turn: -0.2 and 0.8 name the same angle but
// count as different here.
void expectSpan(TPSpan actual, TPSpan expected)
{
    EXPECT_NEAR(actual.position, expected.position, 1e-9);
    EXPECT_NEAR(actual.size, expected.size, 1e-9);
}

// Puts the frames side by side at half size, each scaled to half the first frame's size. An empty
// list fails the test, but the assertion returns only from this helper and the caller goes on.
void saveStrip(const std::vector<QImage>& frames, const QString& name)
{
    ASSERT_FALSE(frames.empty());
    const int width = frames.front().width() / 2;
    const int height = frames.front().height() / 2;
    QImage strip(width * int(frames.size()), height, QImage::Format_RGB32);
    QPainter painter(&strip);
    for (std::size_t i = 0; i < frames.size(); ++i)
        painter.drawImage(QRect(int(i) * width, 0, width, height), frames[i]);
    // Painting has to end before the strip is read for saving, since the painter is still active
    // on the image until then.
    painter.end();
    test::saveScreenshot(strip, name);
}

TEST(SegmentAnimations, ExpandFramesGrowTheChosenSegmentIntoTheWholeChart)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    DirectoryItem* a = fixture.child("A");
    // Taken before the animation is constructed, because its constructor already adds a ring to
    // the view.
    const auto table = ringGeometry(view);

    TPSegmentExpandAnimation expand(view, fixture.tree.get(), a);
    // A fills 0.6 of the turn and has to grow by 0.4; the 0.2 s base is lengthened by 0.2 s times
    // that growth, which makes 0.28 s.
    EXPECT_NEAR(expand.duration(), 0.2 + 0.2 * 0.4, 1e-9);
    ASSERT_EQ(view.rings().size(), table.size() + 1);

    const double values[] = {0.0, 0.5, 1.0};
    // The middle of A stays at 0.3 while the size grows: 0 + 0.6 / 2, -0.1 + 0.8 / 2 and -0.2 +
    // 1.0 / 2 all give 0.3.
    const TPSpan spans[] = {{0.0, 0.6}, {-0.1, 0.8}, {-0.2, 1.0}};
    for (int i = 0; i < 3; ++i) {
        expand.setCurrentProgress(values[i]);
        expectSpan(view.displaySpan(), spans[i]);
        const TPSegmentRef segment = view.segmentFromItem(a);
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->ring()->index(), 1u);
        EXPECT_NEAR(segment->alpha(), 1.0 - values[i], 1e-9);
    }
    // One place inwards: ring 0 vanishes, ring i takes ring i - 1's place.
    EXPECT_DOUBLE_EQ(view.rings()[0]->width(), 0.0);
    // Starts at 1 to keep i - 1 in range. With one ring more than the table has rows, the loop
    // still checks each row once.
    for (std::size_t i = 1; i < view.rings().size(); ++i) {
        EXPECT_DOUBLE_EQ(view.rings()[i]->lower(), table[i - 1].first);
        EXPECT_DOUBLE_EQ(view.rings()[i]->width(), table[i - 1].second);
    }
    expectSpan(expand.finalDisplaySpan(), {-0.2, 1.0});
}

TEST(SegmentAnimations, ExpandOfAnOnlyChildKeepsItsSizeAndATinyOneOpensFromAPoint)
{
    test::ensureApplication();
    chart_test::initializeChartSkin();
    ManualClockScope clock(5.0);
    Ref<DirectoryItem> tree = chart_test::makeTreeF2(); // R {X 990, five files of 2}
    ChartWindow chart;
    chart.show(tree.get());
    Ref<DirectoryItem> only = fixture::directory("only", {fixture::file("f", 10)});
    Ref<DirectoryItem> parent = fixture::directory("P", {only});
    fixture::finish(parent.get());
    // A directory that is its parent's only content: no growth, 0.2 s.
    EXPECT_NEAR(only->sizeRelativeToDirectory(parent.get(), false), 1.0, 1e-12);
    Ref<DirectoryItem> empty = fixture::directory("empty");
    Ref<DirectoryItem> big = fixture::directory("big", {fixture::file("huge", 1000000000), empty});
    fixture::finish(big.get());

    // Neither this directory nor the big one below is part of the tree the chart shows; the
    // expected sizes follow from the two directories handed to the animation.
    TPSegmentExpandAnimation full(*chart.view, parent.get(), only.get());
    EXPECT_NEAR(full.duration(), 0.2, 1e-12);
    full.setCurrentProgress(0.5);
    EXPECT_NEAR(chart.view->displaySpan().size, 1.0, 1e-12);

    // The first animation has changed the view's span, so the whole turn is put back before the
    // second one is constructed.
    chart.view->setDisplaySpan({0.0, 1.0});
    TPSegmentExpandAnimation point(*chart.view, big.get(), empty.get());
    point.setCurrentProgress(0.0);
    EXPECT_NEAR(chart.view->displaySpan().size, 0.0, 1e-12);
    // The position is read and not assumed, so the check does not depend on where the empty
    // directory falls among its siblings. From a point, half way means a size of 0.5 centred on
    // it, hence p0 - 0.25.
    const double p0 = chart.view->displaySpan().position;
    point.setCurrentProgress(0.5);
    expectSpan(chart.view->displaySpan(), {p0 - 0.25, 0.5});
}

TEST(SegmentAnimations, FadeEndsAtOnceWhenEmptyOrStartedAtItsEndAndNeverFadesTheCentre)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    EndRecorder recorder;

    TPSegmentFadeOptions nothing;
    nothing.onlyTarget = true; // no target: nothing is in the main set
    nothing.duration = 0.2;
    TPSegmentFadeAnimation empty(view, nullptr, nothing);
    EXPECT_EQ(empty.duration(), 0.0);
    empty.setDelegate(&recorder);
    // The clock is not moved between the start and the check, so the end has to be reported from
    // within startAnimation itself.
    empty.startAnimation();
    EXPECT_EQ(recorder.ends, 1);

    TPSegmentFadeOptions everything;
    everything.progress = 1.0;
    everything.duration = 0.2;
    everything.includeSizeLabel = true;
    TPSegmentFadeAnimation done(view, nullptr, everything);
    done.setDelegate(&recorder);
    done.startAnimation();
    // The total is 2 because the recorder has already counted the empty fade. This one has
    // segments to fade but starts at progress 1, so it too must report its end without a clock
    // step.
    EXPECT_EQ(recorder.ends, 2);
    EXPECT_FALSE(done.isAnimating());
    EXPECT_DOUBLE_EQ(view.sizeLabel().alpha(), 0.0);

    TPSegmentFadeOptions out;
    out.duration = 0.2;
    TPSegmentFadeAnimation fade(view, nullptr, out);
    fade.setCurrentProgress(0.5);
    // Half way through a fade-out alpha is 1 - 0.5 = 0.5. The black hole's segment is the
    // exception and must keep its full alpha.
    for (const TPSegmentRef& segment : view.segments())
        EXPECT_DOUBLE_EQ(segment->alpha(), segment->isBlackHole() ? 1.0 : 0.5) << segment->item()->name();
}

TEST(SegmentAnimations, HueBlendKeepsTheFirstColoursHue)
{
    const QColor raw = QColor::fromHsvF(0.6f, 0.8f, 0.5f, 1.0f);
    const QColor package = QColor::fromHsvF(0.1f, 0.2f, 0.9f, 0.5f);
    // Saturation, value and alpha are plain averages here: (0.8 + 0.2) / 2 = 0.5, (0.5 + 0.9) / 2
    // = 0.7 and (1 + 0.5) / 2 = 0.75. Only the hue stays at 0.6. The tolerance is wide because
    // QColor stores its channels as integers.
    const QColor half = ColorBlendKeepingHue(raw, package, false, 0.5);
    EXPECT_NEAR(half.hsvHueF(), 0.6, 1e-3);
    EXPECT_NEAR(half.hsvSaturationF(), 0.5, 1e-3);
    EXPECT_NEAR(half.valueF(), 0.7, 1e-3);
    EXPECT_NEAR(half.alphaF(), 0.75, 1e-3);
    // With the flag set, the saturation is the second colour's 0.2 already at 0.0, where a plain
    // blend would still give 0.8.
    const QColor start = ColorBlendKeepingHue(raw, package, true, 0.0);
    EXPECT_NEAR(start.hsvHueF(), 0.6, 1e-3);
    EXPECT_NEAR(start.hsvSaturationF(), 0.2, 1e-3);
}

TEST(SegmentAnimations, ZoomSwellsOnceAndBlossomOpensTheTurn)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    TPSegmentZoomAnimation zoom(view, view.segmentFromItem(fixture.child("A")));
    // The points lie on both sides of the peak: 0.25 gives 2 * 0.25 = 0.5 and 0.75 gives 2 - 2 *
    // 0.75 = 0.5. At 1.0 the fractional part is 0, so the level is 0 again.
    const double progress[] = {0.25, 0.5, 0.75, 1.0};
    const double level[] = {0.5, 1.0, 0.5, 0.0};
    for (int i = 0; i < 4; ++i) {
        zoom.setCurrentProgress(progress[i]);
        EXPECT_NEAR(zoom.currentValue(), level[i], 1e-9);
    }

    const auto table = ringGeometry(view);
    TPBlossomAnimation blossom(view);
    blossom.setCurrentProgress(0.0);
    expectSpan(view.displaySpan(), {0.0, 0.0});
    // At the start the outer rings have no width and all lie on the outer edge of ring 0, which is
    // its lower bound plus its width; ring 0 itself is left out of the check.
    for (std::size_t i = 1; i < view.rings().size(); ++i) {
        EXPECT_DOUBLE_EQ(view.rings()[i]->width(), 0.0);
        EXPECT_DOUBLE_EQ(view.rings()[i]->lower(), table[0].first + table[0].second);
    }
    blossom.setCurrentProgress(0.4);
    EXPECT_NEAR(view.sizeLabel().alpha(), 0.4, 1e-9);
    blossom.setCurrentProgress(1.0);
    expectSpan(view.displaySpan(), {0.0, 1.0});
    // Compares doubles for exact equality: the last frame has to give back the ring values
    // themselves, without a rounding remainder.
    EXPECT_EQ(ringGeometry(view), table);
}

TEST(SegmentAnimations, ViewZoomsTheSelectionAndDropsTheZoomAtItsEnd)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    view.selectItem(fixture.child("A"));
    // The raw pointer serves as the key under which the view is asked for the zoom; it has to stay
    // the same segment for all the lookups below.
    const TPSegment* segment = view.selectedSegment().get();
    view.zoomSelectedItem();
    TPSegmentZoomAnimation* zoom = view.zoomAnimationForSegment(segment);
    ASSERT_TRUE(zoom);
    view.zoomSelectedItem(); // a second request is ignored
    EXPECT_EQ(view.zoomAnimationForSegment(segment), zoom);
    // A level within 0.2 of the peak means 2f is at least 0.8 or has fallen no further than that
    // again, so 0.1 s must lie between 0.4 and 0.6 of the run.
    MediaClock::advance(0.1);
    EXPECT_NEAR(view.zoomSwellingLevelForSegment(segment), 1.0, 0.2);
    MediaClock::advance(0.2);
    EXPECT_EQ(view.zoomAnimationForSegment(segment), nullptr);
    // -1 stands for no zoom at all and differs from 0, which a running zoom gives at its very
    // start.
    EXPECT_EQ(view.zoomSwellingLevelForSegment(segment), -1.0);
    // Runs anything still queued while the chart exists, before the fixture is destroyed.
    dispatch::MainLoop::drain();
}

TEST(NavigationChains, DrillDownFadesOutThenExpandsAfterTheMainQueueAndCompletesOnce)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    DirectoryItem* a = fixture.child("A");
    const auto table = ringGeometry(view);

    view.setCurrentDirectory(a, {}, {}, true);
    // The fade-out runs inside the call, so both entries are there before any draining. The chain
    // already stands in phase 2, but the expand itself waits for the main queue.
    EXPECT_EQ(fixture.delegate.calls, (std::vector<std::string>{"faded out", "block"}));
    ASSERT_TRUE(view.navigationAnimation());
    EXPECT_EQ(view.navigationAnimation()->phase(), 2);
    dispatch::MainLoop::drain();
    // Input is given back before completion is reported, so a delegate that reacts to the
    // completion finds the chart usable. Phase 0 marks a chain that has finished.
    EXPECT_EQ(fixture.delegate.calls, (std::vector<std::string>{"faded out", "block", "unblock", "navigated"}));
    EXPECT_EQ(view.navigationAnimation()->phase(), 0);
    // The ring added for the expand must be gone again, and the span keeps A's middle at 0.3 with
    // size 1, which puts its start at 0.3 - 0.5 = -0.2.
    EXPECT_EQ(ringGeometry(view), table);
    expectSpan(view.displaySpan(), {-0.2, 1.0});
    EXPECT_EQ(view.segments().front()->item(), a);
    EXPECT_FALSE(view.sizeLabel().text().isEmpty());

    // Back up: A sits centred on the middle of the previous turn, size 1.
    fixture.delegate.calls.clear();
    view.setCurrentDirectory(fixture.tree.get(), {}, {}, true);
    // A bubble up does not report a fade-out, so the first call leaves only the block in the list.
    EXPECT_EQ(fixture.delegate.calls, (std::vector<std::string>{"block"}));
    dispatch::MainLoop::drain();
    EXPECT_EQ(fixture.delegate.calls, (std::vector<std::string>{"block", "unblock", "navigated"}));
    EXPECT_EQ(view.displaySpan().size, 1.0);
    const TPSpan drawn = view.segmentFromItem(a)->displaySpan();
    const double middle = drawn.position + drawn.size / 2.0;
    // Only the fraction counts, since a drawn span may lie whole turns away. Taking floor also
    // works for negative middles: -0.7 becomes 0.3. The expected 0.3 is the middle of the previous
    // span, -0.2 + 0.5.
    EXPECT_NEAR(middle - std::floor(middle), 0.3, 1e-9);
    EXPECT_EQ(ringGeometry(view), table);
}

TEST(NavigationChainsDeathTest, StartingABubbleUpTwiceStops)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    // A bubble up starts from inside A, so the view is taken there first, without animation.
    view.setCurrentDirectory(fixture.child("A"), {}, {}, false);
    auto chain = std::make_shared<TPBubbleUpNavigationAnimationChain>(view, fixture.child("A"), fixture.tree.get(),
                                                                      ItemArray{}, ItemArray{});
    chain->start();
    // The death test runs its statement in a child process. In this process the chain has been
    // started once only, so it can be moved to its end normally and drained before the fixture
    // goes.
    EXPECT_DEATH(chain->start(), "not properly initialized");
    chain->moveToEnd();
    dispatch::MainLoop::drain();
}

// Where a chain is cut short: the fresh view of the same directory is what
// every cut must leave behind.
enum class Cut { DuringFade, BetweenPhases, DuringSecondPhase };

// One direction of navigation and one moment to cut it. A drill down fades in its first phase and
// a bubble up in its second, so the same Cut value can fall into different phases for the two
// directions.
struct CutCase {
    bool drillDown;
    Cut cut;
};

class CutShortChains : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShortChains, LeaveTheChartAsTheFinishedChainWould)
{
    const CutCase param = GetParam();
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    DirectoryItem* a = fixture.child("A");
    const auto table = ringGeometry(view);
    if (!param.drillDown)
        view.setCurrentDirectory(a, {}, {}, false);
    DirectoryItem* target = param.drillDown ? a : fixture.tree.get();

    // A timer fires inside the blocking run of the phase to cut.
    std::unique_ptr<RunLoopTimer> cutter;
    // For a drill down DuringFade is the first phase. For a bubble up the comparison turns round:
    // DuringFade gives false and is cut in the second phase, DuringSecondPhase gives true and is
    // cut in the first. BetweenPhases gets a value too, so the branches below test for it
    // separately.
    const bool cutInFirst = (param.cut == Cut::DuringFade) == param.drillDown;
    auto cutNow = [&view] { view.cancelAllAnimationsIncludingPulsation(true); };
    if (param.cut != Cut::BetweenPhases && cutInFirst) {
        // Scheduled before the navigation because the first phase runs inside that call, and a
        // timer set afterwards would miss it. The timer is declared after the fixture and is
        // therefore destroyed before the view its callback uses.
        cutter = std::make_unique<RunLoopTimer>(0.05, false, cutNow);
        cutter->schedule();
    }
    // Clears what the preparation may have recorded, so the counts below belong to the chain under
    // test alone.
    fixture.delegate.calls.clear();
    view.setCurrentDirectory(target, {}, {}, true);
    if (param.cut == Cut::BetweenPhases) {
        // The first phase is over once the call has returned, and the second runs only when the
        // queue is drained, so cutting right here falls between the two.
        cutNow();
    } else if (!cutInFirst) {
        cutter = std::make_unique<RunLoopTimer>(0.05, false, cutNow);
        cutter->schedule();
    }
    // Runs the second phase with its timer, or whatever a chain that was already cut has left in
    // the queue; such leftovers must not change the chart.
    dispatch::MainLoop::drain();

    const auto& calls = fixture.delegate.calls;
    // A chain cut short does not report completion, but it must still release the input as often
    // as it blocked it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "navigated"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "block"), std::count(calls.begin(), calls.end(), "unblock"));
    EXPECT_EQ(ringGeometry(view), table);
    EXPECT_EQ(view.displaySpan().size, 1.0);
    if (param.drillDown)
        expectSpan(view.displaySpan(), {-0.2, 1.0});
    EXPECT_DOUBLE_EQ(view.sizeLabel().alpha(), 1.0);
    EXPECT_FALSE(view.sizeLabel().text().isEmpty());
    for (const TPSegmentRef& segment : view.segments())
        EXPECT_DOUBLE_EQ(segment->alpha(), 1.0);

    // The next plain rebuild matches a fresh view of the same directory.
    view.rebuild();
    ChartWindow fresh;
    fresh.show(fixture.tree.get());
    fresh.view->setCurrentDirectory(target, {}, {}, false);
    // Where the turn starts depends on the way the view got here, and a fresh view has not gone
    // that way. Its span is therefore copied over and the segments are recalculated from it;
    // without this, equal layouts would differ by a rotation.
    fresh.view->setDisplaySpan(view.displaySpan());
    fresh.view->recalculateAllSegments();
    EXPECT_EQ(segmentList(view), segmentList(*fresh.view));
}

// All six pairs of the two directions and the three cuts.
INSTANTIATE_TEST_SUITE_P(AnyPhase, CutShortChains,
                         ::testing::Values(CutCase{true, Cut::DuringFade}, CutCase{true, Cut::BetweenPhases},
                                           CutCase{true, Cut::DuringSecondPhase}, CutCase{false, Cut::DuringFade},
                                           CutCase{false, Cut::BetweenPhases},
                                           CutCase{false, Cut::DuringSecondPhase}));

// A drill down into a folder of many small files and a bubble up out of it,
// each ending on the layout the chain prepared during its frames: the chart
// then is that of a plain navigation to the same folder. Where the tree
// changes under the chain without the chart hearing of it, the prepared
// sizes are not used.
TEST(NavigationChains, EndOnThePlainLayoutOfAWideFolder)
{
    // Names when one file is marked as collected during the run. Together with the two directions
    // and the one combination left out, this makes five rounds, each with its own tree, clock and
    // chart.
    enum class Change { None, CollectDuringFirstPhase, CollectDuringSecondPhase };
    for (const bool drillDown : {true, false}) {
        for (const Change change : {Change::None, Change::CollectDuringFirstPhase, Change::CollectDuringSecondPhase}) {
            if (!drillDown && change == Change::CollectDuringSecondPhase)
                continue; // a bubble up lays out before its fade-in
            SCOPED_TRACE(std::string(drillDown ? "drill down" : "bubble up") + ", change " +
                         std::to_string(int(change)));
            test::ensureApplication();
            chart_test::initializeChartSkin();
            ManualClockScope clock{100.0};
            // W: one file large enough for ring 2, then 3,000 small ones
            // folded into its group.
            auto wide = fixture::directory("W", {fixture::file("large", 600000)});
            // Sizes run from 100 to 149 and add up to 373,500. With the two large files the root
            // holds 1,473,500, so each small file has about a ten-thousandth of the turn at most.
            for (int i = 0; i < 3000; ++i)
                wide->addObjectToChildItems(fixture::file("s" + std::to_string(i), 100 + i % 50));
            Ref<DirectoryItem> root = fixture::directory("R", {wide, fixture::file("other", 500000)});
            fixture::finish(root.get());
            ChartWindow chart;
            chart.window->show();
            chart.show(root.get());
            RecordingDelegate delegate;
            chart.view->setDelegate(&delegate);
            TreePieView& view = *chart.view;
            if (!drillDown)
                view.setCurrentDirectory(wide.get(), {}, {}, false);
            DirectoryItem* target = drillDown ? wide.get() : root.get();
            delegate.calls.clear();

            // Marks a file of size 100 deep inside the group and tells the view nothing, so sizes
            // prepared before the mark no longer fit the tree.
            auto collect = [&] { fixture::find(root.get(), "W/s2000")->setCollected(true); };
            std::unique_ptr<RunLoopTimer> timer;
            if (change == Change::CollectDuringFirstPhase) {
                // Set before the call to fire inside the first phase. The timer for the second
                // phase is set after the call, as that phase runs during the drain.
                timer = std::make_unique<RunLoopTimer>(0.05, false, collect);
                timer->schedule();
            }
            view.setCurrentDirectory(target, {}, {}, true);
            if (change == Change::CollectDuringSecondPhase) {
                timer = std::make_unique<RunLoopTimer>(0.05, false, collect);
                timer->schedule();
            }
            dispatch::MainLoop::drain();
            // The chain has to finish by itself, for one that was cancelled would leave nothing
            // worth comparing.
            ASSERT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "navigated"), 1);
            if (change != Change::None) {
                // Proves that the timer fired in time; otherwise the round would pass without
                // having tested a change.
                ASSERT_TRUE(fixture::find(root.get(), "W/s2000")->isCollected());
            }

            ChartWindow fresh;
            fresh.show(root.get());
            fresh.view->setCurrentDirectory(target, {}, {}, false);
            // As in the cut tests, the starting angle is copied so that only the layouts are
            // compared.
            fresh.view->setDisplaySpan(view.displaySpan());
            fresh.view->recalculateAllSegments();
            EXPECT_EQ(segmentList(view), segmentList(*fresh.view));
            // The delegate was declared after the chart and is destroyed first, so the view is
            // released from it at the end of each round.
            chart.view->setDelegate(nullptr);
        }
    }
}

TEST(ChartAnimationScreenshots, FiveFrameStrips)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    DirectoryItem* a = fixture.child("A");
    const double steps[] = {0.0, 0.25, 0.5, 0.75, 1.0};

    {
        std::vector<QImage> frames;
        // Each strip has its own block, so its animation is destroyed before the next one takes
        // hold of the same view.
        TPBlossomAnimation blossom(view);
        for (double v : steps) {
            blossom.setCurrentProgress(v);
            frames.push_back(fixture.chart.grab());
        }
        saveStrip(frames, "chart_animation_blossom.png");
    }
    {
        // Drill down: two frames of the fade-out, three of the expand.
        std::vector<QImage> frames;
        TPSegmentFadeOptions out;
        out.duration = 0.2;
        out.includeSizeLabel = true;
        TPSegmentFadeAnimation fade(view, view.segmentFromItem(a), out);
        fade.setCurrentProgress(0.0);
        frames.push_back(fixture.chart.grab());
        fade.setCurrentProgress(0.5);
        frames.push_back(fixture.chart.grab());
        // The fade included the size label, so the label is reset before the expand is drawn,
        // which has no part in fading it.
        view.sizeLabel().reset();
        std::vector<TPRingRef> saved;
        // Copies are needed because the expand adds a ring and changes the geometry; holding the
        // same ring objects would keep their changed values. They go back in after the strip, so
        // the next block starts from the normal rings.
        for (const TPRingRef& ring : view.rings())
            saved.push_back(ring->copy());
        TPSegmentExpandAnimation expand(view, fixture.tree.get(), a);
        for (double v : {0.0, 0.5, 1.0}) {
            expand.setCurrentProgress(v);
            frames.push_back(fixture.chart.grab());
        }
        saveStrip(frames, "chart_animation_drill_down.png");
        view.replaceRings(saved);
    }
    view.setCurrentDirectory(a, {}, {}, false);
    {
        std::vector<QImage> frames;
        view.sizeLabel().reset();
        // The directory being left comes first and the one being entered second, as in the expand,
        // so here the child stands before the parent.
        TPSegmentCollapseAnimation collapse(view, a, fixture.tree.get());
        for (double v : steps) {
            collapse.setCurrentProgress(v);
            frames.push_back(fixture.chart.grab());
        }
        saveStrip(frames, "chart_animation_bubble_up.png");
    }
}

TEST(RoomAnimations, PositionMappingSqueezesTowardsThePointOppositeTheRoom)
{
    // The room's middle is 0.3, so the still point is 0.8, or -0.2 a turn earlier. With the room
    // open, distances from it shrink by 1 - 0.1 = 0.9: 0.2 goes to -0.2 + 0.4 * 0.9 = 0.16 and 0.4
    // goes to 0.8 - 0.4 * 0.9 = 0.44.
    const TPSpan room{0.25, 0.1};
    auto removal = [&](double x, int gravity, double t) {
        return TPSegmentRoomAnimation::calculatePosition(x, room, gravity, t, false);
    };
    EXPECT_NEAR(removal(0.8, 0, 0.0), 0.8, 1e-12);
    EXPECT_NEAR(removal(0.2, 0, 0.0), 0.16, 1e-12);
    // 0.3 is exactly at the room, so gravity alone decides: 0 puts it on the edge at 0.25, 1 on
    // the edge at 0.35, with the whole room of 0.1 between them.
    EXPECT_NEAR(removal(0.3, 0, 0.0), 0.25, 1e-12);
    EXPECT_NEAR(removal(0.3, 1, 0.0), 0.35, 1e-12);
    EXPECT_NEAR(removal(0.4, 0, 0.0), 0.44, 1e-12);
    // At 1 the removal's room is closed and each position has to map to itself.
    for (double x : {0.0, 0.2, 0.3, 0.45, 0.8})
        EXPECT_NEAR(removal(x, 0, 1.0), x, 1e-12);
    // An insertion at t draws what a removal draws at 1 - t.
    for (double x : {0.1, 0.3, 0.6})
        EXPECT_NEAR(TPSegmentRoomAnimation::calculatePosition(x, room, 0, 0.3, true), removal(x, 0, 0.7), 1e-12);

    // Inside a fixed ascendant: anchored at its start or end; size 0 maps to its start.
    const TPSpan fixed{0.2, 0.4};
    // The ascendant gives up 0.1 of its 0.4, so distances scale by 0.3 / 0.4 = 0.75. Measured from
    // the start, 0.4 goes to 0.35; measured from the end at 0.6, it goes to 0.45. The gap between
    // the two is again the room of 0.1.
    EXPECT_NEAR(TPSegmentRoomAnimation::calculateFixedPosition(0.4, fixed, 0.1, 0, 0.0, false), 0.2 + 0.2 * 0.75,
                1e-12);
    EXPECT_NEAR(TPSegmentRoomAnimation::calculateFixedPosition(0.4, fixed, 0.1, 1, 0.0, false), 0.6 - 0.2 * 0.75,
                1e-12);
    EXPECT_NEAR(TPSegmentRoomAnimation::calculateFixedPosition(0.4, fixed, 0.1, 0, 1.0, false), 0.4, 1e-12);
    // A span of size 0 would make the scale a division by zero, so the answer must be exactly its
    // start, whatever the position, gravity or time.
    EXPECT_EQ(TPSegmentRoomAnimation::calculateFixedPosition(0.7, {0.3, 0.0}, 0.1, 1, 0.5, false), 0.3);
}


class ManipulationRecorder final : public ITPManipulationAnimationChainDelegate {
public:
    void manipulationDidEnd(ITPManipulationAnimationChain*) override { ++ends; }
    int ends = 0;
};

TEST(ManipulationChains, RemovalFadesThenClosesTheRoomAndEndsLikeARebuild)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    Item* b = nullptr;
    for (const Ref<Item>& item : fixture.tree->childItems())
        if (item->name() == "B")
            b = item.get();
    ASSERT_TRUE(b);
    // The item is marked before the view is told of the removal; the mark is what leaves it out of
    // the layout while it is still a child in the tree.
    b->setCollected(true);
    view.removeItem(b, false);
    EXPECT_TRUE(view.isManipulating());
    EXPECT_EQ(fixture.delegate.calls, (std::vector<std::string>{"block"}));
    MediaClock::advance(0.05);
    EXPECT_NEAR(view.removeManipulationAnimation()->phaseProgress(), 0.5, 0.05);
    std::vector<QImage> frames{fixture.chart.grab()};
    // With the 0.05 s before the loop the pictures reach 0.29 s, past the fade and into the
    // closing of the room.
    for (int i = 0; i < 4; ++i) {
        MediaClock::advance(0.06);
        frames.push_back(fixture.chart.grab());
    }
    saveStrip(frames, "chart_animation_removal.png");
    MediaClock::advanceFrames(60);
    dispatch::MainLoop::drain();
    EXPECT_FALSE(view.isManipulating());
    EXPECT_EQ(fixture.delegate.calls.back(), "unblock");
    for (const TPSegmentRef& segment : view.segments())
        EXPECT_NE(segment->item(), b);
}

TEST(ManipulationChains, ARemovalTakenBackContinuesAsAnInsertionFromTheSamePoint)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    Item* b = nullptr;
    for (const Ref<Item>& item : fixture.tree->childItems())
        if (item->name() == "B")
            b = item.get();
    b->setCollected(true);
    view.removeItem(b, false);
    MediaClock::advance(0.05); // half of the 0.1 s fade
    // Read before insertItem is called, since the removal chain may no longer be there afterwards.
    const double removalProgress = view.removeManipulationAnimation()->phaseProgress();
    view.insertItem(b, false);
    // The mark is cleared only after insertItem, so the view still finds the item out of the
    // layout when the insertion begins. The insertion tests below keep the same order.
    b->setCollected(false);
    ASSERT_TRUE(view.insertManipulationAnimation());
    EXPECT_EQ(view.insertManipulationAnimation()->phase(), 1);
    // Progress is mirrored so that the item does not jump: a removal that had reached 0.4 would be
    // taken up by the insertion at 0.6.
    EXPECT_NEAR(view.insertManipulationAnimation()->phaseProgress(), 1.0 - removalProgress, 1e-9);
    MediaClock::advanceFrames(60);
    dispatch::MainLoop::drain();
    EXPECT_FALSE(view.isManipulating());
    const auto& calls = fixture.delegate.calls;
    // Only the balance is checked, because turning back may block and unblock the input more than
    // once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "block"), std::count(calls.begin(), calls.end(), "unblock"));
}

TEST(ManipulationChains, MoveToEndAndStopFinishesAFadingRemovalBeforeReturning)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    Item* b = nullptr;
    for (const Ref<Item>& item : fixture.tree->childItems())
        if (item->name() == "B")
            b = item.get();
    b->setCollected(true);
    ManipulationRecorder recorder;
    // The chain is built directly and not through the view, so its end goes to the recorder and
    // can be counted.
    auto chain = std::make_shared<TPRemoveManipulationAnimationChain>(view, b, false, &recorder);
    chain->start();
    // Neither the clock nor the main loop runs before the checks: both the rest of the fade and
    // the closing of the room must be done when this returns.
    chain->moveToEndAndStop();
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_EQ(chain->phase(), 0);
    for (const TPSegmentRef& segment : view.segments())
        EXPECT_NE(segment->item(), b);

    // stop: input back, no delegate call.
    b->setCollected(false);
    // Unmarking and rebuilding gives the item its segment back, so the second chain has something
    // to fade.
    view.rebuild();
    auto stopped = std::make_shared<TPRemoveManipulationAnimationChain>(view, b, false, &recorder);
    stopped->start();
    stopped->stop();
    // Still 1 from the first chain, as stopping does not count as an end.
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_EQ(fixture.delegate.calls.back(), "unblock");
}

// A deletion may take the item out of the tree while its removal still fades:
// the chain ends at the fade's end with nothing left to close, whoever ends it.
TEST(ManipulationChains, ARemovalWhoseItemLeftTheTreeEndsAfterItsFade)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    // Holds a reference, not a bare pointer as in the tests above, because the item leaves the
    // tree below and is still looked at afterwards.
    Ref<Item> b;
    for (const Ref<Item>& item : fixture.tree->childItems())
        if (item->name() == "B")
            b = item;
    ASSERT_TRUE(b);
    b->setCollected(true);
    view.removeItem(b.get(), false);
    MediaClock::advance(0.05);
    ASSERT_EQ(view.removeManipulationAnimation()->phase(), 1);
    b->remove();
    ASSERT_EQ(b->parentDirectory(), nullptr);
    // Navigating to the directory already shown, without animation, is what ends the running chain
    // here; the clock is not advanced again.
    view.setCurrentDirectory(fixture.tree.get(), {}, {}, false);
    EXPECT_FALSE(view.isManipulating());
    const auto& calls = fixture.delegate.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "block"), std::count(calls.begin(), calls.end(), "unblock"));
    for (const TPSegmentRef& segment : view.segments())
        EXPECT_NE(segment->item(), b.get());
}


// The tree is given as a plain function pointer, so the lambdas below can capture nothing and each
// tree is built inside its own test, not when the parameter list is made.
struct EndImmediatelyCase {
    const char* name;
    Ref<DirectoryItem> (*tree)();
    const char* target;
    bool endsImmediately;
};

Ref<DirectoryItem> finishedTree(Ref<DirectoryItem> root)
{
    fixture::finish(root.get());
    root->setIsTopmostDirectory(true);
    return root;
}

class RoomEndsImmediately : public ::testing::TestWithParam<EndImmediatelyCase> {};

TEST_P(RoomEndsImmediately, WhenNoOtherSegmentWouldMove)
{
    using fixture::directory;
    using fixture::file;
    test::ensureApplication();
    chart_test::initializeChartSkin();
    ManualClockScope clock{100.0};
    const EndImmediatelyCase& c = GetParam();
    Ref<DirectoryItem> tree = c.tree();
    ChartWindow chart;
    chart.window->show();
    chart.show(tree.get());
    Item* target = fixture::find(tree.get(), c.target);
    ASSERT_TRUE(target);
    // Construction alone settles the question, so the animation is never started and the chart
    // needs no clock step.
    TPSegmentRemoveAnimation removal(*chart.view, target, false);
    EXPECT_EQ(removal.shouldEndImmediately(), c.endsImmediately);
    // Comparing two truths checks both directions: an animation that ends at once has duration and
    // origin shift 0, and one that moves something must have neither at 0.
    EXPECT_EQ(removal.duration() == 0.0, c.endsImmediately);
    EXPECT_EQ(removal.calculateOriginPosition() == 0.0, c.endsImmediately);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomEndsImmediately,
    ::testing::Values(
        // Only the item and its own subtree lie outside the centre.
        EndImmediatelyCase{"OnlyChild",
                           [] { return finishedTree(fixture::directory("R", {fixture::directory("A", {fixture::file("a1", 100)})})); },
                           "A", true},
        // The parent fills the turn and nothing else shares the item's ring.
        EndImmediatelyCase{"AloneInItsRing",
                           [] {
                               // Kept in a variable so that the file can be marked as collected
                               // after the tree is finished. It then remains a child but is not
                               // shown, which leaves t alone in its ring.
                               Ref<Item> gone = fixture::file("s", 50);
                               auto root = finishedTree(fixture::directory("R", {fixture::directory("P", {fixture::file("t", 100), gone})}));
                               gone->setCollected(true);
                               return root;
                           },
                           "P/t", true},
        // No uncollected sibling on the way up to the current folder.
        EndImmediatelyCase{"NoSiblingLeft",
                           [] {
                               Ref<Item> gone = fixture::file("B", 100);
                               auto root = finishedTree(fixture::directory("R", {fixture::directory("A", {fixture::file("t", 100)}), gone}));
                               gone->setCollected(true);
                               return root;
                           },
                           "A/t", true},
        EndImmediatelyCase{"SiblingsMove", [] { return chart_test::makeTreeF1(); }, "B", false}),
    [](const ::testing::TestParamInfo<EndImmediatelyCase>& info) { return std::string(info.param.name); });

TEST(ManipulationChains, AnUndraggableItemOnlyFades)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    Item* b = fixture::find(fixture.tree.get(), "B");
    view.removeItem(b, true);
    ASSERT_TRUE(view.removeManipulationAnimation());
    // Twelve steps of 0.01 s go past the 0.1 s fade. The chain may end on the way, so its phase is
    // checked only while it exists, and it must never get as far as closing a room.
    for (int i = 0; i < 12; ++i) {
        MediaClock::advance(0.01);
        if (view.removeManipulationAnimation()) {
            EXPECT_EQ(view.removeManipulationAnimation()->phase(), 1) << "frame " << i;
        }
    }
    MediaClock::advanceFrames(10);
    dispatch::MainLoop::drain();
    EXPECT_FALSE(view.isManipulating());
    // Nothing left the tree: the item keeps its segment and the others their place.
    EXPECT_TRUE(view.segmentFromItem(b));
    // An untouched chart of an equal tree supplies the expected segments; the item was never
    // marked, so nothing may have moved.
    AnimatedChart fresh;
    EXPECT_EQ(segmentList(view), segmentList(*fresh.chart.view));
}

// Where something flying back into the chart aims while its insertion runs.
TEST(ManipulationChains, AnItemComingBackHasItsCentreInTheOpeningRoom)
{
    AnimatedChart fixture;
    TreePieView& view = *fixture.chart.view;
    const QPointF chartCentre = view.segmentCenterForItem(fixture.tree.get());

    // A shown item: the room's middle in its ring, which is where its segment
    // lands when the chain ends.
    Item* b = fixture::find(fixture.tree.get(), "B");
    b->setCollected(true);
    // Lays the chart out without the item first, so the insertion has a room to open.
    view.rebuild();
    view.insertItem(b, false);
    b->setCollected(false);
    ASSERT_TRUE(view.insertManipulationAnimation());
    std::vector<QImage> frames{fixture.chart.grab()};
    MediaClock::advance(0.1);
    frames.push_back(fixture.chart.grab());
    ASSERT_EQ(view.insertManipulationAnimation()->phase(), 2);
    const QPointF aim = view.segmentCenterForItem(b);
    // Rules out an aim at or near the middle of the chart, which the closeness check at the end
    // would not tell apart from a segment lying there.
    EXPECT_GT(QLineF(aim, chartCentre).length(), 20.0);
    for (double step : {0.08, 0.08, 0.06}) {
        MediaClock::advance(step);
        frames.push_back(fixture.chart.grab());
    }
    saveStrip(frames, "chart_animation_insertion.png");
    MediaClock::advanceFrames(60);
    dispatch::MainLoop::drain();
    ASSERT_FALSE(view.isManipulating());
    const QPointF landed = view.segmentCenterForItem(b);
    // The aim was taken while the room was still opening, yet it has to match the final place to
    // within one unit, so something flying there need not change course.
    EXPECT_LT(QLineF(aim, landed).length(), 1.0);
}

TEST(ManipulationChains, AnItemTooSmallToShowAimsAtTheGroupItJoins)
{
    test::ensureApplication();
    chart_test::initializeChartSkin();
    ManualClockScope clock{100.0};
    using fixture::file;
    // The three small files have 3 of 909 each, about 0.0033 of the turn. With s1 taken out, s2
    // and s3 are still there to form the group.
    Ref<DirectoryItem> tree = finishedTree(
        fixture::directory("R", {file("A", 600), file("B", 300), file("s1", 3), file("s2", 3), file("s3", 3)}));
    ChartWindow chart;
    chart.window->show();
    chart.show(tree.get());
    TreePieView& view = *chart.view;
    const QPointF chartCentre = view.segmentCenterForItem(tree.get());

    Item* s1 = fixture::find(tree.get(), "s1");
    s1->setCollected(true);
    view.rebuild();
    view.insertItem(s1, false);
    s1->setCollected(false);
    ASSERT_TRUE(view.insertManipulationAnimation());
    // Asking for s2 yields the segment of the group that holds it; the cast below makes sure it is
    // not a segment of its own.
    const TPSegmentRef group = view.segmentFromItem(fixture::find(tree.get(), "s2"), true, nullptr);
    ASSERT_TRUE(group);
    ASSERT_TRUE(dynamic_cast<SmallerItemsGroupItem*>(group->item()));
    const QPointF groupCentre = group->calculateCenterPoint();
    const QPointF aim = view.segmentCenterForItem(s1) - chartCentre;
    EXPECT_NEAR(aim.x(), groupCentre.x(), 1e-6);
    // The segment's centre point is measured from the chart's centre with y pointing up, whereas
    // the view's points have y pointing down, so the sign is turned.
    EXPECT_NEAR(aim.y(), -groupCentre.y(), 1e-6);
    MediaClock::advanceFrames(60);
    dispatch::MainLoop::drain();
}

TEST(ManipulationChains, AnItemDeeperThanTheLastRingAimsAtItsNearestShownAncestor)
{
    test::ensureApplication();
    chart_test::initializeChartSkin();
    ManualClockScope clock{100.0};
    Ref<Item> deepest = fixture::file("f", 100);
    Ref<DirectoryItem> chain = fixture::directory("d17", {deepest});
    // A sibling on the way keeps the shown ancestors shown while the item is out.
    chain = fixture::directory("d16", {chain, fixture::file("g", 100)});
    // Wraps d16 in d15 down to d1. With the root in ring 0, d15 falls into ring 15, the last of
    // the 16, and the file would need ring 18.
    for (int level = 15; level >= 1; --level)
        chain = fixture::directory("d" + std::to_string(level), {chain});
    Ref<DirectoryItem> tree = finishedTree(fixture::directory("R", {chain, fixture::file("other", 100)}));
    ChartWindow chart;
    chart.window->show();
    chart.show(tree.get());
    TreePieView& view = *chart.view;
    ASSERT_EQ(view.rings().size(), 16u);

    Item* shownAncestor = deepest.get();
    // Three steps up from the file: d17, d16, d15.
    for (int i = 0; i < 3; ++i)
        shownAncestor = shownAncestor->parentDirectory(); // d15, in the last ring
    ASSERT_TRUE(view.segmentFromItem(shownAncestor));

    deepest->setCollected(true);
    view.rebuild();
    view.insertItem(deepest.get(), false);
    deepest->setCollected(false);
    ASSERT_TRUE(view.insertManipulationAnimation());
    MediaClock::advance(0.05);
    const QPointF aim = view.segmentCenterForItem(deepest.get());
    const QPointF expected = view.segmentCenterForItem(shownAncestor);
    // The shown ancestor must lie far from the middle, or two answers that both fell back to the
    // chart's centre would pass the comparison below.
    EXPECT_GT(QLineF(expected, view.segmentCenterForItem(tree.get())).length(), 100.0);
    EXPECT_LT(QLineF(aim, expected).length(), 1e-6);
    MediaClock::advanceFrames(60);
    dispatch::MainLoop::drain();
}

} // namespace
} // namespace qv
