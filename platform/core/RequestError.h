#pragma once
// An error value with more than a code: the domain names who failed (a
// request's class followed by "Error", "KeychainHelpersErrorDomain"), the code
// is the domain's own number and the message is the text shown to the user.

#include <cstdint>
#include <string>

namespace qv {

struct RequestError {
    std::string domain;
    int64_t code = 0;
    std::string message;
};

} // namespace qv
