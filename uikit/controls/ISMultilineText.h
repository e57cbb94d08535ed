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

} // namespace qv
