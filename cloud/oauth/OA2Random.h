#pragma once
// The secrets of one sign-in: the state that ties the browser's redirect to its
// grant, and the PKCE code verifier with its S256 challenge. Both come from
// the kernel's random source (getrandom(2)); a predictable value would let
// another page on the machine complete or hijack the sign-in, so there is no
// weaker fallback: if the kernel cannot answer, the process stops.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace qv {

// Fills the buffer from getrandom(2), retrying interrupted and short reads.
void OA2RandomBytes(void* buffer, size_t length);
uint32_t OA2RandomUInt32();

// Three random 32-bit numbers printed as unsigned decimals one after the
// other (3 to 30 digits).
QString OA2MakeStateString();

inline constexpr int kOA2CodeVerifierLength = 64;
// kOA2CodeVerifierLength characters drawn evenly from the unreserved set
// A-Z a-z 0-9 "-" "." "_" "~" (RFC 7636, 4.1).
QString OA2MakeCodeVerifier();
// BASE64URL(SHA-256(ASCII(verifier))) without padding (RFC 7636, 4.2).
QString OA2CodeChallengeForVerifier(const QString& verifier);

} // namespace qv
