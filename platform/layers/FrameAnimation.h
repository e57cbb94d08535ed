#pragma once
// An animation stepped frame by frame: a duration, a curve, a progress from 0
// to 1, and a per-frame call. Subclasses override setCurrentProgress (calling
// the base first) to draw each frame. Two modes:
//  - non-blocking: frames come from the animation ticker while the event loop
//    runs; the owner keeps the animation alive while it runs;
//  - blocking: startAnimation runs every frame before it returns; painting and
//    timers go on meanwhile, user input is held back, and animationDidEnd
//    arrives before startAnimation returns.
// stopAnimation ends a run without animationDidEnd. A run started after the
// progress was set continues from there; one started at the end starts over.

#include "platform/core/Weak.h"

class QEventLoop;

namespace qv {

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class AnimationBlockingMode { Blocking = 0, NonBlocking = 1 };

class FrameAnimation;

class FrameAnimationDelegate : public Trackable {
public:
    // Every frame, after the progress changed.
    virtual void animationDidProgress(FrameAnimation&, double /*progress*/) {}
    virtual void animationDidEnd(FrameAnimation&) {}
    virtual void animationDidStop(FrameAnimation&) {}

protected:
    ~FrameAnimationDelegate() = default;
};

class FrameAnimation : public Trackable {
public:
    explicit FrameAnimation(double duration = 0.0, AnimationCurve curve = AnimationCurve::EaseInOut);
    virtual ~FrameAnimation();
    FrameAnimation(const FrameAnimation&) = delete;
    FrameAnimation& operator=(const FrameAnimation&) = delete;

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds < 0.0 ? 0.0 : seconds; }
    AnimationCurve curve() const { return curve_; }
    void setCurve(AnimationCurve curve) { curve_ = curve; }
    AnimationBlockingMode blockingMode() const { return mode_; }
    void setBlockingMode(AnimationBlockingMode mode) { mode_ = mode; }
    FrameAnimationDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(FrameAnimationDelegate* delegate) { delegate_ = delegate; }

    double currentProgress() const { return progress_; }
    // Called for every frame; tells the delegate.
    virtual void setCurrentProgress(double progress);
    // The progress through the curve.
    double currentValue() const;

    virtual void startAnimation();
    virtual void stopAnimation();
    bool isAnimating() const { return running_; }

    // One frame at the clock's time (the ticker's and the blocking loop's use).
    void step(double now);

private:
    void runBlocking();

    double duration_;
    AnimationCurve curve_;
    AnimationBlockingMode mode_ = AnimationBlockingMode::Blocking;
    WeakPtr<FrameAnimationDelegate> delegate_;
    double progress_ = 0.0;
    double startProgress_ = 0.0;
    double startTime_ = 0.0;
    bool running_ = false;
    bool blockingRun_ = false;
    bool endPending_ = false;
    QEventLoop* loop_ = nullptr;
};

} // namespace qv
