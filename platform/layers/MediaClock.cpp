/*
 * Supplies the time for animations and timers, either from a monotonic timer or from a value that
 * is moved by hand. Under real time a RunLoopTimer is driven by its own QTimer; under manual time
 * it is kept in a shared list, and advance() fires the due ones in date order. Both routes meet in
 * fireFromClock(), which sets the next date before the action runs. A timer picks its route in
 * schedule(), and changing the mode does not move timers that are already scheduled.
 */
#include "platform/layers/MediaClock.h"

#include "platform/core/Assert.h"
#include "platform/layers/AnimationTicker.h"
#include "platform/layers/RunLoopTimer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

namespace {

struct ClockState {
    bool manual = false;
    double manualNow = 0.0;
    QElapsedTimer real;
    // The pointers are not owned. A timer takes itself out in invalidate(), which its destructor
    // calls, so no destroyed timer stays listed.
    std::vector<RunLoopTimer*> manualTimers; // scheduled under manual time
};

ClockState& state()
{
    static ClockState s;
    // Real time counts from the first use of this state, not from the start of the process.
    if (!s.real.isValid())
        s.real.start();
    return s;
}

void unregisterManual(RunLoopTimer* timer)
{
    auto& timers = state().manualTimers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

} // namespace

double MediaClock::now()
{
    ClockState& s = state();
    return s.manual ? s.manualNow : double(s.real.nsecsElapsed()) * 1e-9;
}

bool MediaClock::isManual()
{
    return state().manual;
}

void MediaClock::setManual(double startTime)
{
    ClockState& s = state();
    s.manual = true;
    s.manualNow = startTime;
    AnimationTicker::shared().clockModeDidChange();
}

void MediaClock::setRealTime()
{
    ClockState& s = state();
    s.manual = false;
    AnimationTicker::shared().clockModeDidChange();
}

void MediaClock::advance(double seconds)
{
    ClockState& s = state();
    QV_ASSERT(s.manual, "MediaClock::advance needs manual time");
    if (!s.manual)
        return;
    const double target = s.manualNow + std::max(0.0, seconds);
    // The list is searched afresh after every firing, because an action may add, remove or destroy
    // timers, including the one just fired. Timers due at 0.1 and 0.25 see exactly those times
    // during advance(0.3) from 0. On equal dates the one listed first wins.
    for (;;) {
        RunLoopTimer* next = nullptr;
        for (RunLoopTimer* timer : s.manualTimers)
            if (timer->fireDate_ <= target && (!next || timer->fireDate_ < next->fireDate_))
                next = timer;
        if (!next)
            break;
        // A date that already lies in the past must not turn the clock back.
        s.manualNow = std::max(s.manualNow, next->fireDate_);
        next->fireFromClock();
    }
    s.manualNow = target;
    AnimationTicker::shared().tick();
}

// Each frame is a separate advance, so the ticker runs once per frame: three frames of 0.1 tick
// three times, one advance of 0.3 only once.
void MediaClock::advanceFrames(int frames, double frameInterval)
{
    for (int i = 0; i < frames; ++i)
        advance(frameInterval);
}

// RunLoopTimer lives here because under manual time the clock drives it.

RunLoopTimer::RunLoopTimer(double interval, bool repeats, std::function<void()> action)
    : interval_(std::max(interval, 1e-4)), repeats_(repeats), action_(std::move(action))
{
}

RunLoopTimer::~RunLoopTimer()
{
    invalidate();
}

// Calling this again restarts the interval from now. After invalidate() it does nothing.
void RunLoopTimer::schedule()
{
    if (!valid_)
        return;
    scheduled_ = true;
    fireDate_ = MediaClock::now() + interval_;
    if (MediaClock::isManual()) {
        qtimer_.reset();
        auto& timers = state().manualTimers;
        if (std::find(timers.begin(), timers.end(), this) == timers.end())
            timers.push_back(this);
        return;
    }
    // Drops an entry left from manual time, so that the timer is not driven from two sides.
    unregisterManual(this);
    if (!qtimer_) {
        qtimer_ = std::make_unique<QTimer>();
        qtimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(qtimer_.get(), &QTimer::timeout, [this] { fireFromClock(); });
    }
    qtimer_->setSingleShot(!repeats_);
    // QTimer counts whole milliseconds: 0.0167 s becomes 17, and anything under half a millisecond
    // becomes 0, which fires on each pass of the event loop.
    qtimer_->start(std::max(0, int(std::lround(interval_ * 1000.0))));
}

void RunLoopTimer::invalidate()
{
    valid_ = false;
    scheduled_ = false;
    unregisterManual(this);
    qtimer_.reset();
}

void RunLoopTimer::fireFromClock()
{
    if (!valid_ || !scheduled_)
        return;
    if (repeats_) {
        // Stepping from the previous date rather than from now avoids drift. Under manual time
        // missed dates are kept, so an interval of 0.25 fires four times in advance(1.0); under
        // real time a late timer skips them and starts over from now.
        fireDate_ += interval_;
        if (fireDate_ <= MediaClock::now() && !MediaClock::isManual())
            fireDate_ = MediaClock::now() + interval_;
    }
    fire();
}

void RunLoopTimer::fire()
{
    if (!valid_)
        return;
    if (!repeats_) {
        // A one-shot timer is spent before its action runs, so the action may
        // schedule, drop or destroy it freely.
        auto action = std::move(action_);
        invalidate();
        if (action)
            action();
        return;
    }
    auto action = action_; // the action may destroy this timer
    if (action)
        action();
}

} // namespace qv
