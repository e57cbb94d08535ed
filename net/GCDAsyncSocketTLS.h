#pragma once
// The TLS layer of a socket (internal): an OpenSSL connection whose network
// side is a memory BIO pair that the socket fills from its encrypted
// pre-buffer and drains to the descriptor.

#include "net/GCDAsyncSocket.h"

#include <openssl/ssl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct GCDAsyncSocket::TLSState {
    enum class Trust { Default, Undecided, Pending, Accepted };

    ~TLSState();

    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* networkBio = nullptr; // our end of the pair; SSL owns the other
    Trust trust = Trust::Default;
    std::shared_ptr<TLSTrust> peerTrust;
    std::optional<std::vector<uint8_t>> peerID;
    std::vector<uint8_t> alpnWire; // offered protocols, length-prefixed
    bool readEOF = false;          // the descriptor reached end of stream
    bool ioFailed = false;         // the descriptor failed for reading or writing
    std::string lastErrorText;
};

} // namespace qv
