#pragma once
// The packed colour of items and views below Qt: red in the low byte, then
// green, blue and alpha in the high byte. A component made from a fraction is
// fraction x 255 + 0.5, truncated.

#include <cstdint>

namespace qv {

struct RGBA {
    uint32_t value = 0;

    constexpr uint8_t red() const { return uint8_t(value); }
    constexpr uint8_t green() const { return uint8_t(value >> 8); }
    constexpr uint8_t blue() const { return uint8_t(value >> 16); }
    constexpr uint8_t alpha() const { return uint8_t(value >> 24); }
    constexpr uint8_t channel(int index) const { return uint8_t(value >> (8 * index)); }

    constexpr double redF() const { return red() / 255.0; }
    constexpr double greenF() const { return green() / 255.0; }
    constexpr double blueF() const { return blue() / 255.0; }
    constexpr double alphaF() const { return alpha() / 255.0; }

    friend constexpr bool operator==(RGBA, RGBA) = default;
};

constexpr uint8_t componentFromFraction(double fraction)
{
    const double scaled = fraction * 255.0 + 0.5;
    return scaled <= 0.0 ? 0 : scaled >= 255.0 ? 255 : uint8_t(scaled);
}

constexpr RGBA RGBAMakeWithAlpha(uint8_t red, uint8_t green, uint8_t blue, double alpha)
{
    return RGBA{uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16
                | uint32_t(componentFromFraction(alpha)) << 24};
}

constexpr RGBA RGBAMake(uint8_t red, uint8_t green, uint8_t blue)
{
    return RGBA{uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16 | 0xFF000000u};
}

constexpr RGBA RGBAFromComponents(double red, double green, double blue, double alpha)
{
    return RGBA{uint32_t(componentFromFraction(red)) | uint32_t(componentFromFraction(green)) << 8
                | uint32_t(componentFromFraction(blue)) << 16
                | uint32_t(componentFromFraction(alpha)) << 24};
}

} // namespace qv
