// The TLS upgrade on OpenSSL: settings, the handshake with optional trust
// evaluation by the delegate, and encrypted reads and writes through a memory
// BIO pair.
#include "net/GCDAsyncSocketTLS.h"

#include "platform/core/Assert.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

// Takes over one reference and frees it when the last holder lets go. A borrowed certificate needs
// X509_up_ref first, as in manualTrustCallback.
X509Ref adoptX509(X509* certificate) { return X509Ref(certificate, X509_free); }
EVP_PKEYRef adoptPrivateKey(EVP_PKEY* key) { return EVP_PKEYRef(key, EVP_PKEY_free); }

namespace {

// Room on each side of the BIO pair: the records of a 32 KiB chunk and more.
constexpr size_t kBioPairBufferSize = 128 * 1024;

// Client sessions by the caller's peer identifier, for resumption.
class SessionCache {
public:
    static SessionCache& shared()
    {
        // Not destroyed at exit, so a socket still closing while static objects are torn down
        // finds it intact.
        static SessionCache* cache = new SessionCache; // lives for the process
        return *cache;
    }
    // The reference is raised under the lock; otherwise a put from another socket could free the
    // session before the caller owns it. The caller must free what it gets, and gets null for an
    // unknown identifier.
    SSL_SESSION* copy(const std::vector<uint8_t>& id)
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end())
            return nullptr;
        SSL_SESSION_up_ref(it->second);
        return it->second;
    }
    // Takes over the caller's reference and replaces an older session for the same peer. Freeing
    // that one drops the cache's reference alone; a connection using it keeps its own.
    void put(const std::vector<uint8_t>& id, SSL_SESSION* session)
    {
        std::lock_guard lock(mutex_);
        auto& slot = sessions_[id];
        if (slot)
            SSL_SESSION_free(slot);
        slot = session;
    }

private:
    std::mutex mutex_;
    std::map<std::vector<uint8_t>, SSL_SESSION*> sessions_;
};

// Empties the calling thread's OpenSSL error queue, oldest entry first, so a caller that needs a
// code must peek before calling this. An empty queue gives an empty text.
std::string takeOpenSSLErrors()
{
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof(buffer));
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

using TLSState = GCDAsyncSocket::TLSState;

// Manual trust: the first call stops the handshake until the delegate has
// answered; the call after a yes lets it continue.
int manualTrustCallback(X509_STORE_CTX* storeContext, void* arg)
{
    auto* state = static_cast<TLSState*>(arg);
    if (state->trust == TLSState::Trust::Accepted)
        return 1;
    const int sslIndex = SSL_get_ex_data_X509_STORE_CTX_idx();
    SSL* ssl = sslIndex < 0 ? nullptr : static_cast<SSL*>(X509_STORE_CTX_get_ex_data(storeContext, sslIndex));
    // Without the connection the handshake could not be paused, so the certificate is refused.
    if (!ssl)
        return 0;
    auto trust = std::make_shared<TLSTrust>();
    // The store context merely lends its certificates, while the delegate may keep the chain
    // beyond this call; hence the extra references.
    if (X509* leaf = X509_STORE_CTX_get0_cert(storeContext)) {
        X509_up_ref(leaf);
        trust->chain.push_back(adoptX509(leaf));
    }
    if (STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(storeContext)) {
        for (int i = 0; i < sk_X509_num(untrusted); ++i) {
            X509* certificate = sk_X509_value(untrusted, i);
            // The untrusted list can contain the leaf as well. Leaf A with a list of A, B, C gives
            // the chain A, B, C.
            if (!trust->chain.empty() && X509_cmp(certificate, trust->chain.front().get()) == 0)
                continue;
            X509_up_ref(certificate);
            trust->chain.push_back(adoptX509(certificate));
        }
    }
    // What the default evaluation would have said, for the delegate to weigh.
    trust->defaultVerifyResult = X509_verify_cert(storeContext) == 1 ? X509_V_OK
                                                                     : X509_STORE_CTX_get_error(storeContext);
    state->peerTrust = std::move(trust);
    state->trust = TLSState::Trust::Pending;
    // Makes SSL_do_handshake stop with SSL_ERROR_WANT_RETRY_VERIFY. OpenSSL calls this function
    // again when the handshake resumes, by which time trust is Accepted.
    return SSL_set_retry_verify(ssl);
}

