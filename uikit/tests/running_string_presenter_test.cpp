/*
 * Checks a text that scrolls in a loop when it is too wide for its frame: when it may run, how far
 * and how long, and what stops or restarts it. The fixture shows a text 200 points wide in a frame
 * of 100, with measuring overridden so that installed fonts play no part. A manual clock drives
 * both the delay before a run and the run itself. Tests read the animation stored under "position"
 * for its settings and the presentation of the moving layer for where the text stands.
 */
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/RunningStringPresenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// Text of a chosen width, whatever the fonts installed.
class MeasuredPresenter : public RunningStringPresenter {
public:
    // A test changes this before setText, so that the new text is laid out with the new width.
    double width = 200;

protected:
    QSizeF measureText(const AttributedText&) const override { return {width, 14}; }
};

AttributedText textIn(const QColor& color, const QString& string = QStringLiteral("a long name"))
{
    TextAttributes attributes;
    attributes.color = color;
    return AttributedText(string, attributes);
}

class RunningStringPresenterTest : public ::testing::Test {
protected:
    RunningStringPresenterTest()
    {
        test::ensureApplication();
        styles->setRunningSpacing(20);
        styles->setRunningSpeed(40);
        styles->setRunningDelayInterval(1.0);
        styles->setFadingGradientWidth(10);
        presenter.setStyles(styles);
        superlayer->setFrame({0, 0, 300, 40});
        presenter.addToSuperlayer(*superlayer);
        presenter.setFrame({0, 0, 100, 20});
    }

    // Taken from the presentation, because the animation does not show in the layer's own
    // position.
    double movingX() const { return presenter.movingLayer()->presentation().position.x(); }
    // Null when nothing is stored under "position" or when it is no BasicAnimation; the tests use
    // null as the sign of no run.
    const BasicAnimation* run() const
    {
        return dynamic_cast<const BasicAnimation*>(presenter.movingLayer()->animation(QStringLiteral("position")));
    }

    ManualClockScope clock{100.0};
    std::shared_ptr<RunningStringPresenterStyles> styles = std::make_shared<RunningStringPresenterStyles>();
    LayerPtr superlayer = Layer::create();
    MeasuredPresenter presenter;
};

TEST_F(RunningStringPresenterTest, OneCycleMovesTheTextByItsWidthAndTheGapAtTheRunningSpeed)
{
    presenter.setText(textIn(Qt::black));
    presenter.startAnimationAfterDelay(false);
    ASSERT_TRUE(presenter.isAnimating());
    ASSERT_NE(run(), nullptr);
    // 220 points, the text and the gap, in 5 s make 44 points a second; later tests count on that
    // rate.
    EXPECT_DOUBLE_EQ(run()->duration(), 5.0);
    EXPECT_EQ(std::get<QPointF>(*run()->fromValue()), QPointF(0, 0));
    EXPECT_EQ(std::get<QPointF>(*run()->toValue()), QPointF(-220, 0));
    EXPECT_EQ(run()->repeatCount(), RepeatForever);
    MediaClock::advance(2.5);
    EXPECT_NEAR(movingX(), -110, 1e-6);
    // The second copy stands where the first began once a cycle is over.
    MediaClock::advance(2.5);
    EXPECT_NEAR(movingX(), 0, 1e-6);
    ASSERT_EQ(presenter.textLayers().size(), 2u);
    EXPECT_EQ(presenter.textLayers()[1]->frame().x(), 220);
}

TEST_F(RunningStringPresenterTest, OnlyATextWiderThanTheFrameGetsASecondCopyAndTheMask)
{
    // Exactly as wide as the frame still fits, so there is no second copy and no mask, and
    // starting has no effect. One point more changes all of that.
    presenter.width = 100;
    presenter.setText(textIn(Qt::black));
    EXPECT_EQ(presenter.textLayers().size(), 1u);
    EXPECT_EQ(presenter.rootLayer()->mask(), nullptr);
    presenter.startAnimationAfterDelay(false);
    EXPECT_FALSE(presenter.isAnimating());

    presenter.width = 101;
    presenter.setText(textIn(Qt::black, QStringLiteral("another name")));
    EXPECT_EQ(presenter.textLayers().size(), 2u);
    EXPECT_EQ(presenter.rootLayer()->mask(), presenter.clipLayer());
    EXPECT_EQ(presenter.movingLayer()->frame().width(), 101 + 20 + 101);
}

TEST_F(RunningStringPresenterTest, RunningStartsAfterTheDelayAndNotTwice)
{
    presenter.setText(textIn(Qt::black));
    presenter.startAnimationAfterDelay(true);
    EXPECT_TRUE(presenter.isWaiting());
    EXPECT_FALSE(presenter.isAnimating());
    presenter.startAnimationAfterDelay(true);
    // The delay is 1.0 s: at 0.5 s the presenter still waits, and after another 0.5 s it runs and
    // no longer counts as waiting.
    MediaClock::advance(0.5);
    EXPECT_FALSE(presenter.isAnimating());
    MediaClock::advance(0.5);
    EXPECT_TRUE(presenter.isAnimating());
    EXPECT_FALSE(presenter.isWaiting());
}

