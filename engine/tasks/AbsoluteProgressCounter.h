#pragma once
// Progress counted against a total announced in advance (a volume's object
// count): a lock-free count read without locks on the main thread.

#include "engine/tasks/ProgressCounterProtocol.h"

namespace qv {

class AbsoluteProgressCounter final : public ProgressCounterProtocol {
public:
    explicit AbsoluteProgressCounter(uint64_t totalCount) : totalCount_(totalCount) {}

    uint64_t totalCount() const { return totalCount_; }

    // Adds a count; 0 does nothing.
    void atomicallyUpdateAbsoluteProgressWithIncrement(uint64_t increment) override;
    void atomicallyUpdateRelativeProgressWithIncrement(long double) override {}
    // -1.0 when the total is 0 (nothing to measure against), else count / total.
    long double progress() const override;
    bool isAbsolute() const override { return true; }
    long double relativeProgress() const override { return 0.0L; }
    uint64_t absoluteProgressCount() const override { return currCount_.load(std::memory_order_relaxed); }

private:
    const uint64_t totalCount_;
    std::atomic<uint64_t> currCount_{0};
};

} // namespace qv
