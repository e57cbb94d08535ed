#pragma once
// A chart context followed while it lives. Animations keep running from
// timers and blocking loops that may destroy the view under them; through the
// watch they see that it went and touch nothing more. A context that is not
// Trackable is taken to outlive its animations.

#include <memory>

#include "chart/TPContext.h"
#include "platform/core/Weak.h"

namespace qv {

class TPContextWatch {
public:
    explicit TPContextWatch(TPContext& context) : context_(&context)
    {
        if (const auto* tracked = dynamic_cast<const Trackable*>(&context)) {
            token_ = tracked->trackingToken();
            tracked_ = true;
        }
    }

    // Null once a tracked context is gone.
    TPContext* get() const { return tracked_ && token_.expired() ? nullptr : context_; }

private:
    TPContext* context_;
    std::weak_ptr<const void> token_;
    bool tracked_ = false;
};

} // namespace qv
