/*
 * Tests the retry timer's waits, its count and its stop on a manual clock, so nothing really
 * sleeps. stepTo() moves the clock and then drains the main loop, where due callbacks run, and
 * expectWaitWithin() uses it to pin one firing between two moments. With period T, the k-th wait
 * is T, or T to the power of k when exponential, plus a jitter of up to a tenth of T.
 */
#include "cloud/timing/RetryTimer.h"

#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

using namespace std::chrono_literals;

struct FireCounter final : RetryTimerDelegate {
    int fired = 0;
    void retryTimerDidFire(RetryTimer&) override { ++fired; }
};

// Steps the clock to `seconds` after `start` and runs what fell due.
void stepTo(dispatch::ManualClock& clock, dispatch::TimePoint start, double seconds)
{
    const auto target = start + dispatch::fromSeconds(seconds);
    // A target already reached needs no advance, but the loop is still drained.
    if (target > clock.now())
        clock.advance(target - clock.now());
    dispatch::MainLoop::drain();
}

// The wait lies in [low, high]: nothing just before low, a firing by high.
void expectWaitWithin(RetryTimer& timer, FireCounter& counter, dispatch::ManualClock& clock, double low, double high)
{
    const int before = counter.fired;
    const auto start = clock.now();
    timer.startNextTimeout();
    // Stops a microsecond short, so a wait of exactly the lower bound passes and a shorter one is
    // caught.
    stepTo(clock, start, low - 0.000001);
    EXPECT_EQ(counter.fired, before) << "fired before " << low;
    stepTo(clock, start, high);
    EXPECT_EQ(counter.fired, before + 1) << "not fired by " << high;
}

TEST(RetryTimerTest, ConstantWaitsStayWithinATenthAndStopAfterN)
{
    dispatch::ManualClock clock;
    RetryTimer timer(1.25, 10, false, clock);
    FireCounter counter;
    timer.setDelegate(&counter);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(timer.isDone());
        // The upper bound is 1.25 plus a tenth of it, 0.125.
        expectWaitWithin(timer, counter, clock, 1.25, 1.375);
    }
    EXPECT_TRUE(timer.isDone());
    timer.startNextTimeout(); // the eleventh does nothing
    EXPECT_FALSE(timer.isRunning());
    stepTo(clock, clock.now(), 100);
    EXPECT_EQ(counter.fired, 10);
}

TEST(RetryTimerTest, ExponentialWaitsGrowAsPowersOfT)
{
    dispatch::ManualClock clock;
    RetryTimer timer(2.0, 5, true, clock);
    FireCounter counter;
    timer.setDelegate(&counter);
    expectWaitWithin(timer, counter, clock, 2.0, 2.2);
    expectWaitWithin(timer, counter, clock, 4.0, 4.2);
    // Third wait: 2 to the power of 3 is 8, and the jitter is still at most 0.2.
    expectWaitWithin(timer, counter, clock, 8.0, 8.2);
}

TEST(RetryTimerTest, JitterIsBoundedByATenthOfT)
{
    RetryTimer constant(1.25, 10, false);
    EXPECT_DOUBLE_EQ(constant.delayForRetry(7, 0.0), 1.25);
    EXPECT_DOUBLE_EQ(constant.delayForRetry(7, 1.0), 1.375);
    RetryTimer exponential(2.0, 10, true);
    EXPECT_DOUBLE_EQ(exponential.delayForRetry(3, 1.0), 8.2); // the jitter does not grow with k
    EXPECT_DOUBLE_EQ(exponential.delayForRetry(3, 5.0), 8.2); // out-of-range jitter is clamped
}

TEST(RetryTimerTest, StopKeepsTheCountAndSilencesTheWait)
{
    dispatch::ManualClock clock;
    RetryTimer timer(1.0, 3, false, clock);
    FireCounter counter;
    timer.setDelegate(&counter);
    timer.startNextTimeout();
    timer.stop();
    stepTo(clock, clock.now(), 10);
    EXPECT_EQ(counter.fired, 0);
    // A wait uses up one retry by being started, even if it is stopped before it fires.
    EXPECT_EQ(timer.currRetry(), 1u);

    // A timer destroyed with a wait running never calls.
    auto doomed = std::make_unique<RetryTimer>(1.0, 3, false, clock);
    doomed->setDelegate(&counter);
    doomed->startNextTimeout();
    doomed.reset();
    stepTo(clock, clock.now(), 10);
    EXPECT_EQ(counter.fired, 0);
}

} // namespace
} // namespace qv
