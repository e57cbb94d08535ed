#pragma once
// A thin coloured strip that slides into view along the edge of a page to
// tell the user something: a message, a close button at the left and groups
// of buttons at the right. A message too long for one line wraps, so that it
// is read whole without hovering: the report page's strip grows to hold its
// lines in the bars' own type; the source page's header, of a fixed height,
// shrinks the type where it must; only a message not even that holds runs
// when hovered. Bars are stacked in a ScopeBarChanger; only the topmost one
// that shows takes clicks. The report page keeps its bars in a
// ScopeBarHostView, the source page in its header. Main thread only.

#include "platform/layers/Animation.h"
#include "platform/layers/Layer.h"
#include "uikit/controls/IXButton.h"
#include "uikit/controls/IXClickableArea.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/controls/ISMultilineText.h"
#include "uikit/render/RunningStringPresenter.h"
#include "uikit/styles/ButtonDescription.h"
#include "uikit/styles/ScopeBarStyles.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class ScopeBarChanger;

// Groups of buttons: each group is one segmented button, one segment per description.
using ScopeBarButtonGroups = std::vector<std::vector<ButtonDescription>>;

class ScopeBar : public LayerDelegate, public AnimationDelegate {
public:
    ScopeBar();
    ~ScopeBar();
    ScopeBar(const ScopeBar&) = delete;
    ScopeBar& operator=(const ScopeBar&) = delete;

    const std::shared_ptr<ScopeBarStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<ScopeBarStyles> styles);
    const std::shared_ptr<ScopeBarSkinStyles>& skinStyles() const { return skinStyles_; }
    void setSkinStyles(std::shared_ptr<ScopeBarSkinStyles> skin);
    double rightButtonPadding() const { return rightButtonPadding_; }
    void setRightButtonPadding(double padding) { rightButtonPadding_ = padding; }
    int64_t focusLevel() const { return focusLevel_; }
    void setFocusLevel(int64_t level);

    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    void connectToIxHost(IXHostProtocol* host);
    void disconnectFromIxHost();

    QRectF frame() const { return rootLayer_->frame(); }
    void setFrame(const QRectF& frame);

    // No message shows an empty strip.
    void performLayoutWithMessage(const std::optional<QString>& message, const ScopeBarButtonGroups& groups,
                                  std::shared_ptr<Command> closeButtonCommand);
    void slideInWithAnimation(bool animated, const std::optional<QString>& message, const ScopeBarButtonGroups& groups,
                              std::shared_ptr<Command> closeButtonCommand, ScopeBarChanger& changer);
    void slideOutWithAnimation(bool animated) { slide(false, animated, false); }
    void slide(bool in, bool animated, bool resetCurrentPosition);
    bool isShowing() const { return isShowing_; }
    void setButtonsDisabled(bool disabled);

    // The fill's position when in and when out.
    QPointF calculateNormalPosition() const { return {0, 0}; }
    QPointF calculateHiddenPosition() const;
    QRectF calculateAvailableTextFrame() const;
    // The height the bar needs at `width` to show its message whole in its
    // own type: the styles' height, more when the message wraps.
    double heightForWidth(double width) const;

    const std::vector<std::shared_ptr<IXButton>>& buttons() const { return buttons_; }
    IXButton& closeButton() const { return *closeButton_; }
    const LayerPtr& rootLayer() const { return rootLayer_; }
    const LayerPtr& fillLayer() const { return fillLayer_; }
    RunningStringPresenter& runningString() const { return *runningString_; }
    // The message wrapped over lines, when one line cannot hold it (null
    // otherwise), and the layer that draws it.
    const ISMultilineText* wrappedText() const { return wrappedText_.get(); }
    const LayerPtr& wrappedTextLayer() const { return wrappedTextLayer_; }
    const std::shared_ptr<Command>& closeButtonCommand() const { return closeButtonCommand_; }

    // LayerDelegate, AnimationDelegate, and the text area's hover
    void drawLayer(Layer& layer, QPainter& painter) override;
    void clickableAreaDidHover(IXClickableArea& area);
    void animationDidStop(const Animation& animation, bool finished) override;

