#pragma once
// Notices a scan or deletion that stopped making progress (a network volume
// that no longer answers). While watching, it asks its delegate at every
// interval when the request last did something; when that lies further back
// than the time-out it fires once. The time-out is the user setting
// "Watchdog_timeout" in seconds (60 when absent, off when 0 or less), read
// afresh at every start and every check. Checks made while the machine
// sleeps never fire, and a wake starts the interval afresh. Times are
// seconds on the monotonic clock. Main thread only.

#include <cstdint>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"

namespace qv {

class FileActivityWatchdog;

class FileActivityWatchdogDelegate {
public:
    virtual ~FileActivityWatchdogDelegate() = default;
    // Monotonic seconds (steady clock) of the watched request's last activity.
    virtual double activityWatchdogWantsLastActivityTime(FileActivityWatchdog* watchdog) = 0;
    virtual void activityWatchdogDidTimeout(FileActivityWatchdog* watchdog) = 0;
};

class FileActivityWatchdog {
public:
    static constexpr double kDefaultTimeout = 60.0;

    explicit FileActivityWatchdog(dispatch::Clock& clock = dispatch::Clock::system());
    ~FileActivityWatchdog();
    FileActivityWatchdog(const FileActivityWatchdog&) = delete;
    FileActivityWatchdog& operator=(const FileActivityWatchdog&) = delete;

    // Weak: the owner clears it before it goes.
    void setDelegate(FileActivityWatchdogDelegate* delegate) { delegate_ = delegate; }
    FileActivityWatchdogDelegate* delegate() const { return delegate_; }

    static double calculateTimeoutInterval();
    void startWatching();
    void stopWatching();
    bool hasTimedOut() const { return hasTimedOut_; }
    bool isWatching() const { return static_cast<bool>(checkTimer_); }
    // Seconds on this watchdog's clock.
    double now() const;

    void checkTimerDidFire();
    void machineDidWake();

private:
    dispatch::Clock& clock_;
    dispatch::Source checkTimer_;
    uint64_t wakeObserver_ = 0;
    bool hasTimedOut_ = false;
    FileActivityWatchdogDelegate* delegate_ = nullptr;
};

// Monotonic seconds of a clock, the unit of activity times.
double SecondsOfClock(const dispatch::Clock& clock);

} // namespace qv