TEST_F(RunningStringPresenterTest, AColourChangeKeepsItRunningAFrameChangeStopsIt)
{
    presenter.setText(textIn(Qt::black));
    presenter.startAnimationAfterDelay(false);
    MediaClock::advance(1.0);
    // The string stays the same, so the run goes on from -44 to -88 a second later; a restart
    // would have put it back at 0.
    presenter.setText(textIn(Qt::red));
    EXPECT_TRUE(presenter.isAnimating());
    EXPECT_NEAR(movingX(), -44, 1e-6);
    MediaClock::advance(1.0);
    EXPECT_NEAR(movingX(), -88, 1e-6);

    // The text of 200 is still too wide for 120, so it is the change of frame that stops the run
    // and not a text that now fits.
    presenter.setFrame({0, 0, 120, 20});
    EXPECT_FALSE(presenter.isAnimating());
    EXPECT_EQ(run(), nullptr);
    EXPECT_NEAR(movingX(), 0, 1e-6);
}

TEST_F(RunningStringPresenterTest, AnotherTextRestartsTheDelayOnlyWhenItWasRunning)
{
    presenter.setText(textIn(Qt::black));
    presenter.setText(textIn(Qt::black, QStringLiteral("second")));
    // The presenter neither ran nor waited before, so another text starts nothing by itself.
    EXPECT_FALSE(presenter.isWaiting());
    presenter.startAnimationAfterDelay(false);
    // Here the old text was running. The new one starts from rest and waits out the delay again,
    // even though the run had been started without one.
    presenter.setText(textIn(Qt::black, QStringLiteral("third")));
    EXPECT_FALSE(presenter.isAnimating());
    EXPECT_TRUE(presenter.isWaiting());
}

TEST_F(RunningStringPresenterTest, ResumingFromADisplacedPositionTakesTheRemainingShareOfACycle)
{
    presenter.setText(textIn(Qt::black));
    // Something else holds the moving layer halfway along.
    auto hold = BasicAnimation::make(QStringLiteral("position"), QPointF(-110, 0), QPointF(-110, 0), 100);
    presenter.movingLayer()->addAnimation(*hold, QStringLiteral("hold"));
    presenter.startAnimation();
    ASSERT_NE(run(), nullptr);
    EXPECT_DOUBLE_EQ(run()->duration(), 2.5);
    EXPECT_EQ(std::get<QPointF>(*run()->fromValue()), QPointF(-110, 0));
}

TEST_F(RunningStringPresenterTest, ACycleThatIsNoPositiveFiniteNumberNeverRuns)
{
    // The cycle is the text's width (200) plus the spacing, at the speed.
    struct Row {
        double speed;
        double spacing;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // A spacing of -200 makes the distance 0 and -250 makes it -50. An infinite speed would leave
    // a cycle of no length, and comparisons with not a number are false, so such values have to be
    // ruled out explicitly.
    for (const Row row : {Row{0.0, 20}, Row{-40.0, 20}, Row{nan, 20}, Row{infinity, 20}, Row{40, -200},
                          Row{40, -250}, Row{40, nan}, Row{40, infinity}}) {
        SCOPED_TRACE(testing::Message() << "speed " << row.speed << ", spacing " << row.spacing);
        styles->setRunningSpeed(row.speed);
        styles->setRunningSpacing(row.spacing);
        presenter.setText(textIn(Qt::black));
        // Tries the three ways to start, because a delayed start must not even begin to wait for a
        // run that cannot happen.
        presenter.startAnimationAfterDelay(false);
        presenter.startAnimation();
        presenter.startAnimationAfterDelay(true);
        EXPECT_FALSE(presenter.isAnimating());
        EXPECT_FALSE(presenter.isWaiting());
        EXPECT_EQ(run(), nullptr);
    }
}

TEST_F(RunningStringPresenterTest, TheMaskFadesTheRightEndOfAStillTextAndBothEndsOfARunningOne)
{
    presenter.setText(textIn(Qt::black));
    const LayerPtr clip = presenter.clipLayer();
    clip->displayIfNeeded();
    // Fetches the contents anew on each call, so that the checks after the start see the mask as
    // it is then.
    auto alphaAt = [&](int x) { return qAlpha(clip->contents().pixel(x, 10)); };
    EXPECT_EQ(alphaAt(1), 255);
    EXPECT_EQ(alphaAt(50), 255);
    EXPECT_LT(alphaAt(98), 40);
    // No displayIfNeeded follows, so the mask with both ends faded must be in place when this
    // returns. The middle stays opaque in both states.
    presenter.startAnimationAfterDelay(false);
    EXPECT_LT(alphaAt(1), 40);
    EXPECT_EQ(alphaAt(50), 255);
    EXPECT_LT(alphaAt(98), 40);
}

} // namespace
} // namespace qv
