// Moments of a start, for measuring the way from launch to the first chart.
//
// Off unless QV_TRACE_STARTUP=1 is set; then each moment writes one line
// "quorvanta-trace <seconds> <moment>" to stderr, the seconds on the
// monotonic clock, so a script that started the process can set them against
// its own reading of that clock.

#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qv {

inline bool isStartupTraceEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("QV_TRACE_STARTUP");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

inline void traceStartupMoment(const char* moment)
{
    if (!isStartupTraceEnabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "quorvanta-trace %lld.%06ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                 moment);
    std::fflush(stderr);
}

} // namespace qv
