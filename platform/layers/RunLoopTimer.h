#pragma once
// A one-shot or repeating timer on the main thread's event loop. In real time
// it runs on a QTimer; under a manual MediaClock it fires as the clock is
// advanced past its due time. Destroying it stops it.

#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace qv {

class RunLoopTimer {
public:
    RunLoopTimer(double interval, bool repeats, std::function<void()> action);
    ~RunLoopTimer();
    RunLoopTimer(const RunLoopTimer&) = delete;
    RunLoopTimer& operator=(const RunLoopTimer&) = delete;

    // Starts counting the interval from now. Scheduling a running timer restarts it.
    void schedule();
    // Stops it for good; no later fire reaches the action.
    void invalidate();
    bool isValid() const { return valid_; }
    bool isScheduled() const { return scheduled_; }
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // When it fires next (clock time), while scheduled.
    double fireDate() const { return fireDate_; }

    // Fires at once; a one-shot timer then becomes invalid.
    void fire();

private:
    friend class MediaClock;
    void fireFromClock();

    double interval_;
    bool repeats_;
    std::function<void()> action_;
    bool valid_ = true;
    bool scheduled_ = false;
    double fireDate_ = 0.0;
    std::unique_ptr<QTimer> qtimer_;
};

} // namespace qv
