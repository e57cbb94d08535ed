/*
 * Moves layer animations along a hand-driven clock and compares what a layer shows with what its
 * model holds. The fixture renders a small layer tree once; the tests then add animations or
 * change properties, advance MediaClock and read presentation(), so apart from a stretch of real
 * time in the ticker test the results depend on the time set, not on the speed of the machine. A
 * value has to be sampled before the advance that ends its animation, because a finished animation
 * normally drops off and uncovers the model value. The same clock also drives the transaction
 * completions and run loop timers tested towards the end.
 */
#include "platform/layers/Animation.h"
#include "platform/layers/AnimationTicker.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/RunLoopTimer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qv {
namespace {

// gtest builds a new fixture for each test, so layers, their properties and their animations do
// not carry over. With the anchor points at (0, 0), a layer's position is its top left corner,
// here (10, 10), and the tests count on that.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        root = Layer::create();
        root->setBounds({0, 0, 200, 200});
        root->setAnchorPoint({0, 0});
        layer = ShapeLayer::create();
        layer->setAnchorPoint({0, 0});
        // The scope lasts until SetUp returns, so placing the layer leaves no implicit animation
        // behind and a test starts with nothing running.
        ScopedTransaction setup(ScopedTransaction::WithoutActions);
        root->addSublayer(layer);
        layer->setFrame({10, 10, 20, 20});
        LayerRenderer::renderToImage(*root, {20, 20}); // on screen once: now it animates implicitly
    }
    // Reads a scalar property as it shows on screen at the current clock time. std::get throws for
    // a property of another type, so points, sizes, rectangles and colours have to go through
    // readProperty instead.
    double value(AnimatedProperty property) const
    {
        const AnimationValue v = readProperty(layer->presentation(), property);
        return std::get<double>(v);
    }
    // Declared first, so it is built before the layers and destroyed after them: they live
    // entirely under the manual clock, which starts at 10 s.
    ManualClockScope clock{10.0};
    LayerPtr root;
    std::shared_ptr<ShapeLayer> layer;
};

// Each case animates the same layer under its own key path and must leave it without animations,
// or the next case would start from a mixed state. The model is read up front because it must stay
// untouched halfway and is what shows at the end: position.x goes 0, 50 and then back to the
// model's 10, not to the animation's 100.
TEST_F(AnimationTest, EveryKeyPathRunsFromItsStartThroughTheMiddleToTheModelValue)
{
    // The middle is the plain mean of both ends: for bounds, widths 10 and 30 give 20, and heights
    // 10 and 50 give 30. This holds only with the linear timing set below.
    struct Case {
        const char* keyPath;
        AnimationValue from, to, middle;
    } cases[] = {
        {"position", QPointF(0, 0), QPointF(100, 50), QPointF(50, 25)},
        {"position.x", 0.0, 100.0, 50.0},
        {"position.y", 0.0, 100.0, 50.0},
        {"bounds", QRectF(0, 0, 10, 10), QRectF(0, 0, 30, 50), QRectF(0, 0, 20, 30)},
        {"bounds.size", QSizeF(10, 10), QSizeF(30, 50), QSizeF(20, 30)},
        {"opacity", 0.0, 1.0, 0.5},
        {"backgroundColor", QColor(0, 0, 0), QColor(200, 100, 50), QColor(100, 50, 25)},
        {"cornerRadius", 0.0, 8.0, 4.0},
        {"borderWidth", 1.0, 3.0, 2.0},
        {"lineWidth", 1.0, 5.0, 3.0},
        {"lineDashPhase", 0.0, 20.0, 10.0},
        {"transform.rotation.z", 0.0, std::numbers::pi, std::numbers::pi / 2},
    };
    // Subtracts first and then measures the difference, so one comparison serves all value types.
    // The branches are if constexpr because the lambda is compiled for every alternative of the
    // variant, and a double has no width() to call. Colours may be off by 3 over their channels
    // together, as those are rounded.
    const auto near = [](const AnimationValue& a, const AnimationValue& b) {
        const AnimationValue d = subtractValues(a, b);
        return std::visit(
            [](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, double>) return std::abs(x) < 1e-6;
                else if constexpr (std::is_same_v<T, QPointF>) return x.manhattanLength() < 1e-6;
                else if constexpr (std::is_same_v<T, QSizeF>) return std::abs(x.width()) + std::abs(x.height()) < 1e-6;
                else if constexpr (std::is_same_v<T, QRectF>) return std::abs(x.x()) + std::abs(x.width()) + std::abs(x.height()) < 1e-6;
                else return std::abs(x.red()) + std::abs(x.green()) + std::abs(x.blue()) <= 3;
            },
            d);
    };
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.keyPath);
        const AnimatedProperty property = propertyForKeyPath(key);
        // An unknown key path ends the test here, since the reads that follow would have no
        // property to look at.
        ASSERT_NE(property, AnimatedProperty::Invalid) << c.keyPath;
        const AnimationValue model = readProperty(layer->modelValues(), property);
        auto animation = BasicAnimation::make(key, c.from, c.to, 1.0);
        animation->setTimingFunction(TimingFunction::Linear);
        layer->addAnimation(*animation, key);
        EXPECT_TRUE(near(readProperty(layer->presentation(), property), c.from)) << c.keyPath;
        MediaClock::advance(0.5);
        EXPECT_TRUE(near(readProperty(layer->presentation(), property), c.middle)) << c.keyPath;
        EXPECT_TRUE(near(readProperty(layer->modelValues(), property), model)) << c.keyPath;
        MediaClock::advance(0.5);
        EXPECT_TRUE(near(readProperty(layer->presentation(), property), model)) << c.keyPath << " at the end";
        EXPECT_FALSE(layer->hasAnimations()) << c.keyPath;
    }
}

