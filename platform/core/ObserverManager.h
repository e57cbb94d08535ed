#pragma once
// The weak observer list behind every addObserver/removeObserver pair of the
// sources, the catalog and the cloud accounts. Observers are held weakly; a
// destroyed observer is skipped. Changes made while a notification pass runs
// take effect when the pass ends: an observer removed during a pass is not
// called later in it, one added during a pass is first called in the next
// pass. A notification sent while a transaction is open reaches nobody (it is
// dropped, not deferred).
// Main thread only. Header-only and free of Qt, so lower layers can use it.

#include "platform/core/Assert.h"
#include "platform/core/ObserverWrapper.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace qv {

template <typename Observer>
class ObserverManager {
public:
    static constexpr size_t NotFound = std::numeric_limits<size_t>::max();

    void addObserver(const std::shared_ptr<Observer>& observer)
    {
        if (!observer)
            return;
        const size_t index = indexOfObserver(observer);
        if (index != NotFound && wrappers_[index].state() == Wrapper::RemovedDuringPass) {
            // Removed and added again in one pass: it stays, but like any
            // observer added during a pass it waits for the next pass.
            wrappers_[index].setState(Wrapper::AddedDuringPass);
            return;
        }
        QV_ASSERT(index == NotFound, "The added observer is already observing this object.");
        if (index != NotFound)
            return;
        Wrapper wrapper{std::weak_ptr<Observer>(observer)};
        wrapper.setState(isNotifying_ ? Wrapper::AddedDuringPass : Wrapper::Active);
        wrappers_.push_back(std::move(wrapper));
    }

    void removeObserver(const std::shared_ptr<Observer>& observer)
    {
        const size_t index = indexOfObserver(observer);
        if (index == NotFound)
            return;
        if (isNotifying_)
            wrappers_[index].setState(Wrapper::RemovedDuringPass);
        else
            wrappers_.erase(wrappers_.begin() + std::ptrdiff_t(index));
    }

    size_t indexOfObserver(const std::shared_ptr<Observer>& observer) const
    {
        if (!observer)
            return NotFound;
        for (size_t i = 0; i < wrappers_.size(); ++i)
            if (wrappers_[i].holds(observer))
                return i;
        return NotFound;
    }

    void notifyObserversWithBlock(const std::function<void(Observer&)>& block)
    {
        if (transactionCount_ > 0)
            return;
        // A notification sent from inside a pass runs as its own nested walk
        // of the same list; only the outermost pass commits.
        const bool outermost = !isNotifying_;
        isNotifying_ = true;
        const size_t count = wrappers_.size();
        for (size_t i = 0; i < count && i < wrappers_.size(); ++i) {
            if (wrappers_[i].state() != Wrapper::Active)
                continue;
            if (auto observer = wrappers_[i].observer())
                block(*observer);
        }
        if (outermost) {
            isNotifying_ = false;
            commitPending();
        }
    }

    void commitPending()
    {
        std::erase_if(wrappers_, [](const Wrapper& wrapper) { return wrapper.state() == Wrapper::RemovedDuringPass; });
        for (auto& wrapper : wrappers_)
            wrapper.setState(Wrapper::Active);
    }

    void beginTransaction() { ++transactionCount_; }
    void endTransaction()
    {
        if (transactionCount_ > 0)
            --transactionCount_;
    }

    bool isNotifying() const { return isNotifying_; }
    size_t count() const { return wrappers_.size(); }

private:
    using Wrapper = ObserverWrapper<Observer>;

    std::vector<Wrapper> wrappers_;
    bool isNotifying_ = false;
    uint64_t transactionCount_ = 0;
};

} // namespace qv
