#pragma once
// A layer host that holds exactly one segmented button and sizes it to
// itself (the button keeps its styles' height): the toolbar and title-bar
// buttons of the main window.

#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXLayerHostView.h"

#include <memory>

namespace qv {

class IXButtonHostView : public IXLayerHostView {
    Q_OBJECT
public:
    explicit IXButtonHostView(QWidget* parent = nullptr);
    ~IXButtonHostView() override;

    IXButton& hostedButton() const { return *hostedButton_; }
    void setHostedButton(std::unique_ptr<IXButton> button);

    std::shared_ptr<IXButtonStyles> styles() const { return hostedButton_->styles(); }
    void setStyles(std::shared_ptr<IXButtonStyles> styles);
    const std::vector<std::shared_ptr<IXButtonSegment>>& segments() const { return hostedButton_->segments(); }
    IXButtonSegment* addSegment() { return hostedButton_->addSegment(); }
    void sizeToFit() { hostedButton_->sizeToFit(); }

protected:
    void frameSizeDidChange() override;

private:
    std::unique_ptr<IXButton> hostedButton_;
};

} // namespace qv
