/*
 * Makes one segment glow by animating the background colour of a layer that is masked to the
 * segment's shape. Setting a segment redraws the mask through drawLayer and starts a single step
 * from the segment's own colour; when that finishes, animationDidStop starts the endless loop.
 * Repaint requests are limited to the segment's rectangle, and paintEvent renders that part of the
 * layer tree into backing_ before copying it to the widget. The mask depends on the chart's centre
 * and the view size, so it must be refreshed when either changes.
 */
#include "chart/TPSimpleAnimationView.h"

#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>

#include "chart/ChartTuning.h"
#include "chart/TPContext.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/Transaction.h"
#include "uikit/render/LayerExtensions.h"

namespace qv {

namespace {

LayerPtr makeFillingLayer(const QString& name, const QRectF& bounds)
{
    LayerPtr layer = Layer::create();
    layer->setName(name);
    layer->setAnchorPoint({0.0, 0.0});
    layer->setFrame(bounds);
    return layer;
}

// Replaces the alpha rather than multiplying it.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

TPSimpleAnimationView::TPSimpleAnimationView(const QRect& frame, TPContext* context, QWidget* parent)
    : LayerHostWidget(parent), context_(context)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);

    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    Layer& root = *rootLayer();
    root.setName(QStringLiteral("tree pie simple animation root"));
    root.setBounds(QRectF(QPointF(0, 0), QSizeF(frame.size())));
    const QRectF bounds = root.bounds();
    pulsationLayer_ = makeFillingLayer(QStringLiteral("tree pie simple animation pulsation"), bounds);
    addSublayer(root, pulsationLayer_, true);
    pulsationMaskLayer_ = makeFillingLayer(QStringLiteral("tree pie simple animation pulsation mask"), bounds);
    pulsationMaskLayer_->setContentsScale(root.contentsScale());
    // The mask's content comes from drawLayer, which recognises this layer by its address.
    pulsationMaskLayer_->setDelegate(this);
    pulsationLayer_->setMask(pulsationMaskLayer_);
}

// The width of the range is kept by shifting it, not cutting it. With a range of 0.4, brightness
// 0.1 gives 0 to 0.4 and 0.9 gives 0.6 to 1. This needs a range of at most 1; either output may be
// null.
void TPSimpleAnimationView::calculateBrightnessRangeForBrightness(double b, double* outMin, double* outMax)
{
    const double range = ChartTuning::pulsationBrightnessRange;
    double low = b - range / 2.0, high = b + range / 2.0;
    if (low < 0.0) {
        low = 0.0;
        high = range;
    } else if (high > 1.0) {
        low = 1.0 - range;
        high = 1.0;
    }
    if (outMin)
        *outMin = low;
    if (outMax)
        *outMax = high;
}

QRect TPSimpleAnimationView::pulsationRect() const
{
    if (!pulsationSegment_ || !context_)
        return {};
    const QRectF bounds = pulsationSegment_->bounds();
    if (bounds.isEmpty())
        return {};
    // The bounds' largest y becomes the top edge: with the centre at y 300, bounds from 50 to 120
    // cover 180 to 250 in the view.
    const QPointF centre = context_->calculateCenterPoint();
    // Chart space is y up.
    const QRectF inView(centre.x() + bounds.left(), centre.y() - bounds.bottom(), bounds.width(), bounds.height());
    return inView.toAlignedRect().adjusted(-2, -2, 2, 2) & rect();
}

void TPSimpleAnimationView::setPulsationSegment(TPSegmentRef segment)
{
    if (segment == pulsationSegment_)
        return;
    // Must be read before the segment is replaced, since pulsationRect looks at the current one;
    // the union below then also repaints where the old glow was.
    const QRect before = pulsationRect();
    pulsationSegment_ = std::move(segment);
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        refreshPulsationMask();
        // The old animation goes before the new one is added under the same key.
        stopPulsationAnimation();
        startPulsationAnimationFromCurrent(true);
        // Without a segment the start call returned at once, so the last glow colour would
        // otherwise stay on the layer.
        if (!pulsationSegment_)
            pulsationLayer_->setBackgroundColor(QColor(0, 0, 0, 0));
    }
    update(before | pulsationRect());
}

void TPSimpleAnimationView::refreshPulsationMask()
{
    // The mask covers only the segment's area: drawing it, and masking with it
    // every frame, then costs that area rather than the whole view.
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    const QRect area = pulsationRect();
    // The frame must be set before the mask is drawn, because drawPulsationInBounds takes its
    // offset from it.
    pulsationMaskLayer_->setFrame(area.isEmpty() ? QRectF(0, 0, 0, 0) : QRectF(area));
    pulsationMaskLayer_->setNeedsDisplay();
    pulsationMaskLayer_->displayIfNeeded();
}

