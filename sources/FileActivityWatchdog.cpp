/*
 * Drives a repeating timer on the main queue that compares the delegate's last activity time with
 * the time-out. startWatching sets up a wake observer and, unless the time-out is off, the timer;
 * stopWatching drops both, so a restart, a time-out or destruction leaves neither behind.
 */
#include "sources/FileActivityWatchdog.h"

#include <QSettings>
#include <QVariant>

#include "platform/dispatch/Queue.h"
#include "sources/MachineSleepMonitor.h"

namespace qv {

double SecondsOfClock(const dispatch::Clock& clock)
{
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

FileActivityWatchdog::FileActivityWatchdog(dispatch::Clock& clock) : clock_(clock) {}

FileActivityWatchdog::~FileActivityWatchdog()
{
    stopWatching();
}

double FileActivityWatchdog::now() const
{
    return SecondsOfClock(clock_);
}

double FileActivityWatchdog::calculateTimeoutInterval()
{
    const QVariant value = QSettings().value(QStringLiteral("Watchdog_timeout"));
    if (!value.isValid())
        return kDefaultTimeout;
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // A value that is no number counts as 0 (off), as a number's value of a
    // string would.
    if (!ok || !(seconds > 0))
        return 0;
    return seconds;
}

void FileActivityWatchdog::startWatching()
{
    stopWatching();
    hasTimedOut_ = false;
    MachineSleepMonitor::singleton().listenToLogind();
    wakeObserver_ = MachineSleepMonitor::singleton().addWakeObserver([this] { machineDidWake(); });
    const double timeout = calculateTimeoutInterval();
    // With the time-out off, the wake observer stays registered without a timer, and
    // machineDidWake then does nothing.
    if (timeout <= 0)
        return;
    checkTimer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    const dispatch::Duration interval = dispatch::fromSeconds(timeout);
    checkTimer_.setTimer(interval, interval);
    // Cancelled on the main thread before the watchdog goes, so no handler
    // runs on a dead watchdog.
    checkTimer_.setEventHandler([this] { checkTimerDidFire(); });
    checkTimer_.resume();
}

void FileActivityWatchdog::stopWatching()
{
    if (checkTimer_) {
        checkTimer_.cancel();
        checkTimer_ = dispatch::Source();
    }
    if (wakeObserver_) {
        MachineSleepMonitor::singleton().removeWakeObserver(wakeObserver_);
        wakeObserver_ = 0;
    }
}

void FileActivityWatchdog::checkTimerDidFire()
{
    // The timer keeps the interval it was armed with; a changed setting alters only this
    // comparison until the next start.
    const double timeout = calculateTimeoutInterval();
    if (timeout == 0 || MachineSleepMonitor::singleton().isMachineSleeping())
        return;
    if (!delegate_)
        return;
    const double lastActivity = delegate_->activityWatchdogWantsLastActivityTime(this);
    // Checks come one interval apart. At 60 seconds, a request last active 5 seconds after the
    // start passes the first check (55) and times out at the second (115).
    if (now() - lastActivity > timeout) {
        hasTimedOut_ = true;
        // Stopping before the callback lets the delegate start watching again from inside it
        // without that being undone.
        stopWatching();
        delegate_->activityWatchdogDidTimeout(this);
    }
}

void FileActivityWatchdog::machineDidWake()
{
    if (!checkTimer_)
        return;
    stopWatching();
    startWatching();
}

} // namespace qv
