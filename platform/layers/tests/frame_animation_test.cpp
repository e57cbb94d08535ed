/*
 * Tests how a frame animation turns clock time into progress and tells its delegate about it. In
 * the non-blocking tests each MediaClock::advance call moves a manual clock and delivers a frame,
 * so the test reads the state between steps. In the blocking tests the start call drives the
 * frames itself and returns when the run has ended or been stopped, so checks made during the run
 * have to sit inside a frame callback. A recording delegate logs progress, ends and stops, which
 * keeps a natural end apart from a stop.
 */
#include "platform/layers/FrameAnimation.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/UserInputBlocker.h"
#include "platform/layers/tests/support/QtTestApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

class Recorder : public FrameAnimationDelegate {
public:
    // Values are kept in call order, so comparing the whole list also checks how many frames were
    // reported.
    void animationDidProgress(FrameAnimation&, double progress) override { progress_.push_back(progress); }
    void animationDidEnd(FrameAnimation&) override { ++ends; }
    void animationDidStop(FrameAnimation&) override { ++stops; }
    std::vector<double> progress_;
    int ends = 0, stops = 0;
};

// A frame animation whose frames also run a test's step.
class Probe : public FrameAnimation {
public:
    using FrameAnimation::FrameAnimation;
    std::function<void(double)> onFrame;
    void setCurrentProgress(double progress) override
    {
        // The base goes first, so a step that stops the animation or reads its progress finds this
        // frame already applied.
        FrameAnimation::setCurrentProgress(progress);
        if (onFrame)
            onFrame(progress);
    }
};

class InputCountingHost : public LayerHostWidget {
public:
    int presses = 0, keys = 0;

protected:
    // Neither handler calls the base class; a count above zero just means that the event got
    // through to the widget.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

class FrameAnimationTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    // Built with the fixture, before SetUp, and destroyed after the locals of the test body, so no
    // animation in a test outlives the manual clock.
    ManualClockScope clock{50.0};
};

TEST_F(FrameAnimationTest, NonBlockingRunsStepWithTheClockAndEndOnce)
{
    Recorder recorder;
    FrameAnimation animation(1.0, AnimationCurve::Linear);
    animation.setBlockingMode(AnimationBlockingMode::NonBlocking);
    animation.setDelegate(&recorder);
    animation.startAnimation();
    EXPECT_TRUE(animation.isAnimating());
    MediaClock::advance(0.25);
    EXPECT_DOUBLE_EQ(animation.currentProgress(), 0.25);
    EXPECT_DOUBLE_EQ(animation.currentValue(), 0.25);
    MediaClock::advance(0.5);
    EXPECT_DOUBLE_EQ(animation.currentProgress(), 0.75);
    // 1.25 s have now passed of a 1 s run: progress is held at 1.0 and the run ends.
    MediaClock::advance(0.5);
    EXPECT_DOUBLE_EQ(animation.currentProgress(), 1.0);
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_EQ(recorder.ends, 1);
    // One entry for each advance up to the end: the start itself reports no 0, and the advance
    // after the end adds no second end call.
    EXPECT_EQ(recorder.progress_, std::vector<double>({0.25, 0.75, 1.0}));
    MediaClock::advance(1.0);
    EXPECT_EQ(recorder.ends, 1);
}

TEST_F(FrameAnimationTest, CurvesShapeTheCurrentValue)
{
    FrameAnimation animation(1.0, AnimationCurve::EaseInOut);
    animation.setCurrentProgress(0.25);
    EXPECT_NEAR(animation.currentValue(), 0.1291, 1e-3);
    animation.setCurve(AnimationCurve::EaseIn);
    EXPECT_LT(animation.currentValue(), 0.25);
    animation.setCurve(AnimationCurve::EaseOut);
    EXPECT_GT(animation.currentValue(), 0.25);
}

