/*
 * Shows a line of text and, when it is wider than the frame, scrolls it to the left in an endless
 * loop. The root layer holds a moving layer, which carries one text layer or, for the loop, two;
 * only the moving layer is animated for the run. A clip layer serves as the root's mask and fades
 * the edges. Styles must be set before the frame or text, since rebuildTextLayers does nothing
 * without them and setStyles only redraws. A new frame stops the run, and the caller has to start
 * it again with startAnimationAfterDelay.
 */
#include "uikit/render/RunningStringPresenter.h"

#include "platform/layers/Transaction.h"
#include "uikit/controls/Timer.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/PresenterShadow.h"
#include "uikit/render/ZoomAnimationCalculator.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

// zoomToOrigin uses this key too. The run animates movingLayer_, which the zoom functions leave
// alone, so resetting a zoom does not remove the run.
const QString PositionKey = QStringLiteral("position");

} // namespace

RunningStringPresenter::RunningStringPresenter()
    : rootLayer_(makeNamedLayer("running string root"))
    , movingLayer_(makeNamedLayer("running string moving"))
{
    rootLayer_->setMasksToBounds(true);
    addSublayer(*rootLayer_, movingLayer_, true);
}

RunningStringPresenter::~RunningStringPresenter()
{
    // Layers are shared and may outlive the presenter, so they are detached from it before it
    // goes.
    if (clipLayer_)
        clipLayer_->setDelegate(nullptr);
    for (const LayerPtr& layer : textLayers_)
        layer->setDelegate(nullptr);
    resetDelayTimer();
    rootLayer_->removeFromSuperlayer();
}

void RunningStringPresenter::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, rootLayer_, true);
}

void RunningStringPresenter::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

void RunningStringPresenter::setStyles(std::shared_ptr<RunningStringPresenterStyles> styles)
{
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    redrawText();
}

void RunningStringPresenter::setFrame(const QRectF& frame)
{
    // An unchanged frame returns before stopAnimation, so repeated layout does not interrupt a
    // run.
    if (frame == rootLayer_->frame())
        return;
    stopAnimation();
    resetZoomToFrame();
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    rootLayer_->setFrame(frame);
    if (clipLayer_)
        clipLayer_->setDelegate(nullptr);
    clipLayer_ = makeNamedLayer("running string clip");
    clipLayer_->setFrame(rootLayer_->bounds());
    clipLayer_->setDelegate(this);
    // The mask is not among the sublayers, so it gets no scale from the insertion functions and is
    // given it here.
    clipLayer_->setContentsScale(rootLayer_->contentsScale());
    clipLayer_->setNeedsDisplay();
    rootLayer_->setMask(clipLayer_);
    // Comes last because it measures against the new frame, and takes the mask off again if the
    // text fits.
    rebuildTextLayers();
}

void RunningStringPresenter::setText(const AttributedText& text)
{
    if (!text.isEmpty() && !text_.isEmpty() && text.text == text_.text && measureText(text) == textSize_) {
        // Only the look changed (colour, shadow): the run goes on.
        text_ = text;
        redrawText();
        return;
    }
    // Must be read before stopAnimation, which clears both. A pending delay counts as active too,
    // so new text starts again with a full delay, while an idle presenter stays idle.
    const bool wasIdle = !isAnimating_ && !delayTimer_;
    stopAnimation();
    resetZoomToFrame();
    text_ = text;
    rebuildTextLayers();
    if (!wasIdle)
        startAnimationAfterDelay(true);
}

bool RunningStringPresenter::overflows() const
{
    // Text exactly as wide as the frame does not overflow.
    return !text_.isEmpty() && textSize_.width() > rootLayer_->frame().width();
}

bool RunningStringPresenter::canRun() const
{
    // A speed or a cycle distance (text width plus spacing) that is not a
    // positive finite number would make the cycle endless, undefined or run
    // backwards: such a text stands still.
    if (!styles_ || !std::isfinite(styles_->runningSpeed()) || styles_->runningSpeed() <= 0.0)
        return false;
    const double distance = textSize_.width() + styles_->runningSpacing();
    return std::isfinite(distance) && distance > 0.0 && overflows();
}

