/*
 * Adds counts to a relaxed atomic and divides by the fixed total on reading: 50 of 200 gives 0.25,
 * and an overrun exceeds 1.
 */
#include "engine/tasks/AbsoluteProgressCounter.h"

namespace qv {

void AbsoluteProgressCounter::atomicallyUpdateAbsoluteProgressWithIncrement(uint64_t increment)
{
    if (increment != 0)
        currCount_.fetch_add(increment, std::memory_order_relaxed);
}

long double AbsoluteProgressCounter::progress() const
{
    if (totalCount_ == 0)
        return -1.0L;
    return static_cast<long double>(currCount_.load(std::memory_order_relaxed))
           / static_cast<long double>(totalCount_);
}

} // namespace qv
