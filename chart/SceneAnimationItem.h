#pragma once
// One view of a scene animation: a snapshot of the view in a content layer
// (or a layer the caller gives, such as the host view's own), optionally a
// shadow layer under it, and the animations that move, resize and fade them.

#include "chart/SceneAnimationItemDescription.h"
#include "platform/core/Weak.h"
#include "platform/layers/Animation.h"
#include "platform/layers/Layer.h"
#include "uikit/controls/BackgroundShadowDrawer.h"

#include <QSizeF>

namespace qv {

class SceneAnimationItem;

class SceneAnimationItemDelegate : public virtual Trackable {
public:
    virtual void sceneAnimationItemAnimationDidFinish(SceneAnimationItem& item) = 0;

protected:
    ~SceneAnimationItemDelegate() = default;
};

class SceneAnimationItem : public LayerDelegate, public AnimationDelegate {
public:
    // With a content layer the item uses it and the shadow layer as they are
    // (a foreign layer); otherwise it makes its own. Unless animating (a scene
    // re-prepared while it runs), its content starts at the from-frame.
    SceneAnimationItem(const SceneAnimationItemDescription& description, LayerPtr contentLayer, LayerPtr shadowLayer,
                       BackgroundShadowDrawerProtocol* shadowDrawer, bool isViewFlipped, bool isAnimating);
    ~SceneAnimationItem();
    SceneAnimationItem(const SceneAnimationItem&) = delete;
    SceneAnimationItem& operator=(const SceneAnimationItem&) = delete;

    const SceneAnimationItemDescription& itemDescription() const { return description_; }
    bool isForeignLayer() const { return isForeignLayer_; }
    const LayerPtr& contentLayer() const { return contentLayer_; }
    const LayerPtr& shadowLayer() const { return shadowLayer_; }
    SceneAnimationItemDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(SceneAnimationItemDelegate* delegate) { delegate_ = delegate; }

    // Below `belowLayer`, or on top without one.
    void insertToSuperlayer(Layer& superlayer, Layer& shadowSceneLayer, const Layer* belowLayer);
    void removeFromSuperlayer();
    void displayIfNeeded();
    void setHidden(bool hidden);
    bool isHidden() const;
    // Where the content is on screen now; the from-frame before it ever was.
    QRectF currFrame() const;

    void startAnimationWithDuration(double duration);
    void stopAnimation();

    void drawLayer(Layer& layer, QPainter& painter) override;
    void animationDidStop(const Animation& animation, bool finished) override;

    // Draws the view (and, recursively, its visible children) at the painter's origin.
    static void drawView(QWidget& view, QPainter& painter, bool recursively);

private:
    QRectF shadowFrameFor(const QRectF& contentFrame) const;

    LayerPtr shadowLayer_;
    LayerPtr contentLayer_;
    WeakPtr<BackgroundShadowDrawerProtocol> shadowDrawer_;
    bool isViewFlipped_;
    bool isForeignLayer_;
    SceneAnimationItemDescription description_;
    WeakPtr<SceneAnimationItemDelegate> delegate_;
};

} // namespace qv
