#pragma once
// A place on the chart's turn: position and size, both fractions of a full
// turn. Position p lies at the angle -2 pi p, so position 0 is on the positive
// x axis and positions grow clockwise on screen.

namespace qv {

struct TPSpan {
    double position = 0.0;
    double size = 0.0;

    friend constexpr bool operator==(const TPSpan&, const TPSpan&) = default;
};

} // namespace qv
