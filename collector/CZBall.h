#pragma once
// The round badge at the left of the collector's drop area: three concentric
// rings, a glyph and a short text over them. Not a view: it owns a root layer
// that the drop area adds to its tree, and reports hover and clicks of its
// clickable area to its delegate. The drop-area states set everything else.

#include "platform/core/Weak.h"
#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"
#include "uikit/controls/IXClickableArea.h"
#include "uikit/render/Image.h"
#include "uikit/styles/CZDropAreaViewStyles.h"

#include <array>
#include <memory>

namespace qv {

class CZBall;
class IXHostProtocol;

class CZBallDelegate : public virtual Trackable {
public:
    virtual void ballClickableAreaDidHover(CZBall& ball) = 0;
    virtual void ballClickableAreaDidClick(CZBall& ball) = 0;

protected:
    ~CZBallDelegate() = default;
};

// A band across a ring, as thick as the ring, that grows from one end.
class CZBallRingBarLayer {
public:
    CZBallRingBarLayer();
    const LayerPtr& layer() const { return layer_; }
    void addToSuperlayer(Layer& superlayer) { superlayer.addSublayer(layer_); }
    void removeFromSuperlayer() { layer_->removeFromSuperlayer(); }
    bool isHidden() const { return layer_->opacity() == 0; }
    void setHidden(bool hidden) { layer_->setOpacity(hidden ? 0 : 1); }
    // Degrees about `position`; width 0 is collapsed at the band's start.
    void setBarWidth(double width, double fullWidth, double height, const QPointF& position, double angle,
                     const QColor& color);

private:
    LayerPtr layer_;
};

class CZBallRingLayer {
public:
    // Quarter bits of `showSectors`.
    static constexpr uint64_t SectorAll = 15;

    CZBallRingLayer(const QPointF& position, const QSizeF& size);
    const LayerPtr& layer() const { return layer_; }
    void addToSuperlayer(Layer& superlayer) { superlayer.addSublayer(layer_); }
    void removeFromSuperlayer() { layer_->removeFromSuperlayer(); }

    // An inner width of 0 draws a disc.
    void setColor(const QColor& color, double outerWidth, double innerWidth, uint64_t showSectors,
                  double sectorsInset);
    const QColor& color() const { return color_; }
    double outerWidth() const { return outerWidth_; }
    double innerWidth() const { return innerWidth_; }
    uint64_t visibleSectors() const { return visibleSectors_; }
    double sectorsInset() const { return sectorsInset_; }
    const std::array<LayerPtr, 4>& maskLayers() const { return maskLayers_; }

    bool isHidden() const { return layer_->opacity() == 0; }
    void setHidden(bool hidden) { layer_->setOpacity(hidden ? 0 : 1); }

    // The period's sign gives the direction; endless until stopped.
    void startRotationAnimationWithPeriod(double period);
    void stopRotationAnimation();

    void setBarExtended(bool extended, double angle);
    bool isBarHidden() const { return bar_ ? bar_->isHidden() : false; }
    void setBarHidden(bool hidden);
    CZBallRingBarLayer* bar() const { return bar_.get(); }

    void startPopAnimation(double delay, double popPeriod, double pushPeriod, double initialOuterWidth,
                           double maxOuterWidth, double minOuterWidth, double finalOuterWidth);

private:
    void updateShape();

