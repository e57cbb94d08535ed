#pragma once
// The error state's icon, one-line title on the upper line and one-line
// message on the lower line; a text too long for its line runs while the
// pointer is over that line. The icon lies in the icon column left of the
// part's frame.

#include "lists/sources/QVSTItemStatePart.h"
#include "uikit/controls/IXClickableArea.h"
#include "uikit/render/RunningStringPresenter.h"

namespace qv {

class QVSTErrorMessagePart final : public QVSTItemStatePartProtocol, public IXClickableAreaDelegate {
public:
    explicit QVSTErrorMessagePart(QVSTItemStatePartContext* context);
    ~QVSTErrorMessagePart() override;

    void addToSuperlayer(Layer& superlayer) override;
    void removeFromSuperlayer() override;
    void connectToIxHost(IXHostProtocol& host) override;
    void disconnectFromIxHost(IXHostProtocol& host) override;
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override;
    bool hidden() const override { return hidden_; }
    void setHidden(bool hidden) override;

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const QString& message() const { return message_; }
    void setMessage(const QString& message);

    const LayerPtr& layer() const { return layer_; }
    const LayerPtr& iconLayer() const { return iconLayer_; }
    RunningStringPresenter& runningTitle() { return runningTitle_; }
    RunningStringPresenter& runningMessage() { return runningMessage_; }
    IXClickableArea& titleHoverableArea() { return titleHoverableArea_; }
    IXClickableArea& messageHoverableArea() { return messageHoverableArea_; }
    void drawLayer(Layer& layer, QPainter& painter);
    void clickableAreaDidHover(IXClickableArea& area) override;
    void clickableAreaDidClick(IXClickableArea&) override {}

private:
    WeakPtr<QVSTItemStatePartContext> context_;
    LayerDrawer drawer_{[this](Layer& layer, QPainter& painter) { drawLayer(layer, painter); }};
    LayerPtr layer_;
    LayerPtr iconLayer_;
    RunningStringPresenter runningTitle_;
    RunningStringPresenter runningMessage_;
    IXClickableArea titleHoverableArea_;
    IXClickableArea messageHoverableArea_;
    bool hidden_ = false;
    QString title_;
    QString message_;
    QRectF frame_;
};

} // namespace qv
