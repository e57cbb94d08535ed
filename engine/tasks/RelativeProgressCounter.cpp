#include "engine/tasks/RelativeProgressCounter.h"

namespace qv {

void RelativeProgressCounter::atomicallyUpdateRelativeProgressWithIncrement(long double increment)
{
    if (!(increment > 0.0L))
        return;
    std::lock_guard lock(mutex_);
    currProgress_ += increment;
}

long double RelativeProgressCounter::progress() const
{
    std::lock_guard lock(mutex_);
    return currProgress_;
}

} // namespace qv
