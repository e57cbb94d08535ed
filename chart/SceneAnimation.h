#pragma once
// Moves, resizes and fades a set of views together: each view is drawn into a
// layer of its own (a snapshot scene) and those layers are animated, with a
// shadow layer under each where asked. The host view's own layer takes part
// directly. The main window uses it for its page transitions.
//
// Re-preparing while a scene runs moves the reused layers on from where they
// are and shortens the duration in proportion to the remaining distance.

#include "chart/SceneAnimationItem.h"

#include <memory>
#include <vector>

namespace qv {

class SceneAnimation;

class SceneAnimationDelegate : public virtual Trackable {
public:
    // The delegate cleans up when it is ready (cleanUpAnimation).
    virtual void sceneAnimationDidComplete(SceneAnimation& animation) = 0;

protected:
    ~SceneAnimationDelegate() = default;
};

class SceneAnimation : public SceneAnimationItemDelegate {
public:
    SceneAnimation(QWidget* hostView, const LayerPtr& sceneLayer, const LayerPtr& hostLayer,
                   BackgroundShadowDrawerProtocol* shadowDrawer, bool isViewFlipped);
    ~SceneAnimation();
    SceneAnimation(const SceneAnimation&) = delete;
    SceneAnimation& operator=(const SceneAnimation&) = delete;

    // An empty list is a programming error.
    void prepareAnimationOfItems(const std::vector<SceneAnimationItemDescription>& descriptions, bool isAnimating);
    void startAnimation();
    void stopAnimation() { cleanUpAnimation(); }
    void cleanUpAnimation();
    double factoredDuration() const { return duration_ * durationFactor_; }
    SceneAnimationItem* itemForView(const QWidget* view) const;

    void sceneAnimationItemAnimationDidFinish(SceneAnimationItem& item) override;

    double duration() const { return duration_; }
    void setDuration(double duration) { duration_ = duration; }
    SceneAnimationDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(SceneAnimationDelegate* delegate) { delegate_ = delegate; }
    bool isAnimating() const { return isAnimating_; }
    void setAnimating(bool animating) { isAnimating_ = animating; }
    double durationFactor() const { return durationFactor_; }
    void setDurationFactor(double factor) { durationFactor_ = factor; }
    const std::vector<std::shared_ptr<SceneAnimationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<SceneAnimationItem>> items) { items_ = std::move(items); }
    const LayerPtr& shadowSceneLayer() const { return shadowSceneLayer_; }

private:
    bool isHostItem(const SceneAnimationItem& item) const;

    QPointer<QWidget> hostView_;
    std::weak_ptr<Layer> sceneLayer_;
    LayerPtr shadowSceneLayer_;
    std::weak_ptr<Layer> hostLayer_;
    std::vector<std::shared_ptr<SceneAnimationItem>> items_;
    WeakPtr<BackgroundShadowDrawerProtocol> shadowDrawer_;
    bool isViewFlipped_;
    bool isAnimating_ = false;
    double duration_ = 0;
    WeakPtr<SceneAnimationDelegate> delegate_;
    double durationFactor_ = 1.0;
};

} // namespace qv
