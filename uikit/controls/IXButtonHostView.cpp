/*
 * Keeps one button attached to the view as its source of mouse and key events. A button being
 * replaced is disconnected and taken off the layer tree before the new one goes in, and the view's
 * size is passed on to the button whenever it changes.
 */
#include "uikit/controls/IXButtonHostView.h"

namespace qv {

IXButtonHostView::IXButtonHostView(QWidget* parent)
    : IXLayerHostView(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setHostedButton(std::make_unique<IXButton>());
}

IXButtonHostView::~IXButtonHostView()
{
    // The button holds this view as its host, so it lets go while the view still exists.
    if (hostedButton_)
        hostedButton_->disconnectFromIxHost();
}

void IXButtonHostView::setHostedButton(std::unique_ptr<IXButton> button)
{
    if (hostedButton_) {
        hostedButton_->disconnectFromIxHost();
        hostedButton_->removeFromSuperlayer();
    }
    hostedButton_ = std::move(button);
    if (!hostedButton_)
        return;
    hostedButton_->setFrameOrigin({0, 0});
    hostedButton_->addToSuperlayer(*rootLayer());
    hostedButton_->connectToIxHost(this, true, true);
}

void IXButtonHostView::setStyles(std::shared_ptr<IXButtonStyles> styles)
{
    hostedButton_->setStyles(std::move(styles));
    // The button takes its height from the styles, so new ones need the size set again.
    frameSizeDidChange();
}

void IXButtonHostView::frameSizeDidChange()
{
    if (hostedButton_)
        hostedButton_->setFrameSize(rootLayer()->bounds().size());
}

} // namespace qv
