/*
 * Decides from the scheme and host text alone whether an address may be used: the host is matched
 * as a name, then as an IPv4 and an IPv6 literal, with no name lookup.
 */
#include "platform/core/WebAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>

namespace qv {

namespace {

// `lower` must already be in lower case: only `text` is folded, and only A to Z, whatever the
// locale.
bool equalsIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = (text[i] >= 'A' && text[i] <= 'Z') ? char(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

} // namespace

bool IsLoopbackHost(std::string_view host)
{
    if (equalsIgnoringCase(host, "localhost"))
        return true;
    // An address literal may come in brackets, as a URL writes IPv6.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return false;
    // After this 12-byte prefix, byte 12 is the first IPv4 octet.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.s6_addr, mapped, 12) == 0)
        return v6.s6_addr[12] == 127;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(v6.s6_addr, loopback, 16) == 0;
}

bool IsSecureOrLoopbackWebAddress(std::string_view scheme, std::string_view host)
{
    if (host.empty())
        return false;
    if (equalsIgnoringCase(scheme, "https"))
        return true;
    return equalsIgnoringCase(scheme, "http") && IsLoopbackHost(host);
}

} // namespace qv
