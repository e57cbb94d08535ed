#pragma once
// One ring of the chart and the fixed table the rings are built from.
//
// Ring 0 is the centre disc (the current directory), rings 1 to 5 are wide
// touching rings, rings 6 to 15 thin rings with a small gap before each:
//
//   ring     gap before it   width
//   0        0               40
//   1 - 5    0               30
//   6 - 15   2               5
//
// Radii are in points at scale 1; the chart scales them (gaps included) to
// the diameter it is given. Segments keep their ring by a shared pointer, so
// rescaling a ring moves every segment in it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

class TPRing {
public:
    explicit TPRing(uint64_t index) : index_(index) {}

    uint64_t index() const { return index_; }
    double lower() const { return lower_; }
    void setLower(double lower) { lower_ = lower; }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    double upper() const { return lower_ + width_; }
    // A new ring with the same index, lower radius and width.
    std::shared_ptr<TPRing> copy() const { return std::make_shared<TPRing>(*this); }

private:
    double lower_ = 0.0;
    double width_ = 0.0;
    uint64_t index_;
};

using TPRingRef = std::shared_ptr<TPRing>;

struct TPRingTableRow {
    double gapBefore;
    double width;
};

namespace TPRingTable {

inline constexpr std::size_t ringCount = 16;

constexpr TPRingTableRow row(std::size_t index)
{
    if (index == 0)
        return {0.0, 40.0};
    if (index <= 5)
        return {0.0, 30.0};
    return {2.0, 5.0};
}

// The sum of every gap and width: the chart's outer radius at scale 1
// (260 points). Computed from the table, never typed in.
constexpr double outerRadius()
{
    double radius = 0.0;
    for (std::size_t i = 0; i < ringCount; ++i)
        radius += row(i).gapBefore + row(i).width;
    return radius;
}

static_assert(outerRadius() == 260.0);

} // namespace TPRingTable

} // namespace qv
