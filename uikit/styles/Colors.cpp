/*
 * Builds colours from bytes, packed integers, grey levels and other colours. The byte, hex and
 * white functions all end in fromBytes, which limits alpha but takes its bytes as they come, so
 * callers bring them into 0..255 first by clamping, masking or rounding. The two derivations
 * return a new colour and leave their argument unchanged.
 */
#include "uikit/styles/Colors.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QColor fromBytes(int red, int green, int blue, double alpha)
{
    QColor color;
    color.setRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

} // namespace

QColor ColorWithRGBAndAlpha(int red, int green, int blue, double alpha)
{
    return fromBytes(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255), alpha);
}

QColor ColorWithRGB(int red, int green, int blue) { return ColorWithRGBAndAlpha(red, green, blue, 1.0); }

QColor ColorWithHexAndAlpha(uint32_t hex, double alpha)
{
    // Bits 24..31 are ignored, so 0xFF102030 and 0x102030 give the same colour; opacity comes from
    // the parameter alone.
    return fromBytes(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF), alpha);
}

QColor ColorWithHex(uint32_t hex) { return ColorWithHexAndAlpha(hex, 1.0); }

QColor ColorWithWhiteAndAlpha(double white, double alpha)
{
    // White 0.5 becomes 127.5 and rounds to level 128.
    const int level = int(std::round(std::clamp(white, 0.0, 1.0) * 255.0));
    return fromBytes(level, level, level, alpha);
}

QColor ColorWithWhite(double white) { return ColorWithWhiteAndAlpha(white, 1.0); }

QColor colorWithMultipliedAlphaComponent(const QColor& color, double factor)
{
    QColor result = color;
    // Alpha 0.8 with factor 1.5 would be 1.2 and stays at 1.0.
    result.setAlphaF(float(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return result;
}

QColor colorWithBrightnessOffset(const QColor& color, double offset)
{
    float hue = 0, saturation = 0, value = 0, alpha = 0;
    color.toHsv().getHsvF(&hue, &saturation, &value, &alpha);
    const double brightness = std::clamp(double(value) + offset, 0.0, 1.0);
    // An achromatic colour reports hue -1; keep it achromatic.
    return QColor::fromHsvF(hue < 0 ? -1.0f : hue, saturation, float(brightness), alpha).toRgb();
}

} // namespace qv