void RunningStringPresenter::rebuildTextLayers()
{
    if (!styles_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    for (const LayerPtr& layer : textLayers_) {
        layer->setDelegate(nullptr);
        layer->removeFromSuperlayer();
    }
    textLayers_.clear();
    // The size must be up to date before overflows() is asked below, as that compares textSize_
    // with the frame.
    textSize_ = text_.isEmpty() ? QSizeF() : measureText(text_);
    const double height = rootLayer_->bounds().height();
    if (!text_.isEmpty()) {
        // Rounded up so that the last part of a point is not cut off at the layer's edge.
        const double width = std::ceil(textSize_.width());
        auto addTextLayer = [&](double x) {
            LayerPtr layer = makeNamedLayer("running string text");
            layer->setFrame({x, 0, width, height});
            layer->setDelegate(this);
            addSublayer(*movingLayer_, layer, true);
            layer->setNeedsDisplay();
            textLayers_.push_back(layer);
        };
        addTextLayer(0);
        // The second copy starts one cycle distance to the right: text 120 wide with spacing 30
        // puts it at 150. After a shift of 150 it stands where the first copy began, so the repeat
        // shows no jump. The moving layer is then 270 wide.
        if (overflows())
            addTextLayer(textSize_.width() + styles_->runningSpacing());
        movingLayer_->setFrame({0, 0, textLayers_.back()->frame().right(), height});
    }
    // Text that fits gets no mask, or its right end would be faded. The clip layer is kept for a
    // later text that overflows.
    rootLayer_->setMask(overflows() ? clipLayer_ : nullptr);
}

void RunningStringPresenter::startAnimationAfterDelay(bool delay)
{
    // A run or delay already under way is left as it is, so repeated calls neither restart it nor
    // add a second timer.
    if (isAnimating_ || delayTimer_ || !canRun())
        return;
    if (delay)
        delayTimer_ = scheduledProxyTimer(styles_->runningDelayInterval(), this,
                                          &RunningStringPresenter::delayTimerDidFire, false);
    else
        startAnimation();
}

void RunningStringPresenter::delayTimerDidFire()
{
    // The fired timer must be dropped, or delayTimer_ would still read as a pending delay and
    // block startAnimationAfterDelay.
    resetDelayTimer();
    startAnimation();
}

void RunningStringPresenter::resetDelayTimer()
{
    if (delayTimer_)
        delayTimer_->invalidate();
    delayTimer_.reset();
}

void RunningStringPresenter::startAnimation()
{
    // Checked again because the text or styles may have changed during the delay. It also keeps
    // the divisors below from being zero.
    if (!canRun())
        return;
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        movingLayer_->removeAnimation(PositionKey);
        rootLayer_->setHidden(false);
    }
    const QPointF start = movingLayer_->presentation().frame().topLeft();
    const QPointF end(-(textSize_.width() + styles_->runningSpacing()), 0);
    // With text 120 wide, spacing 30 and speed 40, the end is -150 and a cycle lasts 120 / 40 = 3
    // s. From a start of -50, 100 of 150 points remain, which gives 2 s.
    const double cycle = textSize_.width() / styles_->runningSpeed();
    const double modelX = movingLayer_->frame().x();
    // A run resumed from a displaced position takes the remaining share of a cycle.
    const double duration = std::abs((end.x() - start.x()) / (end.x() - modelX)) * cycle;
    auto animation = BasicAnimation::make(PositionKey, start, end, duration);
    animation->setRepeatCount(RepeatForever);
    movingLayer_->addAnimation(*animation, PositionKey);
    // Set before the mask is redrawn, since drawClipMaskInBounds fades the left edge only while
    // this is true.
    isAnimating_ = true;
    refreshClipLayer();
}

void RunningStringPresenter::stopAnimation()
{
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        movingLayer_->removeAnimation(PositionKey);
        // Outside the isAnimating_ check below, because a delay can be pending while nothing
        // moves.
        resetDelayTimer();
    }
    if (isAnimating_) {
        isAnimating_ = false;
        refreshClipLayer();
    }
}

