#pragma once
// The display link of the layer kit: while any layer animation or frame
// animation is live it runs one frame per display refresh (about 60 a second)
// on the main thread. A frame steps the frame animations, tells animation
// delegates of starts and stops, runs transaction completions, and asks the
// hosts of animated layer trees to repaint. It stops when nothing is live, so
// an idle application costs nothing. Under a manual MediaClock it never runs by
// itself: MediaClock::advance runs one frame.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace qv {

class FrameAnimation;
class Layer;

class AnimationTicker {
public:
    static AnimationTicker& shared();

    // A layer gained an animation: it is watched until its animations end.
    void watchLayer(const std::shared_ptr<Layer>& layer);
    void addFrameAnimation(FrameAnimation* animation);
    void removeFrameAnimation(FrameAnimation* animation);
    // Runs `work` at the end of the next frame.
    void post(std::function<void()> work);

    // One frame at the clock's current time.
    void tick();
    // True while frames run by themselves (real time only).
    bool isRunning() const;
    // True while something needs frames.
    bool hasWork() const;
    double frameInterval() const { return 1.0 / 60.0; }

    void clockModeDidChange();

private:
    AnimationTicker();
    void updateTimer();

    std::vector<std::weak_ptr<Layer>> layers_;
    std::vector<FrameAnimation*> frameAnimations_;
    std::vector<std::function<void()>> posted_;
    std::unique_ptr<QTimer> timer_;
    bool ticking_ = false;
};

} // namespace qv
