/*
 * Lays out, measures and paints one segment of a button, and turns a key press into its action. A
 * change of label, image, menu or size goes through updateContentLayerFrame, which measures the
 * content, sizes the fade mask and places the content layer; a change of state goes through
 * redraw, which picks the background and repaints. The layers ask for their painting through the
 * Delegates object. Styles are looked up at each use, and without them the segment measures zero
 * and paints no content. The button is reached through context_, which detachFromButton clears, so
 * it is tested before use.
 */
#include "uikit/controls/IXButtonSegment.h"

#include "platform/layers/Drawing.h"
#include "platform/layers/TextDrawing.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXBContext.h"
#include "uikit/render/ImageProvider.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/PresenterShadow.h"
#include "uikit/styles/Command.h"

#include <QMenu>
#include <QPainter>

#include <cmath>

namespace qv {

namespace {

// Halves away from zero.
double roundPoint(double value)
{
    return std::round(value);
}

// Content that overflows its room by no more than this counts as fitting.
constexpr double FitTolerance = 0.001;

} // namespace

// Passes the callbacks of the content layer, the mask and the press animation on to the segment.
// The mask is solid in the middle and fades in its right slice; its other slices paint nothing. A
// stopped animation is treated like a finished one, so the pressed state is cleared either way.
class IXButtonSegment::Delegates : public LayerDelegate, public SlicedLayerDelegate, public FrameAnimationDelegate {
public:
    explicit Delegates(IXButtonSegment& segment) : segment_(segment) {}
    void drawLayer(Layer& layer, QPainter& painter) override { segment_.drawLayer(layer, painter); }
    void slicedLayerWantsDrawFixed(SlicedLayer&, const QRectF&, QPainter&) override {}
    void slicedLayerWantsDrawLeft(SlicedLayer&, const QRectF&, QPainter&) override {}
    void slicedLayerWantsDrawMiddle(SlicedLayer&, const QRectF& bounds, QPainter& painter) override
    {
        segment_.drawSolidMaskInBounds(bounds, painter);
    }
    void slicedLayerWantsDrawRight(SlicedLayer&, const QRectF& bounds, QPainter& painter) override
    {
        segment_.drawFadeMaskInBounds(bounds, painter);
    }
    void animationDidEnd(FrameAnimation&) override { segment_.pressAnimationDidFinish(); }
    void animationDidStop(FrameAnimation&) override { segment_.pressAnimationDidFinish(); }

private:
    IXButtonSegment& segment_;
};

IXButtonSegment::IXButtonSegment(IXBContext& context)
    : context_(&context)
    , delegates_(std::make_unique<Delegates>(*this))
    , rootLayer_(makeNamedLayer("button segment root"))
    , contentContainer_(makeNamedLayer("button segment content container"))
{
    background_.addToSuperlayer(*rootLayer_);
    addSublayer(*rootLayer_, contentContainer_, true);
    contentMask_.setDelegate(delegates_.get());
    contentMask_.rootLayer()->setContentsScale(rootLayer_->contentsScale());
    // The mask belongs to the container, not to the content layer, so it stays in place while the
    // content layer is moved or replaced.
    contentContainer_->setMask(contentMask_.rootLayer());
    recreateContentLayer();
}

IXButtonSegment::~IXButtonSegment()
{
    // The delegates object dies with the segment, so the layers' pointers to it are cleared first.
    if (contentLayer_)
        contentLayer_->setDelegate(nullptr);
    contentMask_.setDelegate(nullptr);
    rootLayer_->removeFromSuperlayer();
}

// Swaps in a fresh content layer that is marked for display. The old one loses its delegate before
// it leaves the tree, so it can no longer ask the segment to paint.
void IXButtonSegment::recreateContentLayer()
{
    if (contentLayer_) {
        contentLayer_->setMask(nullptr);
        contentLayer_->setDelegate(nullptr);
        contentLayer_->removeFromSuperlayer();
    }
    contentLayer_ = makeNamedLayer("button segment content");
    contentLayer_->setDelegate(delegates_.get());
    contentLayer_->setNeedsDisplay();
    addSublayer(*contentContainer_, contentLayer_, true);
}

void IXButtonSegment::addToSuperlayer()
{
    if (Layer* button = context_ ? context_->layer() : nullptr)
        addSublayer(*button, rootLayer_, true);
}

void IXButtonSegment::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

// ---- Styles and content --------------------------------------------------------

std::shared_ptr<IXButtonStyles> IXButtonSegment::anyStyles() const
{
    // Once the segment is detached only its own styles are left, and these may be null, so callers
    // must test the result.
    return styles_ || !context_ ? styles_ : context_->styles();
}

void IXButtonSegment::setStyles(std::shared_ptr<IXButtonStyles> styles)
{
    styles_ = std::move(styles);
    updateStyles();
}

void IXButtonSegment::updateStyles()
{
    updateBackground();
    // The mask learns the fade width before frameSizeDidChange runs, because the layout there
    // widens the mask by the same amount.
    updateContentMask();
    contentLayer_->setNeedsDisplay();
    frameSizeDidChange();
}

void IXButtonSegment::setLabel(const QString& label)
{
    // A null and an empty label are both "no label".
    if (label == label_)
        return;
    label_ = label;
    // Layout comes before painting, since a new content width replaces the very layer that is to
    // be painted.
    updateContentLayerFrame();
    redrawContent();
}

void IXButtonSegment::setImage(std::shared_ptr<ButtonImageStyles> image)
{
    image_ = std::move(image);
    updateContentLayerFrame();
    redrawContent();
}

void IXButtonSegment::setMenu(QMenu* menu)
{
    // The menu is not owned. menu_ turns null when the menu is deleted, and the arrow's room is
    // given back the next time the content is measured.
    menu_ = menu;
    updateContentLayerFrame();
    redrawContent();
}

void IXButtonSegment::redrawContent()
{
    contentLayer_->setNeedsDisplay();
    contentLayer_->displayIfNeeded();
}

// ---- Geometry --------------------------------------------------------------------

void IXButtonSegment::setFrame(const QRectF& frame)
{
    if (frame == frame_)
        return;
    // The first placement never animates.
    const bool firstPlacement = frame_.width() == 0.0 || frame_.height() == 0.0;
    frame_ = frame;
    // A frame without width or height counts as not yet placed. The optional keeps the transaction
    // open to the end of the function, so the layers moved by frameSizeDidChange fall under it
    // too.
    std::optional<ScopedTransaction> transaction;
    if (firstPlacement)
        transaction.emplace(ScopedTransaction::WithoutActions);
    rootLayer_->setFrame(frame);
    frameSizeDidChange();
}

// Set this before the frame: the overlap under the joint and the paddings depend on it, and they
// are worked out when the segment is laid out, not here.
void IXButtonSegment::setFirst(bool first)
{
    if (first == isFirst_)
        return;
    isFirst_ = first;
    background_.setFirst(first);
}

void IXButtonSegment::setLast(bool last)
{
    if (last == isLast_)
        return;
    isLast_ = last;
    background_.setLast(last);
}

void IXButtonSegment::frameSizeDidChange()
{
    const QRectF bounds = rootLayer_->bounds();
    QRectF background = bounds;
    const auto styles = anyStyles();
    if (!isFirst_ && styles) {
        // The background reaches under the previous segment's joint.
        const double overlap = styles->leftJointOverlapping();
        // Only the left edge moves: with an overlap of 6, a segment 80 wide gets a background that
        // starts at -6 and is 86 wide.
        background.adjust(-overlap, 0, 0, 0);
    }
    background_.setFrameOrigin(background.topLeft());
    background_.setFrameSize(background.size());
    contentContainer_->setFrame(bounds);
    updateContentLayerFrame();
}

// Places the content and decides whether the fade shows. Take a width of 100, paddings of 10 and
// 10 and a fade of 20. Content of 60 needs 80 and fits, so the mask grows to 120, its fade lies
// beyond the edge, and the content starts at 10 + 10 = 20. Content of 90 needs 110, so the mask
// stays at 100 and fades the last 20.
void IXButtonSegment::updateContentLayerFrame()
{
    const auto styles = anyStyles();
    const QRectF container = contentContainer_->bounds();
    const double width = container.width();
    const double left = calculateLeftPadding();
    const double right = calculateRightPadding();
    const double content = calculateContentWidth();
    const double fadeWidth = styles ? styles->contentFadeWidth() : 0.0;
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        // Content that fits pushes the fade out of sight.
        const bool fits = left + right + content - width <= FitTolerance;
        contentMask_.setFrameOrigin({0, 0});
        contentMask_.setFrameSize({fits ? width + fadeWidth : width, container.height()});
        contentMask_.displayIfNeeded();
    }
    QRectF rect(container.x(), container.y(), std::ceil(content), container.height());
    // A layer of the right size is only moved; any other is replaced, and the new one paints
    // itself afresh.
    if (rect.size() != contentLayer_->bounds().size())
        recreateContentLayer();
    rect.translate(left, 0);
    // A collapsible segment keeps its content at the left, where the fade cuts it.
    if (!isCollapsible_)
        rect.translate(roundPoint((width - left - right - content) * 0.5), 0);
    contentLayer_->setFrame(rect);
}

