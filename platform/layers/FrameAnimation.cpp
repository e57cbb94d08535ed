/*
 * Runs one progress value from its start to 1 over a duration and reports it to a delegate.
 * startAnimation either registers with the ticker or runs a loop of its own in runBlocking; both
 * ways feed step(), which works out the progress and ends the run. A delegate may stop or destroy
 * the animation inside a call, so code that goes on after a frame checks a tracking token before
 * it touches members.
 */
#include "platform/layers/FrameAnimation.h"

#include "platform/layers/Animation.h"
#include "platform/layers/AnimationTicker.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/UserInputBlocker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace qv {

FrameAnimation::FrameAnimation(double duration, AnimationCurve curve)
    : duration_(duration < 0.0 ? 0.0 : duration), curve_(curve)
{
}

FrameAnimation::~FrameAnimation()
{
    AnimationTicker::shared().removeFrameAnimation(this);
    if (loop_)
        loop_->quit();
}

void FrameAnimation::setCurrentProgress(double progress)
{
    progress_ = std::clamp(progress, 0.0, 1.0);
    if (FrameAnimationDelegate* delegate = delegate_.get())
        delegate->animationDidProgress(*this, progress_);
}

double FrameAnimation::currentValue() const
{
    switch (curve_) {
    case AnimationCurve::Linear: return progress_;
    case AnimationCurve::EaseIn: return applyTimingFunction(TimingFunction::EaseIn, progress_);
    case AnimationCurve::EaseOut: return applyTimingFunction(TimingFunction::EaseOut, progress_);
    case AnimationCurve::EaseInOut: return applyTimingFunction(TimingFunction::EaseInEaseOut, progress_);
    }
    return progress_;
}

void FrameAnimation::startAnimation()
{
    if (running_)
        return;
    if (progress_ >= 1.0)
        progress_ = 0.0;
    running_ = true;
    endPending_ = false;
    startProgress_ = progress_;
    startTime_ = MediaClock::now();
    // blockingRun_ fixes the mode for this run; a setBlockingMode call during it counts for the
    // next one.
    if (mode_ == AnimationBlockingMode::NonBlocking) {
        blockingRun_ = false;
        AnimationTicker::shared().addFrameAnimation(this);
        return;
    }
    blockingRun_ = true;
    runBlocking();
}

void FrameAnimation::runBlocking()
{
    const auto alive = trackingToken();
    {
        UserInputBlocker blocker;
        if (MediaClock::isManual()) {
            // Manual time: the run steps the clock itself, one frame at a time.
            const double frame = AnimationTicker::shared().frameInterval();
            while (!alive.expired() && running_) {
                MediaClock::advance(frame);
                // A frame run by advance may have stopped or destroyed this animation. A blocking
                // run is not listed with the ticker, so it has to step itself.
                if (alive.expired() || !running_)
                    break;
                step(MediaClock::now());
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        } else {
            QEventLoop loop;
            QTimer frames;
            frames.setTimerType(Qt::PreciseTimer);
            QObject::connect(&frames, &QTimer::timeout, [this] { step(MediaClock::now()); });
            frames.start(int(AnimationTicker::shared().frameInterval() * 1000.0));
            loop_ = &loop;
            if (running_)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            // loop_ points at a local of this function and must not outlast it, but the member
            // itself may be gone already.
            if (!alive.expired())
                loop_ = nullptr;
        }
    }
    if (alive.expired())
        return;
    blockingRun_ = false;
    // step() leaves the end call to this place, so that it comes after the input blocker's scope;
    // stopAnimation clears the flag.
    if (endPending_) {
        endPending_ = false;
        if (FrameAnimationDelegate* delegate = delegate_.get())
            delegate->animationDidEnd(*this);
    }
}

void FrameAnimation::step(double now)
{
    if (!running_)
        return;
    // A run can resume midway: started at 0.25 with a duration of 2 seconds, it is at 0.25 + 0.5 =
    // 0.75 after one second. A duration of 0 ends on the first step.
    double progress = duration_ > 0.0 ? startProgress_ + (now - startTime_) / duration_ : 1.0;
    progress = std::min(progress, 1.0);
    const auto alive = trackingToken();
    setCurrentProgress(progress);
    if (alive.expired() || !running_ || progress < 1.0)
        return;
    // Lowered before the delegate is told, so that it can start a new run from animationDidEnd.
    running_ = false;
    AnimationTicker::shared().removeFrameAnimation(this);
    if (blockingRun_) {
        endPending_ = true;
        if (loop_)
            loop_->quit();
        return;
    }
    if (FrameAnimationDelegate* delegate = delegate_.get())
        delegate->animationDidEnd(*this);
}

void FrameAnimation::stopAnimation()
{
    if (!running_)
        return;
    running_ = false;
    endPending_ = false;
    AnimationTicker::shared().removeFrameAnimation(this);
    if (loop_)
        loop_->quit();
    if (FrameAnimationDelegate* delegate = delegate_.get())
        delegate->animationDidStop(*this);
}

} // namespace qv
