#pragma once
// Progress of a file request, fed by its tasks from dispatcher threads (and
// by the helper's progress replies) and read on the main thread. Absolute
// counters count visited objects against a known total; relative counters add
// fractions of the whole (task shares such as 1/n and their subdivisions, in
// extended precision). Readings are not clamped to 1: the source controller
// limits what it shows.

#include <atomic>
#include <cstdint>

namespace qv {

class ProgressCounterProtocol {
public:
    virtual ~ProgressCounterProtocol() = default;

    virtual void atomicallyUpdateAbsoluteProgressWithIncrement(uint64_t increment) = 0;
    virtual void atomicallyUpdateRelativeProgressWithIncrement(long double increment) = 0;
    virtual long double progress() const = 0;
    virtual bool isAbsolute() const = 0;
    virtual long double relativeProgress() const = 0;
    virtual uint64_t absoluteProgressCount() const = 0;

    // One finished task: one object on an absolute counter, the task's share
    // of the whole on a relative one.
    void atomicallyCountFinishedTask(long double relativeShare)
    {
        if (isAbsolute())
            atomicallyUpdateAbsoluteProgressWithIncrement(1);
        else
            atomicallyUpdateRelativeProgressWithIncrement(relativeShare);
    }

    // A phase number that deletion requests set and show; counters only keep it.
    uint8_t phase() const { return phase_.load(std::memory_order_relaxed); }
    void setPhase(uint8_t phase) { phase_.store(phase, std::memory_order_relaxed); }

private:
    std::atomic<uint8_t> phase_{0};
};

// A task's share of a relative counter: counted at once when the task made
// no child tasks, else split evenly among them, each counting its part when
// it ends. Nothing on an absolute counter (tasks count objects there).
template <typename ChildProtocol, typename Tasks>
void ShareRelativeProgress(ProgressCounterProtocol* progress, long double share, const Tasks& children)
{
    if (!progress || progress->isAbsolute())
        return;
    if (children.empty()) {
        progress->atomicallyUpdateRelativeProgressWithIncrement(share);
        return;
    }
    const long double part = share / static_cast<long double>(children.size());
    for (const auto& child : children)
        static_cast<ChildProtocol*>(child.get())->setRelProgressFactor(part);
}

} // namespace qv