// A return of 0 leaves the reference with OpenSSL. TLS 1.3 can deliver several sessions after the
// handshake; each replaces the one before, so the newest is offered next time.
int newSessionCallback(SSL* ssl, SSL_SESSION* session)
{
    auto* state = static_cast<TLSState*>(SSL_get_app_data(ssl));
    if (!state || !state->peerID)
        return 0;
    SessionCache::shared().put(*state->peerID, session);
    return 1; // the cache keeps the reference
}

// The server's own list is passed first, so its order decides: with h2 before http/1.1 here, a
// client offering both gets h2. Without a common protocol the handshake goes on with none
// selected.
int alpnSelectCallback(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                       unsigned int inLength, void* arg)
{
    auto* state = static_cast<TLSState*>(arg);
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, outLength, state->alpnWire.data(), unsigned(state->alpnWire.size()), in,
                              inLength)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

// Tries PEM first and then DER. The caller owns the result, which is null if neither form parses.
EVP_PKEY* readDiffieHellmanParameters(const std::vector<uint8_t>& bytes)
{
    BIO* bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    if (!bio)
        return nullptr;
    EVP_PKEY* parameters = PEM_read_bio_Parameters(bio, nullptr);
    BIO_free(bio);
    if (!parameters) {
        // The decoder advances the pointer it is given, so it gets a copy.
        const unsigned char* p = bytes.data();
        parameters = d2i_KeyParams(EVP_PKEY_DH, nullptr, &p, long(bytes.size()));
    }
    return parameters;
}

bool isAddressLiteral(const std::string& host)
{
    // The IPv6 structure is large enough to take the result of either parse.
    in6_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// A name is sent as SNI and must match a DNS name of the certificate; an
// address literal gets no SNI (it may not carry one) and must match an IP one.
bool setExpectedPeerName(SSL* ssl, const std::string& name)
{
    if (isAddressLiteral(name))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
    return SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 && SSL_set1_host(ssl, name.c_str()) == 1;
}

} // namespace

// Any pointer may still be null, since ssl_startTLS can fail halfway. The network end of the pair
// was not given to the SSL and has to be freed separately.
GCDAsyncSocket::TLSState::~TLSState()
{
    if (ssl)
        SSL_free(ssl); // frees its end of the pair
    if (networkBio)
        BIO_free(networkBio);
    if (ctx)
        SSL_CTX_free(ctx);
}

// Off the socket queue the answer is null, because that queue may free the handle at any moment.
SSL* GCDAsyncSocket::sslContext() const { return onSocketQueue() && tls_ ? tls_->ssl : nullptr; }

// The same packet goes into both queues, so the upgrade starts after the reads and writes queued
// before it and ahead of those queued later. A second request, or one on a socket not started or
// closing to new work, is dropped silently.
void GCDAsyncSocket::startTLS(TLSSettings settings)
{
    auto packet = std::make_shared<GCDAsyncSpecialPacket>(std::move(settings));
    socketQueue_.async([self = shared_from_this(), packet] {
        if ((self->flags_ & kSocketStarted) && !(self->flags_ & kQueuedTLS) && !(self->flags_ & kForbidReadsWrites)) {
            self->readQueue_.push_back(packet);
            self->writeQueue_.push_back(packet);
            self->flags_ |= kQueuedTLS;
            self->maybeDequeueRead();
            self->maybeDequeueWrite();
        }
    });
}

// Called as each side reaches the packet. The first call finds one flag missing and does nothing;
// the second starts the handshake.
void GCDAsyncSocket::maybeStartTLS()
{
    if ((flags_ & kStartingReadTLS) && (flags_ & kStartingWriteTLS))
        ssl_startTLS();
}

