#pragma once
// A skinned message among the rows of a list panel: word-wrapped text with up
// to two buttons below it, drawn into a layer of its own inside a layer host.
// The owner gives it a layer (recreateLayer), lays it out for a width, asks
// its height and places it.

#include "platform/layers/Layer.h"
#include "uikit/controls/ISMultilineText.h"
#include "uikit/styles/ButtonDescription.h"

#include <memory>
#include <optional>

namespace qv {

class IXButton;
class IXButtonStyles;
class IXHostProtocol;
class SummaryMessageStyles;

class ISMessageBox : public LayerDelegate {
public:
    // A button is made for each description given, with its styles.
    ISMessageBox(const QString& message, const std::optional<ButtonDescription>& buttonDescription,
                 std::shared_ptr<IXButtonStyles> buttonStyles,
                 const std::optional<ButtonDescription>& secondaryButtonDescription,
                 std::shared_ptr<IXButtonStyles> secondaryButtonStyles, std::shared_ptr<SummaryMessageStyles> styles);
    ~ISMessageBox();
    ISMessageBox(const ISMessageBox&) = delete;
    ISMessageBox& operator=(const ISMessageBox&) = delete;

    void connectToHost(IXHostProtocol* host);
    // Disconnects the buttons and takes the layer out of its superlayer.
    void removeAndDisconnect();
    // A fresh layer in `parent` (where the old one was), with the buttons on it.
    void recreateLayer(Layer& parent);
    void performLayoutForWidth(double width);
    // Text height plus one button row, plus a second with a secondary button.
    double calculateHeight() const;
    void setFrameOrigin(const QPointF& origin);
    void display();
    // Every button whose command has this action.
    void setButtonDisabled(bool disabled, const QByteArray& action);

    const LayerPtr& layer() const { return layer_; }
    IXButton* button() const { return button_.get(); }
    IXButton* secondaryButton() const { return secondaryButton_.get(); }
    const QString& message() const { return message_; }

    void drawLayer(Layer& layer, QPainter& painter) override;

private:
    double performLayoutOfButton(IXButton& button, double availableWidth, double originY);
    void drawMessage(QPainter& painter) const;

    std::shared_ptr<SummaryMessageStyles> styles_;
    QString message_;
    std::optional<ISMultilineText> messageText_;
    LayerPtr layer_;
    std::optional<ButtonDescription> buttonDescription_;
    std::unique_ptr<IXButton> button_;
    std::optional<ButtonDescription> secondaryButtonDescription_;
    std::unique_ptr<IXButton> secondaryButton_;
};

} // namespace qv
