// The activity watchdog on a stepped clock: the time-out setting, strictly
// greater idle time, sleep and wake, and firing once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/dispatch/MainLoop.h"
#include "sources/FileActivityWatchdog.h"
#include "sources/MachineSleepMonitor.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Settings of this test program only, never the user's.
class PrivateSettings : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The process ID in the application name and the temporary directory keep parallel runs
        // from sharing a settings file. This has to be in place before the first default QSettings
        // object is made, since that object takes its location from these values.
        QCoreApplication::setOrganizationName(QStringLiteral("quorvanta-test-watchdog"));
        QCoreApplication::setApplicationName(QStringLiteral("watchdog-%1").arg(QCoreApplication::applicationPid()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setDefaultFormat(QSettings::NativeFormat);
    }
    QTemporaryDir dir;
};
// Googletest owns the environment from here on and runs its SetUp before the first test.
const auto* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateSettings);

// An invalid QVariant removes the key, which brings back the default time-out.
void setTimeout(const QVariant& value)
{
    QSettings settings;
    if (value.isValid())
        settings.setValue(QStringLiteral("Watchdog_timeout"), value);
    else
        settings.remove(QStringLiteral("Watchdog_timeout"));
}

// Answers with a fixed time of last activity, on the scale of the watchdog's now(), and counts the
// questions and the time-outs.
class Delegate : public FileActivityWatchdogDelegate {
public:
    double activityWatchdogWantsLastActivityTime(FileActivityWatchdog*) override
    {
        ++asked;
        return lastActivity;
    }
    void activityWatchdogDidTimeout(FileActivityWatchdog*) override { ++timeouts; }
    double lastActivity = 0;
    int asked = 0;
    int timeouts = 0;
};

class WatchdogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The sleep state is shared by the whole process and the setting outlives the test, so
        // both are put back for the next one.
        MachineSleepMonitor::singleton().setMachineSleeping(false);
        setTimeout(QVariant());
    }
    // Moves the clock by hand and then runs the work queued on the main loop, so a check that fell
    // due has happened on return.
    void step(dispatch::Duration d)
    {
        clock.advance(d);
        dispatch::MainLoop::drain();
    }
    dispatch::ManualClock clock;
    Delegate delegate;
};

} // namespace

TEST_F(WatchdogTest, TimeoutSetting)
{
    setTimeout(QVariant());
    EXPECT_EQ(FileActivityWatchdog::calculateTimeoutInterval(), 60.0);
    // Fractions are kept, a negative number counts as 0, and a number stored as text is read as a
    // number.
    const std::pair<QVariant, double> cases[] = {
        {QVariant(1), 1.0}, {QVariant(2.5), 2.5}, {QVariant(0), 0.0}, {QVariant(-3), 0.0}, {QVariant("5"), 5.0},
    };
    for (const auto& [value, expected] : cases) {
        setTimeout(value);
        EXPECT_EQ(FileActivityWatchdog::calculateTimeoutInterval(), expected) << value.toString().toStdString();
    }
}

TEST_F(WatchdogTest, FiresOnlyWhenIdleStrictlyLongerThanTheTimeout)
{
    setTimeout(QVariant());
    FileActivityWatchdog watchdog(clock);
    watchdog.setDelegate(&delegate);
    // Activity at the start means that the check at 60 s sees exactly 60 s of idle time, the edge
    // that must not fire.
    delegate.lastActivity = watchdog.now();
    watchdog.startWatching();
    step(59s);
    EXPECT_EQ(delegate.asked, 0) << "the first check comes one interval after the start";
    step(1s);
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_EQ(delegate.timeouts, 0) << "idle for exactly the time-out does not fire";

    // The clock stands at 60 s after the start, so this puts the activity at 59 s and the check at
    // 120 s sees 61 s.
    delegate.lastActivity = watchdog.now() - 1; // idle 61 s at the next check
    step(60s);
    EXPECT_EQ(delegate.timeouts, 1);
    EXPECT_TRUE(watchdog.hasTimedOut());
    EXPECT_FALSE(watchdog.isWatching());
    step(600s);
    EXPECT_EQ(delegate.timeouts, 1) << "no checks after firing";
    EXPECT_EQ(delegate.asked, 2);

    watchdog.startWatching();
    EXPECT_FALSE(watchdog.hasTimedOut()) << "a new start clears the mark";
}

TEST_F(WatchdogTest, ZeroOrNegativeNeverFires)
{
    for (int value : {0, -1}) {
        setTimeout(value);
        FileActivityWatchdog watchdog(clock);
        watchdog.setDelegate(&delegate);
        // Idle for far longer than a usual time-out, so only the setting can be what keeps the
        // watchdog quiet.
        delegate.lastActivity = watchdog.now() - 1e6;
        watchdog.startWatching();
        EXPECT_FALSE(watchdog.isWatching());
        step(3600s);
        EXPECT_EQ(delegate.timeouts, 0);
        EXPECT_EQ(delegate.asked, 0);
    }
}

TEST_F(WatchdogTest, SleepingChecksNeverFireAndAWakeRestartsTheInterval)
{
    setTimeout(10);
    FileActivityWatchdog watchdog(clock);
    watchdog.setDelegate(&delegate);
    // Long idle from the outset: a check made while awake would fire, so the silence below comes
    // from the sleep alone.
    delegate.lastActivity = watchdog.now() - 1e6;
    watchdog.startWatching();
    MachineSleepMonitor::singleton().setMachineSleeping(true);
    step(10s);
    EXPECT_EQ(delegate.timeouts, 0);
    EXPECT_EQ(delegate.asked, 0) << "a sleeping check asks nothing";

    step(5s);
    MachineSleepMonitor::singleton().setMachineSleeping(false); // wake at t = 15 s
    step(5s); // t = 20 s: the old schedule would check here
    EXPECT_EQ(delegate.timeouts, 0) << "after a wake the next check comes a full interval later";
    step(5s); // t = 25 s
    EXPECT_EQ(delegate.timeouts, 1);
}

TEST_F(WatchdogTest, TheTimeoutIsReadAfreshAtEveryCheck)
{
    setTimeout(1);
    FileActivityWatchdog watchdog(clock);
    watchdog.setDelegate(&delegate);
    delegate.lastActivity = watchdog.now() - 100;
    watchdog.startWatching();
    // Changed after the start, so the check at 1 s must read the new value rather than one kept
    // from startWatching().
    setTimeout(0);
    step(1s);
    EXPECT_EQ(delegate.timeouts, 0) << "switched off while watching";
    // No new start is needed: watching went on through the check that found the time-out switched
    // off.
    setTimeout(1);
    step(1s);
    EXPECT_EQ(delegate.timeouts, 1);
}
