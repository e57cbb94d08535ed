/*
 * Routes each fire of the raw timer through a proxy held by its callback, whose weak references
 * let the timer or the delegate go first.
 */
#include "uikit/controls/Timer.h"

namespace qv {

void TimerProxy::timerDidFire()
{
    Timer* sender = sender_.get();
    TimerDelegate* delegate = delegate_.get();
    if (sender && delegate)
        delegate->timerDidFire(*sender);
}

Timer::Timer(double interval, TimerDelegate* delegate, bool repeats, bool scheduled)
    : raw_(interval, repeats, [proxy = TimerProxy(delegate, this)]() mutable { proxy.timerDidFire(); })
{
    if (scheduled)
        raw_.schedule();
}

Timer::~Timer()
{
    raw_.invalidate();
}

} // namespace qv
