/*
 * The timer tests run on a manual clock that they advance themselves, so they need no waiting and
 * their counts are exact. Counter notes the fires that reach a delegate, and Target does the same
 * for the method a proxy timer calls. Advancing past several intervals fires a repeating timer
 * once for each. The last test stands apart from this and checks how a window's close button is
 * forced on and released.
 */
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/Timer.h"
#include "uikit/controls/WindowButtons.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

class Counter : public TimerDelegate {
public:
    void timerDidFire(Timer& timer) override
    {
        ++fires;
        last = &timer;
    }
    int fires = 0;
    Timer* last = nullptr;
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    ManualClockScope clock{5.0};
};

TEST_F(TimerTest, RepeatingTimersFireTheirDelegateUntilTheOwnerLetsGo)
{
    Counter counter;
    auto timer = std::make_unique<Timer>(1.0, &counter, true, true);
    // The intervals end after 1, 2 and 3 seconds; the remaining half second fires nothing.
    MediaClock::advance(3.5);
    EXPECT_EQ(counter.fires, 3);
    EXPECT_EQ(counter.last, timer.get());
    timer.reset();
    MediaClock::advance(5.0);
    EXPECT_EQ(counter.fires, 3) << "a released timer never fires again";
}

TEST_F(TimerTest, OneShotAndUnscheduledTimers)
{
    Counter counter;
    Timer once(0.5, &counter, false, true);
    Timer later(0.5, &counter, false, false);
    // Long enough for four intervals, yet the one-shot timer fires once and the unscheduled one
    // not at all.
    MediaClock::advance(2.0);
    EXPECT_EQ(counter.fires, 1);
    EXPECT_FALSE(once.isValid());
    later.schedule();
    MediaClock::advance(0.5);
    EXPECT_EQ(counter.fires, 2);
}

TEST_F(TimerTest, ATimerWhoseDelegateIsGoneFiresIntoNothing)
{
    auto counter = std::make_unique<Counter>();
    Timer timer(1.0, counter.get(), true, true);
    MediaClock::advance(1.0);
    EXPECT_EQ(counter->fires, 1);
    counter.reset();
    MediaClock::advance(3.0); // would crash if it reached the destroyed delegate
    // Losing the delegate does not end a repeating timer; here it takes invalidate() to do so.
    EXPECT_TRUE(timer.isValid());
    timer.invalidate();
    EXPECT_FALSE(timer.isValid());
}

struct Target : Trackable {
    void tick() { ++ticks; }
    int ticks = 0;
};

TEST_F(TimerTest, ProxyTimersHoldTheirTargetWeakly)
{
    auto target = std::make_unique<Target>();
    auto timer = scheduledProxyTimer(0.25, target.get(), &Target::tick, true);
    MediaClock::advance(1.0);
    EXPECT_EQ(target->ticks, 4);
    target.reset();
    MediaClock::advance(1.0); // fires without effect
    EXPECT_TRUE(timer->isValid());

    Target other;
    auto pending = proxyTimer(0.25, &other, &Target::tick, false);
    MediaClock::advance(1.0);
    EXPECT_EQ(other.ticks, 0) << "made but not scheduled";
    // The interval counts from schedule(); not repeating, the timer ticks once although four
    // intervals pass.
    pending->schedule();
    MediaClock::advance(1.0);
    EXPECT_EQ(other.ticks, 1);
}

TEST(WindowButtonsTest, ForcingKeepsTheCloseButtonUntilTheFlagIsCleared)
{
    test::ensureApplication();
    // CustomizeWindowHint drops the default title bar buttons, so this window starts out without a
    // close button.
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    WindowButtons buttons(&window);
    EXPECT_FALSE(buttons.isCloseButtonForcedEnabled());
    EXPECT_FALSE(buttons.isCloseButtonEnabled());
    buttons.setCloseButtonForcedEnabled(true);
    EXPECT_TRUE(buttons.isCloseButtonForcedEnabled());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(window.property("isForcedEnabled").toBool());
    // The window had no close button of its own, so clearing the flag takes the forced one away
    // again.
    buttons.setCloseButtonForcedEnabled(false);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(buttons.isCloseButtonEnabled());

    // A window that has its close button keeps it either way.
    QWidget plain;
    WindowButtons plainButtons(&plain);
    EXPECT_TRUE(plainButtons.isCloseButtonEnabled());
    plainButtons.setCloseButtonForcedEnabled(true);
    plainButtons.setCloseButtonForcedEnabled(false);
    EXPECT_TRUE(plainButtons.isCloseButtonEnabled());
}

} // namespace
} // namespace qv