// The expected values are rounded to four decimals, hence the tolerance of 2e-4. EaseIn and
// EaseOut mirror each other, so at half time their values add up to 1 (0.3153 + 0.6847).
TEST_F(AnimationTest, TimingCurvesShapeTheProgress)
{
    struct Case {
        TimingFunction function;
        double at, expected;
    } cases[] = {
        {TimingFunction::Linear, 0.3, 0.3},
        {TimingFunction::EaseIn, 0.5, 0.3153},
        {TimingFunction::EaseOut, 0.5, 0.6847},
        {TimingFunction::EaseInEaseOut, 0.5, 0.5},
        {TimingFunction::EaseInEaseOut, 0.25, 0.1291},
        {TimingFunction::Default, 0.5, 0.8024},
    };
    for (const auto& c : cases) {
        auto animation = BasicAnimation::make("opacity", 0.0, 1.0, 1.0);
        animation->setTimingFunction(c.function);
        layer->addAnimation(*animation, "opacity");
        EXPECT_DOUBLE_EQ(value(AnimatedProperty::Opacity), 0.0);
        MediaClock::advance(c.at);
        EXPECT_NEAR(value(AnimatedProperty::Opacity), c.expected, 2e-4) << int(c.function) << " at " << c.at;
        // Moves past the end whatever the sample time was (0.3 + 1.0 is beyond the duration of 1
        // s), so the animation is gone and the model opacity of 1 shows before the next curve
        // starts.
        MediaClock::advance(1.0);
        EXPECT_DOUBLE_EQ(value(AnimatedProperty::Opacity), 1.0);
    }
}

