/*
 * Keeps a sliced drawing in layers and redraws a part only when its pixels must change.
 * SlicedLayer owns the layers and is their delegate: drawLayer finds out which part is asked for
 * and passes it on to the SlicedLayerDelegate. SlicedImageLayer is such a delegate; it takes the
 * end widths from its image and hands them to setWidthFixed, which rebuilds the tree and lays it
 * out. The three didDraw flags link the two steps: drawLayer sets them, and performLayout draws
 * the parts whose flag is clear.
 */
#include "uikit/render/SlicedLayer.h"

#include "platform/layers/Transaction.h"
#include "uikit/render/LayerExtensions.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace qv {

// The root has no delegate and no parts until setWidthFixed is called, so nothing is drawn before
// that.
SlicedLayer::SlicedLayer() : rootLayer_(Layer::create())
{
    rootLayer_->setName(QStringLiteral("sliced layer root"));
    rootLayer_->setAnchorPoint(QPointF(0, 0));
}

// Layers are shared and may outlive this object, so none may keep it as its delegate.
SlicedLayer::~SlicedLayer()
{
    dropPartLayers();
    rootLayer_->setDelegate(nullptr);
}

void SlicedLayer::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, rootLayer_, true);
}

void SlicedLayer::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

void SlicedLayer::dropPartLayers()
{
    // Pointers to the members are needed so that reset clears the members and not copies of them.
    for (LayerPtr* part : {&leftLayer_, &middleLayer_, &rightLayer_}) {
        if (*part) {
            (*part)->setDelegate(nullptr);
            (*part)->removeFromSuperlayer();
            part->reset();
        }
    }
}

// The caller must store the result before the layer displays, because drawLayer recognises a part
// by comparing it with the members.
LayerPtr SlicedLayer::makePartLayer(const char* name)
{
    LayerPtr layer = Layer::create();
    layer->setName(QString::fromLatin1(name));
    layer->setAnchorPoint(QPointF(0, 0));
    addSublayer(*rootLayer_, layer, true);
    layer->setDelegate(this);
    layer->setNeedsDisplay();
    return layer;
}

void SlicedLayer::setWidthFixed(bool fixed, double leftWidth, double rightWidth)
{
    isWidthFixed_ = fixed;
    leftWidth_ = leftWidth;
    rightWidth_ = rightWidth;
    dropPartLayers();
    if (fixed) {
        rootLayer_->setDelegate(this);
    } else {
        rootLayer_->setDelegate(nullptr);
        leftLayer_ = makePartLayer("sliced layer left");
        middleLayer_ = makePartLayer("sliced layer middle");
        // Without this, each change of width would redraw the middle instead of stretching the
        // strip.
        middleLayer_->setNeedsDisplayOnBoundsChange(false);
        rightLayer_ = makePartLayer("sliced layer right");
    }
    rootLayer_->setNeedsDisplay();
    rootLayer_->displayIfNeeded();
    // Forces performLayout to draw every new part. If the root has no area yet, the flags stay
    // clear and the first setFrameSize with an area draws them.
    didDrawLeft_ = didDrawMiddle_ = didDrawRight_ = false;
    performLayout();
}

// With a width of 100 and ends of 4 and 6, the left part covers 0 to 4, the middle 4 to 94 and the
// right 94 to 100. At a width of 8 the middle shrinks to 0 and the right part starts at 2, over
// the left. A fixed width has no parts, so the call returns at once.
void SlicedLayer::performLayout()
{
    if (!leftLayer_ || !middleLayer_ || !rightLayer_)
        return;
    const QRectF frame = rootLayer_->frame();
    const double width = frame.width();
    const double height = frame.height();
    if (!(width > 0) || !(height > 0))
        return;
    leftLayer_->setFrame(QRectF(0, 0, leftWidth_, height));
    if (!didDrawLeft_) {
        leftLayer_->setNeedsDisplay();
        leftLayer_->displayIfNeeded();
    }
    rightLayer_->setFrame(QRectF(width - rightWidth_, 0, rightWidth_, height));
    if (!didDrawRight_) {
        rightLayer_->setNeedsDisplay();
        rightLayer_->displayIfNeeded();
    }
    const QRectF middleFrame(leftWidth_, 0, std::max(0.0, width - leftWidth_ - rightWidth_), height);
    if (!didDrawMiddle_) {
        // A strip one point wide, then stretched by the layer; without
        // actions, or the strip would be seen growing.
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // The strip must be displayed before the full frame is set, or the middle would be drawn
        // at full width.
        middleLayer_->setFrame(QRectF(leftWidth_, 0, 1.0, height));
        middleLayer_->setNeedsDisplay();
        middleLayer_->displayIfNeeded();
        middleLayer_->setFrame(middleFrame);
    } else {
        middleLayer_->setFrame(middleFrame);
    }
}

void SlicedLayer::setFrameOrigin(const QPointF& origin)
{
    QRectF frame = rootLayer_->frame();
    frame.moveTopLeft(origin);
    rootLayer_->setFrame(frame);
}

