/*
 * Wraps text with QTextLayout once, at construction, and keeps the lines for repeated drawing; two
 * helpers decide whether wrapping is needed and how tall the surrounding band becomes.
 */
#include "uikit/controls/ISMultilineText.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace qv {

// QTextLayout handles a single paragraph and does not break at a newline, so newlines become line
// separators first.
ISMultilineText::ISMultilineText(const QString& text, const TextAttributes& attributes, double width)
    : layout_(std::make_unique<QTextLayout>(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator),
                                            attributes.font)),
      attributes_(attributes)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    QTextCharFormat format;
    format.setFontUnderline(attributes.underline);
    format.setFontStrikeOut(attributes.strikeOut);
    layout_->setFormats({QTextLayout::FormatRange{0, int(layout_->text().size()), format}});
    const double wrap = std::max(0.0, width);
    double height = 0.0;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(wrap);
        line.setPosition(QPointF(0.0, height));
        height += line.height();
    }
    layout_->endLayout();
    // Rounded up so the last line is not cut: three lines of 15.2 give 46. Empty text still yields
    // one laid-out line, hence the explicit 0.
    size_ = QSizeF(wrap, text.isEmpty() ? 0.0 : std::ceil(height));
}

void ISMultilineText::drawAtPoint(QPainter& painter, const QPointF& point, const std::optional<QColor>& color) const
{
    painter.save();
    painter.setPen(color ? *color : attributes_.color);
    layout_->draw(&painter, point);
    painter.restore();
}

std::unique_ptr<ISMultilineText> wrappedWhereOverflowing(const AttributedText& text, double width)
{
    if (text.isEmpty() || width <= 0 || !textOverflows(text, width))
        return nullptr;
    return std::make_unique<ISMultilineText>(text.text, text.attributes, width);
}

double bandHeightForLines(const ISMultilineText& wrapped, const AttributedText& text, double lineBandHeight)
{
    // The margin is what the band leaves around one line: a band of 20 with a line of 14 leaves 6,
    // so wrapped text of 42 needs 48. A line taller than its band adds no margin.
    return wrapped.size().height() + std::max(0.0, lineBandHeight - textSize(text).height());
}

} // namespace qv
