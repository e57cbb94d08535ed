#pragma once
// One entry of an observer list: the observer, held weakly, and its pending
// state during a notification pass (see ObserverManager).

#include <cstdint>
#include <memory>

namespace qv {

template <typename Observer>
class ObserverWrapper {
public:
    enum State : uint64_t { Active = 0, AddedDuringPass = 1, RemovedDuringPass = 2 };

    explicit ObserverWrapper(std::weak_ptr<Observer> observer) : observer_(std::move(observer)) {}

    // nullptr once the observer has been destroyed.
    std::shared_ptr<Observer> observer() const { return observer_.lock(); }
    // Identity even after the observer died (no dangling comparison).
    bool holds(const std::shared_ptr<Observer>& candidate) const
    {
        return !observer_.owner_before(candidate) && !candidate.owner_before(observer_) && !observer_.expired();
    }
    uint64_t state() const { return state_; }
    void setState(uint64_t state) { state_ = state; }

private:
    std::weak_ptr<Observer> observer_;
    uint64_t state_ = Active;
};

} // namespace qv
