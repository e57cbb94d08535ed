#pragma once
// The one redirect listener of a service's sign-ins: made on first use and
// kept, so later sign-ins reuse it. A listener that no sign-in uses is made
// anew when the configuration it was made with changed (a client id set
// while the application runs reaches the browser's page). Tests may put a
// listener of their own in its place; it is kept until they take it out.

#include "cloud/oauth/OA2Redirection.h"

#include <functional>
#include <memory>

namespace qv {

class CSSharedRedirection {
public:
    std::shared_ptr<OA2Redirection> get(const std::function<OA2Redirection::Configuration()>& configuration)
    {
        if (pinned_ && redirection_)
            return redirection_;
        OA2Redirection::Configuration wanted = configuration();
        const bool busy = redirection_ && (redirection_->isListening() || redirection_->waitingRequestCount());
        if (!redirection_ || (!busy && made_ != wanted)) {
            redirection_ = OA2Redirection::create(wanted);
            made_ = std::move(wanted);
        }
        return redirection_;
    }
    void set(std::shared_ptr<OA2Redirection> redirection)
    {
        pinned_ = static_cast<bool>(redirection);
        redirection_ = std::move(redirection);
    }

private:
    std::shared_ptr<OA2Redirection> redirection_;
    OA2Redirection::Configuration made_;
    bool pinned_ = false;
};

} // namespace qv
