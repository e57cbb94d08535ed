#pragma once
// One text appearance. Alignment and line-break values are the numbers the
// skin writes (0 = not set for both); `paragraphStyle()` and `attributes()`
// map them, once, to what the kit's text drawing takes.

#include "platform/layers/TextDrawing.h"
#include "uikit/styles/StylesBase.h"

#include <optional>

#define QV_TEXT_STYLES_PROPERTIES(STORED, NESTED, NUMBER)                                                 \
    STORED(std::optional<QFont>, font, setFont)                                                            \
    STORED(QColor, color, setColor)                                                                        \
    STORED(uint64_t, underlineStyle, setUnderlineStyle)                                                    \
    STORED(uint64_t, strikethroughStyle, setStrikethroughStyle)                                            \
    STORED(bool, isBold, setIsBold)                                                                        \
    STORED(bool, isItalic, setIsItalic)                                                                    \
    STORED(int64_t, paragraphAlignment, setParagraphAlignment)                                             \
    STORED(uint64_t, lineBreakMode, setLineBreakMode)                                                      \
    STORED(double, hyphenationFactor, setHyphenationFactor)

namespace qv {

// The paragraph settings of a text style, for the kit's drawing.
struct ParagraphStyle {
    enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
    Qt::Alignment alignment = Qt::AlignLeft;
    LineBreak lineBreak = LineBreak::WordWrap;
    // Kept for the skin's sake; the kit does not hyphenate.
    float hyphenationFactor = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// What a text style draws with: only what it sets.
struct TextStyleAttributes {
    std::optional<QFont> font;
    std::optional<QColor> color;
    uint64_t underlineStyle = 0;
    uint64_t strikethroughStyle = 0;
    std::optional<ParagraphStyle> paragraph;

    // The kit's attributes: unset font or colour give the kit's defaults.
    TextAttributes textAttributes() const;
    AttributedText attributedText(const QString& text) const { return AttributedText(text, textAttributes()); }
};

// The same attributes with another foreground colour (a shadow copy of a text).
TextStyleAttributes AttributesWithForegroundColor(const QColor& color, const TextStyleAttributes& attributes);

class TextStyles : public StylesBase {
    QV_STYLES_CLASS(TextStyles, StylesBase, QV_TEXT_STYLES_PROPERTIES)

    // The values `paragraphAlignment` takes.
    static constexpr int64_t AlignmentLeft = 0;
    static constexpr int64_t AlignmentRight = 1;
    static constexpr int64_t AlignmentCenter = 2;
    static constexpr int64_t AlignmentJustified = 3;
    static constexpr int64_t AlignmentNatural = 4;
    // The values `lineBreakMode` takes.
    static constexpr uint64_t LineBreakByWordWrapping = 0;
    static constexpr uint64_t LineBreakByCharWrapping = 1;
    static constexpr uint64_t LineBreakByClipping = 2;
    static constexpr uint64_t LineBreakByTruncatingHead = 3;
    static constexpr uint64_t LineBreakByTruncatingTail = 4;
    static constexpr uint64_t LineBreakByTruncatingMiddle = 5;
    static constexpr uint64_t UnderlineStyleSingle = 1;

    // None while alignment, line break and hyphenation are all unset.
    std::optional<ParagraphStyle> paragraphStyle() const;
    TextStyleAttributes attributes() const;
    // The font with the bold and italic traits applied; none without a font.
    std::optional<QFont> effectiveFont() const;
};

} // namespace qv
