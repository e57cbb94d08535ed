/*
 * Gives the socket tests a recording delegate, a ready-made connection, blocking peers and TLS
 * servers with certificates made on the spot. A test starts operations and then turns the main
 * loop until the delegate has recorded what it waits for; with the main queue as delegate queue,
 * nothing is recorded while the loop stands still. Connected and accepted peer descriptors get a
 * ten-second receive time-out, which the read helpers treat like an end of stream. The shared
 * identity and authority are built on first use and kept for the rest of the process.
 */
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv::test {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& condition)
{
    return dispatch::MainLoop::runUntil(condition, 10s);
}

uint64_t bytesWrittenSoFar(const GCDAsyncSocket& socket)
{
    uint64_t done = 0;
    socket.progressOfWriteReturningTag(nullptr, &done, nullptr);
    return done;
}

void RecordingDelegate::socketDidAcceptNewSocket(GCDAsyncSocket*, const std::shared_ptr<GCDAsyncSocket>& newSocket)
{
    events.push_back("accept");
    if (onAccept)
        onAccept(newSocket);
    // The list holds a shared pointer, so the accepted socket has an owner after this call
    // returns.
    accepted.push_back(newSocket);
}

void RecordingDelegate::socketDidConnectToHost(GCDAsyncSocket*, const std::string& host, uint16_t port)
{
    events.push_back("connect");
    connects.emplace_back(host, port);
}

void RecordingDelegate::socketDidConnectToUrl(GCDAsyncSocket*, const std::string& path)
{
    events.push_back("connectUrl");
    urlConnects.push_back(path);
}

void RecordingDelegate::socketDidReadData(GCDAsyncSocket* sock, std::span<const uint8_t> data, int64_t tag)
{
    events.push_back("read");
    // The bytes are copied because the record outlives the span.
    std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    // Recorded before onRead runs, so a hook that looks at `reads` finds this one already there.
    reads.push_back({sock, text, tag});
    if (onRead)
        onRead(sock, text, tag);
}

void RecordingDelegate::socketDidReadPartialDataOfLength(GCDAsyncSocket*, uint64_t length, int64_t tag)
{
    events.push_back("partialRead");
    partialReads.emplace_back(length, tag);
}

void RecordingDelegate::socketDidWriteDataWithTag(GCDAsyncSocket*, int64_t tag)
{
    events.push_back("write");
    writes.push_back(tag);
}

void RecordingDelegate::socketDidWritePartialDataOfLength(GCDAsyncSocket*, uint64_t length, int64_t tag)
{
    events.push_back("partialWrite");
    partialWrites.emplace_back(length, tag);
}

// The returned extension decides what happens next: the default 0 lets the read fail, and a
// positive value grants that many more seconds, after which the question may come again.
double RecordingDelegate::socketShouldTimeoutReadWithTag(GCDAsyncSocket*, int64_t, double elapsed, uint64_t bytesDone)
{
    events.push_back("readTimeout");
    readTimeoutQuestions.emplace_back(elapsed, bytesDone);
    return readTimeoutExtension;
}

double RecordingDelegate::socketShouldTimeoutWriteWithTag(GCDAsyncSocket*, int64_t, double elapsed, uint64_t bytesDone)
{
    events.push_back("writeTimeout");
    writeTimeoutQuestions.emplace_back(elapsed, bytesDone);
    return writeTimeoutExtension;
}

void RecordingDelegate::socketDidCloseReadStream(GCDAsyncSocket*)
{
    events.push_back("closeReadStream");
    ++closedReadStreams;
}

void RecordingDelegate::socketDidDisconnect(GCDAsyncSocket* sock, const std::shared_ptr<const RequestError>& error)
{
    events.push_back("disconnect");
    disconnects.push_back({sock, error});
}

void RecordingDelegate::socketDidSecure(GCDAsyncSocket*)
{
    events.push_back("secure");
    ++secured;
}

