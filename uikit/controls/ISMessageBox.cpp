/*
 * Stacks a wrapped message and up to two buttons in one layer, painting the text itself and
 * leaving the buttons to their own layers. The layer comes first, from recreateLayer;
 * performLayoutForWidth then wraps the text, places the buttons and sizes the layer, and
 * setFrameOrigin moves it while keeping that size. A layer made anew needs another layout pass,
 * since only that pass sets its bounds. Without a layer, placing and displaying do nothing.
 */
#include "uikit/controls/ISMessageBox.h"

#include "uikit/controls/IXButton.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/styles/ReportPageStyles.h"

#include <QPainter>

namespace qv {
namespace {

// Gives null for a missing description, which is why the button pointers are tested before use. A
// command takes precedence over a menu when a description has both.
std::unique_ptr<IXButton> makeButton(const std::optional<ButtonDescription>& description,
                                     std::shared_ptr<IXButtonStyles> styles)
{
    if (!description)
        return nullptr;
    auto button = std::make_unique<IXButton>();
    button->setStyles(std::move(styles));
    button->setPopping(true);
    IXButtonSegment* segment = button->addSegment();
    segment->setCollapsible(true);
    segment->setLabel(description->title());
    if (description->command())
        segment->setCommand(description->command());
    else if (description->menu())
        segment->setMenu(description->menu());
    return button;
}

} // namespace

ISMessageBox::ISMessageBox(const QString& message, const std::optional<ButtonDescription>& buttonDescription,
                           std::shared_ptr<IXButtonStyles> buttonStyles,
                           const std::optional<ButtonDescription>& secondaryButtonDescription,
                           std::shared_ptr<IXButtonStyles> secondaryButtonStyles,
                           std::shared_ptr<SummaryMessageStyles> styles)
    : styles_(std::move(styles)), message_(message), buttonDescription_(buttonDescription),
      button_(makeButton(buttonDescription, std::move(buttonStyles))),
      secondaryButtonDescription_(secondaryButtonDescription),
      secondaryButton_(makeButton(secondaryButtonDescription, std::move(secondaryButtonStyles)))
{
}

ISMessageBox::~ISMessageBox()
{
    removeAndDisconnect();
}

void ISMessageBox::connectToHost(IXHostProtocol* host)
{
    for (IXButton* button : {button_.get(), secondaryButton_.get()})
        if (button)
            button->connectToIxHost(host, true, true);
}

// The buttons and the layer pointer are kept, so this runs again from the destructor after an
// explicit call. Clearing the delegate matters because the layer is shared and may outlive this
// object.
void ISMessageBox::removeAndDisconnect()
{
    for (IXButton* button : {button_.get(), secondaryButton_.get()})
        if (button)
            button->disconnectFromIxHost();
    if (layer_) {
        layer_->setDelegate(nullptr);
        layer_->removeFromSuperlayer();
    }
}

void ISMessageBox::recreateLayer(Layer& parent)
{
    layer_ = ReplaceLayerWithFreshLayer(layer_, parent, this);
    layer_->setName(QStringLiteral("message title"));
    for (IXButton* button : {button_.get(), secondaryButton_.get()})
        if (button) {
            // The buttons outlive the layer they sat on, so they are moved from the old one to the
            // new one.
            button->removeFromSuperlayer();
            button->addToSuperlayer(*layer_);
        }
}

// Works downwards, each step returning the bottom edge the next starts from. With text 30 high, a
// top padding of 10 and buttons 20 high, the first button spans 40 to 60, the second 70 to 90, and
// the layer becomes 90 high.
void ISMessageBox::performLayoutForWidth(double width)
{
    messageText_.reset();
    double y = 0.0;
    if (!message_.isEmpty() && styles_) {
        messageText_.emplace(message_, styles_->text()->attributes().textAttributes(), width);
        y = messageText_->size().height();
    }
    if (button_)
        y = performLayoutOfButton(*button_, width, y);
    if (secondaryButton_)
        y = performLayoutOfButton(*secondaryButton_, width, y);
    if (layer_)
        layer_->setBounds(QRectF(0, 0, width, y));
}

double ISMessageBox::performLayoutOfButton(IXButton& button, double availableWidth, double originY)
{
    const double y = originY + (styles_ ? styles_->buttonTopPadding() : 0.0);
    button.sizeToFit();
    button.setFrameOrigin(QPointF(0.0, y));
    // The natural width is only ever reduced, never stretched; a negative available width is taken
    // as 0.
    if (button.frameSize().width() > availableWidth)
        button.setFrameSize(QSizeF(std::max(0.0, availableWidth), button.frameSize().height()));
    return y + button.frameSize().height();
}

// Relies on performLayoutForWidth for the text, which counts as 0 before it. Rows are measured
// from the styles rather than from the button frames: text 30, padding 10 and button height 20
// give 60, or 90 with a secondary button.
double ISMessageBox::calculateHeight() const
{
    const double text = messageText_ ? messageText_->size().height() : 0.0;
    const double row = styles_ ? styles_->buttonTopPadding() + styles_->buttonHeight() : 0.0;
    return text + row + (secondaryButton_ ? row : 0.0);
}

void ISMessageBox::setFrameOrigin(const QPointF& origin)
{
    if (!layer_)
        return;
    const QRectF bounds = layer_->bounds();
    layer_->setFrame(QRectF(origin, bounds.size()));
}

void ISMessageBox::display()
{
    if (!layer_)
        return;
    layer_->setNeedsDisplay();
    layer_->displayIfNeeded();
}

void ISMessageBox::setButtonDisabled(bool disabled, const QByteArray& action)
{
    auto apply = [&](IXButton* button, const std::optional<ButtonDescription>& description) {
        // A button that opens a menu has no command to compare and is left as it is.
        if (button && description && description->command() && description->command()->action() == action)
            button->setDisabled(disabled);
    };
    apply(button_.get(), buttonDescription_);
    apply(secondaryButton_.get(), secondaryButtonDescription_);
}

void ISMessageBox::drawLayer(Layer& layer, QPainter& painter)
{
    // Only the message's own layer gets the text.
    if (&layer != layer_.get())
        return;
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawMessage(painter);
}

void ISMessageBox::drawMessage(QPainter& painter) const
{
    if (messageText_)
        messageText_->drawAtPoint(painter, QPointF(0, 0));
}

} // namespace qv
