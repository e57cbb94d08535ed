/*
 * Carries one view through a scene animation as a content layer and, if asked for, a shadow layer
 * that follows it. An item either makes its layers and draws into them as their delegate, or takes
 * over given ones unchanged. Starting reads the current frame, sets the layers to their final
 * values and animates towards them; the position animation alone reports the end. Shadow frames
 * are the content frame shifted and enlarged by the drawer's offset and inset, and the drawing
 * code reverses that to find the content's rectangle again.
 */
#include "chart/SceneAnimationItem.h"

#include "platform/layers/LayerHostWidget.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/render/LayerExtensions.h"

#include <QPainter>

namespace qv {

namespace {

const QString PositionKey = QStringLiteral("position");
const QString BoundsKey = QStringLiteral("bounds");
const QString OpacityKey = QStringLiteral("opacity");

} // namespace

SceneAnimationItem::SceneAnimationItem(const SceneAnimationItemDescription& description, LayerPtr contentLayer,
                                       LayerPtr shadowLayer, BackgroundShadowDrawerProtocol* shadowDrawer,
                                       bool isViewFlipped, bool isAnimating)
    : shadowDrawer_(shadowDrawer)
    , isViewFlipped_(isViewFlipped)
    , isForeignLayer_(contentLayer != nullptr)
    , description_(description)
{
    // A given layer keeps its frame, opacity, delegate and drawn content. Its anchor point has to
    // be the top-left corner already, since the animation uses that corner as the position.
    if (contentLayer) {
        contentLayer_ = std::move(contentLayer);
        shadowLayer_ = std::move(shadowLayer);
        return;
    }
    contentLayer_ = Layer::create();
    contentLayer_->setName(QStringLiteral("scene animation item content"));
    // With the anchor at the top-left corner, the layer's position is its frame's origin, which
    // startAnimationWithDuration relies on.
    contentLayer_->setAnchorPoint({0, 0});
    // The view may be gone by now; its layer is still made, and drawLayer then leaves it blank.
    if (QWidget* view = description_.view())
        contentLayer_->setFrame(view->geometry());
    contentLayer_->setDelegate(this);
    contentLayer_->setNeedsDisplay();
    if (description_.hasShadow()) {
        shadowLayer_ = Layer::create();
        shadowLayer_->setName(QStringLiteral("scene animation item shadow"));
        shadowLayer_->setAnchorPoint({0, 0});
        shadowLayer_->setAutoresizingMask(LayerWidthSizable | LayerHeightSizable);
        shadowLayer_->setDelegate(this);
        shadowLayer_->setNeedsDisplay();
    }
    // A newcomer to a running scene keeps the view's geometry here, yet still moves from its
    // from-frame, because currFrame falls back to that while the layer has been neither presented
    // nor animated.
    if (!isAnimating)
        contentLayer_->setFrame(description_.fromFrame());
    // True fades in, from 0 to 1; false fades out, from 1 to 0; without a value the opacity is
    // left alone.
    if (const std::optional<bool> fade = description_.fadeOutOrIn()) {
        const double start = *fade ? 0.0 : 1.0;
        contentLayer_->setOpacity(start);
        if (shadowLayer_)
            shadowLayer_->setOpacity(start);
    }
    // Comes last because it follows whichever content frame was settled on above.
    if (shadowLayer_)
        shadowLayer_->setFrame(shadowFrameFor(contentLayer_->frame()));
}

SceneAnimationItem::~SceneAnimationItem()
{
    // The layers can outlive this item, for instance when the next item for the same view takes
    // them over, and must not call back into it. A foreign layer's delegate was not set here and
    // is left alone.
    if (!isForeignLayer_) {
        contentLayer_->setDelegate(nullptr);
        if (shadowLayer_)
            shadowLayer_->setDelegate(nullptr);
    }
}

QRectF SceneAnimationItem::shadowFrameFor(const QRectF& contentFrame) const
{
    BackgroundShadowDrawerProtocol* drawer = shadowDrawer_.get();
    if (!drawer)
        return contentFrame;
    // With offset (-10, -8) and inset (20, 20), content at (100, 50) sized 300 x 200 gets a shadow
    // frame at (90, 42) sized 320 x 220.
    const QPointF offset = drawer->calculateOuterShadowOffset();
    const QSizeF inset = drawer->calculateOuterShadowInset();
    return QRectF(contentFrame.topLeft() + offset, contentFrame.size() + inset);
}

void SceneAnimationItem::insertToSuperlayer(Layer& superlayer, Layer& shadowSceneLayer, const Layer* belowLayer)
{
    if (belowLayer)
        insertSublayerBelow(superlayer, contentLayer_, belowLayer, true);
    else
        addSublayer(superlayer, contentLayer_, true);
    // The shadow goes into the shared shadow scene whatever `belowLayer` says, so it stays behind
    // the contents of all items.
    if (shadowLayer_)
        addSublayer(shadowSceneLayer, shadowLayer_, true);
}

void SceneAnimationItem::removeFromSuperlayer()
{
    contentLayer_->removeFromSuperlayer();
    if (shadowLayer_)
        shadowLayer_->removeFromSuperlayer();
}

void SceneAnimationItem::displayIfNeeded()
{
    contentLayer_->displayIfNeeded();
    if (shadowLayer_)
        shadowLayer_->displayIfNeeded();
}

void SceneAnimationItem::setHidden(bool hidden)
{
    contentLayer_->setHidden(hidden);
    if (shadowLayer_)
        shadowLayer_->setHidden(hidden);
}

bool SceneAnimationItem::isHidden() const
{
    return contentLayer_->isHidden();
}

QRectF SceneAnimationItem::currFrame() const
{
    // A layer that was never on screen nor animated has no place there yet.
    if (contentLayer_->hasBeenPresented() || contentLayer_->hasAnimations())
        return contentLayer_->presentation().frame();
    return description_.fromFrame();
}

void SceneAnimationItem::startAnimationWithDuration(double duration)
{
    // Read before any layer is changed, so that content and shadow set out from the same frame.
    // Starting from here rather than from the from-frame lets a re-prepared layer go on without a
    // jump.
    const QRectF current = currFrame();
    const QRectF target = description_.toFrame();
    BackgroundShadowDrawerProtocol* drawer = shadowDrawer_.get();
    const QPointF offset = drawer ? drawer->calculateOuterShadowOffset() : QPointF();
    const QSizeF inset = drawer ? drawer->calculateOuterShadowInset() : QSizeF();

    auto position = BasicAnimation::make(PositionKey, current.topLeft(), target.topLeft(), duration);
    // Position is animated even when the view does not move, so the end is reported for a pure
    // fade or resize as well. Name and delegate are set before the animation is added;
    // animationDidStop checks the name.
    if (delegate_) {
        position->setName(PositionKey);
        position->setDelegate(this);
    }
    // The layer itself gets the final value and the animation only covers the way there, so the
    // layer rests at the target once the animation is gone.
    contentLayer_->setPosition(target.topLeft());
    contentLayer_->addAnimation(*position, PositionKey);

    auto bounds = BasicAnimation::make(BoundsKey, QRectF(QPointF(), current.size()), QRectF(QPointF(), target.size()),
                                       duration);
    contentLayer_->setBounds(QRectF(QPointF(), target.size()));
    contentLayer_->addAnimation(*bounds, BoundsKey);

    if (shadowLayer_) {
        auto shadowPosition =
            BasicAnimation::make(PositionKey, current.topLeft() + offset, target.topLeft() + offset, duration);
        shadowLayer_->setPosition(target.topLeft() + offset);
        shadowLayer_->addAnimation(*shadowPosition, PositionKey);
        auto shadowBounds = BasicAnimation::make(BoundsKey, QRectF(QPointF(), current.size() + inset),
                                                 QRectF(QPointF(), target.size() + inset), duration);
        shadowLayer_->setBounds(QRectF(QPointF(), target.size() + inset));
        shadowLayer_->addAnimation(*shadowBounds, BoundsKey);
    }

    if (const std::optional<bool> fade = description_.fadeOutOrIn()) {
        const double from = *fade ? 0.0 : 1.0;
        const double to = *fade ? 1.0 : 0.0;
        auto opacity = BasicAnimation::make(OpacityKey, from, to, duration);
        contentLayer_->setOpacity(to);
        contentLayer_->addAnimation(*opacity, OpacityKey);
        if (shadowLayer_) {
            // The shadow ends where its view ends, not back at its start.
            shadowLayer_->setOpacity(to);
            shadowLayer_->addAnimation(*opacity, OpacityKey);
        }
    }
}

void SceneAnimationItem::stopAnimation()
{
    // The shadow entry is null for an item without one. Once the animations are removed, the
    // layers show the final values set at the start.
    for (const LayerPtr& layer : {contentLayer_, shadowLayer_}) {
        if (!layer)
            continue;
        layer->removeAnimation(PositionKey);
        layer->removeAnimation(BoundsKey);
        layer->removeAnimation(OpacityKey);
    }
}

void SceneAnimationItem::animationDidStop(const Animation& animation, bool finished)
{
    // An interrupted animation does not count as an end, so a run that is replaced midway does not
    // complete the scene.
    if (!finished || animation.name() != PositionKey)
        return;
    // The scene may drop its items in response and destroy this one, so no member may be used
    // after the call.
    if (SceneAnimationItemDelegate* delegate = delegate_.get())
        delegate->sceneAnimationItemAnimationDidFinish(*this);
}

void SceneAnimationItem::drawLayer(Layer& layer, QPainter& painter)
{
    // One delegate serves both layers, so the layer's identity decides what is drawn.
    if (&layer == contentLayer_.get()) {
        QWidget* view = description_.view();
        if (!view)
            return;
        // Views about to appear are still hidden: they must draw all the same.
        const bool wasForced = forceDrawWhenHidden();
        setForceDrawWhenHidden(true);
        drawView(*view, painter, description_.shouldDrawRecursively());
        // Puts back the earlier value instead of false, so that an outer drawing that had forced
        // it keeps it.
        setForceDrawWhenHidden(wasForced);
    } else if (&layer == shadowLayer_.get()) {
        BackgroundShadowDrawerProtocol* drawer = shadowDrawer_.get();
        if (!drawer)
            return;
        const QPointF offset = drawer->calculateOuterShadowOffset();
        const QSizeF inset = drawer->calculateOuterShadowInset();
        const QRectF bounds = layer.bounds();
        // Undoes shadowFrameFor within the layer's bounds: with offset (-10, -8) and inset (20,
        // 20), bounds of 320 x 220 at the origin give a rectangle at (10, 8) sized 300 x 200, the
        // content's own size.
        const QRectF rect(bounds.topLeft() - offset, bounds.size() - inset);
        drawer->drawOuterShadowsOutsideBounds(painter, rect, isViewFlipped_);
    }
}

void SceneAnimationItem::drawView(QWidget& view, QPainter& painter, bool recursively)
{
    painter.save();
    if (auto* host = qobject_cast<LayerHostWidget*>(&view)) {
        // A layer host shows its tree, not what QWidget paints.
        Layer& root = *host->rootLayer();
        // Cancels the root layer's place in its host, so that the root is drawn at the painter's
        // origin.
        painter.translate(-root.frame().topLeft());
        LayerRenderer::render(root, painter);
        // Restored before the children are drawn: their geometry is relative to the widget, not to
        // the shifted root layer.
        painter.restore();
        if (recursively) {
            for (QObject* child : view.children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                // isHidden is true only for a child hidden in its own right. Asking isVisible
                // instead would skip every child of a view that is itself still hidden. Child
                // windows are left out, as their geometry is not relative to this view.
                if (!widget || widget->isHidden() || widget->isWindow())
                    continue;
                painter.save();
                painter.translate(widget->geometry().topLeft());
                drawView(*widget, painter, true);
                painter.restore();
            }
        }
        return;
    }
    // QWidget::render draws a hidden widget as well; its hidden children it
    // skips. A widget that fills no background of its own stays see-through,
    // as it is on screen.
    QWidget::RenderFlags flags;
    if (view.autoFillBackground())
        flags |= QWidget::DrawWindowBackground;
    // A plain widget leaves its children to render; drawView calls itself only for the children of
    // a layer host.
    if (recursively)
        flags |= QWidget::DrawChildren;
    view.render(&painter, QPoint(), QRegion(), flags);
    painter.restore();
}

} // namespace qv