// ---- State -------------------------------------------------------------------------

bool IXButtonSegment::appearsDisabled() const
{
    // appearsEnabledWhenDisabled_ hides the segment's own disabled state only. A disabled button
    // makes its segments look disabled regardless.
    return (context_ && context_->isDisabled()) || (isDisabled_ && !appearsEnabledWhenDisabled_);
}

ButtonStateFlags IXButtonSegment::stateFlags() const
{
    return ButtonStateFlags{appearsDisabled(), isChecked_, isInactive_, isHovered_, isPressed_};
}

void IXButtonSegment::stateDidChange()
{
    redraw();
    if (context_)
        context_->updateMouseCursorForSegment(this);
}

void IXButtonSegment::setHovered(bool hovered)
{
    if (hovered == isHovered_)
        return;
    isHovered_ = hovered;
    stateDidChange();
}

void IXButtonSegment::setPressed(bool pressed)
{
    if (pressed == isPressed_)
        return;
    isPressed_ = pressed;
    // The flip happens on the press and not on the release: an unchecked toggle becomes checked
    // when pressed and stays so when let go. It comes before stateDidChange, so one redraw shows
    // both changes.
    if (pressed && isToggle_)
        isChecked_ = !isChecked_;
    stateDidChange();
}

void IXButtonSegment::setChecked(bool checked)
{
    if (checked == isChecked_)
        return;
    isChecked_ = checked;
    stateDidChange();
}

