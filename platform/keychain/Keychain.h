#pragma once
// One generic password per (service, account) pair in the user's Secret
// Service keyring (libsecret): the item carries the attributes "service" and
// "account", its label is the service name, and it lives in the default
// collection. There is no fallback store: without a Secret Service every call
// fails with an error and nothing is written anywhere else.
//
// Errors are in the domain "KeychainHelpersErrorDomain": kKeychainItemNotFound
// when no item matches, the codes below otherwise. Main thread (or any one
// thread at a time): the calls block until the service answers.

#include "platform/core/RequestError.h"

#include <optional>
#include <string>

namespace qv {

inline constexpr const char* kKeychainErrorDomain = "KeychainHelpersErrorDomain";

enum KeychainErrorCode : int64_t {
    kKeychainItemNotFound = -25300,
    kKeychainServiceUnavailable = 1, // no session bus, or nobody owns the Secret Service name
    kKeychainServiceFailed = 2,      // the service refused or failed the call (locked, dismissed prompt)
    kKeychainDeleteDidNotEnd = 3,    // matching items kept coming back
    kKeychainItemLocked = 4,         // the item is there, in a collection that stayed locked
};

// The password, or nothing with the error: kKeychainItemNotFound only when no
// item matches, locked or not; kKeychainItemLocked when a matching item stays
// locked (its unlock prompt was dismissed or could not be shown).
std::optional<std::string> keychainLoadPassword(const std::string& service, const std::string& account,
                                                RequestError* error = nullptr);

// Adds the item, or replaces the password of the existing one.
bool keychainSavePassword(const std::string& service, const std::string& account, const std::string& password,
                          RequestError* error = nullptr);

// Deletes every item with these names; true when none is left (also when there
// was none).
bool keychainDeletePassword(const std::string& service, const std::string& account, RequestError* error = nullptr);

} // namespace qv
