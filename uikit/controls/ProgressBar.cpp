/*
 * Draws a progress bar from nested layers. The root layer paints the groove, a clipping layer
 * inside it is as wide as the progress, and the fill layer inside that carries the gradient and
 * stripes. A value change resizes only the clipping layer, so the fill needs no redraw. The
 * stripes move by animating the fill layer's position, and the value can speed up that layer's
 * clock. Sizes derive from the root layer's bounds and the styles, so the root's frame has to be
 * set before the other layers are updated.
 */
#include "uikit/controls/ProgressBar.h"

#include "platform/layers/Drawing.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/Transaction.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/PresenterShadow.h"
#include "uikit/render/SlicedImage.h"

#include <QPainter>

#include <algorithm>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

const QString PositionKey = QStringLiteral("position");

LayerPtr makeLayer(const char* name)
{
    LayerPtr layer = makeNamedLayer(name);
    layer->setNeedsDisplay();
    return layer;
}

} // namespace

ProgressBar::ProgressBar()
    : rootLayer_(makeLayer("progress bar root"))
    , grooveClippingLayer_(makeLayer("progress bar groove clipping"))
    , fillClippingLayer_(makeLayer("progress bar fill clipping"))
    , fillLayer_(makeLayer("progress bar fill"))
{
    rootLayer_->setDelegate(this);
    // As a mask, this layer counts by its opacity, so an opaque colour lets the fill through
    // within its rounded shape.
    grooveClippingLayer_->setBackgroundColor(Qt::white);
    fillClippingLayer_->setMasksToBounds(true);
    fillClippingLayer_->setMask(grooveClippingLayer_);
    addSublayer(*rootLayer_, fillClippingLayer_, true);
    fillLayer_->setDelegate(this);
    fillLayer_->setHidden(true);
    addSublayer(*fillClippingLayer_, fillLayer_, true);
}

// The layers are shared and may outlive the bar, so their delegate pointers to it are cleared
// first.
ProgressBar::~ProgressBar()
{
    rootLayer_->setDelegate(nullptr);
    fillLayer_->setDelegate(nullptr);
    rootLayer_->removeFromSuperlayer();
}

void ProgressBar::setStyles(std::shared_ptr<ProgressBarStyles> styles)
{
    styles_ = std::move(styles);
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // The fill lies inside the border, so its corners are rounder by that much less: a groove
    // radius of 5 with a border of 1 gives 4. A border wider than the radius gives square corners.
    if (styles_)
        grooveClippingLayer_->setCornerRadius(std::max(0.0, styles_->grooveCornerRadius() - styles_->grooveBorderWidth()));
    updateGrooveClippingLayerFrame();
    updateFillLayerFrame();
    redraw(rootLayer_);
    redraw(fillLayer_);
}

void ProgressBar::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, rootLayer_, true);
}

void ProgressBar::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

void ProgressBar::setFrame(const QRectF& frame)
{
    // Comes first because the calculations below read the root's bounds. It is outside the
    // transaction, so only the inner layers' changes are forced to go without actions.
    rootLayer_->setFrame(frame);
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    updateGrooveClippingLayerFrame();
    updateFillClippingLayerFrame();
    updateFillLayerFrame();
    redraw(rootLayer_);
    redraw(fillLayer_);
}

void ProgressBar::setDoubleValue(double value)
{
    // NaN would pass a clamp unchanged and spread into the fill's width.
    if (std::isnan(value))
        return;
    // Values out of range are pulled in, so 1.5 while the bar is already full changes nothing.
    const double clamped = std::clamp(value, 0.0, 1.0);
    if (clamped == doubleValue_)
        return;
    doubleValue_ = clamped;
    updateFillClippingLayerFrame();
    updateAnimationSpeed();
}

void ProgressBar::setIndeterminate(bool indeterminate, bool showProgress)
{
    if (indeterminate == isIndeterminate_ && showProgress == isIndeterminateShowProgress_)
        return;
    isIndeterminate_ = indeterminate;
    isIndeterminateShowProgress_ = showProgress;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // The two modes use different gradients, so the fill has to be painted again and not only
    // resized.
    redraw(fillLayer_);
    updateFillClippingLayerFrame();
}

// The mask's frame is in the fill clipping layer's coordinates, which already start inside the
// border, hence the origin (0, 0). It spans the full inner width whatever the value, so the
// rounding belongs to the groove's ends and not to the moving edge of the fill.
QRectF ProgressBar::calculateGrooveClippingFrame() const
{
    const double b = styles_ ? styles_->grooveBorderWidth() : 0.0;
    const QSizeF size = rootLayer_->bounds().size();
    // A bar narrower than its two borders clips everything, never a negative size.
    return QRectF(0, 0, std::max(0.0, size.width() - 2 * b), std::max(0.0, size.height() - 2 * b));
}

QRectF ProgressBar::calculateFillClippingFrame() const
{
    const double b = styles_ ? styles_->grooveBorderWidth() : 0.0;
    const QSizeF size = rootLayer_->bounds().size();
    // An indeterminate bar is filled to the end unless it was asked to show its progress.
    const double value = isIndeterminate_ && !isIndeterminateShowProgress_ ? 1.0 : doubleValue_;
    // The width is rounded to whole units: for a bar 100 wide with a border of 1, a value of 0.25
    // gives 0.25 * 98 = 24.5, so 25.
    return QRectF(b, b, std::round(value * std::max(0.0, size.width() - 2 * b)), std::max(0.0, size.height() - 2 * b));
}

// The distance the stripes travel in one cycle, five image widths: an image 20 wide gives 100.
// Zero means that there are no styles or no image, and callers then leave out the movement.
double ProgressBar::calculateCandyPeriod() const
{
    if (!styles_ || !styles_->candyImage())
        return 0.0;
    return 5.0 * styles_->candyImage()->imageSize().width();
}

