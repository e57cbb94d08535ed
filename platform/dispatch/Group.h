#pragma once
// A group tracks work in flight: enter() before, leave() after (or submit
// with Queue::async(group, block)). wait() returns when nothing is in flight;
// notify() submits a block to a queue at that moment (at once when the group
// is empty already). Copies of a Group refer to the same group.

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Time.h"

#include <memory>

namespace qv::dispatch {

namespace detail {
struct GroupImpl;
}

class Group {
public:
    Group();

    void enter() const;
    void leave() const;
    // True when the group became empty, false after the time-out.
    bool wait(Duration timeout = Forever) const;
    void notify(const Queue& queue, Block block) const;

private:
    std::shared_ptr<detail::GroupImpl> impl_;
};

} // namespace qv::dispatch
