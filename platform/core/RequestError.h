#pragma once
// An error value with more than a code: the domain that defines the code, the
// code, a message for the user and, where the cause is known, the reason
// behind it (the system call or check that failed). Shared by requests that
// fail with more than a result code (cloud requests) and by the socket layer.

#include <cstdint>
#include <string>

namespace qv {

struct RequestError {
    std::string domain;
    int64_t code = 0;
    std::string message;
    std::string failureReason;
};

} // namespace qv