    LayerPtr layer_;
    LayerPtr maskContainerLayer_;
    std::array<LayerPtr, 4> maskLayers_;
    double outerWidth_ = 0;
    double innerWidth_ = 0;
    uint64_t visibleSectors_ = SectorAll;
    double sectorsInset_ = 0;
    std::unique_ptr<CZBallRingBarLayer> bar_;
    QColor color_;
};

class CZBallTextLayer : public LayerDelegate {
public:
    CZBallTextLayer(const QPointF& position, const QSizeF& size);
    ~CZBallTextLayer();
    const LayerPtr& layer() const { return layer_; }
    void addToSuperlayer(Layer& superlayer) { superlayer.addSublayer(layer_); }
    void removeFromSuperlayer() { layer_->removeFromSuperlayer(); }
    void setTextStyles(std::shared_ptr<TextStyles> styles) { textStyles_ = std::move(styles); }
    const std::shared_ptr<TextStyles>& textStyles() const { return textStyles_; }
    // Null hides the text.
    void setText(const std::optional<QString>& text);
    const std::optional<QString>& text() const { return text_; }
    // Fades the number out over one tick; the text stays for the next one.
    void resetTextAfterFadeOutAnimation(double duration);
    // Ends a fade: the text shows at full opacity until told otherwise.
    void showTextSteadily();
    void drawLayer(Layer& layer, QPainter& painter) override;
    // How many times the text was drawn (a repeated text is not redrawn).
    int drawCount() const { return drawCount_; }

private:
    LayerPtr layer_;
    std::shared_ptr<TextStyles> textStyles_;
    std::optional<QString> text_;
    int drawCount_ = 0;
};

class CZBallGlyphLayer {
public:
    CZBallGlyphLayer(const QPointF& position, const QSizeF& size);
    const LayerPtr& layer() const { return layer_; }
    void addToSuperlayer(Layer& superlayer) { superlayer.addSublayer(layer_); }
    void removeFromSuperlayer() { layer_->removeFromSuperlayer(); }
    void setGlyph(ImageRef glyph);
    const ImageRef& glyph() const { return glyph_; }
    bool isHidden() const { return layer_->opacity() == 0; }
    void setHidden(bool hidden) { layer_->setOpacity(hidden ? 0 : 1); }

private:
    LayerPtr layer_;
    ImageRef glyph_;
};

class CZBall : public IXClickableAreaDelegate {
public:
    explicit CZBall(std::shared_ptr<CZBallStyles> styles);
    ~CZBall();
    CZBall(const CZBall&) = delete;
    CZBall& operator=(const CZBall&) = delete;

    const LayerPtr& rootLayer() const { return rootLayer_; }
    void addToSuperlayer(Layer& superlayer);
    void removeFromSuperlayer();
    void connectToIxHost(IXHostProtocol* host);
    void disconnectFromIxHost();

    QRectF frame() const { return rootLayer_ ? rootLayer_->frame() : QRectF(); }
    void setFrame(const QRectF& frame);
    bool needsClickableArea() const { return needsClickableArea_; }
    void setNeedsClickableArea(bool needs);
    bool isHovered() const { return isHovered_; }
    const IXClickableArea& clickableArea() const { return *clickableArea_; }

    CZBallRingLayer& ringInnerLayer() const { return *ringInnerLayer_; }
    CZBallRingLayer& ringMiddleLayer() const { return *ringMiddleLayer_; }
    CZBallRingLayer& ringOuterLayer() const { return *ringOuterLayer_; }
    CZBallGlyphLayer& glyphLayer() const { return *glyphLayer_; }
    CZBallTextLayer& textLayer() const { return *textLayer_; }

    CZBallDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(CZBallDelegate* delegate) { delegate_ = delegate; }

    void clickableAreaDidHover(IXClickableArea& area) override;
    void clickableAreaDidClick(IXClickableArea& area) override;

private:
    std::shared_ptr<CZBallStyles> styles_;
    IXHostProtocol* ixHost_ = nullptr;
    LayerPtr rootLayer_;
    std::unique_ptr<CZBallRingLayer> ringInnerLayer_;
    std::unique_ptr<CZBallRingLayer> ringMiddleLayer_;
    std::unique_ptr<CZBallRingLayer> ringOuterLayer_;
    std::unique_ptr<CZBallGlyphLayer> glyphLayer_;
    std::unique_ptr<CZBallTextLayer> textLayer_;
    std::unique_ptr<IXClickableArea> clickableArea_;
    bool isHovered_ = false;
    bool needsClickableArea_ = false;
    WeakPtr<CZBallDelegate> delegate_;
};

} // namespace qv
