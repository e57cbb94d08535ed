#pragma once
// How a socket upgrades to TLS: a typed set of options in place of a settings
// dictionary, so a value of the wrong type cannot be passed at all.

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// OpenSSL objects held by shared pointers with their own free functions.
using X509Ref = std::shared_ptr<X509>;
using EVP_PKEYRef = std::shared_ptr<EVP_PKEY>;
X509Ref adoptX509(X509* certificate);
EVP_PKEYRef adoptPrivateKey(EVP_PKEY* key);

struct TLSSettings {
    bool isServer = false;
    // A client stops at the server's certificate and asks the delegate
    // (socketDidReceiveTrust); a server refuses the option.
    bool manuallyEvaluateTrust = false;
    // The server's name: sent in the handshake (SNI) and checked against the
    // certificate by the default trust evaluation, an address literal against
    // the certificate's IP addresses. Without it a client checks the host it
    // gave connectToHost; a socket connected otherwise checks the chain only.
    std::optional<std::string> peerName;
    // Own chain, leaf first, with the leaf's private key (a server needs both).
    std::vector<X509Ref> certificates;
    EVP_PKEYRef privateKey;
    // Session resumption: sessions are kept per identifier for the process.
    std::optional<std::vector<uint8_t>> peerID;
    // OpenSSL protocol versions (TLS1_2_VERSION, TLS1_3_VERSION).
    std::optional<int> protocolVersionMin;
    std::optional<int> protocolVersionMax;
    // No OpenSSL equivalent; accepted and ignored.
    bool sessionOptionFalseStart = false;
    bool sessionOptionSendOneByteRecord = false;
    // IANA cipher suite numbers (0x1301, 0xC02F, ...).
    std::vector<uint32_t> cipherSuites;
    // Diffie-Hellman parameters, DER or PEM.
    std::vector<uint8_t> diffieHellmanParameters;
    // Application protocols offered, in order of preference.
    std::vector<std::string> alpn;

    // Options of older systems that weakened trust evaluation. Any of them
    // fails the upgrade: manual trust evaluation replaces them.
    bool allowsAnyRoot = false;
    bool allowsExpiredRoots = false;
    bool validatesCertificateChain = false;
    bool allowsExpiredCertificates = false;
    bool level = false;
};

// What a delegate sees of the peer when it evaluates trust itself: the chain
// the peer sent (leaf first) and OpenSSL's verdict against the system's trust
// store and the same name the default evaluation checks (X509_V_OK when it
// would have passed).
struct TLSTrust {
    std::vector<X509Ref> chain;
    long defaultVerifyResult = 0;
};

} // namespace qv
