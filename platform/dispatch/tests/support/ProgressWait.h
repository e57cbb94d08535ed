#pragma once
// Waiting on work that moves step by step (bytes of a stream, files of a
// deletion, items of a scan): the wait lasts as long as the work keeps
// moving and gives up only when nothing moved for a whole bound. A loaded
// machine (a sanitizer build beside other builds) may take ten times as long
// for the same bytes; a bound counted from the start would end such a wait
// halfway, one counted from the last step ends it only when the work has
// really stopped. Header only: every module's tests take it without a
// library of their own.

#include "platform/dispatch/MainLoop.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

namespace qv::test {

// How long a wait lets nothing move before it gives up.
inline constexpr std::chrono::milliseconds kProgressStallBound{10000};

// Whether two readings of progress are the same; NaN (no progress yet) is
// the same as NaN, so that a wait on it can end.
template <typename T>
bool sameProgress(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>)
        return a == b || (std::isnan(a) && std::isnan(b));
    else
        return a == b;
}

template <typename A, typename B>
bool sameProgress(const std::pair<A, B>& a, const std::pair<A, B>& b)
{
    return sameProgress(a.first, b.first) && sameProgress(a.second, b.second);
}

// Waits until done() holds: true then; false once progress() kept one value
// for a whole `stall`. `runUntil(condition, bound)` turns the test's own loop
// (the dispatch main loop, Qt's event loop) until the condition holds or the
// bound passes. progress() is any value that changes as the work moves (a
// byte count, a pair of phase and fraction), read on the waiting thread.
template <typename Progress, typename RunUntil>
bool waitWhileProgressing(const std::function<bool()>& done, Progress progress, RunUntil runUntil,
                          std::chrono::milliseconds stall = kProgressStallBound)
{
    for (;;) {
        const auto before = progress();
        runUntil([&] { return done() || !sameProgress(progress(), before); }, stall);
        if (done())
            return true;
        if (sameProgress(progress(), before))
            return false;
    }
}

// The same on the dispatch main loop.
template <typename Progress>
bool waitForProgress(const std::function<bool()>& done, Progress progress,
                     std::chrono::milliseconds stall = kProgressStallBound)
{
    return waitWhileProgressing(
        done, std::move(progress),
        [](const std::function<bool()>& condition, std::chrono::milliseconds bound) {
            return dispatch::MainLoop::runUntil(condition, bound);
        },
        stall);
}

} // namespace qv::test
