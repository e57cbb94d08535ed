#pragma once
// Tuning values of the chart: plain process-wide doubles that a tuning panel
// may change while the program runs, so every use reads them afresh instead of
// caching them. Main thread only, like the chart itself.

#include <numbers>

namespace qv::ChartTuning {

// Width in points of the gap between neighbouring segments and between rings.
inline double segmentGap = 0.5;
// The largest inset in points by which a hovered segment shrinks ("swells"
// towards the pointer) at swelling level 1.
inline double maxSwellingInset = 5.0;
// The angle in radians over which the angular swelling inset of a segment's
// outer edge reaches the maximum inset: 0.3 pi.
inline double angularSwellingReference = 0.3 * std::numbers::pi;

} // namespace qv::ChartTuning
