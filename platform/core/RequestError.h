#pragma once
// An error value with more than a code: the domain names who failed (a
// request's class followed by "Error", "KeychainHelpersErrorDomain",
// "GCDAsyncSocketErrorDomain"), the code is the domain's own number and the
// message is the text shown to the user. The failure reason, when known, says
// what failed underneath (the system call or check; OpenSSL's text).

#include <cstdint>
#include <string>

namespace qv {

struct RequestError {
    std::string domain;
    int64_t code = 0;
    std::string message;
    std::string failureReason = {};
};

} // namespace qv
