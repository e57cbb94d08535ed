/*
 * Turns durations into deadlines without overflow and implements three clocks. The system clock
 * passes timers to the event thread, the manual clock holds them in a TimerTable and fires them
 * from advance(), and the scaled clock converts times and leaves the waiting to its base.
 * TimerTable has no lock of its own, so ManualClock guards both it and now_ with one mutex.
 */
#include "platform/dispatch/Clock.h"

#include "platform/dispatch/detail/EventThread.h"

#include <cmath>

namespace qv::dispatch {

Duration fromSeconds(double seconds)
{
    // Written as a negation so that NaN also gives zero.
    if (!(seconds > 0.0))
        return Duration::zero();
    const double nanoseconds = seconds * 1e9;
    if (nanoseconds >= double(Forever.count()))
        return Forever;
    return Duration(int64_t(std::llround(nanoseconds)));
}

TimePoint deadlineAfter(TimePoint now, Duration duration)
{
    if (duration <= Duration::zero())
        return now;
    // Comparing with the room left avoids the overflow that now + duration could have.
    if (duration >= TimePoint::max() - now)
        return TimePoint::max();
    return now + duration;
}

namespace detail {

uint64_t TimerTable::add(TimePoint deadline, std::function<void()> fire)
{
    const uint64_t id = nextID_++;
    byDeadline_.emplace(std::make_pair(deadline, id), std::move(fire));
    deadlines_.emplace(id, deadline);
    return id;
}

void TimerTable::remove(uint64_t id)
{
    // The ordered map is keyed by deadline and id together, so the deadline has to be looked up
    // first.
    auto it = deadlines_.find(id);
    if (it == deadlines_.end())
        return;
    byDeadline_.erase(std::make_pair(it->second, id));
    deadlines_.erase(it);
}

bool TimerTable::takeDue(TimePoint now, std::function<void()>& fire)
{
    if (byDeadline_.empty() || byDeadline_.begin()->first.first > now)
        return false;
    auto first = byDeadline_.begin();
    fire = std::move(first->second);
    // The id is read from the entry that the next line destroys, so this erase goes first.
    deadlines_.erase(first->first.second);
    byDeadline_.erase(first);
    return true;
}

bool TimerTable::earliest(TimePoint& deadline) const
{
    if (byDeadline_.empty())
        return false;
    deadline = byDeadline_.begin()->first.first;
    return true;
}

} // namespace detail

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    uint64_t addTimer(TimePoint deadline, std::function<void()> fire) override
    {
        return detail::EventThread::instance().addTimer(deadline, std::move(fire));
    }
    void removeTimer(uint64_t id) override { detail::EventThread::instance().removeTimer(id); }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock* clock = new SystemClock; // never destroyed: timers may outlive statics
    return *clock;
}

ManualClock::ManualClock() : now_(std::chrono::hours(24)) {}

TimePoint ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

uint64_t ManualClock::addTimer(TimePoint deadline, std::function<void()> fire)
{
    std::lock_guard lock(mutex_);
    return timers_.add(deadline, std::move(fire));
}

void ManualClock::removeTimer(uint64_t id)
{
    std::lock_guard lock(mutex_);
    timers_.remove(id);
}

void ManualClock::advance(Duration step)
{
    std::unique_lock lock(mutex_);
    const TimePoint target = deadlineAfter(now_, step);
    for (;;) {
        TimePoint deadline;
        std::function<void()> fire;
        // The table is read anew each turn, since a callback may add or remove timers. From 0 s
        // with timers at 3 s and 12 s, a step of 10 s fires the first, stops at the second and
        // leaves now_ at 10 s.
        if (!timers_.earliest(deadline) || deadline > target || !timers_.takeDue(deadline, fire))
            break;
        // A timer added with a past deadline must not turn time back.
        if (deadline > now_)
            now_ = deadline;
        // The callback may call now() or addTimer(), which lock this same mutex.
        lock.unlock();
        fire();
        lock.lock();
    }
    now_ = target;
}

ScaledClock::ScaledClock(double factor, Clock& base)
    : base_(base), factor_(factor > 0 ? factor : 1.0), origin_(base.now())
{
}

TimePoint ScaledClock::now() const
{
    // With a factor of 10, 0.2 s on the base clock counts as 2 s here; addTimer() divides by the
    // same factor to go back.
    const auto elapsed = std::chrono::duration<double, std::nano>(base_.now() - origin_).count();
    return origin_ + Duration(int64_t(elapsed * factor_));
}

uint64_t ScaledClock::addTimer(TimePoint deadline, std::function<void()> fire)
{
    // The base clock waits the scaled-down distance from the common origin.
    const auto scaled = std::chrono::duration<double, std::nano>(deadline - origin_).count();
    return base_.addTimer(origin_ + Duration(int64_t(scaled / factor_)), std::move(fire));
}

void ScaledClock::removeTimer(uint64_t id)
{
    base_.removeTimer(id);
}

} // namespace qv::dispatch
