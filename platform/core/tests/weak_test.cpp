#include "platform/core/Weak.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

struct Target : Trackable {
    int value = 7;
};

TEST(WeakPtrTest, AnswersNullOnceTheObjectIsGone)
{
    WeakPtr<Target> weak;
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(weak.expired());
    {
        Target target;
        weak = &target;
        ASSERT_EQ(weak.get(), &target);
        EXPECT_EQ(weak->value, 7);
        // A copy is another object: a reference to the original stays with it.
        Target copy = target;
        WeakPtr<Target> toCopy(&copy);
        EXPECT_NE(toCopy.get(), weak.get());
    }
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak);
}

} // namespace
} // namespace qv
