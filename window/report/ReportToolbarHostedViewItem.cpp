/*
 * Places two shared buttons in a toolbar item and keeps them in step with it. Their layers join
 * the item's layer at construction, and host connection and the disabled state are passed on to
 * both. Each size change runs the layout, which fixes the history button first because the path
 * button's position and room follow from its width.
 */
#include "window/report/ReportToolbarHostedViewItem.h"

#include "uikit/controls/IXButton.h"

#include <algorithm>
#include <cmath>

namespace qv {

ReportToolbarHostedViewItem::ReportToolbarHostedViewItem(std::shared_ptr<IXButton> historyButton,
                                                         std::shared_ptr<IXButton> pathButton,
                                                         double buttonPaddingLeft, double buttonPaddingMiddle,
                                                         double buttonPaddingRight)
    : historyButton_(std::move(historyButton)), pathButton_(std::move(pathButton)),
      buttonPaddingLeft_(buttonPaddingLeft), buttonPaddingMiddle_(buttonPaddingMiddle),
      buttonPaddingRight_(buttonPaddingRight)
{
    // Both buttons must be non-null; they are used unchecked from here on.
    historyButton_->addToSuperlayer(*layer());
    pathButton_->addToSuperlayer(*layer());
}

ReportToolbarHostedViewItem::~ReportToolbarHostedViewItem()
{
    // The buttons are shared and may outlive this item, so they are detached from the host here.
    disconnectFromIxHost();
}

void ReportToolbarHostedViewItem::connectToIxHost(IXHostProtocol* host)
{
    historyButton_->connectToIxHost(host, true, false);
    pathButton_->connectToIxHost(host, true, false);
}

void ReportToolbarHostedViewItem::disconnectFromIxHost()
{
    historyButton_->disconnectFromIxHost();
    pathButton_->disconnectFromIxHost();
}

void ReportToolbarHostedViewItem::layerSizeDidChange(ToolbarHostedView*, bool forceLayout)
{
    performLayout(forceLayout);
}

void ReportToolbarHostedViewItem::performLayout(bool)
{
    const QSizeF size = layer()->bounds().size();
    const QSizeF history = historyButton_->frameSize();
    historyButton_->setFrameOrigin(QPointF(buttonPaddingLeft_, std::round((size.height() - history.height()) * 0.5)));

    // Restores the natural width before measuring. Without it, a path shortened once would stay
    // short after the strip widens.
    pathButton_->sizeToFit();
    const QSizeF path = pathButton_->frameSize();
    const double x = buttonPaddingLeft_ + history.width() + buttonPaddingMiddle_;
    pathButton_->setFrameOrigin(QPointF(x, std::round((size.height() - path.height()) * 0.5)));
    // With a strip of 500, paddings 10, 8 and 12 and a history button 60 wide, x is 78 and room
    // 410, so a path of 450 is cut to 410. A strip too narrow gives 0, not a negative width.
    const double room = std::max(0.0, size.width() - buttonPaddingRight_ - x);
    pathButton_->setFrameSize(QSizeF(std::min(path.width(), room), path.height()));
}

void ReportToolbarHostedViewItem::setDisabled(bool disabled)
{
    ToolbarHostedViewItem::setDisabled(disabled);
    // Reads the state back from the base class, so the buttons follow what it holds rather than
    // the argument.
    historyButton_->setDisabled(isDisabled());
    pathButton_->setDisabled(isDisabled());
}

} // namespace qv
