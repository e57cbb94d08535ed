#pragma once
// Small steps the skin tables repeat.

#include "platform/core/Color.h"
#include "uikit/styles/ButtonStateStyles.h"
#include "uikit/styles/Colors.h"
#include "uikit/styles/NSYosemiteFont.h"
#include "uikit/styles/TextStyles.h"

namespace qv {

// Root's (the system's) reserved space: the chart's segment and the reserved
// part of a source row's space bar, so that one reads as the other.
constexpr RGBA kReservedSpaceColor = RGBAMakeWithAlpha(155, 104, 189, 0.6);

// The system font of the skin.
inline QFont skinFont(double size, FontWeight weight = FontWeight::Regular)
{
    return NSYosemiteFont::systemFontOfSize(size, weight);
}

inline QFont skinDigitsFont(double size, FontWeight weight = FontWeight::Regular)
{
    return NSYosemiteFont::monospacedDigitSystemFontOfSize(size, weight);
}

inline void setText(TextStyles& text, const QFont& font, const QColor& color)
{
    text.setFont(font);
    text.setColor(color);
}

// A copy of a text style in another colour.
inline std::shared_ptr<TextStyles> recoloured(const TextStyles& text, const QColor& color)
{
    auto copy = text.copyAs<TextStyles>();
    copy->setColor(color);
    return copy;
}

// The disabled label: the neutral one at half its alpha.
inline void setDisabledLabel(ButtonTextStyles& label)
{
    const auto neutral = label.neutral();
    label.setDisabled(recoloured(*neutral, colorWithMultipliedAlphaComponent(neutral->color(), 0.5)));
}

} // namespace qv