// True gives one step from the segment's own colour to the darkest; false gives the endless loop
// between darkest and brightest. The centre disc goes straight to an endless loop in either case.
void TPSimpleAnimationView::startPulsationAnimationFromCurrent(bool fromCurrent)
{
    if (!pulsationSegment_)
        return;
    // Opaque, because the mask is filled with the segment's colour and already carries its alpha,
    // which would otherwise count twice.
    const QColor own = withAlpha(pulsationSegment_->fillColor(), 1.0);
    const double period = ChartTuning::pulsationDuration;
    QColor from, to;
    double duration = period;
    bool firstStep = false;
    // The centre disc pulses in opacity instead of brightness: a base of 0 gives alpha from 0 up
    // to the full range.
    if (pulsationSegment_->isBlackHole()) {
        double low = 0.0, high = 0.0;
        calculateBrightnessRangeForBrightness(0.0, &low, &high);
        from = withAlpha(own, low);
        to = withAlpha(own, high);
    } else {
        float hue = 0, saturation = 0, brightness = 0, alpha = 1;
        own.getHsvF(&hue, &saturation, &brightness, &alpha);
        double low = 0.0, high = 0.0;
        calculateBrightnessRangeForBrightness(brightness, &low, &high);
        const QColor darkest = QColor::fromHsvF(hue, saturation, float(low), alpha);
        const QColor brightest = QColor::fromHsvF(hue, saturation, float(high), alpha);
        if (fromCurrent) {
            // The glow starts from the segment's own colour.
            from = own;
            to = darkest;
            // Scaled by the share of the range to cover, so the first step moves at the loop's
            // speed. Brightness 0.5 in a range of 0.3 to 0.7 covers half of it and gets half the
            // time.
            duration = period * std::fabs(brightness - low) / (high - low);
            firstStep = true;
        } else {
            from = darkest;
            to = brightest;
        }
    }

    // Half the duration, because one period of the loop is the way up and the way back.
    auto animation = BasicAnimation::make(QStringLiteral("backgroundColor"), AnimationValue(from), AnimationValue(to),
                                          duration * 0.5);
    if (firstStep) {
        animation->setRepeatCount(1);
        animation->setAutoreverses(false);
        animation->setDelegate(this);
        // The layer itself holds the darkest colour, so there is no jump between the end of this
        // step and the loop, which starts there.
        pulsationLayer_->setBackgroundColor(to);
    } else {
        animation->setAutoreverses(true);
        animation->setRepeatCount(RepeatForever);
        pulsationLayer_->setBackgroundColor(from);
    }
    pulsationLayer_->addAnimation(*animation, QString::fromLatin1(pulsationKey));
}

void TPSimpleAnimationView::stopPulsationAnimation()
{
    pulsationLayer_->removeAnimation(QString::fromLatin1(pulsationKey));
}

// The delegate is set on the first step only, so the loop is started from here once per glow. An
// unfinished step or a cleared segment starts nothing.
void TPSimpleAnimationView::animationDidStop(const Animation&, bool finished)
{
    if (finished && pulsationSegment_) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        startPulsationAnimationFromCurrent(false);
    }
}

void TPSimpleAnimationView::drawLayer(Layer& layer, QPainter& painter)
{
    if (&layer != pulsationMaskLayer_.get())
        return;
    painter.save();
    drawPulsationInBounds(painter);
    painter.restore();
}

void TPSimpleAnimationView::drawPulsationInBounds(QPainter& painter)
{
    if (!pulsationSegment_ || !context_)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the chart's centre into the mask's own coordinates: a centre at (400, 300) and a mask
    // at (350, 180) give (50, 120).
    painter.translate(context_->calculateCenterPoint() - pulsationMaskLayer_->frame().topLeft());
    painter.scale(1.0, -1.0);
    // Forced, because the centre disc is otherwise skipped and its mask would be empty.
    pulsationSegment_->drawWithZoomSwellingLevel(painter, 0.0, true);
}

// Without a segment pulsationRect() is empty, so the whole view is updated instead.
void TPSimpleAnimationView::layerTreeNeedsRepaint()
{
    // Only the glow changes from frame to frame.
    if (pulsationSegment_)
        update(pulsationRect());
    else
        update();
}

void TPSimpleAnimationView::frameSizeDidChange()
{
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // Relies on the root layer's bounds already having the new size.
    pulsationLayer_->setFrame(rootLayer()->bounds());
    refreshPulsationMask();
}

void TPSimpleAnimationView::devicePixelRatioDidChange(double ratio)
{
    rootLayer()->setContentsScale(ratio);
    // The mask is attached with setMask, not as a sublayer, so it gets the new scale directly and
    // is then redrawn at it.
    pulsationMaskLayer_->setContentsScale(ratio);
    propagateContentsScaleChangeToSublayers(*rootLayer());
    pulsationMaskLayer_->setNeedsDisplay();
}

void TPSimpleAnimationView::paintEvent(QPaintEvent* event)
{
    const double ratio = devicePixelRatioF();
    // Checked on each paint, so a changed pixel ratio is taken up before anything is rendered.
    if (ratio != rootLayer()->contentsScale())
        devicePixelRatioDidChange(ratio);
    const QRect area = event->rect() & rect();
    if (!pulsationSegment_ || area.isEmpty())
        return;
    // Rounded up so that a partly covered last pixel is kept: 33 points at ratio 1.5 need 50
    // pixels, not 49.
    const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    if (backing_.size() != pixels)
        backing_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so the painter below works in widget points; a newly made image starts
    // at ratio 1.
    backing_.setDevicePixelRatio(ratio);
    // The image is reused while its size stays the same, so the previous frame must be wiped.
    backing_.fill(Qt::transparent);
    {
        // This painter must end with its block before backing_ is drawn to the widget.
        QPainter painter(&backing_);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate(-area.topLeft());
        LayerRenderer::render(*rootLayer(), painter);
    }
    QPainter painter(this);
    painter.drawImage(area.topLeft(), backing_);
}

} // namespace qv