// With autoreverse one repeat is the way there and the way back, 2 s for a duration of 1 s, so two
// repeats take 4 s. The loop reads before it advances: its eight samples lie at 0 to 3.5 s, and
// the last advance reaches exactly the end.
TEST_F(AnimationTest, AutoreverseAndRepeatRunBackAndForth)
{
    auto animation = BasicAnimation::make("cornerRadius", 0.0, 10.0, 1.0);
    animation->setTimingFunction(TimingFunction::Linear);
    animation->setAutoreverses(true);
    animation->setRepeatCount(2);
    layer->addAnimation(*animation, "pulse");
    const double expected[] = {0, 5, 10, 5, 0, 5, 10, 5};
    for (double e : expected) {
        EXPECT_NEAR(value(AnimatedProperty::CornerRadius), e, 1e-9);
        MediaClock::advance(0.5);
    }
    EXPECT_FALSE(layer->hasAnimations()) << "four seconds: two cycles there and back";

    animation->setRepeatCount(RepeatForever);
    layer->addAnimation(*animation, "pulse");
    // 1000.25 s is 500 full cycles of 2 s plus 0.25 s, a quarter of the way from 0 to 10, hence
    // 2.5. It still counts as work for the ticker, however long it has run.
    MediaClock::advance(1000.25);
    EXPECT_NEAR(value(AnimatedProperty::CornerRadius), 2.5, 1e-6);
    EXPECT_TRUE(layer->hasAnimations());
    EXPECT_TRUE(AnimationTicker::shared().hasWork());
}

// Staying attached and holding a value are separate settings. Kept with FillMode::Forwards, the
// animation shows 9 after its end while the model stays at 1; kept with FillMode::Removed, it can
// still be looked up by its key but no longer covers the model.
TEST_F(AnimationTest, FillForwardsHoldsTheEndValueOnlyWhileTheAnimationStays)
{
    auto animation = BasicAnimation::make("lineWidth", 1.0, 9.0, 1.0);
    animation->setFillMode(FillMode::Forwards);
    animation->setRemovedOnCompletion(false);
    layer->addAnimation(*animation, "width");
    MediaClock::advance(2.0);
    EXPECT_DOUBLE_EQ(value(AnimatedProperty::LineWidth), 9.0);
    EXPECT_DOUBLE_EQ(layer->lineWidth(), 1.0);
    EXPECT_NE(layer->animation("width"), nullptr);
    EXPECT_FALSE(AnimationTicker::shared().hasWork()) << "a finished animation needs no frames";

    animation->setFillMode(FillMode::Removed);
    layer->addAnimation(*animation, "width");
    MediaClock::advance(2.0);
    EXPECT_NE(layer->animation("width"), nullptr);
    EXPECT_DOUBLE_EQ(value(AnimatedProperty::LineWidth), 1.0);
}

// Progress 0.375 lies halfway between the key times 0.25 and 0.5, so the value is halfway between
// 0.05 and 0.15, which is 0.1. The second advance brings progress to 0.875, halfway from 0.5 to 1,
// which gives 0.75. The key times are fractions of the duration of 0.25 s, not seconds.
TEST_F(AnimationTest, KeyframesPassThroughTheirValuesAtTheirKeyTimes)
{
    KeyframeAnimation animation("opacity");
    animation.setValues({0.0, 0.05, 0.15, 0.5, 1.0});
    animation.setKeyTimes({0, 0.25, 0.5, 0.75, 1});
    animation.setDuration(0.25);
    animation.setTimingFunction(TimingFunction::Linear);
    layer->addAnimation(animation, "opacity");
    MediaClock::advance(0.25 * 0.375);
    EXPECT_NEAR(value(AnimatedProperty::Opacity), 0.1, 1e-9);
    MediaClock::advance(0.25 * 0.5);
    EXPECT_NEAR(value(AnimatedProperty::Opacity), 0.75, 1e-9);
}

// Keeps the name and the finished flag of each stop in the order they arrive, so a test can look
// at them after the animation itself is gone.
class StopRecorder : public AnimationDelegate {
public:
    void animationDidStart(const Animation&) override { ++starts; }
    void animationDidStop(const Animation& animation, bool finished) override
    {
        stops.push_back({animation.name(), finished});
    }
    int starts = 0;
    std::vector<std::pair<QString, bool>> stops;
};