private:
    // The text area's delegate: the bar reaches Trackable through its two
    // other delegate bases already, and this one holds it as a virtual base.
    class HoverForwarder final : public IXClickableAreaDelegate {
    public:
        explicit HoverForwarder(ScopeBar& bar) : bar_(bar) {}
        void clickableAreaDidHover(IXClickableArea& area) override { bar_.clickableAreaDidHover(area); }
        void clickableAreaDidClick(IXClickableArea&) override {}

    private:
        ScopeBar& bar_;
    };

    void layOutButtons();
    void layOutExtras();
    // The width the message has in a bar `width` wide.
    double textWidthForWidth(double width) const;
    void animationDidStopAndFinish(bool finished);

    IXHostProtocol* ixHost_ = nullptr;
    std::vector<std::shared_ptr<IXButton>> buttons_;
    std::shared_ptr<IXButton> closeButton_;
    std::shared_ptr<Command> closeButtonCommand_;
    LayerPtr rootLayer_;
    LayerPtr clipLayer_;
    LayerPtr fillLayer_;
    HoverForwarder hoverForwarder_{*this};
    std::unique_ptr<IXClickableArea> hoverableArea_;
    std::unique_ptr<RunningStringPresenter> runningString_;
    LayerPtr wrappedTextLayer_;
    std::unique_ptr<ISMultilineText> wrappedText_;
    bool isShowing_ = false;
    std::shared_ptr<ScopeBarStyles> styles_;
    std::shared_ptr<ScopeBarSkinStyles> skinStyles_;
    double rightButtonPadding_ = 0;
    int64_t focusLevel_ = 0;
};

// A stack of bars over one another, bottom first.
class ScopeBarChanger {
public:
    ScopeBarChanger();
    const LayerPtr& layer() const { return rootLayer_; }
    const std::vector<std::shared_ptr<ScopeBar>>& scopeBars() const { return scopeBars_; }
    void addScopeBar(std::shared_ptr<ScopeBar> bar);
    void setFrame(const QRectF& frame);
    void bringScopeBarToTop(ScopeBar* bar);
    // The last bar that shows, or null.
    ScopeBar* topmostScopeBar() const;
    void slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                         const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand);
    void slideOutScopeBar(ScopeBar& bar, bool animated);
    // Only the topmost showing bar's buttons respond.
    void updateButtonsDisabled();

private:
    LayerPtr rootLayer_;
    std::vector<std::shared_ptr<ScopeBar>> scopeBars_;
};

// What holds a stack of bars: the report page's host view and the source page's header.
class ScopeBarHostProtocol {
public:
    virtual ~ScopeBarHostProtocol() = default;
    virtual std::shared_ptr<ScopeBar> createScopeBar() { return std::make_shared<ScopeBar>(); }
    virtual void addScopeBar(std::shared_ptr<ScopeBar> bar) = 0;
    virtual void slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                                 const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand)
        = 0;
    virtual void slideOutScopeBar(ScopeBar& bar, bool animated) = 0;

    // One button (none without a description).
    void slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                         const std::optional<ButtonDescription>& button, std::shared_ptr<Command> closeButtonCommand);
    // A button and, with a menu, a second part that opens it; nothing without a button.
    void slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                         const std::optional<ButtonDescription>& splitButton, QMenu* splitButtonMenu,
                         std::shared_ptr<Command> closeButtonCommand);
};

// The report page's layer-hosting view of its bars.
class ScopeBarHostView : public IXLayerHostView, public ScopeBarHostProtocol {
    Q_OBJECT
public:
    explicit ScopeBarHostView(QWidget* parent = nullptr);
    ScopeBarChanger& changer() { return changer_; }

    using ScopeBarHostProtocol::slideInScopeBar;
    void addScopeBar(std::shared_ptr<ScopeBar> bar) override;
    void slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                         const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand) override;
    void slideOutScopeBar(ScopeBar& bar, bool animated) override;
    // Whether any bar is in: where the strip above the chart holds no bar,
    // the chart takes its height.
    bool isShowingAnyScopeBar() const;
    // The strip's height at `width`: what its tallest showing bar needs, 0
    // while none shows.
    double heightForWidth(double width) const;

signals:
    // A bar slid in or out.
    void scopeBarsDidChange();

protected:
    void frameSizeDidChange() override;

private:
    ScopeBarChanger changer_;
};

} // namespace qv
