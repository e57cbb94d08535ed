/*
 * Shows one row of the item table as selected by placing a background layer inside the row's own
 * layer, with a running string for the name and, if the styles ask for it, a button over the icon.
 * A new row passes through setItemView() to itemViewLayerDidChangeAvailability(), which stops
 * running effects, moves the layer, then sets frame and text. Changes of frame, text or styles end
 * in redisplayBackground(), and the painting comes back through drawLayer() as the layer's
 * delegate. The layer can only be shown while the row has a layer to hold it.
 */
#include "lists/items/ITSelection.h"

#include "lists/items/ITItemView.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXButtonSegment.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/RunningStringPresenter.h"
#include "uikit/render/ZoomAnimationCalculator.h"
#include "uikit/styles/Command.h"
#include "uikit/styles/ItemTableViewStyles.h"

#include <QPainter>

namespace qv {

void ITSelectionButtonTarget::buttonDidClick(QObject*)
{
    selection_.buttonDidClick();
}

ITSelection::ITSelection(ITContext* context)
    : context_(context), backgroundLayer_(makeNamedLayer("item table selection background")),
      runningString_(std::make_unique<RunningStringPresenter>()), buttonTarget_(*this)
{
    backgroundLayer_->setDelegate(this);
    backgroundLayer_->setNeedsDisplay();
    // Hidden until a row with a layer is set; itemViewLayerDidChangeAvailability() decides on this
    // from then on.
    backgroundLayer_->setHidden(true);
    runningString_->addToSuperlayer(*backgroundLayer_);
}

ITSelection::~ITSelection()
{
    // A superlayer may still hold the layer after this object is gone; without this, a later
    // redraw would call drawLayer() on a destroyed delegate.
    backgroundLayer_->setDelegate(nullptr);
    if (button_)
        button_->disconnectFromIxHost();
}

void ITSelection::stylesDidChange()
{
    ITContext* context = context_.get();
    if (!context || !context->styles())
        return;
    const auto& styles = context->styles();
    runningString_->setStyles(styles->runningText());
    if (styles->selectionHasButton()) {
        if (!button_) {
            button_ = std::make_unique<IXButton>();
            // The target method is named by a string, so renaming buttonDidClick() in
            // ITSelectionButtonTarget would not be caught by the compiler here.
            button_->addSegment()->setCommand(Command::commandWithTarget(&buttonTarget_, "buttonDidClick"));
            button_->addToSuperlayer(*backgroundLayer_);
            // A button made after connectToIxHost() has to be connected here; one that existed
            // before is connected there. Either order of host and styles thus works.
            if (ixHost_)
                button_->connectToIxHost(ixHost_, true, false);
        }
        button_->setStyles(styles->selectionButton());
        // The size must be settled before setFrame() below, which centres the button by its
        // frameSize().
        button_->sizeToFit();
    } else if (button_) {
        button_->disconnectFromIxHost();
        button_->removeFromSuperlayer();
        button_.reset();
    }
    // The frame stays the same, but setting it again centres the button, lays out the running
    // string and restarts it under the new styles.
    setFrame(frame());
    backgroundLayer_->setNeedsDisplay();
    refreshText();
}

void ITSelection::connectToIxHost(IXHostProtocol* host)
{
    // Leaves the former host first, so the button is never connected to two. A null host therefore
    // amounts to a plain disconnect.
    disconnectFromIxHost();
    ixHost_ = host;
    if (button_ && host)
        button_->connectToIxHost(host, true, false);
}

void ITSelection::disconnectFromIxHost()
{
    if (!ixHost_)
        return;
    if (button_)
        button_->disconnectFromIxHost();
    ixHost_ = nullptr;
}

void ITSelection::addToSuperlayer(Layer& layer)
{
    if (backgroundLayer_->superlayer() != &layer)
        qv::addSublayer(layer, backgroundLayer_, true);
}

void ITSelection::removeFromSuperlayer()
{
    backgroundLayer_->removeFromSuperlayer();
}

Layer* ITSelection::superlayer() const
{
    return backgroundLayer_->superlayer();
}

void ITSelection::setItemView(ITItemViewPtr itemView, uint64_t itemViewIndex)
{
    // Setting the row already shown changes nothing, so its running string is not restarted.
    if (itemView == itemView_)
        return;
    itemView_ = std::move(itemView);
    itemViewIndex_ = itemViewIndex;
    itemViewLayerDidChangeAvailability();
}

void ITSelection::itemViewLayerDidChangeAvailability()
{
    {
        ScopedTransaction transaction(ScopedTransaction::WithoutActions);
        resetRunningString();
        resetZoom();
        backgroundLayer_->removeFromSuperlayer();
        if (itemView_ && itemView_->layer()) {
            // The layer joins the tree before frame and text are set, because
            // redisplayBackground() draws at once only for a layer in the tree.
            addToSuperlayer(*itemView_->layer());
            refreshFrame();
            refreshText();
            // refreshFrame() has already charged the string, but with the former text; this
            // charges it again with the new one.
            chargeRunningString();
        } else {
            refreshText();
        }
    }
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // Comes last, so the layer is revealed only when its frame and text belong to the new row.
    backgroundLayer_->setHidden(!(itemView_ && itemView_->layer()));
}

QRectF ITSelection::frame() const
{
    return backgroundLayer_->frame();
}

void ITSelection::setFrame(const QRectF& frame)
{
    backgroundLayer_->setFrame(frame);
    if (itemView_ && button_) {
        if (auto* row = dynamic_cast<ITItemView*>(itemView_.get())) {
            const IconFrame icon = row->iconFrame();
            const QSizeF size = button_->frameSize();
            // Centres the button on the icon: an icon at x 10 and 32 wide with a button 20 wide
            // gives 10 + 6 = 16. A button 40 wide gives 10 - 4 = 6 and overhangs equally on both
            // sides.
            button_->setFrameOrigin({icon.x + (icon.width - size.width()) / 2, icon.y + (icon.height - size.height()) / 2});
        }
    }
    // Taken from the row's name frame, not from the frame passed in. The string is then stopped
    // and charged anew, so it does not run on with the former geometry.
    runningString_->setFrame(calculateRunningStringFrame());
    resetRunningString();
    chargeRunningString();
    redisplayBackground();
}

void ITSelection::refreshFrame()
{
    if (!itemView_)
        return;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    // Only the row's size is used, since the background is a sublayer of the row's layer: a row at
    // y 440, 300 by 20, gives (0, 0, 300, 20).
    setFrame(QRectF(QPointF(0, 0), itemView_->frame().size()));
}

QRectF ITSelection::calculateRunningStringFrame() const
{
    if (!itemView_)
        return {0, 1.0, 0, 0};
    return itemView_->nameFrame().translated(0, 1.0);
}

void ITSelection::refreshText()
{
    // Stays empty without a row, for a row that is no ITItemView or without a style, and setting
    // it then clears the former name.
    AttributedText text;
    if (auto* row = dynamic_cast<ITItemView*>(itemView_.get())) {
        if (auto style = row->nameTextStylesSelected(true))
            text = style->attributes().attributedText(QString::fromStdString(row->name()));
    }
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    runningString_->setText(text);
    redisplayBackground();
}

void ITSelection::resetRunningString()
{
    runningString_->stopAnimation();
}

void ITSelection::chargeRunningString()
{
    runningString_->startAnimationAfterDelay(true);
}

void ITSelection::zoom()
{
    ITContext* context = context_.get();
    if (!itemView_ || !context || !context->styles())
        return;
    const auto& styles = *context->styles();
    itemView_->zoom();
    // The inset is doubled to count for both ends: an inset of 4 makes a difference of 8 in width.
    // Background and string share this calculator and the duration, so they grow together.
    const auto calculator = ZoomAnimationCalculator::withZoomDiffX(backgroundLayer_->bounds().size(),
                                                                   2 * styles.selectionZoomAnimationInset());
    zoomToFrame(*backgroundLayer_, calculator.zoomFrame(backgroundLayer_->frame()),
                styles.selectionZoomAnimationDuration());
    runningString_->zoomToFrame(calculator.zoomFrame(runningString_->frame()), styles.selectionZoomAnimationDuration());
}

void ITSelection::resetZoom()
{
    resetZoomToFrame(*backgroundLayer_);
    runningString_->resetZoomToFrame();
    if (itemView_)
        itemView_->resetZoom();
}

void ITSelection::buttonDidClick()
{
    if (ITSelectionDelegate* d = delegate_.get())
        d->selectionButtonDidClick(*this);
}

void ITSelection::redisplayBackground()
{
    backgroundLayer_->setNeedsDisplay();
    // setNeedsDisplay() only marks the layer; this draws it right away, if it is in a tree.
    if (backgroundLayer_->isInTree())
        backgroundLayer_->displayIfNeeded();
}

void ITSelection::drawLayer(Layer& layer, QPainter& painter)
{
    if (&layer != backgroundLayer_.get())
        return;
    painter.save();
    // Turns the y axis over for an unflipped layer, so that the drawing below can count from the
    // top: at height 20, y 3 is mapped to 17.
    if (!layer.contentsAreFlipped()) {
        painter.translate(0, layer.bounds().height());
        painter.scale(1, -1);
    }
    drawBackgroundInBounds(painter, layer.bounds());
    painter.restore();
}

void ITSelection::drawBackgroundInBounds(QPainter& painter, const QRectF& bounds)
{
    ITContext* context = context_.get();
    if (!itemView_ || !context || !context->styles())
        return;
    const auto& styles = *context->styles();
    // Two points wider than the row, so that no seam shows at its right end.
    painter.fillRect(QRectF(0, 0, bounds.width() + 2.0, styles.rowHeight()), styles.selectionFillColor());
    // With a button the icon is left out, as the button sits centred in its place.
    if (!button_)
        itemView_->drawIcon(painter);
    // The row is brought up to date first, because the next line repeats the size and error state
    // it last drew, now in the selected look, on top of the fill.
    itemView_->displayIfNeeded();
    itemView_->drawSizeValue(painter, itemView_->lastDrawnSizeInBytes(), true, itemView_->lastDrawnIsSizeError());
}

} // namespace qv
