#pragma once
// Ring geometry an animation moves between: one (lower radius, width) per
// ring, interpolated linearly into the context's rings on each frame.

#include <cstddef>
#include <vector>

#include "chart/TPContext.h"

namespace qv {

struct TPRingSpan {
    double lower = 0.0;
    double width = 0.0;
};

struct TPRingSpans {
    std::vector<TPRingSpan> initial;
    std::vector<TPRingSpan> final;

    // Writes the geometry at value v into the context's rings, in index order.
    void apply(TPContext& context, double v) const
    {
        const auto& rings = context.rings();
        for (std::size_t i = 0; i < rings.size() && i < initial.size() && i < final.size(); ++i) {
            rings[i]->setLower(initial[i].lower + (final[i].lower - initial[i].lower) * v);
            rings[i]->setWidth(initial[i].width + (final[i].width - initial[i].width) * v);
        }
    }

    // n fresh rings with the initial geometry, handed to the context in place
    // of its own (the caller keeps a copy of the real ones where needed).
    void substituteInitialRings(TPContext& context) const
    {
        std::vector<TPRingRef> rings;
        rings.reserve(initial.size());
        for (std::size_t i = 0; i < initial.size(); ++i) {
            auto ring = std::make_shared<TPRing>(i);
            ring->setLower(initial[i].lower);
            ring->setWidth(initial[i].width);
            rings.push_back(std::move(ring));
        }
        context.replaceRings(std::move(rings));
    }

    // The geometry of ring i of `rings` where it exists; beyond, a ring of
    // width 0 at the outer edge of the entry before (0 for the first).
    static std::vector<TPRingSpan> extended(const std::vector<TPRingRef>& rings, std::size_t count)
    {
        std::vector<TPRingSpan> spans(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (i < rings.size())
                spans[i] = {rings[i]->lower(), rings[i]->width()};
            else
                spans[i] = {i == 0 ? 0.0 : spans[i - 1].lower + spans[i - 1].width, 0.0};
        }
        return spans;
    }

    // k empty rings, then ring i - k of `rings`.
    static std::vector<TPRingSpan> shiftedOutwards(const std::vector<TPRingRef>& rings, std::size_t k)
    {
        std::vector<TPRingSpan> spans(rings.size() + k);
        for (std::size_t i = k; i < spans.size(); ++i)
            spans[i] = {rings[i - k]->lower(), rings[i - k]->width()};
        return spans;
    }
};

// Threshold below which a display-span size counts as zero.
inline constexpr double TPSmallSize = 1e-6;

} // namespace qv
