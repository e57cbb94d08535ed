/*
 * Holds one shared set of keychain functions, built from the platform's calls on first use. A
 * scope object moves the current set aside, installs its own and puts the first back when it ends.
 */
#include "cloud/accounts/AccountKeychain.h"

#include "platform/keychain/Keychain.h"

namespace qv {

namespace {

AccountKeychain& current()
{
    static AccountKeychain keychain = AccountKeychain::system();
    return keychain;
}

} // namespace

AccountKeychain AccountKeychain::system()
{
    return AccountKeychain{
        [](const std::string& service, const std::string& account, RequestError* error) {
            return keychainLoadPassword(service, account, error);
        },
        [](const std::string& service, const std::string& account, const std::string& password,
           RequestError* error) { return keychainSavePassword(service, account, password, error); },
        [](const std::string& service, const std::string& account, RequestError* error) {
            return keychainDeletePassword(service, account, error);
        },
    };
}

const AccountKeychain& accountKeychain()
{
    return current();
}

// Nested scopes must end in reverse order, as each restores what it found. References from
// accountKeychain() stay valid, since the shared object is assigned in place.
ScopedAccountKeychain::ScopedAccountKeychain(AccountKeychain keychain) : previous_(std::move(current()))
{
    current() = std::move(keychain);
}

ScopedAccountKeychain::~ScopedAccountKeychain()
{
    current() = std::move(previous_);
}

} // namespace qv
