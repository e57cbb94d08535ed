/*
 * Turns styles into attributed text and shadows for the row's parts, and runs the single layer of
 * a drawn part. When the layer needs content, its delegate drawer_ fetches the current styles
 * through the context and calls the subclass's draw(). A change of size triggers that by itself; a
 * subclass whose content changes must call setNeedsDisplay().
 */
#include "lists/sources/QVSTItemStatePart.h"

#include "platform/core/LocalizedText.h"
#include "uikit/render/LayerExtensions.h"
#include "uikit/render/NamedLayer.h"
#include "uikit/render/SWContext.h"
#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/TextStyles.h"

namespace qv {

QString SourcePageText(const char* key)
{
    return QString::fromStdString(localizedString("SourcePageView", key));
}

AttributedText StyledText(const QString& text, const TextStyles* style, double alpha)
{
    TextAttributes attributes = style ? style->attributes().textAttributes() : TextAttributes{};
    // The factor multiplies the colour's own alpha: 0.8 with an alpha of 0.5 gives 0.4. An invalid
    // colour has nothing to fade and stays as it is.
    if (alpha < 1 && attributes.color.isValid())
        attributes.color.setAlphaF(attributes.color.alphaF() * alpha);
    return AttributedText(text, attributes);
}

QSizeF StyledTextSize(const QString& text, const TextStyles* style)
{
    return textSize(StyledText(text, style));
}

namespace {

std::optional<Shadow> rowShadow(const ShadowStyles* shadow)
{
    // Styles without a colour count as no shadow, just like a null pointer.
    if (shadow && shadow->hasColor())
        return shadow->shadow();
    return std::nullopt;
}

} // namespace

void DrawRowText(QPainter& painter, const QRectF& rect, const AttributedText& text, const ShadowStyles* shadow,
                 bool fade)
{
    DrawRowText(painter, rect, text, shadow, fade ? TextOverflow::Fade : TextOverflow::None);
}

void DrawRowText(QPainter& painter, const QRectF& rect, const AttributedText& text, const ShadowStyles* shadow,
                 TextOverflow overflow)
{
    TextDrawOptions options;
    options.overflow = overflow;
    options.shadow = rowShadow(shadow);
    drawText(painter, rect, text, options);
}

void DrawRowTextAt(QPainter& painter, const QPointF& point, const AttributedText& text, const ShadowStyles* shadow)
{
    drawTextAt(painter, point, text, rowShadow(shadow));
}

double RowRound(double value)
{
    return SWRound(value);
}

LayerPtr MakePartLayer(const char* name, LayerDelegate* delegate)
{
    LayerPtr layer = makeNamedLayer(name);
    layer->setDelegate(delegate);
    return layer;
}

// drawer_ is declared before layer_ because the layer is created with its address; keep that
// order.
QVSTDrawnPart::QVSTDrawnPart(QVSTItemStatePartContext* context, const char* layerName)
    : context_(context)
    , drawer_([this](Layer& layer, QPainter& painter) {
        if (&layer == layer_.get())
            if (const QVSTTableViewStyles* styles = partStyles())
                draw(painter, *styles);
    })
    , layer_(MakePartLayer(layerName, &drawer_))
{
}

QVSTDrawnPart::~QVSTDrawnPart()
{
    // A superlayer or another holder may keep the layer alive longer than this part, and its
    // delegate would then point at a destroyed drawer_.
    layer_->setDelegate(nullptr);
}

void QVSTDrawnPart::addToSuperlayer(Layer& superlayer)
{
    addSublayer(superlayer, layer_, true);
}

void QVSTDrawnPart::removeFromSuperlayer()
{
    layer_->removeFromSuperlayer();
}

void QVSTDrawnPart::setFrame(const QRectF& frame)
{
    // Compared before frame_ is overwritten. Moving a 100 by 20 part only shifts its layer;
    // widening it to 120 redraws at once, after frame_ is stored, so draw() sees the new size.
    const bool resized = frame.size() != frame_.size();
    layer_->setFrame(frame);
    frame_ = frame;
    if (resized) {
        layer_->setNeedsDisplay();
        layer_->displayIfNeeded();
    }
}

void QVSTDrawnPart::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    layer_->setHidden(hidden);
}

const QVSTTableViewStyles* QVSTDrawnPart::partStyles() const
{
    // The context is held weakly, so it turns null once the state is gone; these three getters
    // then answer with fixed defaults.
    return context_ ? context_->partStyles() : nullptr;
}

uint16_t QVSTDrawnPart::sizeMathBase() const
{
    return context_ ? context_->sizeMathBase() : 1000;
}

double QVSTDrawnPart::backingScaleFactor() const
{
    return context_ ? context_->backingScaleFactor() : 1.0;
}

} // namespace qv
