#pragma once
// Colours as the skin writes them: 0xRRGGBB integers, bytes, grey levels, and
// small derivations of a colour. All are plain sRGB colours.

#include <QColor>

#include <cstdint>

namespace qv {

QColor ColorWithRGBAndAlpha(int red, int green, int blue, double alpha);
QColor ColorWithRGB(int red, int green, int blue);
// Red in bits 16..23, green 8..15, blue 0..7.
QColor ColorWithHexAndAlpha(uint32_t hex, double alpha);
QColor ColorWithHex(uint32_t hex);
// Every component round(white x 255) (halves away from zero) / 255.
QColor ColorWithWhiteAndAlpha(double white, double alpha);
QColor ColorWithWhite(double white);

QColor colorWithMultipliedAlphaComponent(const QColor& color, double factor);
// Same hue, saturation and alpha; brightness moved by the offset (kept in 0..1).
QColor colorWithBrightnessOffset(const QColor& color, double offset);

} // namespace qv
