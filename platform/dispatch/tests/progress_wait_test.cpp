// The progress-aware wait of the tests' support, on a loop of simulated
// milliseconds: a slow stream keeps it waiting well past its bound, a stream
// that stops ends it one bound after its last step.
#include "platform/dispatch/tests/support/ProgressWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// A producer that makes one step every `pace` simulated milliseconds up to
// `steps`, and the loop a wait turns: each turn is a simulated millisecond.
struct SimulatedStream {
    int pace = 1;
    int steps = 0;
    int now = 0; // milliseconds
    int made() const { return std::min(now / pace, steps); }

    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
    {
        for (int end = now + int(bound.count()); now < end; ++now)
            if (condition())
                return true;
        return condition();
    }
};

TEST(ProgressWaitTest, EndsOnlyWhenNothingMovedForTheBound)
{
    struct Case {
        const char* name;
        int pace;
        int steps;
        int needed;
        bool done;
        int endsAt; // simulated milliseconds
    };
    const Case cases[] = {
        // 1,000 steps of 7 ms: 700 bounds long, never a bound without a step.
        {"slow and steady", 7, 1000, 1000, true, 7000},
        // Stops at 50 of 100: over one bound after the 50th step.
        {"stalls halfway", 7, 50, 100, false, 350 + 10},
        // One step takes longer than the bound: that is a stall.
        {"a step slower than the bound", 11, 100, 100, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedStream stream{c.pace, c.steps};
        const bool done = waitWhileProgressing(
            [&] { return stream.made() >= c.needed; }, [&] { return stream.made(); },
            [&](const std::function<bool()>& condition, std::chrono::milliseconds bound) {
                return stream.runUntil(condition, bound);
            },
            10ms);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(stream.now, c.endsAt);
    }
}

// Progress that has no value yet (NaN, as a request reports before it has
// a counter) stalls like any other, and does not keep the wait forever.
TEST(ProgressWaitTest, ProgressWithoutAValueStalls)
{
    SimulatedStream stream;
    const bool done = waitWhileProgressing(
        [] { return false; }, [] { return std::make_pair(1, std::nan("")); },
        [&](const std::function<bool()>& condition, std::chrono::milliseconds bound) {
            return stream.runUntil(condition, bound);
        },
        10ms);
    EXPECT_FALSE(done);
    EXPECT_EQ(stream.now, 10);
}

} // namespace
} // namespace qv::test
