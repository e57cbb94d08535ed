#pragma once
// A frame animation whose delegate hears every progress step: the frame clock
// of views that animate by hand (polling progress on each tick, the dock
// progress, the drag plane). The kit's frame-animation delegate already has
// animationDidProgress, so this adds no second clock; it exists so that such
// views name one animation class.

#include "platform/layers/FrameAnimation.h"

namespace qv {

using GenericAnimationDelegate = FrameAnimationDelegate;

class GenericAnimation : public FrameAnimation {
public:
    using FrameAnimation::FrameAnimation;
};

} // namespace qv
