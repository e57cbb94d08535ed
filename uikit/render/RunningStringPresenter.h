#pragma once
// One line of text in a layer that, when wider than its frame, can run: two
// copies a gap apart scroll left for ever and the edges fade through a
// gradient mask. A text that fits stands still, unmasked.
//
// Clients: construct, setStyles, addToSuperlayer, setFrame, setText, then
// startAnimationAfterDelay(true) when the text should run and stopAnimation
// to halt it. A new frame stops the run; another text restarts the delay if
// the presenter was waiting or running; a text that only changed colour or
// shadow keeps running.

#include "platform/layers/Layer.h"
#include "platform/layers/RunLoopTimer.h"
#include "platform/layers/TextDrawing.h"
#include "uikit/styles/RunningStringPresenterStyles.h"

#include <memory>
#include <vector>

namespace qv {

class RunningStringPresenter : public LayerDelegate {
public:
    RunningStringPresenter();
    ~RunningStringPresenter();
    RunningStringPresenter(const RunningStringPresenter&) = delete;
    RunningStringPresenter& operator=(const RunningStringPresenter&) = delete;

    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();

    QRectF frame() const { return rootLayer_->frame(); }
    void setFrame(const QRectF& frame);
    const AttributedText& text() const { return text_; }
    void setText(const AttributedText& text);
    QSizeF textSize() const { return textSize_; }
    const std::shared_ptr<RunningStringPresenterStyles>& styles() const { return styles_; }
    void setStyles(std::shared_ptr<RunningStringPresenterStyles> styles);

    void startAnimationAfterDelay(bool delay);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return isAnimating_; }
    bool isWaiting() const { return delayTimer_ != nullptr; }

    bool isHidden() const { return rootLayer_->isHidden(); }
    void setHidden(bool hidden) { rootLayer_->setHidden(hidden); }

    void zoomToFrame(const QRectF& frame, double duration);
    void resetZoomToFrame();

    void redrawText();
    void refreshClipLayer();

    const LayerPtr& rootLayer() const { return rootLayer_; }
    const LayerPtr& clipLayer() const { return clipLayer_; }
    const LayerPtr& movingLayer() const { return movingLayer_; }
    const std::vector<LayerPtr>& textLayers() const { return textLayers_; }

    void drawLayer(Layer& layer, QPainter& painter) override;

protected:
    // How wide the text is on one line (the kit's measurement).
    virtual QSizeF measureText(const AttributedText& text) const { return qv::textSize(text); }

private:
    void delayTimerDidFire();
    void resetDelayTimer();
    void rebuildTextLayers();
    // Styles with a usable speed, text, and text wider than the frame.
    bool canRun() const;
    bool overflows() const;
    void drawTextInBounds(QPainter& painter, const QRectF& bounds);
    void drawClipMaskInBounds(QPainter& painter, const QRectF& bounds);

    LayerPtr rootLayer_;
    LayerPtr clipLayer_;
    LayerPtr movingLayer_;
    std::vector<LayerPtr> textLayers_;
    std::unique_ptr<RunLoopTimer> delayTimer_;
    bool isAnimating_ = false;
    std::shared_ptr<RunningStringPresenterStyles> styles_;
    AttributedText text_;
    QSizeF textSize_;
};

} // namespace qv
