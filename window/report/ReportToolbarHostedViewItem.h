#pragma once
// The report page's item in the main window's title strip: the two-segment
// back and forward button on the left and, right of it, the path control,
// which is shortened (never widened) when the strip is too narrow for the
// whole path. Both buttons sit on whole points, centred vertically.

#include "window/ToolbarHostedView.h"

#include <memory>

namespace qv {

class IXButton;

class ReportToolbarHostedViewItem : public ToolbarHostedViewItem {
public:
    ReportToolbarHostedViewItem(std::shared_ptr<IXButton> historyButton, std::shared_ptr<IXButton> pathButton,
                                double buttonPaddingLeft, double buttonPaddingMiddle, double buttonPaddingRight);
    ~ReportToolbarHostedViewItem() override;

    void connectToIxHost(IXHostProtocol* host) override;
    void disconnectFromIxHost() override;
    void layerSizeDidChange(ToolbarHostedView* host, bool forceLayout) override;
    void performLayout(bool forceLayout);
    void setDisabled(bool disabled) override;

    IXButton* historyButton() const { return historyButton_.get(); }
    IXButton* pathButton() const { return pathButton_.get(); }

private:
    std::shared_ptr<IXButton> historyButton_;
    std::shared_ptr<IXButton> pathButton_;
    double buttonPaddingLeft_;
    double buttonPaddingMiddle_;
    double buttonPaddingRight_;
};

} // namespace qv