// Turns the packet's settings into OpenSSL objects, hands over the bytes that came early and takes
// the first handshake step. Each failure closes the socket and returns at once, because closing
// may release the packet that settings refers to.
void GCDAsyncSocket::ssl_startTLS()
{
    auto* packet = dynamic_cast<GCDAsyncSpecialPacket*>(currentRead_.get());
    QV_ASSERT(packet, "Logic error");
    if (!packet) {
        closeWithError(otherError("Logic error"));
        return;
    }
    const TLSSettings& settings = packet->tlsSettings;
    // Drops leftovers of earlier calls on this thread, so a failure reason collected below belongs
    // to this upgrade.
    ERR_clear_error();
    auto fail = [this](const char* message) {
        RequestError error = otherError(message);
        error.failureReason = takeOpenSSLErrors();
        closeWithError(error);
    };

    // Stored before anything can fail, so its destructor cleans up a half-built state. The
    // callbacks are given its address, which stays fixed while tls_ owns it.
    tls_ = std::make_unique<TLSState>();
    TLSState& tls = *tls_;
    tls.ctx = SSL_CTX_new(settings.isServer ? TLS_server_method() : TLS_client_method());
    if (!tls.ctx)
        return fail("Error in SSLCreateContext");
    if (settings.manuallyEvaluateTrust) {
        if (settings.isServer)
            return fail("Manual trust validation is not supported for server sockets");
        tls.trust = TLSState::Trust::Undecided;
        SSL_CTX_set_cert_verify_callback(tls.ctx, manualTrustCallback, &tls);
    }
    if (!settings.isServer)
        SSL_CTX_set_default_verify_paths(tls.ctx); // the system's certificate authorities
    if (!(tls.ssl = SSL_new(tls.ctx)))
        return fail("Error in SSLCreateContext");
    // The SSL reads and writes the internal end and does not touch the descriptor.
    // sslFeedFromSocket and sslFlushToSocket carry the encrypted bytes between the network end and
    // the socket.
    BIO* internalBio = nullptr;
    if (BIO_new_bio_pair(&internalBio, kBioPairBufferSize, &tls.networkBio, kBioPairBufferSize) != 1)
        return fail("Error in SSLSetIOFuncs");
    // Given the same BIO for both directions, the SSL takes over a single reference.
    SSL_set_bio(tls.ssl, internalBio, internalBio);
    // This is how newSessionCallback finds the state from the SSL it is given.
    if (SSL_set_app_data(tls.ssl, &tls) != 1)
        return fail("Error in SSLSetConnection");
    // SSL_write may be repeated with the same bytes at another address.
    SSL_set_mode(tls.ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (settings.isServer) {
        SSL_set_accept_state(tls.ssl);
    } else {
        SSL_set_connect_state(tls.ssl);
        // With this mode a client ends the handshake when the certificate check fails. A server is
        // left at OpenSSL's default and does not ask for a client certificate.
        SSL_set_verify(tls.ssl, SSL_VERIFY_PEER, nullptr);
    }
    // A client checks the server against the name it was given, or else the
    // host it connected to; only a socket with neither (a Unix-domain path, an
    // adopted descriptor, a bare address) is left with the chain alone.
    // The manual trust callback sees the same name through the SSL's parameters.
    if (!settings.isServer) {
        const std::string& name = settings.peerName ? *settings.peerName : connectHost_;
        if (!name.empty() && !setExpectedPeerName(tls.ssl, name))
            return fail("Error in SSLSetPeerDomainName");
    }
    if (!settings.certificates.empty()) {
        // The first certificate must be the socket's own and the rest its chain. The key is
        // checked against it here, so a mismatch shows up before the handshake.
        bool ok = SSL_use_certificate(tls.ssl, settings.certificates.front().get()) == 1;
        for (size_t i = 1; ok && i < settings.certificates.size(); ++i)
            ok = SSL_add1_chain_cert(tls.ssl, settings.certificates[i].get()) == 1;
        if (ok && settings.privateKey)
            ok = SSL_use_PrivateKey(tls.ssl, settings.privateKey.get()) == 1 && SSL_check_private_key(tls.ssl) == 1;
        if (!ok)
            return fail("Error in SSLSetCertificate");
    }
    // OpenSSL's internal store is off because it would vanish with this context; SessionCache
    // outlives the connection and can serve the next one.
    if (settings.peerID) {
        tls.peerID = settings.peerID;
        SSL_CTX_set_session_cache_mode(tls.ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(tls.ctx, newSessionCallback);
        if (SSL_SESSION* session = SessionCache::shared().copy(*settings.peerID)) {
            const int ok = SSL_set_session(tls.ssl, session);
            // SSL_set_session takes its own reference, so the one from copy is released whether or
            // not the call succeeded.
            SSL_SESSION_free(session);
            if (ok != 1)
                return fail("Error in SSLSetPeerID");
        }
    }
    if (settings.protocolVersionMin && SSL_set_min_proto_version(tls.ssl, *settings.protocolVersionMin) != 1)
        return fail("Error in SSLSetProtocolVersionMin");
    if (settings.protocolVersionMax && SSL_set_max_proto_version(tls.ssl, *settings.protocolVersionMax) != 1)
        return fail("Error in SSLSetProtocolVersionMax");
    // False start and one-byte records have no OpenSSL counterpart: ignored.
    if (!settings.cipherSuites.empty()) {
        std::string tls13, tls12;
        bool ok = true;
        // Suites are two-byte numbers, and the high byte chooses the list: 0x1301 becomes 13 01
        // and goes to TLS 1.3, 0xC02F becomes C0 2F and goes to the older versions. One unknown
        // suite, or a value above 0xFFFF, rejects the whole set.
        for (uint32_t suite : settings.cipherSuites) {
            const unsigned char id[2] = {uint8_t(suite >> 8), uint8_t(suite)};
            const SSL_CIPHER* cipher = suite <= 0xFFFF ? SSL_CIPHER_find(tls.ssl, id) : nullptr;
            if (!cipher) {
                ok = false;
                break;
            }
            std::string& list = (suite & 0xFF00) == 0x1300 ? tls13 : tls12;
            if (!list.empty())
                list += ':';
            list += SSL_CIPHER_get_name(cipher);
        }
        // Called even if no TLS 1.3 suite was named, because OpenSSL would otherwise keep its
        // default ones enabled beside the requested list.
        if (ok)
            ok = SSL_set_ciphersuites(tls.ssl, tls13.c_str()) == 1;
        if (ok && !tls12.empty())
            ok = SSL_set_cipher_list(tls.ssl, tls12.c_str()) == 1;
        if (!ok)
            return fail("Error in SSLSetEnabledCiphers");
    }
    if (!settings.diffieHellmanParameters.empty()) {
        // On success the SSL owns the parameters, so they are freed here on failure alone.
        EVP_PKEY* parameters = readDiffieHellmanParameters(settings.diffieHellmanParameters);
        if (!parameters || SSL_set0_tmp_dh_pkey(tls.ssl, parameters) != 1) {
            if (parameters)
                EVP_PKEY_free(parameters);
            return fail("Error in SSLSetDiffieHellmanParams");
        }
    }
    if (!settings.alpn.empty()) {
        // Builds the wire form, a length byte before each name: h2 becomes 2, h, 2. A name that is
        // empty or longer than 255 bytes cannot be written this way.
        for (const auto& protocol : settings.alpn) {
            if (protocol.empty() || protocol.size() > 255)
                return fail("Error in SSLSetALPNProtocols");
            tls.alpnWire.push_back(uint8_t(protocol.size()));
            tls.alpnWire.insert(tls.alpnWire.end(), protocol.begin(), protocol.end());
        }
        // The server callback reads alpnWire during the handshake, which is why the list is stored
        // in the state. SSL_set_alpn_protos returns 0 for success, the reverse of the calls above.
        if (settings.isServer)
            SSL_CTX_set_alpn_select_cb(tls.ctx, alpnSelectCallback, &tls);
        else if (SSL_set_alpn_protos(tls.ssl, tls.alpnWire.data(), unsigned(tls.alpnWire.size())) != 0)
            return fail("Error in SSLSetALPNProtocols");
    }
    // Options that cannot be honoured end the upgrade with a message naming the option, so the
    // caller does not go on believing they took effect.
    if (settings.allowsAnyRoot)
        return closeWithError(otherError("Security option unavailable - kCFStreamSSLAllowsAnyRoot"));
    if (settings.allowsExpiredRoots)
        return closeWithError(otherError("Security option unavailable - kCFStreamSSLAllowsExpiredRoots"));
    if (settings.validatesCertificateChain)
        return closeWithError(otherError("Security option unavailable - kCFStreamSSLValidatesCertificateChain"));
    if (settings.allowsExpiredCertificates)
        return closeWithError(otherError("Security option unavailable - kCFStreamSSLAllowsExpiredCertificates"));
    if (settings.level)
        return closeWithError(otherError("Security option unavailable - kCFStreamSSLLevel"));

    // Bytes that arrived before the upgrade are the first the TLS layer reads.
    sslPreBuffer_ = std::make_unique<GCDAsyncSocketPreBuffer>(4096);
    if (const size_t preBuffered = preBuffer_.availableBytes()) {
        sslPreBuffer_->ensureCapacityForWrite(preBuffered);
        std::memcpy(sslPreBuffer_->writeBuffer(), preBuffer_.readBuffer(), preBuffered);
        sslPreBuffer_->didWrite(preBuffered);
        // From here on preBuffer_ holds decrypted bytes and sslPreBuffer_ encrypted ones; a
        // leftover here would be delivered as if it were plaintext.
        preBuffer_.didRead(preBuffered);
    }
    sslErrCode_ = 0;
    lastSSLHandshakeError_ = 0;
    ssl_continueSSLHandshake();
}

// Takes the handshake as far as the bytes at hand allow, then acts on the result. It is entered
// again when more bytes arrive or the delegate accepts the peer. Each further round of the loop
// requires that bytes were fed in or output was flushed, so it cannot spin.
void GCDAsyncSocket::ssl_continueSSLHandshake()
{
    if (!tls_)
        return;
    int32_t status;
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so a stale entry would distort its
        // answer.
        ERR_clear_error();
        const int ret = SSL_do_handshake(tls_->ssl);
        if (ret == 1) {
            sslFlushToSocket();
            status = TLSStatusSuccess;
            break;
        }
        const int sslError_ = SSL_get_error(tls_->ssl, ret);
        if (sslError_ == SSL_ERROR_WANT_READ || sslError_ == SSL_ERROR_WANT_WRITE) {
            // Flush before looking for input: the peer may be unable to reply until it has our
            // message.
            const bool flushed = sslFlushToSocket();
            if (sslError_ == SSL_ERROR_WANT_READ && sslFeedFromSocket())
                continue;
            // The pair was full; once flushed, it has room for the rest of the message.
            if (sslError_ == SSL_ERROR_WANT_WRITE && flushed)
                continue;
            // No more bytes can come, so waiting would not end.
            if (tls_->readEOF) {
                status = TLSStatusClosedAbort;
                break;
            }
            status = TLSStatusWouldBlock;
            resumeReadSource();
            // A writable socket with nothing to send must not wake us again and again.
            if (flushed && (flags_ & kSocketCanAcceptBytes))
                suspendWriteSource();
            break;
        }
        if (sslError_ == SSL_ERROR_WANT_RETRY_VERIFY) {
            sslFlushToSocket();
            status = TLSStatusPeerAuthCompleted;
            break;
        }
        status = sslStatusOf(sslError_, ret);
        break;
    }
    // Recorded before the branches: doReadData uses it to decide whether new bytes resume the
    // handshake, and ssl_shouldTrustPeer checks it.
    lastSSLHandshakeError_ = status;

    if (status == TLSStatusSuccess) {
        // The flags change before the queues advance, because the next read chooses the encrypted
        // path by kSocketSecure.
        flags_ &= ~(kStartingReadTLS | kStartingWriteTLS);
        flags_ |= kSocketSecure; // kQueuedTLS stays: a second upgrade is refused
        notifyDelegate([](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) { d.socketDidSecure(s); });
        endCurrentRead();
        endCurrentWrite();
        maybeDequeueRead();
        maybeDequeueWrite();
    } else if (status == TLSStatusPeerAuthCompleted) {
        auto trust = tls_->peerTrust;
        // Ties the answer to this request. If the index is 4, the first answer matches and raises
        // it to 5; a second still carries 4 and is ignored.
        const int aStateIndex = stateIndex_;
        // The delegate may keep the handler for long, so it holds the socket weakly and has its
        // own copy of the queue to run on.
        std::weak_ptr<GCDAsyncSocket> weakSelf = weak_from_this();
        dispatch::Queue socketQueue = socketQueue_;
        std::function<void(bool)> completionHandler = [socketQueue, weakSelf, aStateIndex](bool shouldTrust) {
            socketQueue.async([weakSelf, shouldTrust, aStateIndex] {
                if (auto self = weakSelf.lock())
                    self->ssl_shouldTrustPeer(shouldTrust, aStateIndex);
            });
        };
        static const char* const kNoTrustHandler = "GCDAsyncSocketManuallyEvaluateTrust specified in tlsSettings, but "
                                                   "delegate doesn't implement socket:shouldTrustPeer:";
        auto delegate = delegate_.lock();
        if (!delegate || !delegateQueue_) {
            closeWithError(otherError(kNoTrustHandler));
            return;
        }
        auto self = shared_from_this();
        delegateQueue_.async([self, delegate, trust, completionHandler, aStateIndex] {
            if (delegate->socketDidReceiveTrust(self.get(), trust, completionHandler))
                return;
            // The refusal is handled back on the socket queue, and the index test skips it if the
            // socket has moved on since.
            self->socketQueue_.async([self, aStateIndex] {
                if (aStateIndex == self->stateIndex_)
                    self->closeWithError(otherError(kNoTrustHandler));
            });
        });
    } else if (status != TLSStatusWouldBlock) {
        closeWithError(sslError(status, tls_->lastErrorText));
    }
}

void GCDAsyncSocket::ssl_shouldTrustPeer(bool shouldTrust, int aStateIndex)
{
    if (aStateIndex != stateIndex_ || !tls_)
        return; // the socket closed or moved on; a second answer is ignored
    // Raised before either outcome, so a repeated answer no longer matches.
    ++stateIndex_;
    if (!shouldTrust) {
        closeWithError(sslError(TLSStatusPeerBadCert));
        return;
    }
    QV_ASSERT(lastSSLHandshakeError_ == TLSStatusPeerAuthCompleted,
              "ssl_shouldTrustPeer called when last error is %d and not errSSLPeerAuthCompleted",
              int(lastSSLHandshakeError_));
    // Must be set before the handshake resumes, since the certificate callback runs again and
    // would otherwise ask the delegate once more.
    tls_->trust = TLSState::Trust::Accepted;
    ssl_continueSSLHandshake();
}

// Sorts a failed call into a status, and the order matters: a lost connection can leave protocol
// errors behind too, so the I/O tests come before the certificate and protocol ones.
int32_t GCDAsyncSocket::sslStatusOf(int sslResult, int ret)
{
    (void)ret;
    if (sslResult == SSL_ERROR_ZERO_RETURN)
        return TLSStatusClosedGraceful;
    // Peeked now because takeOpenSSLErrors empties the queue.
    const unsigned long first = ERR_peek_error();
    tls_->lastErrorText = takeOpenSSLErrors();
    // The SSL sees nothing but memory, so failures of the descriptor are known solely from these
    // two flags.
    if (tls_->ioFailed || tls_->readEOF || sslResult == SSL_ERROR_SYSCALL)
        return TLSStatusClosedAbort;
    if (ERR_GET_LIB(first) == ERR_LIB_SSL && ERR_GET_REASON(first) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return TLSStatusClosedAbort;
    const long verifyResult = SSL_get_verify_result(tls_->ssl);
    // Without this test a rejected chain or name would look like a general protocol error; the
    // verification text also says more than the queued one.
    if (verifyResult != X509_V_OK) {
        tls_->lastErrorText = X509_verify_cert_error_string(verifyResult);
        return TLSStatusPeerBadCert;
    }
    return TLSStatusProtocol;
}

// Moves encrypted bytes from the descriptor through sslPreBuffer_ into the pair. True means that
// some reached the SSL and the interrupted call is worth repeating. The descriptor is read once
// the buffer is empty, which keeps the stream in order.
bool GCDAsyncSocket::sslFeedFromSocket()
{
    bool fed = false;
    for (;;) {
        if (sslPreBuffer_->availableBytes() == 0 && socketFDBytesAvailable_ > 0 && !tls_->readEOF) {
            sslPreBuffer_->ensureCapacityForWrite(socketFDBytesAvailable_);
            const ssize_t result = ::read(connectedFD(), sslPreBuffer_->writeBuffer(), socketFDBytesAvailable_);
            if (result < 0) {
                if (errno != EWOULDBLOCK)
                    tls_->ioFailed = true;
                socketFDBytesAvailable_ = 0;
            } else if (result == 0) {
                // Just noted: bytes fed earlier may still decrypt, so callers look at this flag
                // after a feed brings nothing.
                tls_->readEOF = true;
                socketFDBytesAvailable_ = 0;
            } else {
                sslPreBuffer_->didWrite(size_t(result));
                socketFDBytesAvailable_ -= std::min<uint64_t>(socketFDBytesAvailable_, uint64_t(result));
            }
        }
        const size_t available = sslPreBuffer_->availableBytes();
        // This much fits for certain. With 5000 bytes waiting and room for 3000, 3000 are written
        // and 2000 stay for a later call.
        const size_t room = BIO_ctrl_get_write_guarantee(tls_->networkBio);
        if (available == 0 || room == 0)
            break;
        const int written = BIO_write(tls_->networkBio, sslPreBuffer_->readBuffer(), int(std::min(available, room)));
        if (written <= 0)
            break;
        sslPreBuffer_->didRead(size_t(written));
        fed = true;
        if (sslPreBuffer_->availableBytes() > 0)
            break; // the pair is full
    }
    return fed;
}

// Sends the encrypted output in the pair. True means that the pair is empty, which after an I/O
// failure includes output thrown away. False means that the socket takes no more for now and the
// write source has been resumed to continue later.
bool GCDAsyncSocket::sslFlushToSocket()
{
    char* data = nullptr;
    for (;;) {
        // Looks at the bytes without removing them; they leave the pair once their fate is known.
        // If 1000 are pending and 600 are sent, 600 are removed and 400 wait for the write source.
        const int pending = BIO_nread0(tls_->networkBio, &data);
        if (pending <= 0)
            return true;
        if (tls_->ioFailed) {
            // Discarding keeps the pair from filling up, which would leave the SSL asking for room
            // for good.
            BIO_nread(tls_->networkBio, &data, pending); // nobody will read it
            continue;
        }
        if (!(flags_ & kSocketCanAcceptBytes)) {
            resumeWriteSource();
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error code instead of a signal that
        // could end the process.
        const ssize_t sent = ::send(connectedFD(), data, size_t(pending), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EWOULDBLOCK) {
                flags_ &= ~kSocketCanAcceptBytes;
                resumeWriteSource();
                return false;
            }
            tls_->ioFailed = true;
            continue;
        }
        BIO_nread(tls_->networkBio, &data, int(sent));
        if (sent < pending) {
            flags_ &= ~kSocketCanAcceptBytes;
            resumeWriteSource();
            return false;
        }
    }
}

// Counts what the descriptor no longer reports, so a reader knows there is work even if the source
// stays quiet. Encrypted and decrypted bytes are mixed: 100, 200 and 50 give 350, but fewer may
// come out as plaintext.
uint64_t GCDAsyncSocket::sslBufferedReadSize() const
{
    if (!tls_ || !tls_->ssl)
        return 0;
    // Encrypted bytes not yet in the pair, in the pair, and decrypted ones.
    return (sslPreBuffer_ ? sslPreBuffer_->availableBytes() : 0) + BIO_ctrl_pending(SSL_get_rbio(tls_->ssl))
        + uint64_t(SSL_pending(tls_->ssl));
}

int32_t GCDAsyncSocket::sslRead(uint8_t* buffer, size_t length, size_t* processed)
{
    *processed = 0;
    if (!tls_)
        return TLSStatusClosedAbort;
    for (;;) {
        ERR_clear_error();
        size_t got = 0;
        const int ret = SSL_read_ex(tls_->ssl, buffer, length, &got);
        if (ret == 1) {
            *processed = got;
            // Reading can also produce output, such as a reply to a key update, so it is sent on
            // here.
            sslFlushToSocket();
            return TLSStatusSuccess;
        }
        const int sslResult = SSL_get_error(tls_->ssl, ret);
        if (sslResult == SSL_ERROR_WANT_READ) {
            sslFlushToSocket();
            if (sslFeedFromSocket())
                continue;
            // Tested after the feed, so encrypted bytes that arrived ahead of the end are used up
            // first. An end without the peer's closing message counts as aborted.
            if (tls_->readEOF || tls_->ioFailed)
                return TLSStatusClosedAbort;
            resumeReadSource();
            return TLSStatusWouldBlock;
        }
        if (sslResult == SSL_ERROR_WANT_WRITE) {
            if (sslFlushToSocket())
                continue;
            return TLSStatusWouldBlock;
        }
        return sslStatusOf(sslResult, ret);
    }
}

// Success means that the bytes were encrypted into the pair, not that they were sent;
// sslHasPendingOutput tells whether some remain there. After a would-block status the caller must
// repeat the call with the same bytes.
int32_t GCDAsyncSocket::sslWrite(const uint8_t* buffer, size_t length, size_t* processed)
{
    *processed = 0;
    if (!tls_)
        return TLSStatusClosedAbort;
    for (;;) {
        // Tested in each round because a flush that fails discards its output and still returns
        // true; the loop would otherwise go on encrypting for a dead connection.
        if (tls_->ioFailed)
            return TLSStatusClosedAbort;
        ERR_clear_error();
        size_t written = 0;
        const int ret = SSL_write_ex(tls_->ssl, buffer, length, &written);
        if (ret == 1) {
            *processed = written;
            sslFlushToSocket();
            return TLSStatusSuccess;
        }
        const int sslResult = SSL_get_error(tls_->ssl, ret);
        if (sslResult == SSL_ERROR_WANT_WRITE) {
            if (sslFlushToSocket())
                continue;
            return TLSStatusWouldBlock;
        }
        // A write can depend on a message from the peer, so input is fed here too.
        if (sslResult == SSL_ERROR_WANT_READ) {
            if (sslFeedFromSocket())
                continue;
            return TLSStatusWouldBlock;
        }
        return sslStatusOf(sslResult, ret);
    }
}

// Asks the network end, where the SSL's output waits. sslBufferedReadSize asks the other end for
// the bytes coming in.
bool GCDAsyncSocket::sslHasPendingOutput() const
{
    return tls_ && tls_->networkBio && BIO_ctrl_pending(tls_->networkBio) > 0;
}

// True once the peer's closing message has been processed, which lets doReadEOF tell a proper end
// from a cut-off stream.
bool GCDAsyncSocket::sslReceivedCloseNotify() const
{
    return tls_ && tls_->ssl && (SSL_get_shutdown(tls_->ssl) & SSL_RECEIVED_SHUTDOWN);
}

// Needs tls_ to be set and may be called repeatedly: the sent flag keeps the closing message from
// being queued twice. False means that output remains and another call is needed once the socket
// is writable.
bool GCDAsyncSocket::sslShutdownAndFlush()
{
    if (!tls_->ioFailed && !(SSL_get_shutdown(tls_->ssl) & SSL_SENT_SHUTDOWN)) {
        ERR_clear_error();
        SSL_shutdown(tls_->ssl); // queues close_notify behind the records already written
        ERR_clear_error();
    }
    return sslFlushToSocket();
}

// Makes one last attempt and ignores its result; whatever the socket does not take is lost with
// the state. Call it while tls_ is set and before the descriptor is closed.
void GCDAsyncSocket::sslClose()
{
    // OpenSSL treats a shutdown during the handshake as an error, so an unfinished one is simply
    // dropped.
    if (tls_->ssl && SSL_is_init_finished(tls_->ssl) && !tls_->ioFailed) {
        ERR_clear_error();
        SSL_shutdown(tls_->ssl); // close_notify, sent if the socket takes it now
        if (connectedFD() != -1)
            sslFlushToSocket();
        ERR_clear_error();
    }
    tls_.reset();
}

} // namespace qv
