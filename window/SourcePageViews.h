#pragma once
// The source page's companions: the header above the source table, which
// holds the page's message bars and asks the table to show or hide it as bars
// come and go; the footer below it, a row of buttons aligned left and right;
// and the page's title item in the window's title strip. The header and the
// footer draw nothing themselves; the table places, shows and connects them.
// Main thread only.

#include "lists/sources/STTableView.h"
#include "uikit/styles/SourcePageStyles.h"
#include "uikit/styles/TextStyles.h"
#include "window/ScopeBar.h"
#include "window/ToolbarHostedView.h"

#include <memory>
#include <vector>

class QMenu;

namespace qv {

class SourcePageHeader;
class TextLayer;

class SourcePageHeaderDelegate {
public:
    virtual void headerDidRequestToShow(SourcePageHeader& header, bool animated) = 0;
    virtual void headerDidRequestToHide(SourcePageHeader& header, bool animated) = 0;

protected:
    ~SourcePageHeaderDelegate() = default;
};

// What the header and the footer share: a root layer that the table places,
// shows and hides, always as tall as the styles say.
class SourcePageNonScrollableView : public STNonScrollableViewProtocol {
public:
    const LayerPtr& rootLayer() const { return rootLayer_; }
    virtual void performLayout() = 0;

    void addToSuperlayer(Layer& superlayer) override { superlayer.addSublayer(rootLayer_); }
    void removeFromSuperlayer() override { rootLayer_->removeFromSuperlayer(); }
    QPointF frameOrigin() const override { return rootLayer_->frame().topLeft(); }
    void setFrameOrigin(const QPointF& origin) override;
    QSizeF frameSize() const override { return rootLayer_->frame().size(); }
    // The width asked for and the styles' height (the asked height without styles).
    void setFrameSize(const QSizeF& size) override;
    bool showing() const override { return showing_; }
    void setShowing(bool showing) override;
    bool sticksToBottom() const override { return sticksToBottom_; }
    void setSticksToBottom(bool sticks) override { sticksToBottom_ = sticks; }

protected:
    explicit SourcePageNonScrollableView(const QString& name);
    // The styles' height, none without styles.
    virtual std::optional<double> stylesHeight() const = 0;

    LayerPtr rootLayer_;
    IXHostProtocol* ixHost_ = nullptr;

private:
    bool showing_ = false;
    bool sticksToBottom_ = false;
};

class SourcePageHeader final : public SourcePageNonScrollableView, public ScopeBarHostProtocol {
public:
    SourcePageHeader();
    ~SourcePageHeader();

    const std::shared_ptr<SourcePageHeaderStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<SourcePageHeaderStyles> styles);
    SourcePageHeaderDelegate* delegate() const { return delegate_; }
    // Weak: the owner clears it before it goes.
    void setDelegate(SourcePageHeaderDelegate* delegate) { delegate_ = delegate; }
    ScopeBarChanger& changer() { return changer_; }
    void performLayout() override;

    // STNonScrollableViewProtocol
    using SourcePageNonScrollableView::setFrameOrigin;
    void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate) override;
    void connectToIxHost(IXHostProtocol* host) override;
    void disconnectFromIxHost(IXHostProtocol* host) override;

    // ScopeBarHostProtocol
    using ScopeBarHostProtocol::slideInScopeBar;
    void addScopeBar(std::shared_ptr<ScopeBar> bar) override;
    // A hidden header takes its bar in place and is then shown as a whole.
    void slideInScopeBar(ScopeBar& bar, bool animated, const std::optional<QString>& message,
                         const ScopeBarButtonGroups& groups, std::shared_ptr<Command> closeButtonCommand) override;
    // The last bar out takes the whole header with it.
    void slideOutScopeBar(ScopeBar& bar, bool animated) override;

protected:
    std::optional<double> stylesHeight() const override;

private:
    ScopeBarChanger changer_;
    SourcePageHeaderDelegate* delegate_ = nullptr;
    std::shared_ptr<SourcePageHeaderStyles> styles_;
};

class SourcePageFooter final : public SourcePageNonScrollableView {
public:
    SourcePageFooter();
    ~SourcePageFooter();

    const std::shared_ptr<SourcePageFooterStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<SourcePageFooterStyles> styles);
    // With a command and a menu the button splits into an action part and a
    // drop-down part; with a menu only, the button opens it.
    IXButton* addButton(const QString& title, std::shared_ptr<Command> command, QMenu* menu, bool alignRight);
    const std::vector<std::shared_ptr<IXButton>>& buttons() const { return buttons_; }
    void performLayout() override;

    // STNonScrollableViewProtocol
    using SourcePageNonScrollableView::setFrameOrigin;
    // Moves at once: the footer has no animation of its own.
    void setFrameOrigin(const QPointF& origin, double duration, AnimationDelegate* delegate) override;
    void connectToIxHost(IXHostProtocol* host) override;
    void disconnectFromIxHost(IXHostProtocol* host) override;

protected:
    std::optional<double> stylesHeight() const override;

private:
    std::vector<std::shared_ptr<IXButton>> buttons_;
    std::vector<bool> alignRights_;
    std::shared_ptr<SourcePageFooterStyles> styles_;
};

// The page's title: one label centred on the middle of the whole window,
// not of the item.
class SourceToolbarHostedViewItem final : public ToolbarHostedViewItem {
public:
    SourceToolbarHostedViewItem(const QString& label, const std::shared_ptr<TextStyles>& labelStyles,
                                double labelVertOffset);
    void layerSizeDidChange(ToolbarHostedView* host, bool forceLayout) override;
    QString label() const;
    const std::shared_ptr<TextLayer>& labelLayer() const { return labelLayer_; }

private:
    std::shared_ptr<TextLayer> labelLayer_;
    double labelVertOffset_ = 0;
    double prevWindowWidth_ = 0;
};

} // namespace qv
