#pragma once
// Text measuring and drawing for layer delegates, over QTextLayout: one-line
// size, wrapped size at a width, and drawing in a rectangle with vertical
// centring, optional horizontal centring, and a tail that fades out over its
// last 12 points or ends in an ellipsis when the text does not fit; names cut
// in their middle instead, so that an extension stays readable.

#include "platform/layers/Drawing.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>

namespace qv {

struct TextAttributes {
    QFont font;
    QColor color{0, 0, 0};
    bool underline = false;
    bool strikeOut = false;
};

// A string with attributes for the whole and, optionally, for parts of it.
struct AttributedText {
    QString text;
    TextAttributes attributes;
    QList<QTextLayout::FormatRange> runs; // drawn over the whole's format

    AttributedText() = default;
    AttributedText(QString string, TextAttributes whole) : text(std::move(string)), attributes(std::move(whole)) {}
    bool isEmpty() const { return text.isEmpty(); }
    // The same text in one colour (for shadow copies).
    AttributedText withColor(const QColor& color) const;
};

enum class TextOverflow { None, Fade, Ellipsis, MiddleEllipsis };

struct TextDrawOptions {
    bool centerHorizontally = false;
    TextOverflow overflow = TextOverflow::None;
    // A sharp copy of the text in the shadow's colour, drawn first at its
    // offset (the blur radius is not used for text).
    std::optional<Shadow> shadow;
};

constexpr double TextFadeLength = 12.0;

// Width of the text on one line and the height of that line.
QSizeF textSize(const AttributedText& text);
// Size of the text wrapped at `width` (at word boundaries, long words anywhere).
QSizeF wrappedTextSize(const AttributedText& text, double width);
// Whether a one-line text is too wide for `width` to be drawn whole (less
// than a point over still counts as fitting).
bool textOverflows(const AttributedText& text, double width);
// The text as a rectangle `width` wide shows it with a middle ellipsis: the
// text itself when it fits, else its start, "…" and its end, no wider than
// `width` (only "…", or nothing, where not even that fits).
AttributedText textElidedInMiddle(const AttributedText& text, double width);
// Nothing for an empty text or a rectangle without area.
void drawText(QPainter& painter, const QRectF& rect, const AttributedText& text, const TextDrawOptions& options = {});
// One line with its top-left corner at `point`.
void drawTextAt(QPainter& painter, const QPointF& point, const AttributedText& text,
                const std::optional<Shadow>& shadow = std::nullopt);

} // namespace qv
