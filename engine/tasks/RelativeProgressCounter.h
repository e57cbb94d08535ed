#pragma once
// Progress as a sum of fractions: each task owns a share of the whole and
// adds parts of it as it goes. Adding and reading are serialised.

#include "engine/tasks/ProgressCounterProtocol.h"

#include <mutex>

namespace qv {

class RelativeProgressCounter final : public ProgressCounterProtocol {
public:
    RelativeProgressCounter() = default;

    void atomicallyUpdateAbsoluteProgressWithIncrement(uint64_t) override {}
    // Adds a fraction greater than 0; 0 and negative increments do nothing.
    void atomicallyUpdateRelativeProgressWithIncrement(long double increment) override;
    long double progress() const override;
    bool isAbsolute() const override { return false; }
    long double relativeProgress() const override { return progress(); }
    uint64_t absoluteProgressCount() const override { return 0; }

private:
    mutable std::mutex mutex_;
    long double currProgress_ = 0.0L;
};

} // namespace qv
