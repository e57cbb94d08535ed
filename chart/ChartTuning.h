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

// Seconds a mouse button may stay down on a segment, without moving, before
// the item is dragged anyway.
inline double autoDragDelay = 0.8;
// Points the mouse may move in x or in y between press and release and still
// make a click; further is a drag.
inline double dragThreshold = 2.0;
// Seconds of one glow of the selected segment (dark to bright and back is
// twice that), and the brightness range it glows over.
inline double pulsationDuration = 0.8;
inline double pulsationBrightnessRange = 0.3;
// Points between the size label and the edge of the centre disc.
inline double sizeLabelInset = 5.0;
// Points: how far outside the chart a callout's elbow lies, how long its
// horizontal leg is, and the margins around its label.
inline double calloutElbowDistance = 5.0;
inline double calloutLegLength = 5.0;
inline double calloutLabelMargin = 5.0;
// How much a pinch must accumulate before it acts (once per pinch).
inline double pinchThreshold = 0.01;

// Animation timings in seconds. Expand, collapse and blossom last
// base + size-dependent x (1 - the share of the lower directory in the upper).
inline double expandCollapseBaseDuration = 0.2;
inline double expandCollapseSizeDependentDuration = 0.2;
// The fades of navigation and of a package opened in place.
inline double fadeDuration = 0.2;
// One swelling of a segment (up and back down).
inline double zoomDuration = 0.2;
// The fades of removal and insertion, and the room that closes or opens:
// base + size-dependent x the item's share of the current directory.
inline double manipulationFadeDuration = 0.1;
inline double roomBaseDuration = 0.2;
inline double roomSizeDependentDuration = 0.1;

} // namespace qv::ChartTuning
