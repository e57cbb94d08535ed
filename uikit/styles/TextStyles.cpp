/*
 * Turns the text properties of a skin into attributes for drawing. attributes() gathers the font,
 * colour, line styles and paragraph style, leaving out what is not set, and textAttributes() then
 * reduces the result to the form drawing takes. That last step does not carry the paragraph style,
 * so callers needing it must read it from the TextStyleAttributes.
 */
#include "uikit/styles/TextStyles.h"

namespace qv {

TextAttributes TextStyleAttributes::textAttributes() const
{
    TextAttributes result;
    if (font)
        result.font = *font;
    if (color)
        result.color = *color;
    // Any non-zero style becomes a plain on, so different underline styles look the same from here
    // on.
    result.underline = underlineStyle != 0;
    result.strikeOut = strikethroughStyle != 0;
    return result;
}

TextStyleAttributes AttributesWithForegroundColor(const QColor& color, const TextStyleAttributes& attributes)
{
    TextStyleAttributes result = attributes;
    result.color = color;
    return result;
}

std::optional<ParagraphStyle> TextStyles::paragraphStyle() const
{
    // No style is returned only when all three are 0; a hyphenation factor of 0.5 alone is enough
    // to produce one.
    if (paragraphAlignment() == 0 && lineBreakMode() == 0 && hyphenationFactor() == 0)
        return std::nullopt;
    ParagraphStyle style;
    switch (paragraphAlignment()) {
    case AlignmentRight: style.alignment = Qt::AlignRight; break;
    case AlignmentCenter: style.alignment = Qt::AlignHCenter; break;
    case AlignmentJustified: style.alignment = Qt::AlignJustify; break;
    // A value without a case of its own becomes left alignment, and likewise word wrapping below.
    default: style.alignment = Qt::AlignLeft; break;
    }
    switch (lineBreakMode()) {
    case LineBreakByCharWrapping: style.lineBreak = ParagraphStyle::LineBreak::CharWrap; break;
    case LineBreakByClipping: style.lineBreak = ParagraphStyle::LineBreak::Clip; break;
    case LineBreakByTruncatingHead: style.lineBreak = ParagraphStyle::LineBreak::TruncateHead; break;
    case LineBreakByTruncatingTail: style.lineBreak = ParagraphStyle::LineBreak::TruncateTail; break;
    case LineBreakByTruncatingMiddle: style.lineBreak = ParagraphStyle::LineBreak::TruncateMiddle; break;
    default: style.lineBreak = ParagraphStyle::LineBreak::WordWrap; break;
    }
    style.hyphenationFactor = float(hyphenationFactor());
    return style;
}

std::optional<QFont> TextStyles::effectiveFont() const
{
    if (!font())
        return std::nullopt;
    QFont result = *font();
    // The flags only add: a false isBold() does not remove boldness the font already has. The
    // changes are made on a copy, so the stored font keeps its weight and slant.
    if (isBold())
        result.setBold(true);
    if (isItalic())
        result.setItalic(true);
    return result;
}

TextStyleAttributes TextStyles::attributes() const
{
    TextStyleAttributes result;
    result.font = effectiveFont();
    // An invalid colour means unset and is left out, so textAttributes() keeps the default colour
    // of TextAttributes.
    if (color().isValid())
        result.color = color();
    result.underlineStyle = underlineStyle();
    result.strikethroughStyle = strikethroughStyle();
    result.paragraph = paragraphStyle();
    return result;
}

} // namespace qv