TEST_F(AnimationTest, DelegatesHearWhetherAnAnimationFinishedOrWasRemoved)
{
    StopRecorder recorder;
    auto animation = BasicAnimation::make("position", QPointF(0, 0), QPointF(5, 5), 0.5);
    animation->setDelegate(&recorder);
    animation->setName("slide");
    animation->setValue("row", 42);
    layer->addAnimation(*animation, "position");
    MediaClock::advance(0.1);
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(layer->animation("position")->value("row").toInt(), 42);
    MediaClock::advance(0.5);
    ASSERT_EQ(recorder.stops.size(), 1u);
    EXPECT_EQ(recorder.stops[0], std::make_pair(QString("slide"), true));

    layer->addAnimation(*animation, "position");
    layer->addAnimation(*animation, "position"); // replaces the running one
    layer->removeAnimation("position");
    ASSERT_EQ(recorder.stops.size(), 3u);
    EXPECT_FALSE(recorder.stops[1].second);
    EXPECT_FALSE(recorder.stops[2].second);

    // A delegate that went away is not called.
    {
        // Destroyed at the end of this block while its animation still has 0.5 s to run, so the
        // stop falls due when there is no delegate left to hear it.
        StopRecorder shortLived;
        animation->setDelegate(&shortLived);
        layer->addAnimation(*animation, "position");
    }
    MediaClock::advance(1.0);
    EXPECT_FALSE(layer->hasAnimations());
}

TEST_F(AnimationTest, ImplicitAnimationsMoveWhatIsOnScreenWhileTheModelIsAlreadyAtTheEnd)
{
    layer->setPosition({110, 10});
    EXPECT_EQ(layer->position(), QPointF(110, 10));
    EXPECT_EQ(layer->presentation().position, QPointF(10, 10));
    // Half of the implicit 0.25 s. The position is only required to lie strictly between both
    // ends, so the test does not depend on the curve used.
    MediaClock::advance(0.125);
    const double x = layer->presentation().position.x();
    EXPECT_GT(x, 10);
    EXPECT_LT(x, 110);
    // Hit tests and conversions follow either the model or the screen.
    EXPECT_EQ(root->hitTest({115, 15}, ValueSource::Model), layer.get());
    // The layer is 20 wide, so on screen it covers x = 115 only once its left edge has passed 95.
    // In the model its edge is already at 110.
    EXPECT_EQ(root->hitTest({115, 15}, ValueSource::Presentation), root.get()); // not there yet
    EXPECT_NEAR(layer->convertPointTo({0, 0}, root.get(), ValueSource::Presentation).x(), x, 1e-9);
    MediaClock::advance(0.125);
    EXPECT_EQ(layer->presentation().position, QPointF(110, 10));

    // Opacity, bounds and background colour animate too; not without actions,
    // and not outside a tree.
    layer->setOpacity(0.0);
    layer->setBounds({0, 0, 40, 40});
    layer->setBackgroundColor(Qt::red);
    // The position animation ended at 0.25 s and is gone from the list; the remaining keys come in
    // the order the properties were set.
    EXPECT_EQ(layer->animationKeys(), QStringList({"opacity", "bounds", "backgroundColor"}));
    MediaClock::advance(0.3);
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        layer->setOpacity(1.0);
    }
    EXPECT_FALSE(layer->hasAnimations());
    Transaction::begin();
    // The implicit animation takes this duration in place of 0.25 s. Going linearly from 1 to 0
    // over 2 s, the opacity is at 0.5 after 1 s.
    Transaction::setAnimationDuration(2.0);
    Transaction::setAnimationTimingFunction(TimingFunction::Linear);
    layer->setOpacity(0.0);
    Transaction::commit();
    MediaClock::advance(1.0);
    EXPECT_NEAR(value(AnimatedProperty::Opacity), 0.5, 1e-9);
    auto loose = Layer::create();
    loose->setOpacity(0.5);
    EXPECT_FALSE(loose->hasAnimations());
    // A layer in the tree that was never on screen takes its values at once.
    auto fresh = Layer::create();
    root->addSublayer(fresh);
    fresh->setPosition({5, 5});
    fresh->setHidden(true);
    EXPECT_FALSE(fresh->hasAnimations());
}

