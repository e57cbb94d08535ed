#pragma once
// The one redirect listener of a service's sign-ins: made on first use and
// kept for the process, so later sign-ins reuse it. Tests may put a listener
// of their own in its place.

#include "cloud/oauth/OA2Redirection.h"

#include <functional>
#include <memory>

namespace qv {

class CSSharedRedirection {
public:
    std::shared_ptr<OA2Redirection> get(const std::function<OA2Redirection::Configuration()>& configuration)
    {
        if (!redirection_)
            redirection_ = OA2Redirection::create(configuration());
        return redirection_;
    }
    void set(std::shared_ptr<OA2Redirection> redirection) { redirection_ = std::move(redirection); }

private:
    std::shared_ptr<OA2Redirection> redirection_;
};

} // namespace qv
