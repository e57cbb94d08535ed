/*
 * Measures text parts, shrinks the flexible one to fit the layer's width and paints the line as
 * the layer's delegate. New parts or styles replace the root layer and then run performLayout(),
 * which stores the sizes that drawing later reads through drawnParts(). Nothing is painted until
 * styles are set. Layout only marks the layer for display, whereas setFrame() and the replacement
 * of the layer also ask for the display at once.
 */
#include "uikit/render/CollapsibleStringPresenter.h"

#include "platform/core/Assert.h"
#include "platform/layers/Transaction.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/PresenterShadow.h"

#include <QPainter>

#include <algorithm>

namespace qv {

CollapsibleStringPresenter::CollapsibleStringPresenter()
{
    recreateRootLayer();
}

CollapsibleStringPresenter::~CollapsibleStringPresenter()
{
    // The layer may outlive the presenter in other hands, and must not call back into it.
    rootLayer_->setDelegate(nullptr);
    rootLayer_->removeFromSuperlayer();
}

// Swaps in a fresh layer with the old one's frame, visibility and place in its superlayer. A
// copied LayerPtr from layer() therefore goes stale after setTextParts() or setStyles().
void CollapsibleStringPresenter::recreateRootLayer()
{
    LayerPtr old = rootLayer_;
    if (old)
        old->setDelegate(nullptr);
    rootLayer_ = makeNamedLayer("collapsible string root");
    rootLayer_->setMasksToBounds(true);
    rootLayer_->setDelegate(this);
    if (old) {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        rootLayer_->setFrame(old->frame());
        rootLayer_->setHidden(old->isHidden());
        if (Layer* superlayer = old->superlayer())
            replaceSublayer(*superlayer, old.get(), rootLayer_, true);
    }
    rootLayer_->setNeedsDisplay();
    rootLayer_->displayIfNeeded();
}

void CollapsibleStringPresenter::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, rootLayer_, true);
}

void CollapsibleStringPresenter::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

void CollapsibleStringPresenter::setTextParts(std::vector<AttributedText> parts, uint64_t flexibleTextPartIndex)
{
    QV_ASSERT(parts.empty() || flexibleTextPartIndex < parts.size(), "Flexible text part %llu out of %zu parts",
              static_cast<unsigned long long>(flexibleTextPartIndex), parts.size());
    textParts_ = std::move(parts);
    flexibleTextPartIndex_ = flexibleTextPartIndex;
    // The layer is displayed again before the new parts are measured; with the sizes cleared,
    // drawnParts() finds a mismatch and draws none of them at stale widths. With no parts,
    // performLayout() measures nothing, so the width must be reset here as well.
    textPartSizes_.clear();
    entireTextWidth_ = 0;
    recreateRootLayer();
    performLayout();
}

void CollapsibleStringPresenter::setStyles(std::shared_ptr<CollapsibleStringPresenterStyles> styles)
{
    // Compares pointers only: changing the same styles object in place and passing it again has no
    // effect.
    if (styles == styles_)
        return;
    styles_ = std::move(styles);
    recreateRootLayer();
    performLayout();
}

void CollapsibleStringPresenter::setFrame(const QRectF& frame)
{
    const QRectF old = rootLayer_->frame();
    if (frame != old) {
        rootLayer_->setFrame(frame);
        // The part widths depend on the layer's size, not its position, so a mere move needs no
        // measuring.
        if (frame.size() != old.size())
            performLayout();
    }
    rootLayer_->setNeedsDisplay();
    rootLayer_->displayIfNeeded();
}

// Fixed parts are summed first and the flexible one gets what is left. With parts 40, 100
// (flexible) and 30 in a width of 120, it gets 50 and the line takes 120; in a width of 50 it gets
// 0 and the line takes 70.
double CollapsibleStringPresenter::calculateTextWidthForAvailableWidth(double availableWidth,
                                                                       std::vector<QSizeF>* outTextPartSizes) const
{
    if (outTextPartSizes)
        outTextPartSizes->clear();
    if (textParts_.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t index = 0; index < textParts_.size(); ++index) {
        if (index == flexibleTextPartIndex_)
            continue;
        const QSizeF size = measurePart(textParts_[index]);
        sum += size.width();
        if (outTextPartSizes)
            outTextPartSizes->push_back(size);
    }
    // A flexible index outside the parts (an assertion in a debug build)
    // leaves every part at its full width.
    if (flexibleTextPartIndex_ >= textParts_.size())
        return sum;
    const QSizeF flexibleSize = measurePart(textParts_[flexibleTextPartIndex_]);
    const double flexibleWidth = std::min(std::max(0.0, availableWidth - sum), flexibleSize.width());
    if (outTextPartSizes) {
        // The list holds just the fixed sizes so far, so inserting at the flexible index restores
        // the order of the parts.
        outTextPartSizes->insert(outTextPartSizes->begin() + std::ptrdiff_t(flexibleTextPartIndex_),
                                 QSizeF(flexibleWidth, flexibleSize.height()));
        QV_ASSERT(outTextPartSizes->size() == textParts_.size(),
                  "Number of text parts and the number of their sizes do not match");
    }
    return sum + flexibleWidth;
}

void CollapsibleStringPresenter::performLayout()
{
    if (!textParts_.empty())
        entireTextWidth_ = calculateTextWidthForAvailableWidth(rootLayer_->bounds().width(), &textPartSizes_);
    rootLayer_->setNeedsDisplay();
}

void CollapsibleStringPresenter::drawLayer(Layer& layer, QPainter& painter)
{
    if (&layer != rootLayer_.get())
        return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, !styles_ || styles_->shouldSmoothFont());
    drawTextInBounds(painter, layer.bounds());
    painter.restore();
}

std::vector<CollapsibleStringPresenter::DrawnPart> CollapsibleStringPresenter::drawnParts(double boundsWidth) const
{
    std::vector<DrawnPart> parts;
    if (textPartSizes_.size() != textParts_.size())
        return parts;
    double remaining = boundsWidth;
    for (size_t index = 0; index < textParts_.size(); ++index) {
        // Fixed parts can exceed the bounds even with the flexible one at 0: sizes 40, 0 and 30 in
        // 50 are drawn 40, 0 and 10 wide. The last part fades too, as it may be the one cut here.
        const double width = std::max(0.0, std::min(remaining, textPartSizes_[index].width()));
        parts.push_back({width, index == flexibleTextPartIndex_ || index + 1 == textParts_.size()});
        remaining -= width;
    }
    return parts;
}

void CollapsibleStringPresenter::drawTextInBounds(QPainter& painter, const QRectF& bounds)
{
    if (!styles_ || textParts_.empty())
        return;
    TextDrawOptions options;
    options.shadow = presenterShadow(*styles_);
    const std::vector<DrawnPart> parts = drawnParts(bounds.width());
    double x = 0.0;
    for (size_t index = 0; index < parts.size(); ++index) {
        options.overflow = parts[index].fades ? TextOverflow::Fade : TextOverflow::None;
        // One point higher than the bounds.
        drawText(painter, QRectF(x, bounds.y() - 1.0, parts[index].width, bounds.height()), textParts_[index],
                 options);
        x += parts[index].width;
    }
}

} // namespace qv