void SlicedLayer::setFrameSize(const QSizeF& size)
{
    // Held to the end of the method, so that for a fixed width both the new frame and the redraw
    // happen without actions.
    std::optional<ScopedTransaction> transaction;
    if (isWidthFixed_)
        transaction.emplace(ScopedTransaction::WithoutActions);
    const QRectF old = rootLayer_->frame();
    rootLayer_->setFrame(QRectF(old.topLeft(), size));
    // A new height makes the drawn parts unusable; a new width only moves the ends and stretches
    // the middle.
    if (size.height() != old.height())
        didDrawLeft_ = didDrawMiddle_ = didDrawRight_ = false;
    if (size != old.size())
        performLayout();
    // A fixed image is centred in the frame, so it is drawn again at its new place.
    if (isWidthFixed_) {
        rootLayer_->setNeedsDisplay();
        rootLayer_->displayIfNeeded();
    }
}

void SlicedLayer::displayIfNeeded()
{
    rootLayer_->displayIfNeeded();
    for (const LayerPtr& part : {leftLayer_, middleLayer_, rightLayer_}) {
        if (part)
            part->displayIfNeeded();
    }
}

void SlicedLayer::drawLayer(Layer& layer, QPainter& painter)
{
    painter.save();
    const QRectF bounds = layer.bounds();
    // Turns a y-up painter into a y-down one: y = 0 maps to the full height and y = height to 0.
    if (!layer.contentsAreFlipped()) {
        painter.translate(0, bounds.height());
        painter.scale(1, -1);
    }
    SlicedLayerDelegate* delegate = delegate_.get();
    if (&layer == rootLayer_.get()) {
        if (delegate)
            delegate->slicedLayerWantsDrawFixed(*this, bounds, painter);
    } else if (&layer == leftLayer_.get()) {
        if (delegate)
            delegate->slicedLayerWantsDrawLeft(*this, bounds, painter);
        // The flag is set even without a delegate, so one attached later draws only after a height
        // change or another setWidthFixed.
        didDrawLeft_ = true;
    } else if (&layer == middleLayer_.get()) {
        if (delegate)
            delegate->slicedLayerWantsDrawMiddle(*this, bounds, painter);
        didDrawMiddle_ = true;
    } else if (&layer == rightLayer_.get()) {
        if (delegate)
            delegate->slicedLayerWantsDrawRight(*this, bounds, painter);
        didDrawRight_ = true;
    }
    painter.restore();
}

// ---- SlicedImageLayer -----------------------------------------------------

SlicedImageLayer::SlicedImageLayer()
{
    layer_.setDelegate(this);
}

void SlicedImageLayer::setImage(const SlicedImageRef& image)
{
    // Compares the pointers, so setting the same image again after changing its ranges rebuilds
    // nothing.
    if (image == image_)
        return;
    image_ = image;
    updateSlicedLayerContent();
}

// Cap and joint may differ in width, so a change rebuilds the parts instead of only redrawing
// them.
void SlicedImageLayer::setFirst(bool first)
{
    if (first == isFirst_)
        return;
    isFirst_ = first;
    updateSlicedLayerContent();
}

void SlicedImageLayer::setLast(bool last)
{
    if (last == isLast_)
        return;
    isLast_ = last;
    updateSlicedLayerContent();
}

void SlicedImageLayer::updateSlicedLayerContent()
{
    if (!image_) {
        // Fixed width without an image drops the parts, and the draw call below then leaves the
        // root empty.
        layer_.setWidthFixed(true, 0, 0);
        return;
    }
    // These choices must match those in slicedLayerWantsDrawLeft and slicedLayerWantsDrawRight, or
    // a slice would be drawn into a part of another width.
    const double left = (isFirst_ ? image_->leftCapRange() : image_->rightJointRange()).lengthF();
    const double right = (isLast_ ? image_->rightCapRange() : image_->leftJointRange()).lengthF();
    layer_.setWidthFixed(image_->isWidthFixed(), left, right);
}

namespace {

double roundHalfAway(double value) { return std::round(value); }

} // namespace

void SlicedImageLayer::slicedLayerWantsDrawFixed(SlicedLayer& layer, const QRectF&, QPainter& painter)
{
    if (&layer != &layer_ || !image_ || !image_->isWidthFixed())
        return;
    const QSizeF frame = layer_.frameSize();
    // Rounds to whole points, halves away from zero: a frame of 100 and an image of 31 give 34.5,
    // so x is 35. An image wider than the frame gets a negative x and hangs over on both sides.
    const double x = roundHalfAway((frame.width() - image_->fixedWidthRange().lengthF()) * 0.5);
    const double y = roundHalfAway((frame.height() - image_->imageHeight()) * 0.5);
    image_->drawFixedWidth(painter, QPointF(x, y));
}

void SlicedImageLayer::slicedLayerWantsDrawLeft(SlicedLayer& layer, const QRectF& bounds, QPainter& painter)
{
    if (&layer != &layer_ || !image_)
        return;
    if (isFirst_)
        image_->drawLeftCap(painter, bounds.topLeft());
    else
        image_->drawRightJoint(painter, bounds.topLeft());
}

void SlicedImageLayer::slicedLayerWantsDrawMiddle(SlicedLayer& layer, const QRectF& bounds, QPainter& painter)
{
    if (&layer != &layer_ || !image_)
        return;
    // performLayout asks for this at a width of 1, so only the first point of the middle slice is
    // drawn and then stretched.
    image_->drawMiddleFill(painter, bounds.topLeft(), bounds.width());
}

void SlicedImageLayer::slicedLayerWantsDrawRight(SlicedLayer& layer, const QRectF& bounds, QPainter& painter)
{
    if (&layer != &layer_ || !image_)
        return;
    if (isLast_)
        image_->drawRightCap(painter, bounds.topLeft());
    else
        image_->drawLeftJoint(painter, bounds.topLeft());
}

} // namespace qv