void RunningStringPresenter::zoomToFrame(const QRectF& frame, double duration)
{
    qv::zoomToFrame(*rootLayer_, frame, duration);
    // Only the size is zoomed: the clip layer stays at the root's origin.
    if (clipLayer_)
        zoomToSize(*clipLayer_, frame.size(), duration);
    if (text_.isEmpty())
        return;
    const QSizeF size = rootLayer_->frame().size();
    // A frame without width has nothing to zoom from.
    if (size.width() <= 0.0)
        return;
    // From 100 x 20 to 120 x 24 the factor is 1.2, dx is 10 and dy is 2, half of the growth on
    // each side. The sideways shift is added only during a run.
    const double factor = frame.width() / size.width();
    const double dx = (frame.width() - size.width()) * 0.5;
    const double dy = (frame.height() - size.height()) * 0.5;
    for (const LayerPtr& layer : textLayers_) {
        const QRectF layerFrame = layer->frame();
        QRectF target = ZoomAnimationCalculator(layerFrame.size(), factor).zoomParentFrame(layerFrame);
        target.translate(isAnimating_ ? dx : 0.0, dy);
        qv::zoomToFrame(*layer, target, duration);
    }
}

void RunningStringPresenter::resetZoomToFrame()
{
    qv::resetZoomToFrame(*rootLayer_);
    if (clipLayer_)
        resetZoomToSize(*clipLayer_);
    for (const LayerPtr& layer : textLayers_)
        qv::resetZoomToFrame(*layer);
}

void RunningStringPresenter::redrawText()
{
    for (const LayerPtr& layer : textLayers_) {
        // Marking alone would leave the drawing for later; displayIfNeeded follows so that the new
        // look is drawn now.
        layer->setNeedsDisplay();
        layer->displayIfNeeded();
    }
}

void RunningStringPresenter::refreshClipLayer()
{
    if (!clipLayer_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    clipLayer_->setNeedsDisplay();
    clipLayer_->displayIfNeeded();
}

void RunningStringPresenter::drawLayer(Layer& layer, QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, !styles_ || styles_->shouldSmoothFont());
    // The presenter is the delegate of the clip layer and of the text layers, so the layer's
    // address tells which to draw.
    if (clipLayer_.get() == &layer)
        drawClipMaskInBounds(painter, layer.bounds());
    else
        drawTextInBounds(painter, layer.bounds());
    painter.restore();
}

void RunningStringPresenter::drawTextInBounds(QPainter& painter, const QRectF& bounds)
{
    if (!styles_ || text_.isEmpty())
        return;
    // One point higher than centred.
    const double y = (bounds.height() - textSize_.height()) * 0.5 - 1.0;
    drawTextAt(painter, QPointF(0, y), text_, presenterShadow(*styles_));
}

void RunningStringPresenter::drawClipMaskInBounds(QPainter& painter, const QRectF& bounds)
{
    if (!styles_)
        return;
    // Opaque parts of the mask let the text show, clear parts hide it. In 100 points with a fade
    // of 10, a run has 10 fading in, 80 opaque and 10 fading out. At rest the left fade is
    // dropped, leaving 90 opaque, so that the first letters are fully visible.
    const double fade = styles_->fadingGradientWidth();
    const double leading = isAnimating_ ? fade : 0.0;
    const QColor opaque(255, 255, 255, 255);
    const QColor clear(0, 0, 0, 0);
    if (leading > 0.0)
        fillRectWithGradient(painter, QRectF(bounds.x(), bounds.y(), leading, bounds.height()), opaque, clear, 180);
    if (fade > 0.0)
        fillRectWithGradient(painter, QRectF(bounds.right() - fade, bounds.y(), fade, bounds.height()), opaque,
                             clear, 0);
    // Negative when the fades are wider than the bounds; then no opaque part is painted.
    const double middle = bounds.width() - leading - fade;
    if (middle > 0.0)
        painter.fillRect(QRectF(bounds.x() + leading, bounds.y(), middle, bounds.height()), opaque);
}

} // namespace qv
