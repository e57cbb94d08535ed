/*
 * Builds the ball as a small layer tree: three rings, a glyph, a text and a clickable area under
 * one root layer. Each part wraps its own layer and shows or hides it through opacity, with 0
 * meaning hidden. A ring is a square layer rounded into a circle, with four mask quarters that
 * choose which sectors show. Hover and click events travel from the clickable area through CZBall
 * to its delegate.
 */
#include "collector/CZBall.h"

#include "platform/core/Assert.h"
#include "platform/layers/Animation.h"
#include "platform/layers/TextDrawing.h"
#include "platform/layers/Transaction.h"
#include "uikit/controls/IXHostProtocol.h"
#include "uikit/render/NamedLayer.h"

#include <QPainter>

#include <cmath>
#include <limits>
#include <numbers>

namespace qv {

namespace {

LayerPtr makeCentredLayer(const char* name, const QPointF& position, const QSizeF& size)
{
    LayerPtr layer = Layer::create();
    layer->setName(QString::fromLatin1(name));
    layer->setBounds(QRectF(QPointF(0, 0), size));
    layer->setPosition(position);
    return layer;
}

} // namespace

// ---- Ring bar ----------------------------------------------------------------

CZBallRingBarLayer::CZBallRingBarLayer() : layer_(makeNamedLayer("collector drop area ball bar"))
{
    layer_->setOpacity(0);
}

void CZBallRingBarLayer::setBarWidth(double width, double fullWidth, double height, const QPointF& position,
                                     double angle, const QColor& color)
{
    QTransform turn;
    turn.rotate(angle);
    // The vector from the centre to the band's starting corner is turned with the band. For a full
    // width of 10, a height of 2 and 90 degrees, (-5, -1) becomes (1, -5). It uses fullWidth, not
    // width, so the start stays put while the band grows.
    const QPointF offset = turn.map(QPointF(-fullWidth / 2, -height / 2));
    // The frame is set under an identity transform and the turn applied afterwards, so width and
    // height are those of the unturned band.
    layer_->setTransform(QTransform());
    layer_->setFrame(QRectF(position + offset, QSizeF(width, height)));
    layer_->setTransform(turn);
    layer_->setBackgroundColor(color);
}

// ---- Ring --------------------------------------------------------------------

CZBallRingLayer::CZBallRingLayer(const QPointF& position, const QSizeF& size)
    : layer_(makeCentredLayer("collector drop area ball shape", position, size)),
      maskContainerLayer_(makeNamedLayer("collector drop area ball shape mask"))
{
    layer_->setOpacity(0);
    // The ring shows only where these opaque quarters cover it; updateShape places them and
    // switches them on or off.
    for (auto& mask : maskLayers_) {
        mask = Layer::create();
        mask->setAnchorPoint({0, 0});
        mask->setBackgroundColor(Qt::white);
        maskContainerLayer_->addSublayer(mask);
    }
    maskContainerLayer_->setFrame(QRectF(QPointF(0, 0), size));
    layer_->setMask(maskContainerLayer_);
}

void CZBallRingLayer::setColor(const QColor& color, double outerWidth, double innerWidth, uint64_t showSectors,
                               double sectorsInset)
{
    // A ring needs an inner width below the outer one, or its border would be zero or negative. An
    // inner width of 0 is exempt because it means a disc.
    QV_ASSERT(!(innerWidth > 0 && innerWidth >= outerWidth), "Inner width %f should be smaller than outerWidth %f",
              innerWidth, outerWidth);
    color_ = color;
    outerWidth_ = outerWidth;
    innerWidth_ = innerWidth;
    visibleSectors_ = showSectors;
    sectorsInset_ = sectorsInset;
    updateShape();
}

void CZBallRingLayer::updateShape()
{
    const double ow = outerWidth_;
    const double iw = innerWidth_;
    layer_->setBounds(QRectF(0, 0, ow, ow));
    layer_->setCornerRadius(ow / 2);
    // A ring is drawn as a border: outer 40 and inner 30 give a border of 5. Each branch also
    // clears what the other sets, since one layer may switch between ring and disc.
    if (iw > 0) {
        layer_->setBackgroundColor(QColor());
        layer_->setBorderColor(color_);
        layer_->setBorderWidth((ow - iw) / 2);
    } else {
        layer_->setBackgroundColor(color_);
        layer_->setBorderColor(QColor());
        layer_->setBorderWidth(0);
    }
    const double w = ow / 2;
    const double h = ow / 2;
    const double d = sectorsInset_;
    maskContainerLayer_->setFrame(QRectF(0, 0, ow, ow));
    // Bits 0 to 3 stand for right at low y, right at high y, left at high y and left at low y.
    // With ow = 40 and an inset of 2, each quarter is 18 by 18 and a gap 4 wide separates them. A
    // showSectors of 5 shows two opposite quarters.
    const QRectF quarters[4] = {
        QRectF(w + d, 0, w - d, h - d),
        QRectF(w + d, h + d, w - d, h - d),
        QRectF(0, h + d, w - d, h - d),
        QRectF(0, 0, w - d, h - d),
    };
    for (size_t i = 0; i < 4; ++i) {
        maskLayers_[i]->setFrame(quarters[i]);
        maskLayers_[i]->setOpacity((visibleSectors_ & (uint64_t(1) << i)) ? 1 : 0);
    }
}

void CZBallRingLayer::startRotationAnimationWithPeriod(double period)
{
    const double sign = period > 0 ? 1.0 : (period < 0 ? -1.0 : 0.0);
    // One repeat is a whole turn, so its end matches its start and the loop has no jump. A period
    // of 0 gives no turn at all.
    auto animation = BasicAnimation::make("transform.rotation.z", 0.0, 2 * std::numbers::pi * sign, std::abs(period));
    animation->setRepeatCount(RepeatForever);
    layer_->addAnimation(*animation, "transform.rotation.z");
}

void CZBallRingLayer::stopRotationAnimation()
{
    layer_->removeAnimation("transform.rotation.z");
}

void CZBallRingLayer::setBarExtended(bool extended, double angle)
{
    // Made on first use and hidden until setBarHidden(false).
    if (!bar_) {
        bar_ = std::make_unique<CZBallRingBarLayer>();
        bar_->addToSuperlayer(*layer_);
    }
    const double ow = outerWidth_;
    const double iw = innerWidth_;
    // The mean diameter, so the band runs between the middles of the ring's stroke: 35 for outer
    // 40 and inner 30, with a thickness of 5. Sizes and colour are read now; a later setColor does
    // not reach the bar until this is called again.
    const double full = (ow + iw) / 2;
    bar_->setBarWidth(extended ? full : 0, full, (ow - iw) / 2, QPointF(ow / 2, ow / 2), angle, color_);
}

void CZBallRingLayer::setBarHidden(bool hidden)
{
    if (bar_)
        bar_->setHidden(hidden);
}

// Swells the ring to the maximum, shrinks it to the minimum, returns to the initial width and
// settles at the final one. Only animations are added; the stored widths and the border width stay
// as they are.
void CZBallRingLayer::startPopAnimation(double delay, double popPeriod, double pushPeriod, double initialOuterWidth,
                                        double maxOuterWidth, double minOuterWidth, double finalOuterWidth)
{
    const double total = delay + 2 * popPeriod + pushPeriod;
    // Avoids dividing by zero below; written as a negation so that NaN returns as well.
    if (!(total > 0))
        return;
    // With a delay of 1, a pop of 2 and a push of 1 the total is 6, and the keys fall at 0, 1, 2,
    // 3.5, 4 and 6 seconds, each divided by 6. The first two widths are equal, which holds the
    // ring still during the delay.
    const std::vector<double> times = {0,
                                       delay / total,
                                       (delay + popPeriod / 2) / total,
                                       (delay + popPeriod + pushPeriod / 2) / total,
                                       (delay + popPeriod + pushPeriod) / total,
                                       1};
    const double widths[] = {initialOuterWidth, initialOuterWidth, maxOuterWidth,
                             minOuterWidth,     initialOuterWidth, finalOuterWidth};
    std::vector<AnimationValue> bounds;
    std::vector<AnimationValue> radii;
    for (double w : widths) {
        bounds.emplace_back(QRectF(0, 0, w, w));
        radii.emplace_back(w / 2);
    }
    // Bounds and corner radius share key times and duration, so the radius stays half the width
    // and the shape stays round.
    KeyframeAnimation boundsAnimation("bounds");
    boundsAnimation.setValues(bounds);
    boundsAnimation.setKeyTimes(times);
    boundsAnimation.setDuration(total);
    KeyframeAnimation radiusAnimation("cornerRadius");
    radiusAnimation.setValues(radii);
    radiusAnimation.setKeyTimes(times);
    radiusAnimation.setDuration(total);
    layer_->addAnimation(boundsAnimation, "bounds");
    layer_->addAnimation(radiusAnimation, "cornerRadius");
}

// ---- Text --------------------------------------------------------------------

CZBallTextLayer::CZBallTextLayer(const QPointF& position, const QSizeF& size)
    : layer_(makeCentredLayer("collector drop area ball text", position, size))
{
    layer_->setOpacity(0);
    layer_->setDelegate(this);
}

CZBallTextLayer::~CZBallTextLayer()
{
    // A superlayer may hold the layer longer than this object lives, so the pointer back is
    // cleared.
    layer_->setDelegate(nullptr);
}

void CZBallTextLayer::setText(const std::optional<QString>& text)
{
    // A repeated text also leaves the opacity alone: after a fade it stays hidden until a
    // different text or showTextSteadily.
    if (text == text_)
        return;
    text_ = text;
    if (text_) {
        layer_->setNeedsDisplay();
        // Draws at once, so the new text is in place before the layer is made visible.
        layer_->displayIfNeeded();
        layer_->setOpacity(1);
    } else {
        layer_->setOpacity(0);
        layer_->setNeedsDisplay();
    }
}

void CZBallTextLayer::resetTextAfterFadeOutAnimation(double duration)
{
    auto animation = BasicAnimation::make("opacity", 1.0, 0.0, duration);
    layer_->addAnimation(*animation, "opacity");
    // The layer's own opacity goes to 0 too, so the text stays hidden when the animation ends;
    // text_ is kept.
    layer_->setOpacity(0);
}

void CZBallTextLayer::showTextSteadily()
{
    // The running fade goes first, as it would otherwise hide the opacity set next.
    layer_->removeAnimation(QStringLiteral("opacity"));
    layer_->setOpacity(text_ ? 1 : 0);
}

void CZBallTextLayer::drawLayer(Layer& layer, QPainter& painter)
{
    if (&layer != layer_.get())
        return;
    // Counted before the text is checked, so a draw that leaves the layer empty counts too.
    ++drawCount_;
    if (!text_ || !textStyles_)
        return;
    const AttributedText text = textStyles_->attributes().attributedText(*text_);
    const QSizeF size = textSize(text);
    const QRectF bounds = layer.bounds();
    // Centres the text, then moves it by 1 towards lower y: a 20 by 10 text in a 40 by 40 layer
    // starts at (10, 14).
    drawTextAt(painter, QPointF((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2 - 1.0),
               text);
}

// ---- Glyph -------------------------------------------------------------------

CZBallGlyphLayer::CZBallGlyphLayer(const QPointF& position, const QSizeF& size)
    : layer_(makeCentredLayer("collector drop area ball glyph", position, size))
{
    layer_->setOpacity(0);
}

void CZBallGlyphLayer::setGlyph(ImageRef glyph)
{
    glyph_ = std::move(glyph);
    if (glyph_) {
        // The layer takes the glyph's own size in place of the ball's. The image is rasterized at
        // a scale of at least 2, using the layer's scale at this moment; a null glyph clears the
        // image but keeps the bounds.
        layer_->setBounds(QRectF(QPointF(0, 0), glyph_->size()));
        layer_->setContents(glyph_->rasterized(std::max(2.0, layer_->contentsScale())));
    } else {
        layer_->setContents(QImage());
    }
}

// ---- Ball --------------------------------------------------------------------

CZBall::CZBall(std::shared_ptr<CZBallStyles> styles)
    : styles_(std::move(styles)), rootLayer_(makeNamedLayer("collector drop area ball root"))
{
    const QSizeF size = styles_ ? styles_->size() : QSizeF();
    rootLayer_->setBounds(QRectF(QPointF(0, 0), size));
    const QPointF centre(size.width() / 2, size.height() / 2);
    ringInnerLayer_ = std::make_unique<CZBallRingLayer>(centre, size);
    ringMiddleLayer_ = std::make_unique<CZBallRingLayer>(centre, size);
    ringOuterLayer_ = std::make_unique<CZBallRingLayer>(centre, size);
    glyphLayer_ = std::make_unique<CZBallGlyphLayer>(centre, size);
    textLayer_ = std::make_unique<CZBallTextLayer>(centre, size);
    // Added from back to front: the glyph and text lie over the rings, and the clickable area
    // comes last.
    ringInnerLayer_->addToSuperlayer(*rootLayer_);
    ringMiddleLayer_->addToSuperlayer(*rootLayer_);
    ringOuterLayer_->addToSuperlayer(*rootLayer_);
    glyphLayer_->addToSuperlayer(*rootLayer_);
    textLayer_->addToSuperlayer(*rootLayer_);
    clickableArea_ = std::make_unique<IXClickableArea>(true, true);
    clickableArea_->setDelegate(this);
    // Matches needsClickableArea_, which starts false; setNeedsClickableArea keeps the two in
    // step.
    clickableArea_->setDisabled(true);
    clickableArea_->addToSuperlayer(*rootLayer_);
    clickableArea_->setFrame(rootLayer_->bounds());
}

CZBall::~CZBall()
{
    // The delegate is cleared before disconnecting, so nothing the area does on the way out can
    // call into a ball being destroyed.
    clickableArea_->setDelegate(nullptr);
    disconnectFromIxHost();
}

void CZBall::addToSuperlayer(Layer& superlayer)
{
    rootLayer_->setContentsScale(superlayer.contentsScale());
    superlayer.addSublayer(rootLayer_);
}

void CZBall::removeFromSuperlayer()
{
    rootLayer_->removeFromSuperlayer();
}

void CZBall::connectToIxHost(IXHostProtocol* host)
{
    // Leaves the old host first, so the area is connected to one host at most; null only
    // disconnects. The host is not owned and must stay alive until disconnected.
    disconnectFromIxHost();
    ixHost_ = host;
    if (host)
        clickableArea_->connectToIxHost(*host);
}

void CZBall::disconnectFromIxHost()
{
    if (!ixHost_)
        return;
    clickableArea_->disconnectFromIxHost(*ixHost_);
    ixHost_ = nullptr;
}

void CZBall::setFrame(const QRectF& frame)
{
    rootLayer_->setFrame(frame);
    // The area sits inside the root layer, so it takes the root's bounds rather than its frame.
    clickableArea_->setFrame(rootLayer_->bounds());
}

void CZBall::setNeedsClickableArea(bool needs)
{
    needsClickableArea_ = needs;
    clickableArea_->setDisabled(!needs);
}

void CZBall::clickableAreaDidHover(IXClickableArea& area)
{
    if (&area != clickableArea_.get())
        return;
    // Stored before the call, so the delegate can read isHovered() from the ball.
    isHovered_ = area.isHovered();
    if (auto* delegate = delegate_.get())
        delegate->ballClickableAreaDidHover(*this);
}

void CZBall::clickableAreaDidClick(IXClickableArea& area)
{
    if (&area != clickableArea_.get())
        return;
    if (auto* delegate = delegate_.get())
        delegate->ballClickableAreaDidClick(*this);
}

} // namespace qv