TEST_F(FrameAnimationTest, StoppingEndsWithoutTheEndCallAndARestartContinuesFromTheProgress)
{
    Recorder recorder;
    FrameAnimation animation(1.0, AnimationCurve::Linear);
    animation.setBlockingMode(AnimationBlockingMode::NonBlocking);
    animation.setDelegate(&recorder);
    // Half of the run counts as done, so 0.25 s of a 1 s duration leads to 0.75 and not to 0.25.
    animation.setCurrentProgress(0.5);
    animation.startAnimation();
    MediaClock::advance(0.25);
    EXPECT_DOUBLE_EQ(animation.currentProgress(), 0.75);
    animation.stopAnimation();
    EXPECT_EQ(recorder.stops, 1);
    MediaClock::advance(1.0);
    EXPECT_DOUBLE_EQ(animation.currentProgress(), 0.75);
    EXPECT_EQ(recorder.ends, 0);

    // At its end, a start begins again from 0.
    animation.setCurrentProgress(1.0);
    animation.startAnimation();
    MediaClock::advance(0.1);
    EXPECT_NEAR(animation.currentProgress(), 0.1, 1e-9);

    // An animation destroyed while it runs simply stops getting frames.
    {
        FrameAnimation shortLived(1.0);
        shortLived.setBlockingMode(AnimationBlockingMode::NonBlocking);
        shortLived.startAnimation();
    }
    MediaClock::advance(0.1);
}

TEST_F(FrameAnimationTest, ABlockingRunReturnsWhenDonePaintsMeanwhileAndHoldsBackInput)
{
    InputCountingHost host;
    host.resize(40, 40);
    host.show();
    QApplication::processEvents();
    // Taken after the events of show() are processed, so the first paints do not count as paints
    // of the run.
    const int paintsBefore = host.paintCount();

    Recorder recorder;
    Probe animation(0.5, AnimationCurve::Linear);
    animation.setDelegate(&recorder);
    int frames = 0;
    bool blockedDuringRun = false;
    animation.onFrame = [&](double progress) {
        ++frames;
        host.rootLayer()->setBackgroundColor(QColor::fromRgbF(float(progress), 0, 0));
        // The third of about 30 frames is well inside the run. The clicks are sent from within the
        // frame because the test gets no other turn before startAnimation returns.
        if (frames == 3) {
            blockedDuringRun = UserInputBlocker::isBlocking();
            QTest::mouseClick(&host, Qt::LeftButton);
            QTest::keyClick(&host, Qt::Key_A);
        }
    };
    const double start = MediaClock::now();
    animation.startAnimation(); // blocking is the default
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_EQ(recorder.ends, 1) << "the end arrives before the start call returns";
    EXPECT_DOUBLE_EQ(animation.currentProgress(), 1.0);
    // The last frame may land up to one 1/60 s step past the duration.
    EXPECT_NEAR(MediaClock::now() - start, 0.5, 1.0 / 60 + 1e-9);
    // 0.5 s in steps of 1/60 s makes 30 frames; the bound leaves one to spare for rounding.
    EXPECT_GE(frames, 29);
    EXPECT_GT(host.paintCount(), paintsBefore + 10) << "painting goes on during the run";
    EXPECT_TRUE(blockedDuringRun);
    EXPECT_EQ(host.presses, 0);
    EXPECT_EQ(host.keys, 0);

    // After the run input arrives again.
    EXPECT_FALSE(UserInputBlocker::isBlocking());
    QTest::mouseClick(&host, Qt::LeftButton);
    EXPECT_EQ(host.presses, 1);
}

TEST_F(FrameAnimationTest, StoppingABlockingRunFromAFrameReturnsAtOnceWithoutTheEndCall)
{
    Recorder recorder;
    Probe animation(1.0, AnimationCurve::Linear);
    animation.setDelegate(&recorder);
    animation.onFrame = [&](double progress) {
        // The first progress at or past 0.5 may overshoot by up to one step, hence the 1/60
        // tolerance below.
        if (progress >= 0.5)
            animation.stopAnimation();
    };
    animation.startAnimation();
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_EQ(recorder.ends, 0);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_NEAR(animation.currentProgress(), 0.5, 1.0 / 60);
}

TEST_F(FrameAnimationTest, AZeroDurationRunEndsOnItsFirstFrame)
{
    Recorder recorder;
    // Elapsed time divided by a duration of 0 gives no usable progress, so the run has to report
    // 1.0 once and end.
    FrameAnimation animation(0.0);
    animation.setDelegate(&recorder);
    animation.startAnimation();
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_EQ(recorder.progress_, std::vector<double>({1.0}));
}

} // namespace
} // namespace qv
