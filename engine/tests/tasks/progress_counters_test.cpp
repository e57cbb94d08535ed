/*
 * Checks two progress counters: one counts objects against a fixed total, the other adds up
 * fractions of a whole. Both accept both kinds of update, and each leaves the kind that is not its
 * own without effect, so the same calls can feed either. Progress is read back unclamped, with -1
 * for a count that has no total. The last test feeds both from queued blocks and reads the sums
 * only once the group has finished.
 */
#include "engine/tasks/AbsoluteProgressCounter.h"
#include "engine/tasks/RelativeProgressCounter.h"

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

TEST(AbsoluteProgressCounterTest, CountsAgainstTheTotalWithoutClamping)
{
    struct Case {
        uint64_t total;
        std::vector<uint64_t> increments;
        // These values are exact in binary, so they can be compared with EXPECT_EQ: 3 of 4 is 0.75
        // and 6 of 4 is 1.5.
        long double expected;
    } cases[] = {
        {0, {}, -1.0L},
        {0, {5, 7}, -1.0L},      // no total: unknown, whatever was counted
        {4, {}, 0.0L},
        {4, {1, 0, 2}, 0.75L},   // 0 adds nothing
        {4, {3, 3}, 1.5L},       // more objects than announced
    };
    for (const auto& c : cases) {
        AbsoluteProgressCounter counter(c.total);
        uint64_t sum = 0;
        for (uint64_t increment : c.increments) {
            counter.atomicallyUpdateAbsoluteProgressWithIncrement(increment);
            sum += increment;
        }
        counter.atomicallyUpdateRelativeProgressWithIncrement(0.5L); // not this kind
        EXPECT_EQ(counter.progress(), c.expected) << "total " << c.total;
        EXPECT_EQ(counter.absoluteProgressCount(), sum);
        EXPECT_EQ(counter.relativeProgress(), 0.0L);
        EXPECT_TRUE(counter.isAbsolute());
        EXPECT_EQ(counter.totalCount(), c.total);
    }
}

TEST(RelativeProgressCounterTest, AddsOnlyPositiveFractions)
{
    RelativeProgressCounter counter;
    counter.atomicallyUpdateRelativeProgressWithIncrement(0.25L);
    counter.atomicallyUpdateRelativeProgressWithIncrement(0.0L);
    counter.atomicallyUpdateRelativeProgressWithIncrement(-0.5L);
    counter.atomicallyUpdateAbsoluteProgressWithIncrement(10); // not this kind
    EXPECT_EQ(counter.progress(), 0.25L);
    EXPECT_EQ(counter.relativeProgress(), 0.25L);
    EXPECT_EQ(counter.absoluteProgressCount(), 0u);
    EXPECT_FALSE(counter.isAbsolute());

    counter.atomicallyUpdateRelativeProgressWithIncrement(1.0L);
    EXPECT_EQ(counter.progress(), 1.25L); // shares beyond the whole are not clamped
}

TEST(ProgressCounterTest, ManyThreadsFeedOneCounterAndThePhaseIsKept)
{
    // Thirds of thirds: extended precision sums 3^6 shares of 1/3^6 back to 1
    // far closer than a double would need.
    auto relative = std::make_shared<RelativeProgressCounter>();
    auto absolute = std::make_shared<AbsoluteProgressCounter>(729);
    dispatch::Group group;
    for (int i = 0; i < 729; ++i) {
        // Each block holds its own references to the counters and adds one share to both.
        dispatch::Queue::global().async(group, [relative, absolute] {
            relative->atomicallyUpdateRelativeProgressWithIncrement(1.0L / 729.0L);
            absolute->atomicallyUpdateAbsoluteProgressWithIncrement(1);
        });
    }
    // Set while blocks may still be running: the updates must not disturb the phase.
    relative->setPhase(3);
    EXPECT_TRUE(group.wait());
    // 1/729 has no exact binary form, so this sum needs a tolerance, while 729 of 729 is exactly
    // 1.
    EXPECT_NEAR(double(relative->progress()), 1.0, 1e-15);
    EXPECT_EQ(absolute->progress(), 1.0L);
    EXPECT_EQ(relative->phase(), 3);
    EXPECT_EQ(absolute->phase(), 0);
}

} // namespace
} // namespace qv