void IXButtonSegment::setDisabled(bool disabled)
{
    if (disabled == isDisabled_)
        return;
    isDisabled_ = disabled;
    stateDidChange();
}

void IXButtonSegment::setInactive(bool inactive)
{
    if (inactive == isInactive_)
        return;
    isInactive_ = inactive;
    stateDidChange();
}

void IXButtonSegment::setAppearsEnabledWhenDisabled(bool appears)
{
    if (appears == appearsEnabledWhenDisabled_)
        return;
    appearsEnabledWhenDisabled_ = appears;
    // Only the look changes here, so the mouse cursor is not updated as it is in stateDidChange.
    redraw();
}

void IXButtonSegment::setHidden(bool hidden)
{
    if (hidden == isHidden_)
        return;
    isHidden_ = hidden;
    rootLayer_->setHidden(hidden);
    if (context_)
        context_->segmentDidChangeHidden(this);
    // drawLayer paints nothing for a hidden segment, so the content may be blank or out of date
    // when the segment is shown again.
    if (!hidden)
        redraw();
    if (context_)
        context_->updateMouseCursorForSegment(this);
}

void IXButtonSegment::redraw()
{
    const auto styles = anyStyles();
    std::optional<ScopedTransaction> transaction;
    // State changes animate only when the styles ask for it; without styles they take effect at
    // once.
    if (!styles || !styles->shouldAnimateStateTransitions())
        transaction.emplace(ScopedTransaction::WithoutActions);
    updateBackground();
    redrawContent();
}

// Marks the content for a later display, whereas redrawContent also asks for it at once. The
// background is left as it is.
void IXButtonSegment::refresh()
{
    contentLayer_->setNeedsDisplay();
}

void IXButtonSegment::updateBackground()
{
    const auto styles = anyStyles();
    const ButtonStateFlags flags = stateFlags();
    background_.setImage(styles ? styles->backgroundImage()->slicedImageWhen(flags) : nullptr);
    background_.setFirst(isFirst_);
    background_.setLast(isLast_);
    const std::optional<double> opacity = styles ? styles->backgroundImageOpacity()->numberWhen(flags) : std::nullopt;
    // Styles that give no opacity for the current state leave the background fully opaque.
    background_.setOpacity(opacity.value_or(1.0));
    background_.displayIfNeeded();
}