bool RecordingDelegate::socketDidReceiveTrust(GCDAsyncSocket*, const std::shared_ptr<const TLSTrust>& trust,
                                              std::function<void(bool)> completionHandler)
{
    events.push_back("trust");
    receivedTrust = trust;
    // With no answer set the handler is not called and false is returned; the trust object has
    // been kept all the same. Otherwise the handler runs before this method returns.
    if (!trustAnswer)
        return false;
    completionHandler(*trustAnswer);
    return true;
}

// How a stream is cut into reads can vary, so a test can compare the joined text instead. Reads of
// different sockets and tags are joined in order of arrival.
std::string RecordingDelegate::allReadData() const
{
    std::string all;
    for (const auto& read : reads)
        all += read.data;
    return all;
}

// The delegate is declared before the listener and has its own initializer, so it exists by the
// time create() receives it. Reordering the members would pass a null pointer.
AcceptedConnection::AcceptedConnection(dispatch::Clock& clock)
    : listener(GCDAsyncSocket::create(delegate, dispatch::Queue::main(), {}, clock))
{
    RequestError error;
    EXPECT_TRUE(listener->acceptOnInterface("127.0.0.1", 0, &error)) << error.message;
    // The blocking connect returns although the accept has not been reported yet, because the
    // system completes it from the listen backlog. Only the wait that follows turns the main loop
    // and lets the delegate hear of it.
    peer = connectBlocking("127.0.0.1", listener->localPort());
    EXPECT_TRUE(waitFor([this] { return !delegate->accepted.empty(); }));
    if (!delegate->accepted.empty())
        socket = delegate->accepted.front();
    // Forgets the "accept" entry, so a test that compares the event list sees only what happened
    // after the set-up.
    delegate->events.clear();
}

AcceptedConnection::~AcceptedConnection()
{
    if (peer != -1)
        ::close(peer);
}

namespace {
// After ten silent seconds a blocking read returns -1, so the loops that read until a result of 0
// or less come to an end.
void setReceiveTimeout(int fd)
{
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}
} // namespace

int connectBlocking(const std::string& host, uint16_t port)
{
    sockaddr_storage address{};
    socklen_t length;
    int family;
    // A colon occurs only in an IPv6 address such as "::1". The host has to be numeric either way,
    // since inet_pton looks up no names.
    if (host.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = family = AF_INET6;
        a->sin6_port = htons(port);
        inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = family = AF_INET;
        a->sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &a->sin_addr);
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    setReceiveTimeout(fd);
    return fd;
}

int connectUnix(const std::string& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // One byte is held back and the struct starts zeroed, so the path always ends in a NUL. It has
    // to be shorter than sun_path.
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    setReceiveTimeout(fd);
    return fd;
}

void writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a
        // SIGPIPE that would end the test process. One send may take only part of the data, hence
        // the loop; on an error the rest is dropped without a report.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

std::string readExactly(int fd, size_t n)
{
    std::string result(n, '\0');
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, result.data() + done, n - done);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    // Cuts off the unfilled zeros: when 2 of 3 bytes came before the end, the result has length 2,
    // so a comparison fails with the text that did arrive.
    result.resize(done);
    return result;
}

std::string readToEnd(int fd)
{
    std::string result;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            return result;
        result.append(buffer, size_t(got));
    }
}

PlainListener::PlainListener(int family, int backlog)
{
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Zeroing leaves the port at 0, which asks the system for a free one at bind.
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // getsockname has replaced the 0 with the port actually chosen, in network byte order.
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

PlainListener::~PlainListener()
{
    if (fd != -1)
        ::close(fd);
}

// Returns -1 when the accept fails, which is also how the thread of TLSEchoServer learns that its
// listener was shut down.
int PlainListener::acceptOne()
{
    const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted != -1)
        setReceiveTimeout(accepted);
    return accepted;
}