// The model flag switches at once, but the layer must stay drawn while it fades, so
// presentation().hidden turns true only after the fade. Showing works the other way round: the
// layer is drawn from the start, with visibility rising from 0 to 1.
TEST_F(AnimationTest, HidingFadesOutAndShowingFadesIn)
{
    layer->setBackgroundColor(Qt::blue);
    // Lets the implicit colour animation finish, so that only the fades run from here on.
    MediaClock::advance(1.0);
    layer->setHidden(true);
    EXPECT_TRUE(layer->isHidden());
    EXPECT_FALSE(layer->presentation().hidden);
    MediaClock::advance(0.1);
    const double visibility = layer->presentation().visibility;
    EXPECT_GT(visibility, 0.0);
    EXPECT_LT(visibility, 1.0);
    MediaClock::advance(0.2);
    EXPECT_TRUE(layer->presentation().hidden);

    layer->setHidden(false);
    EXPECT_DOUBLE_EQ(layer->presentation().visibility, 0.0);
    MediaClock::advance(0.3);
    EXPECT_DOUBLE_EQ(layer->presentation().visibility, 1.0);
    EXPECT_FALSE(layer->presentation().hidden);
}

// The outer transaction waits for animations of 0.5 s, 0.25 s and 1 s, the inner one only for the
// fade of 0.25 s. The clock stops at 0.3, 0.6 and 1.1 s, so the inner completion runs at the first
// stop, none at the second and the outer at the third.
TEST_F(AnimationTest, TransactionCompletionsWaitForTheirAnimations)
{
    std::vector<QString> done;
    Transaction::begin();
    Transaction::setCompletion([&] { done.push_back("outer"); });
    layer->addAnimation(*BasicAnimation::make("opacity", 0.0, 1.0, 0.5));
    Transaction::begin();
    Transaction::setCompletion([&] { done.push_back("inner"); });
    layer->setHidden(true); // the implicit fade of 0.25 s
    Transaction::commit();
    layer->addAnimation(*BasicAnimation::make("cornerRadius", 0.0, 1.0, 1.0));
    Transaction::commit();
    EXPECT_TRUE(done.empty());
    MediaClock::advance(0.3);
    EXPECT_EQ(done, std::vector<QString>({"inner"}));
    MediaClock::advance(0.3);
    EXPECT_EQ(done.size(), 1u) << "the outer one also waits for the 1 s animation";
    MediaClock::advance(0.5);
    EXPECT_EQ(done, std::vector<QString>({"inner", "outer"}));

    // Removal counts as the end; no animation at all ends at the next frame.
    Transaction::begin();
    Transaction::setCompletion([&] { done.push_back("removed"); });
    layer->addAnimation(*BasicAnimation::make("opacity", 0.0, 1.0, 5.0), "long");
    Transaction::commit();
    layer->removeAnimation("long");
    {
        ScopedTransaction empty;
        Transaction::setCompletion([&] { done.push_back("empty"); });
    }
    // Gives the completions their frame without moving the time, so neither can be due to an
    // animation running out: the 5 s one was removed, and the other transaction had none.
    MediaClock::advance(0.0);
    EXPECT_EQ(done, std::vector<QString>({"inner", "outer", "removed", "empty"}));
}