void IXButtonSegment::updateContentMask()
{
    const auto styles = anyStyles();
    contentMask_.setWidthFixed(false, 0.0, styles ? styles->contentFadeWidth() : 0.0);
}

void IXButtonSegment::drawSolidMaskInBounds(const QRectF& bounds, QPainter& painter)
{
    painter.fillRect(bounds, Qt::white);
}

void IXButtonSegment::drawFadeMaskInBounds(const QRectF& bounds, QPainter& painter)
{
    const auto styles = anyStyles();
    const double cutoff = styles ? styles->contentFadeCutoffWidth() : 0.0;
    if (cutoff <= 0.0)
        return;
    // Past the cutoff nothing is painted, so the mask hides the content there. In a fade 20 wide
    // with a cutoff of 12, the content thins out over the first 12 and is gone for the last 8.
    fillRectWithGradient(painter, QRectF(bounds.x(), bounds.y(), cutoff, bounds.height()), QColor(255, 255, 255),
                         QColor(255, 255, 255, 0), 0);
}

// ---- Measuring -----------------------------------------------------------------------

std::shared_ptr<const TextStyles> IXButtonSegment::neutralLabelStyle() const
{
    // Measuring uses the neutral style in every state, so hovering or pressing does not change the
    // segment's width. A null result means the label takes no room.
    const auto styles = anyStyles();
    if (!styles)
        return nullptr;
    const auto labelText = nestedStylesWithoutCreation<ButtonTextStyles>(*styles, "labelText");
    return labelText ? nestedStylesWithoutCreation<TextStyles>(*labelText, "neutral") : nullptr;
}

ImageProviderRef IXButtonSegment::neutralImage() const
{
    return image_ ? image_->neutral() : nullptr;
}

SlicedImageRef IXButtonSegment::neutralBackground() const
{
    const auto styles = anyStyles();
    if (!styles)
        return nullptr;
    const auto background = nestedStylesWithoutCreation<ButtonSlicedImageStyles>(*styles, "backgroundImage");
    return background ? background->neutral() : nullptr;
}

// The padding suits whatever stands leftmost: the label if it has a style, otherwise the image or
// the arrow. A background of fixed width gets no padding.
double IXButtonSegment::calculateLeftPadding() const
{
    const auto styles = anyStyles();
    const SlicedImageRef background = neutralBackground();
    if (!styles || (background && background->isWidthFixed()))
        return 0.0;
    if (!label_.isEmpty() && neutralLabelStyle())
        return isFirst_ ? styles->labelLeftPadding() : styles->labelJointLeftPadding();
    if (neutralImage() || menu_)
        return isFirst_ ? styles->imageLeftPadding() : styles->imageJointLeftPadding();
    return 0.0;
}

double IXButtonSegment::calculateRightPadding() const
{
    const auto styles = anyStyles();
    const SlicedImageRef background = neutralBackground();
    if (!styles || (background && background->isWidthFixed()))
        return 0.0;
    // The test order is the reverse of the left side's, because an image or arrow stands to the
    // right of the label. A label with a menu thus takes label padding on the left and image
    // padding on the right.
    if (menu_ || neutralImage())
        return isLast_ ? styles->imageRightPadding() : styles->imageJointRightPadding();
    if (!label_.isEmpty() && neutralLabelStyle())
        return isLast_ ? styles->labelRightPadding() : styles->labelJointRightPadding();
    return 0.0;
}

// Adds up the parts with a gap only between them, then rounds up to whole points. A label of 40.3,
// an image of 16 and an arrow of 8 with gaps of 4 make 72.3, so the result is 73. A menu whose
// arrow has no style adds nothing.
double IXButtonSegment::calculateContentWidth() const
{
    const auto styles = anyStyles();
    if (!styles)
        return 0.0;
    double width = 0.0;
    bool measuredLabel = false;
    if (!label_.isEmpty()) {
        if (const auto neutral = neutralLabelStyle()) {
            width += textSize(neutral->attributes().attributedText(label_)).width();
            measuredLabel = true;
        }
    }
    const ImageProviderRef image = neutralImage();
    if (image) {
        if (measuredLabel)
            width += styles->imageLeftPadding();
        width += image->imageSize().width();
    }
    if (menu_) {
        const auto dropDown = nestedStylesWithoutCreation<ButtonImageStyles>(*styles, "iconDropDown");
        if (const ImageProviderRef arrow = dropDown ? dropDown->neutral() : nullptr) {
            if (measuredLabel || image)
                width += styles->imageLeftPadding();
            width += arrow->imageSize().width();
        }
    }
    return std::ceil(width);
}

