#pragma once
// A block of text word-wrapped at a fixed width (long words break anywhere),
// laid out once and drawn as often as needed, for message boxes.

#include "platform/layers/TextDrawing.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

namespace qv {

class ISMultilineText {
public:
    ISMultilineText(const QString& text, const TextAttributes& attributes, double width);

    // Width = the wrap width; height = what the laid-out lines use.
    QSizeF size() const { return size_; }
    int lineCount() const { return layout_->lineCount(); }
    const TextAttributes& attributes() const { return attributes_; }
    // Draws every line at the point, in `color` when one is given.
    void drawAtPoint(QPainter& painter, const QPointF& point, const std::optional<QColor>& color = {}) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    TextAttributes attributes_;
    QSizeF size_;
};

// `text` over several lines at `width`, in its own attributes; null where one
// line of that width holds it.
std::unique_ptr<ISMultilineText> wrappedWhereOverflowing(const AttributedText& text, double width);
// The height a band made `lineBandHeight` tall for one line of `text` needs
// to hold `wrapped` with the margins that one line has.
double bandHeightForLines(const ISMultilineText& wrapped, const AttributedText& text, double lineBandHeight);

} // namespace qv
