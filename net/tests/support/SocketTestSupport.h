#pragma once
// Shared pieces of the socket tests: a delegate that records what it hears
// on the main queue, waiting by turning the main loop, plain blocking peers,
// and a TLS identity generated at run time.

#include "net/GCDAsyncSocket.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/tests/support/ProgressWait.h"

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

// Turns the main loop until the condition holds (false after 10 s). A wait
// on a stream of many steps waits on its progress instead (waitForProgress,
// platform/dispatch/tests/support/ProgressWait.h).
bool waitFor(const std::function<bool()>& condition);

// The bytes the socket's current write has sent (0 without a write): what
// moves while a long write goes out.
uint64_t bytesWrittenSoFar(const GCDAsyncSocket& socket);

// Records delegate calls; every call runs on the delegate queue (the main
// queue in these tests), so the fields are read there too.
class RecordingDelegate : public GCDAsyncSocketDelegate {
public:
    struct Read {
        GCDAsyncSocket* socket;
        std::string data;
        int64_t tag;
    };
    struct Disconnect {
        GCDAsyncSocket* socket;
        std::shared_ptr<const RequestError> error;
    };

    std::vector<std::shared_ptr<GCDAsyncSocket>> accepted;
    std::vector<Read> reads;
    std::vector<std::pair<uint64_t, int64_t>> partialReads;
    std::vector<int64_t> writes;
    std::vector<std::pair<uint64_t, int64_t>> partialWrites;
    std::vector<Disconnect> disconnects;
    std::vector<std::pair<std::string, uint16_t>> connects;
    std::vector<std::string> urlConnects;
    std::vector<std::pair<double, uint64_t>> readTimeoutQuestions; // elapsed, bytesDone
    std::vector<std::pair<double, uint64_t>> writeTimeoutQuestions;
    int closedReadStreams = 0;
    int secured = 0;
    std::vector<std::string> events; // every call's name, in order

    double readTimeoutExtension = 0;
    double writeTimeoutExtension = 0;
    // Called on each accepted socket before it is kept.
    std::function<void(const std::shared_ptr<GCDAsyncSocket>&)> onAccept;
    std::function<void(GCDAsyncSocket*, const std::string&, int64_t)> onRead;
    // Manual trust: the answer, or no handler at all when unset.
    std::optional<bool> trustAnswer;
    std::shared_ptr<const TLSTrust> receivedTrust;

    void socketDidAcceptNewSocket(GCDAsyncSocket*, const std::shared_ptr<GCDAsyncSocket>& newSocket) override;
    void socketDidConnectToHost(GCDAsyncSocket*, const std::string& host, uint16_t port) override;
    void socketDidConnectToUrl(GCDAsyncSocket*, const std::string& path) override;
    void socketDidReadData(GCDAsyncSocket* sock, std::span<const uint8_t> data, int64_t tag) override;
    void socketDidReadPartialDataOfLength(GCDAsyncSocket*, uint64_t length, int64_t tag) override;
    void socketDidWriteDataWithTag(GCDAsyncSocket*, int64_t tag) override;
    void socketDidWritePartialDataOfLength(GCDAsyncSocket*, uint64_t length, int64_t tag) override;
    double socketShouldTimeoutReadWithTag(GCDAsyncSocket*, int64_t, double elapsed, uint64_t bytesDone) override;
    double socketShouldTimeoutWriteWithTag(GCDAsyncSocket*, int64_t, double elapsed, uint64_t bytesDone) override;
    void socketDidCloseReadStream(GCDAsyncSocket*) override;
    void socketDidDisconnect(GCDAsyncSocket* sock, const std::shared_ptr<const RequestError>& error) override;
    void socketDidSecure(GCDAsyncSocket*) override;
    bool socketDidReceiveTrust(GCDAsyncSocket*, const std::shared_ptr<const TLSTrust>& trust,
                               std::function<void(bool)> completionHandler) override;

    std::string allReadData() const;
};

// A listener socket on 127.0.0.1 whose delegate queue is the main queue,
// one blocking peer connected to it, and the accepted socket under test.
struct AcceptedConnection {
    explicit AcceptedConnection(dispatch::Clock& clock = dispatch::Clock::system());
    ~AcceptedConnection();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<GCDAsyncSocket> listener;
    std::shared_ptr<GCDAsyncSocket> socket;
    int peer = -1;
};

// A blocking TCP client of 127.0.0.1 or ::1 (or a Unix-domain path); reads
// give up after 10 s so that a broken test fails instead of hanging.
int connectBlocking(const std::string& host, uint16_t port);
int connectUnix(const std::string& path);
// Writes everything / reads until n bytes or end of stream (blocking).
void writeAll(int fd, const std::string& data);
std::string readExactly(int fd, size_t n);
std::string readToEnd(int fd);

// A blocking listener on 127.0.0.1 (or ::1) with a port the system chose.
struct PlainListener {
    explicit PlainListener(int family = AF_INET, int backlog = 16);
    ~PlainListener();
    int acceptOne(); // blocking
    int fd = -1;
    uint16_t port = 0;
};

// A self-signed certificate for "localhost" (and 127.0.0.1) with its key.
struct TestIdentity {
    X509Ref certificate;
    EVP_PKEYRef key;
};
const TestIdentity& testIdentity();

// A certificate authority made at run time; its certificate is written to
// `pemPath` for SSL_CERT_FILE, in a folder removed at exit.
struct TestAuthority {
    TestIdentity identity;
    std::string pemPath;
};
const TestAuthority& testAuthority();
// A server certificate the test authority signs, for a subjectAltName value
// such as "DNS:localhost" or "IP:127.0.0.1".
TestIdentity issueIdentity(const std::string& subjectAltName);

// An OpenSSL server on a thread: accepts one connection on 127.0.0.1, sends
// `greeting` in plain text first when given, then does the TLS handshake
// and echoes everything until the peer closes.
class TLSEchoServer {
public:
    explicit TLSEchoServer(std::string plainGreeting = {}, TestIdentity identity = testIdentity());
    ~TLSEchoServer();
    uint16_t port() const { return listener_.port; }
    bool handshakeFailed() const { return handshakeFailed_; }

private:
    void run();
    PlainListener listener_;
    std::string greeting_;
    TestIdentity identity_;
    std::thread thread_;
    std::atomic<bool> handshakeFailed_{false};
};

} // namespace qv::test
