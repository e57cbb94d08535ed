/*
 * Both overloads end in wrappedTextSize: the plain-string one first joins the text and its
 * attributes into an AttributedText.
 */
#include "uikit/render/StringMeter.h"

namespace qv {

QSizeF StringMeter::measureMultilineText(const QString& text, const TextAttributes& attributes, double width) const
{
    return measureMultilineText(AttributedText(text, attributes), width);
}

QSizeF StringMeter::measureMultilineText(const AttributedText& text, double width) const
{
    return wrappedTextSize(text, width);
}

} // namespace qv
