/*
 * Runs one transition for a set of views, each held as an item with a layer to animate.
 * prepareAnimationOfItems builds the items from the descriptions, takes over the layers of a run
 * in progress and stacks them in the scene layer; startAnimation then sets them all moving with
 * one shared duration. The end comes back through the first item, after which the delegate, or
 * this code when there is none, clears the items away. The host view's item is the exception: its
 * layer is used where it is, never inserted or removed here.
 */
#include "chart/SceneAnimation.h"

#include "platform/core/Assert.h"
#include "platform/layers/Transaction.h"
#include "uikit/render/LayerExtensions.h"

#include <QLineF>

#include <cmath>

namespace qv {

SceneAnimation::SceneAnimation(QWidget* hostView, const LayerPtr& sceneLayer, const LayerPtr& hostLayer,
                               BackgroundShadowDrawerProtocol* shadowDrawer, bool isViewFlipped)
    : hostView_(hostView)
    , sceneLayer_(sceneLayer)
    , shadowSceneLayer_(Layer::create())
    , hostLayer_(hostLayer)
    , shadowDrawer_(shadowDrawer)
    , isViewFlipped_(isViewFlipped)
{
    shadowSceneLayer_->setName(QStringLiteral("Scene animation shadow scene"));
    shadowSceneLayer_->setAnchorPoint({0, 0});
}

SceneAnimation::~SceneAnimation()
{
    // The items are shared pointers, so one held elsewhere can outlive the scene and must not
    // report to it.
    for (const auto& item : items_)
        item->setDelegate(nullptr);
}

bool SceneAnimation::isHostItem(const SceneAnimationItem& item) const
{
    return hostView_ && item.itemDescription().view() == hostView_.data();
}

SceneAnimationItem* SceneAnimation::itemForView(const QWidget* view) const
{
    for (const auto& item : items_) {
        if (item->itemDescription().view() == view)
            return item.get();
    }
    return nullptr;
}

void SceneAnimation::prepareAnimationOfItems(const std::vector<SceneAnimationItemDescription>& descriptions,
                                             bool isAnimating)
{
    QV_ASSERT(!descriptions.empty(), "Cannot animate an empty set of items");
    const LayerPtr sceneLayer = sceneLayer_.lock();
    // Without a scene layer nothing changes: the earlier items and the duration factor stay as
    // they were.
    if (descriptions.empty() || !sceneLayer)
        return;
    const LayerPtr hostLayer = hostLayer_.lock();
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    durationFactor_ = 1.0;

    std::vector<std::shared_ptr<SceneAnimationItem>> newItems;
    for (const SceneAnimationItemDescription& original : descriptions) {
        SceneAnimationItemDescription description = original;
        // Views are y-down; only a scene drawn y-up needs the frames turned over.
        if (isViewFlipped_ && sceneLayer->isGeometryFlipped()) {
            const double height = sceneLayer->bounds().height();
            auto flip = [height](QRectF frame) {
                // In a scene 600 high, a frame at y 100 with height 50 moves to 600 - 100 - 50 =
                // 450.
                frame.moveTop(height - frame.y() - frame.height());
                return frame;
            };
            description.setFromFrame(flip(description.fromFrame()));
            description.setToFrame(flip(description.toFrame()));
        }
        // Points into items_, which therefore has to stay untouched until every new item has taken
        // its layers.
        SceneAnimationItem* existing = isAnimating ? itemForView(description.view()) : nullptr;
        const bool isHost = hostView_ && description.view() == hostView_.data();
        std::shared_ptr<SceneAnimationItem> item;
        if (isHost) {
            item = std::make_shared<SceneAnimationItem>(description, hostLayer, nullptr, shadowDrawer_.get(),
                                                        isViewFlipped_, isAnimating);
            if (existing) {
                // The rest of the way at the speed of the first run.
                const double full = QLineF(description.fromFrame().topLeft(), description.toFrame().topLeft()).length();
                // Only the host's top-left corner counts. With a full way of 300 and 200 still to
                // go, the factor is 2/3, and every item gets two thirds of the duration.
                const double remaining = QLineF(existing->currFrame().topLeft(), description.toFrame().topLeft()).length();
                // A host that only changes size has no distance to divide by; the factor then
                // stays 1.
                if (std::abs(full) > 0.001)
                    durationFactor_ = remaining / full;
            }
        } else {
            item = std::make_shared<SceneAnimationItem>(description, existing ? existing->contentLayer() : nullptr,
                                                        existing ? existing->shadowLayer() : nullptr,
                                                        shadowDrawer_.get(), isViewFlipped_, isAnimating);
        }
        newItems.push_back(std::move(item));
    }

    // Reused layers leave the scene here too and go back in below, so the stacking follows the new
    // list alone.
    for (const auto& item : items_) {
        item->setDelegate(nullptr);
        if (!isHostItem(*item))
            item->removeFromSuperlayer();
    }
    items_ = std::move(newItems);
    shadowSceneLayer_->setFrame(sceneLayer->bounds());
    // At index 0 the shadows lie beneath the contents, so no view's shadow falls on another view.
    insertSublayerAtIndex(*sceneLayer, shadowSceneLayer_, 0, true);

    bool hostSeen = false;
    for (const auto& item : items_) {
        if (isHostItem(*item)) {
            hostSeen = true;
            continue;
        }
        // The list runs from back to front: items before the host go below its layer, later ones
        // on top. When the host takes no part, each goes on top.
        const Layer* below = !hostSeen && hostLayer && hostView_ && itemForView(hostView_.data()) ? hostLayer.get() : nullptr;
        item->insertToSuperlayer(*sceneLayer, *shadowSceneLayer_, below);
        item->displayIfNeeded();
    }
}

void SceneAnimation::startAnimation()
{
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        bool first = true;
        // The delegate has to be set before the start, because an item asks to be told of the end
        // only if it has one by then.
        for (const auto& item : items_) {
            // Only the first item reports the end, once for the whole scene.
            item->setDelegate(first ? this : nullptr);
            first = false;
            item->startAnimationWithDuration(factoredDuration());
            item->setHidden(false);
        }
    }
    isAnimating_ = true;
}

void SceneAnimation::sceneAnimationItemAnimationDidFinish(SceneAnimationItem&)
{
    if (!isAnimating_)
        return;
    // Cleared before the delegate is called, so that a new run started from the callback keeps its
    // own flag.
    isAnimating_ = false;
    if (SceneAnimationDelegate* delegate = delegate_.get())
        delegate->sceneAnimationDidComplete(*this);
    else
        cleanUpAnimation();
}

void SceneAnimation::cleanUpAnimation()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    for (const auto& item : items_) {
        if (!isHostItem(*item)) {
            item->stopAnimation();
            item->removeFromSuperlayer();
        }
        item->setDelegate(nullptr);
    }
    // May destroy the item whose finish call led here, so that item must do nothing more after
    // reporting.
    items_.clear();
    shadowSceneLayer_->removeFromSuperlayer();
}

} // namespace qv
