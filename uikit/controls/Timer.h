#pragma once
// Run-loop timers that hold neither their delegate nor their target: the
// repeating and one-shot `Timer` with its `TimerDelegate`, and the proxy
// timers whose target is held weakly by a `TimerTargetProxy`. Both run on the
// layer kit's RunLoopTimer, so they follow the manual clock in tests. Main
// thread only.

#include "platform/core/Weak.h"
#include "platform/layers/RunLoopTimer.h"

#include <functional>
#include <memory>

namespace qv {

class Timer;

class TimerDelegate : public Trackable {
public:
    virtual void timerDidFire(Timer& timer) = 0;

protected:
    ~TimerDelegate() = default;
};

// Sends a fire on to the delegate while both the timer and the delegate exist.
class TimerProxy {
public:
    TimerProxy(TimerDelegate* delegate, Timer* sender) : delegate_(delegate), sender_(sender) {}
    void timerDidFire();

private:
    WeakPtr<TimerDelegate> delegate_;
    WeakPtr<Timer> sender_;
};

// Owned by whoever uses it: releasing it stops it at once. A timer whose
// delegate went away keeps firing into nothing until invalidated or released.
class Timer : public Trackable {
public:
    // With `scheduled` the timer starts counting now; otherwise at schedule().
    Timer(double interval, TimerDelegate* delegate, bool repeats, bool scheduled);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void schedule() { raw_.schedule(); }
    void invalidate() { raw_.invalidate(); }
    bool isValid() const { return raw_.isValid(); }
    double interval() const { return raw_.interval(); }
    bool repeats() const { return raw_.repeats(); }

private:
    RunLoopTimer raw_;
};

// The weak target of a proxy timer and the method to call on it (without
// arguments) while it exists.
class TimerTargetProxy {
public:
    TimerTargetProxy() = default;
    template <typename T>
    TimerTargetProxy(T* target, void (T::*action)())
    {
        setTarget(target, action);
    }
    template <typename T>
    void setTarget(T* target, void (T::*action)())
    {
        target_ = target ? target->trackingToken() : std::weak_ptr<const void>();
        call_ = target ? std::function<void()>([target, action] { (target->*action)(); }) : nullptr;
    }
    bool hasTarget() const { return call_ && !target_.expired(); }
    void timerDidFire()
    {
        if (hasTarget())
            call_();
    }

private:
    std::weak_ptr<const void> target_;
    std::function<void()> call_;
};

// A timer whose target is held weakly: the method runs on each fire while the
// target exists; afterwards fires do nothing. The caller owns the timer;
// releasing it stops it.
template <typename T>
std::unique_ptr<RunLoopTimer> proxyTimer(double interval, T* target, void (T::*action)(), bool repeats)
{
    return std::make_unique<RunLoopTimer>(interval, repeats,
                                          [proxy = TimerTargetProxy(target, action)]() mutable { proxy.timerDidFire(); });
}

template <typename T>
std::unique_ptr<RunLoopTimer> scheduledProxyTimer(double interval, T* target, void (T::*action)(), bool repeats)
{
    auto timer = proxyTimer(interval, target, action, repeats);
    timer->schedule();
    return timer;
}

} // namespace qv
