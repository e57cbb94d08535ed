/*
 * Drives the running animations from one timer on a shared object. Work arrives through
 * watchLayer, addFrameAnimation and post, and each of them calls updateTimer, which starts or
 * stops the QTimer by whether work is left and the clock runs by itself. tick() then handles frame
 * animations, layers and posted work in that order. Layers are held weakly but frame animations as
 * bare pointers, so a frame animation must be taken out before it dies.
 */
#include "platform/layers/AnimationTicker.h"

#include "platform/layers/FrameAnimation.h"
#include "platform/layers/Layer.h"
#include "platform/layers/MediaClock.h"

#include <QTimer>

#include <algorithm>
#include <set>

namespace qv {

AnimationTicker& AnimationTicker::shared()
{
    static AnimationTicker ticker;
    return ticker;
}

AnimationTicker::AnimationTicker() = default;

void AnimationTicker::watchLayer(const std::shared_ptr<Layer>& layer)
{
    if (!layer)
        return;
    // The flag stands in for a search of the list: a layer is listed at most once however many
    // animations it gains.
    if (layer->watchedByTicker_)
        return;
    layer->watchedByTicker_ = true;
    layers_.push_back(layer);
    updateTimer();
}

void AnimationTicker::addFrameAnimation(FrameAnimation* animation)
{
    if (std::find(frameAnimations_.begin(), frameAnimations_.end(), animation) == frameAnimations_.end())
        frameAnimations_.push_back(animation);
    updateTimer();
}

void AnimationTicker::removeFrameAnimation(FrameAnimation* animation)
{
    // Only cleared here: the list may be walked by a frame right now.
    std::replace(frameAnimations_.begin(), frameAnimations_.end(), animation, static_cast<FrameAnimation*>(nullptr));
    if (!ticking_)
        frameAnimations_.erase(std::remove(frameAnimations_.begin(), frameAnimations_.end(), nullptr),
                               frameAnimations_.end());
}

void AnimationTicker::post(std::function<void()> work)
{
    posted_.push_back(std::move(work));
    updateTimer();
}

bool AnimationTicker::hasWork() const
{
    return !layers_.empty() || !posted_.empty()
        || std::any_of(frameAnimations_.begin(), frameAnimations_.end(), [](auto* a) { return a != nullptr; });
}

bool AnimationTicker::isRunning() const
{
    return timer_ && timer_->isActive();
}

void AnimationTicker::clockModeDidChange()
{
    updateTimer();
}

void AnimationTicker::updateTimer()
{
    const bool wanted = !MediaClock::isManual() && hasWork();
    if (wanted && !isRunning()) {
        if (!timer_) {
            timer_ = std::make_unique<QTimer>();
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
        }
        timer_->start(16);
    } else if (!wanted && isRunning()) {
        timer_->stop();
    }
}

void AnimationTicker::tick()
{
    if (ticking_)
        return; // a callback ran a nested event loop: its frames come later
    ticking_ = true;
    // One time for the whole frame, so that what is stepped here moves to the same moment.
    const double now = MediaClock::now();

    // Frame animations first, so that their layer changes show in this frame.
    for (size_t i = 0; i < frameAnimations_.size(); ++i)
        if (FrameAnimation* animation = frameAnimations_[i])
            animation->step(now);
    // Entries cleared during the loop go now. A step may also have appended some, which is why the
    // loop counts by index.
    frameAnimations_.erase(std::remove(frameAnimations_.begin(), frameAnimations_.end(), nullptr),
                           frameAnimations_.end());

    // Layer animations: repaint their trees, report starts and stops.
    std::vector<std::shared_ptr<Layer>> live;
    live.reserve(layers_.size());
    for (const auto& weak : layers_)
        if (auto layer = weak.lock())
            live.push_back(std::move(layer));
    // The list is emptied and the flags are lowered before any delegate is called, so that one
    // which adds an animation can put its layer back through watchLayer without it being listed
    // twice.
    layers_.clear();
    for (const auto& layer : live)
        layer->watchedByTicker_ = false;
    for (const auto& layer : live) {
        layer->setNeedsRepaint();
        if (layer->processAnimationEvents(now))
            watchLayer(layer);
    }

    // Moved out first: work that posts more work fills the new list, which waits for the next
    // frame.
    auto posted = std::move(posted_);
    posted_.clear();
    for (auto& work : posted)
        work();

    ticking_ = false;
    updateTimer();
}

} // namespace qv
