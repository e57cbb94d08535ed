#pragma once
// The Secret Service schema of our generic passwords: attributes "service"
// and "account" (strings) under the schema name "org.quorvanta.GenericPassword",
// which keeps our items apart from other programs'. For the keychain functions
// and for tests that look at the keyring behind them.

#include <libsecret/secret.h>

namespace qv {

const SecretSchema* keychainGenericPasswordSchema();

} // namespace qv
