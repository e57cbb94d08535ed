#pragma once
// Time for queues, timers and waits: a monotonic clock (time the machine
// spends suspended does not pass) with nanosecond durations.

#include <chrono>
#include <cstdint>

namespace qv::dispatch {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A wait or a timer that never ends.
inline constexpr Duration Forever = Duration::max();

// Seconds as the callers count them (0.1, 1.0, 7.0) to a duration; negative
// values are 0, infinite or huge ones Forever.
Duration fromSeconds(double seconds);

// now + duration without overflowing past the far future.
TimePoint deadlineAfter(TimePoint now, Duration duration);

} // namespace qv::dispatch