void ProgressBar::updateGrooveClippingLayerFrame()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    grooveClippingLayer_->setFrame(calculateGrooveClippingFrame());
}

void ProgressBar::updateFillClippingLayerFrame()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    fillClippingLayer_->setFrame(calculateFillClippingFrame());
}

void ProgressBar::updateFillLayerFrame()
{
    const QRectF bounds = rootLayer_->bounds();
    const double period = calculateCandyPeriod();
    // One period more than covers the bar, because the layer slides left by up to a period. For a
    // bar 250 wide and a period of 100 this is (3 + 1) * 100 = 400, and at the far end of the
    // slide 300 still remain.
    const double width = period > 0.0 ? (std::ceil(bounds.width() / period) + 1.0) * period : bounds.width();
    const QRectF current = fillLayer_->bounds();
    if (current.width() == width && current.height() == bounds.height())
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    fillLayer_->setBounds(QRectF(0, 0, width, bounds.height()));
    // While an animation drives the position, it is left alone.
    if (fillLayer_->animation(PositionKey) == nullptr)
        fillLayer_->setPosition(bounds.topLeft());
    redraw(fillLayer_);
}

void ProgressBar::startAnimation()
{
    stopAnimation();
    fillLayer_->setHidden(false);
    // Must be set before resumeAnimation(), which does nothing while the flag is false.
    isAnimating_ = true;
    resumeAnimation();
}

void ProgressBar::stopAnimation()
{
    if (!isAnimating_)
        return;
    fillLayer_->setHidden(true);
    // Must come before the flag is cleared, or pauseAnimation() would return without removing the
    // animation.
    pauseAnimation();
    isAnimating_ = false;
}

void ProgressBar::pauseAnimation()
{
    if (!isAnimating_)
        return;
    // Taken before the animation is removed, so that the stripes stop where they are seen and do
    // not jump.
    const QPointF onScreen = instantValues(*fillLayer_).position;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    fillLayer_->removeAnimation(PositionKey);
    fillLayer_->setPosition(onScreen);
    // Puts the layer's clock back to its defaults, undoing what updateAnimationSpeed() set.
    fillLayer_->setTimeOffset(0);
    fillLayer_->setBeginTime(0);
    fillLayer_->setSpeed(1);
}

void ProgressBar::resumeAnimation()
{
    const double period = calculateCandyPeriod();
    if (!isAnimating_ || period <= 0.0)
        return;
    pauseAnimation();
    // A positive period implies that styles_ is set, so no further check is needed.
    const double speed = styles_->candyAnimationSpeed();
    // Without a positive finite speed the stripes stand still rather than
    // getting an endless or undefined cycle.
    if (!std::isfinite(speed) || speed <= 0.0)
        return;
    // The speed is in units per second: a period of 100 at a speed of 50 takes 2 seconds for each
    // cycle.
    auto animation = BasicAnimation::make(PositionKey, QPointF(0, 0), QPointF(-period, 0), period / speed);
    animation->setRepeatCount(RepeatForever);
    animation->setFillMode(FillMode::Forwards);
    animation->setRemovedOnCompletion(false);
    fillLayer_->addAnimation(*animation, PositionKey);
}

void ProgressBar::updateAnimationSpeed()
{
    if (!isAnimating_ || !styles_ || isIndeterminate_)
        return;
    const double gain = styles_->candyAnimationSpeedGain();
    // Written as a negation so that NaN is refused along with zero and negative gains.
    if (!(gain > 0.0))
        return;
    const double now = MediaClock::now();
    // The layer's clock goes on from where it shows now, only faster or slower.
    const double local = fillLayer_->convertTime(now, nullptr);
    // The local time has to be read before these three setters, since each of them changes the
    // layer's clock.
    fillLayer_->setTimeOffset(local);
    fillLayer_->setBeginTime(now);
    // With a gain of 1 and a value of 0.5 the clock runs at 1.5, so a cycle of 3 seconds takes 2.
    fillLayer_->setSpeed(1.0 + gain * doubleValue_);
}

void ProgressBar::redraw(const LayerPtr& layer)
{
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
}

// Both layers share this delegate, so the layer's identity selects what is drawn.
void ProgressBar::drawLayer(Layer& layer, QPainter& painter)
{
    if (&layer == rootLayer_.get())
        drawGrooveInBounds(painter, layer.bounds());
    else if (&layer == fillLayer_.get())
        drawFillInBounds(painter, layer.bounds());
}

void ProgressBar::drawGrooveInBounds(QPainter& painter, const QRectF& bounds)
{
    if (!styles_)
        return;
    const double radius = styles_->grooveCornerRadius();
    // Without a groove gradient in the styles nothing is painted, and none is created by asking.
    if (const auto groove = nestedStylesWithoutCreation<GradientStyles>(*styles_, "grooveGradient"))
        groove->fillPath(painter, roundedRectPath(bounds, radius, radius));
}

void ProgressBar::drawFillInBounds(QPainter& painter, const QRectF& bounds)
{
    if (!styles_)
        return;
    const auto gradient = nestedStylesWithoutCreation<GradientStyles>(
        *styles_, isIndeterminate_ ? "indeterminateFillGradient" : "fillGradient");
    if (gradient)
        gradient->fillRect(painter, bounds);
    // Painted after the gradient so that the stripes lie on top, across the layer's whole width
    // including the extra period.
    if (const SlicedImageRef& candy = styles_->candyImage())
        candy->drawThreeSliced(painter, bounds.topLeft(), bounds.width());
}

} // namespace qv