TEST_F(AnimationTest, LayerSpeedAndTimeOffsetChangeThePaceWithoutAJump)
{
    // The progress bar's trick: restart the layer clock from its current time at a new speed.
    auto animation = BasicAnimation::make("position.x", 0.0, 100.0, 10.0);
    animation->setTimingFunction(TimingFunction::Linear);
    layer->addAnimation(*animation, "position");
    MediaClock::advance(2.0);
    EXPECT_NEAR(value(AnimatedProperty::PositionX), 20.0, 1e-9);
    const double now = MediaClock::now();
    // The layer's current local time has to be read before begin time and speed change, as both
    // enter into the conversion. Taken as the offset from now on, it makes the new clock start
    // where the old one stood: local time 2 s, then 3 s more for the next second at speed 3, so 5
    // s of 10 give 50.
    layer->setTimeOffset(layer->convertTime(now, nullptr));
    layer->setBeginTime(now);
    layer->setSpeed(3.0);
    EXPECT_NEAR(value(AnimatedProperty::PositionX), 20.0, 1e-9);
    MediaClock::advance(1.0);
    EXPECT_NEAR(value(AnimatedProperty::PositionX), 50.0, 1e-9);
    EXPECT_NEAR(layer->mediaTime(layer->localTime(MediaClock::now())), MediaClock::now(), 1e-9);
}

// The first two processEvents calls let the paints for showing the host and adding the child
// happen before the count is taken. Three frames of 1/60 s cover 0.05 s, so the 0.1 s animation is
// live in each of them and each has to repaint the host.
TEST_F(AnimationTest, TheTickerRunsOnlyWhileSomethingIsLiveAndRepaintsTheHost)
{
    LayerHostWidget host;
    host.resize(50, 50);
    host.show();
    QApplication::processEvents();
    auto child = Layer::create();
    host.rootLayer()->addSublayer(child);
    QApplication::processEvents();
    const int before = host.paintCount();
    child->addAnimation(*BasicAnimation::make("opacity", 0.0, 1.0, 0.1));
    for (int i = 0; i < 3; ++i) {
        MediaClock::advance(1.0 / 60);
        QApplication::processEvents();
    }
    EXPECT_GE(host.paintCount(), before + 3);
    MediaClock::advance(1.0);
    EXPECT_FALSE(AnimationTicker::shared().hasWork());

    // In real time the ticker's timer runs exactly while there is work.
    MediaClock::setRealTime();
    EXPECT_FALSE(AnimationTicker::shared().isRunning());
    child->addAnimation(*BasicAnimation::make("opacity", 0.0, 1.0, 100.0), "long");
    EXPECT_TRUE(AnimationTicker::shared().isRunning());
    child->removeAnimation("long");
    // Ticks by hand instead of waiting for the timer; with the animation removed, the ticker must
    // have stopped itself after this.
    AnimationTicker::shared().tick();
    EXPECT_FALSE(AnimationTicker::shared().isRunning());
    // Back to a manual clock before the host and the fixture are torn down.
    MediaClock::setManual(100.0);
}

// A firing due exactly at the time reached still counts: 0.25 s fits into 1 s four times, the last
// at the end itself. A timer that does not repeat is invalid once it has fired, and an invalidated
// one stays silent however far the clock moves.
TEST_F(AnimationTest, RunLoopTimersFireAsTheClockPassesThem)
{
    int repeats = 0, once = 0;
    RunLoopTimer repeating(0.25, true, [&] { ++repeats; });
    repeating.schedule();
    auto single = std::make_unique<RunLoopTimer>(0.6, false, [&] { ++once; });
    single->schedule();
    MediaClock::advance(1.0);
    EXPECT_EQ(repeats, 4);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->isValid());
    repeating.invalidate();
    MediaClock::advance(1.0);
    EXPECT_EQ(repeats, 4);

    // A timer dropped by its owner never fires again, even from its own action.
    std::unique_ptr<RunLoopTimer> selfDropping;
    int drops = 0;
    // Destroys the timer, and this closure with it, while it is being called, so nothing may be
    // touched after the reset. Repeating every 0.1 s, it would otherwise fire again and again
    // during the advance.
    selfDropping = std::make_unique<RunLoopTimer>(0.1, true, [&] {
        ++drops;
        selfDropping.reset();
    });
    selfDropping->schedule();
    MediaClock::advance(1.0);
    EXPECT_EQ(drops, 1);
}

} // namespace
} // namespace qv
