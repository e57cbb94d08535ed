#pragma once
// The rounded band right of the collector's ball: a message (in parts, or one
// running line) and one button. A running line may be let wrap: when one
// line cannot hold it, the band grows to hold its lines in the same type, as
// far as the ball's height allows; only one that not even that holds runs.
// Like the ball, a plain object with a root layer; it reports its button and
// its clickable area to its delegate. The drop area measures every state's
// button title once, so that all titles share the widest button.

#include "platform/core/Weak.h"
#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/controls/IXClickableArea.h"
#include "uikit/styles/CZDropAreaViewStyles.h"

#include <QObject>

#include <memory>
#include <vector>

namespace qv {

class CZBar;
class CollapsibleStringPresenter;
class ISMultilineText;
class IXButton;
class IXButtonSegment;
class IXHostProtocol;
class RunningStringPresenter;

class CZBarDelegate : public virtual Trackable {
public:
    virtual void barButtonDidClick(CZBar& bar) = 0;
    virtual void barClickableAreaDidHover(CZBar& bar) = 0;
    virtual void barClickableAreaDidClick(CZBar& bar) = 0;

protected:
    ~CZBarDelegate() = default;
};

// The button's command target (commands call methods of QObjects).
class CZBarButtonTarget : public QObject {
    Q_OBJECT
public:
    explicit CZBarButtonTarget(CZBar& bar) : bar_(bar) {}
    Q_INVOKABLE void buttonDidClick(QObject* sender);

private:
    CZBar& bar_;
};

class CZBar : public IXClickableAreaDelegate {
public:
    enum TextMode : int64_t { TextModeNone = 0, TextModeParts = 1, TextModeRunning = 2 };

    explicit CZBar(std::shared_ptr<CZBarStyles> styles);
    ~CZBar();
    CZBar(const CZBar&) = delete;
    CZBar& operator=(const CZBar&) = delete;

    const LayerPtr& rootLayer() const { return rootLayer_; }
    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    void connectToIxHost(IXHostProtocol* host);
    void disconnectFromIxHost();

    QRectF frame() const { return rootLayer_->frame(); }
    void setFrame(const QRectF& frame);
    double leftMargin() const { return leftMargin_; }
    void setLeftMargin(double margin);
    QColor fillColor() const;
    void setFillColor(const QColor& color);

    const std::shared_ptr<IXButtonStyles>& buttonStyles() const { return buttonStyles_; }
    void setButtonStyles(std::shared_ptr<IXButtonStyles> styles);
    void measureButtonSizeByTitle(const QString& title, std::shared_ptr<IXButtonStyles> styles);
    QSizeF measuredButtonSize() const { return measuredButtonSize_; }
    void setButtonTitle(const QString& title) { setButtonTitle(title, true); }
    void setButtonTitle(const QString& title, bool useMeasuredButtonSize);
    const QString& buttonTitle() const { return buttonTitle_; }
    bool isButtonVisible() const;
    bool isButtonDisabled() const;
    void setButtonDisabled(bool disabled);
    IXButton& button() const { return *button_; }

    void setTextParts(std::vector<AttributedText> parts, uint64_t flexibleTextPartIndex);
    // `mayWrap`: wrapped rather than run where that holds it whole (in its
    // own attributes: a text of one style). `shorter`: the same message in
    // fewer words, wrapped in its place where the text's lines do not fit.
    void setRunningText(const AttributedText& text, bool mayWrap = false, const AttributedText& shorter = {});
    const AttributedText& runningText() const;
    void startAlwaysRunningText();
    void stopAlwaysRunningText();
    TextMode textPresentationMode() const { return textPresentationMode_; }
    const CollapsibleStringPresenter& collapsibleTextPresenter() const { return *collapsibleTextPresenter_; }
    const RunningStringPresenter& runningTextPresenter() const { return *runningTextPresenter_; }
    // The running text over several lines (null while it stands on one line
    // or runs), and the layer that draws it.
    const ISMultilineText* wrappedText() const { return wrappedText_.get(); }
    // The smallest type wrapped lines take, as a part of the text's own,
    // before the text runs instead.
    static constexpr double kSmallestWrappedTypeScale = 0.75;
    const LayerPtr& wrappedTextLayer() const { return wrappedTextLayer_; }

    bool needsClickableArea() const { return needsClickableArea_; }
    void setNeedsClickableArea(bool needs);
    const IXClickableArea& clickableArea() const { return *clickableArea_; }
    bool isHovered() const { return isHovered_; }
    void refreshMouse();

    void setNeedsLayout() { needsLayout_ = true; }
    void performLayout();
    QPainterPath newFillPath(const QSizeF& size) const;
    ShapeLayer& fillLayer() const { return *fillLayer_; }

    CZBarDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(CZBarDelegate* delegate) { delegate_ = delegate; }

    void buttonDidClick(QObject* sender);
    void clickableAreaDidHover(IXClickableArea& area) override;
    void clickableAreaDidClick(IXClickableArea& area) override;

private:
    // Draws the wrapped text (the bar reaches Trackable through its clickable
    // area's delegate already).
    class WrappedTextDrawer final : public LayerDelegate {
    public:
        explicit WrappedTextDrawer(CZBar& bar) : bar_(bar) {}
        void drawLayer(Layer& layer, QPainter& painter) override;

    private:
        CZBar& bar_;
    };

    // The running text wrapped at `width`, when one line cannot hold it and
    // the lines fit in `height` with one line's margins, in the text's own
    // type; else its shorter form so; else either in the largest smaller
    // type down to kSmallestWrappedTypeScale of its own that fits them; else
    // null.
    std::unique_ptr<ISMultilineText> wrappedRunningText(double width, double height) const;
    // Shows the presenter of the text's mode (the wrapped lines for a running
    // text that wraps).
    void showTextPresentation();

    std::shared_ptr<CZBarStyles> styles_;
    IXHostProtocol* ixHost_ = nullptr;
    bool needsLayout_ = true;
    std::unique_ptr<IXButton> button_;
    IXButtonSegment* buttonSegment_ = nullptr;
    QSizeF measuredButtonSize_;
    bool useMeasuredButtonSize_ = true;
    bool measuredSizeInUse_ = false;
    LayerPtr rootLayer_;
    std::shared_ptr<ShapeLayer> fillLayer_;
    std::unique_ptr<IXClickableArea> clickableArea_;
    std::unique_ptr<CollapsibleStringPresenter> collapsibleTextPresenter_;
    std::unique_ptr<RunningStringPresenter> runningTextPresenter_;
    WrappedTextDrawer wrappedTextDrawer_{*this};
    LayerPtr wrappedTextLayer_;
    std::unique_ptr<ISMultilineText> wrappedText_;
    TextMode textPresentationMode_ = TextModeNone;
    bool runningTextMayWrap_ = false;
    AttributedText shorterRunningText_;
    bool isHovered_ = false;
    bool buttonDisabled_ = false;
    bool needsClickableArea_ = false;
    WeakPtr<CZBarDelegate> delegate_;
    double leftMargin_ = 0;
    std::shared_ptr<IXButtonStyles> buttonStyles_;
    QString buttonTitle_;
    CZBarButtonTarget buttonTarget_;
};

} // namespace qv
