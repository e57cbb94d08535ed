#pragma once
// The keychain as the accounts use it: the three platform functions by
// default. Tests put a wrapper around them (a write that fails, a call
// counter) with ScopedAccountKeychain; nothing else replaces them.

#include "platform/core/RequestError.h"

#include <functional>
#include <optional>
#include <string>

namespace qv {

struct AccountKeychain {
    std::function<std::optional<std::string>(const std::string& service, const std::string& account,
                                             RequestError* error)>
        loadPassword;
    std::function<bool(const std::string& service, const std::string& account, const std::string& password,
                       RequestError* error)>
        savePassword;
    std::function<bool(const std::string& service, const std::string& account, RequestError* error)>
        deletePassword;

    // The Secret Service functions of platform/keychain.
    static AccountKeychain system();
};

const AccountKeychain& accountKeychain();

class ScopedAccountKeychain {
public:
    explicit ScopedAccountKeychain(AccountKeychain keychain);
    ~ScopedAccountKeychain();
    ScopedAccountKeychain(const ScopedAccountKeychain&) = delete;
    ScopedAccountKeychain& operator=(const ScopedAccountKeychain&) = delete;

private:
    AccountKeychain previous_;
};

} // namespace qv
