// Without a Secret Service every call fails with a clear error, and nothing is
// written anywhere instead.

#include "platform/keychain/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv {
namespace {

TEST(KeychainUnavailableTest, EveryCallFailsWithServiceUnavailable)
{
    // A session bus that does not exist; set before the first call, which is
    // when the library connects.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-no-session-bus", 1);
    ::unsetenv("DISPLAY");

    RequestError error;
    EXPECT_FALSE(keychainSavePassword("Quorvanta: x", "1", "accessToken=t", &error));
    EXPECT_EQ(error.domain, "KeychainHelpersErrorDomain");
    EXPECT_EQ(error.code, kKeychainServiceUnavailable);
    EXPECT_FALSE(error.message.empty());

    error = {};
    EXPECT_FALSE(keychainLoadPassword("Quorvanta: x", "1", &error));
    EXPECT_EQ(error.code, kKeychainServiceUnavailable);

    error = {};
    EXPECT_FALSE(keychainDeletePassword("Quorvanta: x", "1", &error));
    EXPECT_EQ(error.code, kKeychainServiceUnavailable);
}

} // namespace
} // namespace qv
