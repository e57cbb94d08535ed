#pragma once
// Measures text wrapped at a width, with no limit on the height: what the
// chart's size label and other multi-line texts need to size their layers.

#include "platform/layers/TextDrawing.h"

#include <QSizeF>
#include <QString>

namespace qv {

class StringMeter {
public:
    StringMeter() = default;

    // The size the text takes when wrapped at `width` (at word boundaries,
    // long words anywhere). Empty text or a width not above 0: zero.
    QSizeF measureMultilineText(const QString& text, const TextAttributes& attributes, double width) const;
    QSizeF measureMultilineText(const AttributedText& text, double width) const;
};

} // namespace qv
