/*
 * Keeps a single attributed string and paints it at the top of the layer's bounds. Setters change
 * that string or the alignment and ask for a redisplay. Drawing measures the text first: if it
 * fits it is aligned, otherwise it is handed on to be cut at its end.
 */
#include "platform/layers/TextLayer.h"

#include <QPainter>

namespace qv {

TextLayer::TextLayer()
{
    text_.attributes.color = Qt::white;
    // Alignment and cut both depend on the width.
    setNeedsDisplayOnBoundsChange(true);
}

void TextLayer::setString(const QString& string)
{
    if (text_.text == string)
        return;
    text_.text = string;
    setNeedsDisplay();
}

void TextLayer::setFont(const QFont& font)
{
    text_.attributes.font = font;
    setNeedsDisplay();
}

void TextLayer::setForegroundColor(const QColor& color)
{
    text_.attributes.color = color;
    setNeedsDisplay();
}

void TextLayer::setAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    // Mirrors y within the bounds: with y 10 and height 20, 10 becomes 30.
    if (!contentsAreFlipped()) {
        // Text reads top-down whatever the orientation of the layer's space.
        painter.translate(0.0, 2.0 * b.y() + b.height());
        painter.scale(1.0, -1.0);
    }
    const QSizeF size = textSize(text_);
    AttributedText shown = text_;
    double x = b.x();
    if (size.width() <= b.width()) {
        if (alignment_ == TextAlignment::Center)
            x += (b.width() - size.width()) / 2.0;
        else if (alignment_ == TextAlignment::Right)
            x += b.width() - size.width();
        drawTextAt(painter, {x, b.y()}, shown);
        return;
    }
    // The rectangle is as high as the text, so drawText's vertical centring leaves it at the top.
    drawText(painter, QRectF(b.x(), b.y(), b.width(), size.height()), shown, {false, TextOverflow::Ellipsis, std::nullopt});
}

} // namespace qv
