#pragma once
// Tests that only root can run: run by another user (./test.sh in a user's
// own clone) they skip, each saying in one form what it needs root for.
// For every module's tests; header only.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace qv::test {

// Why a test that needs root for `need` cannot run here; empty for root.
inline std::string whyNotRoot(const std::string& need)
{
    return geteuid() == 0 ? std::string() : "needs root: " + need;
}

} // namespace qv::test

// Skips the test, from its body or its fixture's SetUp, when `why` (a reason
// such as whyNotRoot's) is not empty, and says it.
#define QV_SKIP_WHEN(why)                                                                                              \
    do {                                                                                                               \
        if (const std::string qvSkipReason = (why); !qvSkipReason.empty())                                             \
            GTEST_SKIP() << qvSkipReason;                                                                              \
    } while (false)