// The width with no room for content. Paddings of 8 and 8 give 16, and content of 73 then makes a
// full width of 89.
double IXButtonSegment::calculateMinWidth() const
{
    const SlicedImageRef background = neutralBackground();
    if (background && background->isWidthFixed())
        return background->fixedWidthRange().lengthF();
    return calculateLeftPadding() + calculateRightPadding();
}

double IXButtonSegment::calculateFullWidth() const
{
    return calculateMinWidth() + calculateContentWidth();
}

// ---- Hit testing ---------------------------------------------------------------------

QPainterPath IXButtonSegment::calculatePath() const
{
    // Runs from the top left down the left side, along the bottom and up the right side, so the
    // joint's points must be listed from top to bottom. They are relative to the top of the edge.
    // With the joint (0,0), (5,12), (0,24), a segment at x = 100 and 80 wide has its left side
    // through (105,12) and its right side through (185,12). A next segment starting at 180 follows
    // that same line, so the two meet without a gap.
    const auto styles = anyStyles();
    QPainterPath path;
    if (!styles || styles->jointPath().isEmpty())
        return path;
    std::vector<QPointF> joint;
    for (const QVariant& entry : styles->jointPath()) {
        if (const auto point = IXBPointFromVariant(entry))
            joint.push_back(*point);
    }
    const double x = frame_.x(), y = frame_.y(), w = frame_.width(), h = frame_.height();
    path.moveTo(x, y);
    if (isFirst_) {
        path.lineTo(x, y + h);
    } else {
        for (const QPointF& point : joint)
            path.lineTo(point + QPointF(x, y));
    }
    path.lineTo(x + w, y + h);
    if (isLast_) {
        path.lineTo(x + w, y);
    } else {
        for (auto it = joint.rbegin(); it != joint.rend(); ++it)
            path.lineTo(*it + QPointF(x + w, y));
    }
    path.lineTo(x, y);
    path.closeSubpath();
    return path;
}

bool IXButtonSegment::hitTestAtLocation(const QPointF& point) const
{
    const auto styles = anyStyles();
    // Beside a joint the frame alone would pick the wrong neighbour: with a left side running
    // through (105,12), the point (102,12) is inside the frame but belongs to the segment before.
    // A segment that is both first and last has straight sides, so its frame is enough.
    if (styles && !styles->jointPath().isEmpty() && !(isFirst_ && isLast_))
        return calculatePath().contains(point);
    return frame_.contains(point);
}

// ---- Key view ------------------------------------------------------------------------

bool IXButtonSegment::isFocused() const
{
    // The segment keeps no focus flag; the button's key segment is the only record, so no two
    // segments of a button are focused at once.
    return context_ && context_->keySegment() == this;
}

void IXButtonSegment::setFocused(bool shouldAnimate)
{
    if (context_)
        context_->setKeySegment(this, shouldAnimate);
}

void IXButtonSegment::resetFocused()
{
    if (context_)
        context_->setKeySegment(nullptr, false);
}

bool IXButtonSegment::isDisabledOrHasDisabledAncestor() const
{
    return isDisabled_ || (context_ && context_->isDisabled());
}

bool IXButtonSegment::isHiddenOrHasHiddenAncestor() const
{
    return isHidden_ || (context_ && context_->isHiddenOrHasHiddenAncestor());
}

void IXButtonSegment::pressButton()
{
    press(std::nullopt);
}

void IXButtonSegment::pressButtonForClickFromPress(const ClickPress& mousePress)
{
    press(mousePress);
}

