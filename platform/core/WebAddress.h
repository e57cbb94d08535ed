#pragma once
// The one rule for where data may go over the web: HTTPS to any host, plain
// HTTP only to a host that never leaves the machine. The updater, the
// feedback sender and the cloud connections all ask it.

#include <string_view>

namespace qv {

// "localhost" (any case), 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104. Only a
// literal address counts, never a name that merely resolves there.
bool IsLoopbackHost(std::string_view host);
// Scheme compared without case: "https" with any host, "http" with a loopback
// host; every other scheme, or an empty host, is refused.
bool IsSecureOrLoopbackWebAddress(std::string_view scheme, std::string_view host);

} // namespace qv
