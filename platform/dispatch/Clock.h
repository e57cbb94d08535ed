#pragma once
// The clock that timers and delayed blocks run against. The system clock is
// the monotonic clock; a ManualClock moves only when a test steps it, so that
// code waiting on timers (watchdogs, countdowns) is tested without sleeping.
//
// Timers of a clock call a short callback on the clock's own thread (the
// event thread for the system clock, the thread that calls advance() for a
// manual clock); the callbacks only hand work to a queue.

#include "platform/dispatch/Time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qv::dispatch {

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // Calls fire once at deadline (or as soon as possible when it has passed).
    // Returns an identifier for removeTimer; never 0.
    virtual uint64_t addTimer(TimePoint deadline, std::function<void()> fire) = 0;
    // A removed timer never fires; removing a fired or unknown one does nothing.
    virtual void removeTimer(uint64_t id) = 0;

    // The process's monotonic clock.
    static Clock& system();
};

namespace detail {

// Pending timers ordered by deadline, then by the order they were added.
class TimerTable {
public:
    uint64_t add(TimePoint deadline, std::function<void()> fire);
    void remove(uint64_t id);
    // Removes and returns the earliest timer due at or before `now`.
    bool takeDue(TimePoint now, std::function<void()>& fire);
    bool earliest(TimePoint& deadline) const;

private:
    std::map<std::pair<TimePoint, uint64_t>, std::function<void()>> byDeadline_;
    std::unordered_map<uint64_t, TimePoint> deadlines_;
    uint64_t nextID_ = 1;
};

} // namespace detail

// A clock for tests: starts at an arbitrary point and moves only by advance().
// It must outlive the timers and delayed blocks scheduled on it.
class ManualClock final : public Clock {
public:
    ManualClock();
    TimePoint now() const override;
    uint64_t addTimer(TimePoint deadline, std::function<void()> fire) override;
    void removeTimer(uint64_t id) override;

    // Moves time forward by `step`, firing every timer that falls due on the
    // way, in deadline order, each with now() at its deadline. Timers added by
    // those callbacks fire too when they fall within the step.
    void advance(Duration step);

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    detail::TimerTable timers_;
};

// A clock that runs `factor` times faster than a base clock (the system clock
// by default), for tests against fake servers whose clients wait seconds
// between retries: with a factor of 100 a 5 s wait passes in 50 ms of real
// time. Both clocks agree at the moment the scaled clock is made.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor, Clock& base = Clock::system());
    TimePoint now() const override;
    uint64_t addTimer(TimePoint deadline, std::function<void()> fire) override;
    void removeTimer(uint64_t id) override;
    double factor() const { return factor_; }

private:
    Clock& base_;
    double factor_;
    TimePoint origin_;
};

} // namespace qv::dispatch