void IXButtonSegment::press(std::optional<ClickPress> mousePress)
{
    if (isDisabled_ || !context_)
        return;
    context_->switchMode(context_->defaultMoveMode());
    if (pressAnimation_ && pressAnimation_->isAnimating()) {
        // Stopping reports back through animationDidStop, which clears the pressed state.
        // Otherwise setPressed(true) below would see no change, and a quick second press would not
        // flip a toggle.
        pressAnimation_->stopAnimation();
    } else if (!pressAnimation_) {
        const auto styles = anyStyles();
        // The animation is kept for later presses, so its duration is read from the styles only on
        // the first one.
        pressAnimation_ = std::make_unique<FrameAnimation>(styles ? styles->pressAnimationDuration() : 0.0,
                                                           AnimationCurve::Linear);
        pressAnimation_->setBlockingMode(AnimationBlockingMode::NonBlocking);
        pressAnimation_->setDelegate(delegates_.get());
    }
    setPressed(true);
    pressAnimation_->startAnimation();
    // The action is handed to the button as soon as the animation has started, without waiting for
    // its end. An empty mousePress marks the press of a key.
    context_->sendActionForSegment(this, mousePress);
}

void IXButtonSegment::detachFromButton()
{
    // The stop comes while context_ is still set, so the released state is still drawn with the
    // button's styles and the cursor is updated.
    if (pressAnimation_)
        pressAnimation_->stopAnimation();
    context_ = nullptr;
}

void IXButtonSegment::pressAnimationDidFinish()
{
    setPressed(false);
}

// ---- Drawing ---------------------------------------------------------------------------

void IXButtonSegment::drawLayer(Layer& layer, QPainter& painter)
{
    // Turns away a content layer that has been replaced, and a segment that is hidden, detached or
    // not listed by its button.
    if (&layer != contentLayer_.get() || !context_ || !context_->hasSegment(this) || isHidden_)
        return;
    drawContentInBounds(painter, layer.bounds(), layer.contentsScale());
}

void IXButtonSegment::drawContentInBounds(QPainter& painter, const QRectF& bounds, double contentsScale)
{
    const auto styles = anyStyles();
    if (!styles)
        return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, styles->shouldSmoothFonts());
    const ButtonStateFlags flags = stateFlags();
    // x is the pen, and each part moves it on by its width and a gap. The order and gaps must
    // match calculateContentWidth, or the content would not fit the layer sized from it.
    double x = bounds.x();
    if (!label_.isEmpty()) {
        const auto labelText = nestedStylesWithoutCreation<ButtonTextStyles>(*styles, "labelText");
        if (labelText) {
            // The text is drawn in the style of the current state but its room was measured in the
            // neutral one. A wider state style pushes the image to the right without widening the
            // layer.
            const AttributedText text = labelText->textWhen(flags)->attributes().attributedText(label_);
            const QSizeF size = textSize(text);
            const auto shadowStyles = nestedStylesWithoutCreation<ShadowStyles>(*styles, "labelShadow");
            std::optional<Shadow> shadow;
            if (shadowStyles && shadowStyles->hasColor())
                shadow = shadowStyles->shadow();
            const double y = (bounds.height() - size.height()) * 0.5 + bounds.y() + styles->labelTopOffset();
            drawTextAt(painter, QPointF(x, y), text, shadow);
            x += size.width() + styles->imageLeftPadding();
        }
    }
    auto drawImage = [&](const ImageProviderRef& provider) {
        if (!provider)
            return;
        const QImage image = provider->imageForScaleFactor(contentsScale);
        if (image.isNull())
            return;
        const QSizeF size = image.deviceIndependentSize();
        // The image is centred on whole points, then raised by one: an image 16 high in bounds of
        // 24 starts at 4 - 1 = 3 before the styles' offset, and one 15 high at 5 - 1 = 4. Rounding
        // x affects the painting only; the pen keeps its fraction.
        const double y = roundPoint((bounds.height() - size.height()) * 0.5 + bounds.y()) - 1.0 + styles->imageTopOffset();
        painter.drawImage(QRectF(QPointF(roundPoint(x), y), size), image);
        x += size.width() + styles->imageLeftPadding();
    };
    if (image_)
        drawImage(image_->imageProviderWhen(flags));
    // The arrow follows the state like the image does, and is left out once the menu has been
    // deleted.
    if (menu_) {
        if (const auto dropDown = nestedStylesWithoutCreation<ButtonImageStyles>(*styles, "iconDropDown"))
            drawImage(dropDown->imageProviderWhen(flags));
    }
    painter.restore();
}

} // namespace qv