namespace {

// Without an issuer the certificate names itself as issuer and is signed with its own key. An
// authority gets no subjectAltName, so that argument is ignored for it.
X509Ref makeCertificate(EVP_PKEY* key, const char* commonName, const std::string& subjectAltName,
                        const TestIdentity* issuer, bool isAuthority)
{
    // One counter for the whole process keeps certificates of the same issuer from sharing a
    // serial number; it is atomic because callers may be on different threads.
    static std::atomic<long> serial{1};
    X509* certificate = X509_new();
    // Versions count from zero, so 2 means X.509 v3, which extensions need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509* issuerCertificate = issuer ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context supplies the certificates that "hash" and "keyid" are worked out from. The
    // public key must therefore be set already, and the issuer must carry a subject key
    // identifier, which the authority branch adds.
    X509V3_set_ctx(&context, issuerCertificate, certificate, nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
        if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str())) {
            // X509_add_ext stores a copy, so the extension is still ours to free.
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
    };
    if (isAuthority) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
        add(NID_subject_key_identifier, "hash");
    } else {
        add(NID_subject_alt_name, subjectAltName);
        if (issuer)
            add(NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it.
    X509_sign(certificate, issuer ? issuer->key.get() : key, EVP_sha256());
    return adoptX509(certificate);
}

} // namespace

const TestIdentity& testIdentity()
{
    static const TestIdentity identity = [] {
        TestIdentity result;
        result.key = adoptPrivateKey(EVP_EC_gen("P-256"));
        result.certificate = makeCertificate(result.key.get(), "localhost", "DNS:localhost,IP:127.0.0.1", nullptr, false);
        return result;
    }();
    return identity;
}

const TestAuthority& testAuthority()
{
    static const TestAuthority authority = [] {
        TestAuthority result;
        result.identity.key = adoptPrivateKey(EVP_EC_gen("P-256"));
        result.identity.certificate =
            makeCertificate(result.identity.key.get(), "Quorvanta Test Authority", {}, nullptr, true);
        // Static so that the atexit function, which cannot capture, can reach it. mkdtemp replaces
        // the X's in place and therefore needs a writable string.
        static std::string folder = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-ca-XXXXXX").string();
            return std::string(::mkdtemp(pattern.data()));
        }();
        // Registered after `folder` is constructed, so it runs before that string is destroyed.
        std::atexit([] { std::filesystem::remove_all(folder); });
        result.pemPath = folder + "/ca.pem";
        if (FILE* file = std::fopen(result.pemPath.c_str(), "w")) {
            PEM_write_X509(file, result.identity.certificate.get());
            std::fclose(file);
        }
        return result;
    }();
    return authority;
}

// Each call makes a new key. The common name is always "server", so the names a test wants matched
// have to come from subjectAltName.
TestIdentity issueIdentity(const std::string& subjectAltName)
{
    TestIdentity result;
    result.key = adoptPrivateKey(EVP_EC_gen("P-256"));
    result.certificate =
        makeCertificate(result.key.get(), "server", subjectAltName, &testAuthority().identity, false);
    return result;
}

// The listener is declared before the thread and is already listening when the thread starts. A
// client can therefore connect as soon as the constructor returns, even before acceptOne is
// reached.
TLSEchoServer::TLSEchoServer(std::string plainGreeting, TestIdentity identity)
    : greeting_(std::move(plainGreeting)), identity_(std::move(identity)), thread_([this] { run(); })
{
}

TLSEchoServer::~TLSEchoServer()
{
    ::shutdown(listener_.fd, SHUT_RDWR);
    // The shutdown wakes a thread still blocked in accept; without it the join would hang when no
    // client ever came. An accepted connection is not cut short: the join then waits until the
    // peer closes or the receive time-out ends the loop.
    thread_.join();
}

void TLSEchoServer::run()
{
    const int fd = listener_.acceptOne();
    if (fd < 0)
        return;
    if (!greeting_.empty())
        writeAll(fd, greeting_);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, identity_.certificate.get());
    SSL_CTX_use_PrivateKey(ctx, identity_.key.get());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        char buffer[65536];
        for (;;) {
            // A result of 0 or less covers a clean TLS close, a dropped connection and the receive
            // time-out alike; each ends the echo.
            const int n = SSL_read(ssl, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            int done = 0;
            while (done < n) {
                const int w = SSL_write(ssl, buffer + done, n - done);
                if (w <= 0)
                    break;
                done += w;
            }
            if (done < n)
                break;
        }
        SSL_shutdown(ssl);
    } else {
        handshakeFailed_ = true;
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing `ssl` does not close it and the
    // separate close is needed.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
}

} // namespace qv::test
