// When a write counts as done: only once every byte has left for the peer.
// The peers are blocking OpenSSL or plain clients on a thread, with socket
// buffers small enough that most of a large write waits in our process.
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using namespace test;
using namespace std::chrono_literals;
using dispatch::Queue;

constexpr int kSmallBuffer = 16 * 1024;

std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char(i * 131 % 251);
    return data;
}

void setSmallBuffers(int fd)
{
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof(kSmallBuffer));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof(kSmallBuffer));
}

// A client of 127.0.0.1 whose buffers are small from the start, so that the
// window it offers stays small too.
int connectWithSmallBuffers(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setSmallBuffers(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
}

// A one-time signal from the main thread to a peer thread.
class Signal {
public:
    void raise()
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
        condition_.notify_all();
    }
    void waitAtMost(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        condition_.wait_for(lock, limit, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool raised_ = false;
};

// The server side under test: a socket accepted from a small-buffered peer.
struct SmallBufferedServer {
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<GCDAsyncSocket> listener = GCDAsyncSocket::create(delegate, Queue::main());

    SmallBufferedServer() { EXPECT_TRUE(listener->acceptOnInterface("127.0.0.1", 0)); }
    std::shared_ptr<GCDAsyncSocket> accepted()
    {
        EXPECT_TRUE(waitFor([&] { return !delegate->accepted.empty(); }));
        if (delegate->accepted.empty())
            return nullptr;
        auto socket = delegate->accepted[0];
        socket->performBlock([&] { setSmallBuffers(socket->socketFD()); });
        return socket;
    }
    void secure(const std::shared_ptr<GCDAsyncSocket>& socket)
    {
        TLSSettings settings;
        settings.isServer = true;
        settings.certificates = {testIdentity().certificate};
        settings.privateKey = testIdentity().key;
        socket->startTLS(settings);
    }
    // As long as the socket's write moves: megabytes through small buffers
    // go slowly on a loaded machine.
    std::shared_ptr<const RequestError> waitForDisconnect(const GCDAsyncSocket& socket)
    {
        EXPECT_TRUE(waitForProgress([&] { return !delegate->disconnects.empty(); },
                                    [&] { return bytesWrittenSoFar(socket); }));
        return delegate->disconnects.empty() ? nullptr : delegate->disconnects[0].error;
    }
};

// A blocking OpenSSL client on a descriptor that does not check the
// server's certificate (the tests here are about delivery, not trust).
struct PeerTLS {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = nullptr;
    explicit PeerTLS(int fd)
    {
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
    }
    ~PeerTLS()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    bool handshake() { return SSL_connect(ssl) == 1; }
};

TEST(WriteCompletionTest, DisconnectAfterWritingOverTLSDeliversEveryByteThenCloseNotify)
{
    for (const size_t megabytes : {1, 2, 8}) {
        SCOPED_TRACE(megabytes);
        SmallBufferedServer server;
        const std::string data = pattern(megabytes << 20);
        Signal disconnected;
        std::string received;
        bool handshakeOK = false;
        bool closeNotify = false;
        std::thread peer([&] {
            const int fd = connectWithSmallBuffers(server.listener->localPort());
            PeerTLS tls(fd);
            handshakeOK = tls.handshake();
            if (handshakeOK) {
                // A slow reader: the socket must keep what it could not send.
                disconnected.waitAtMost(1s);
                char buffer[16384];
                for (;;) {
                    const int n = SSL_read(tls.ssl, buffer, sizeof(buffer));
                    if (n <= 0) {
                        closeNotify = SSL_get_error(tls.ssl, n) == SSL_ERROR_ZERO_RETURN;
                        break;
                    }
                    received.append(buffer, size_t(n));
                }
            }
            ::close(fd);
        });
        auto socket = server.accepted();
        if (!socket) {
            peer.join();
            FAIL() << "nothing accepted";
        }
        server.secure(socket);
        socket->writeData(ByteBuffer(data.begin(), data.end()), -1, 1);
        socket->disconnectAfterWriting();
        const auto error = server.waitForDisconnect(*socket);
        disconnected.raise();
        peer.join();
        EXPECT_TRUE(handshakeOK);
        EXPECT_EQ(error, nullptr) << (error ? error->message : std::string());
        EXPECT_EQ(server.delegate->writes, std::vector<int64_t>{1});
        EXPECT_EQ(received.size(), data.size());
        EXPECT_TRUE(received == data);
        EXPECT_TRUE(closeNotify);
    }
}

TEST(WriteCompletionTest, TLSWriteIsDoneOnlyOnceTheRecordsHaveLeft)
{
    SmallBufferedServer server;
    // Fits in OpenSSL's buffers at once but not in the small socket buffers.
    const std::string data = pattern(120 * 1024);
    Signal mayRead;
    std::string received;
    std::thread peer([&] {
        const int fd = connectWithSmallBuffers(server.listener->localPort());
        PeerTLS tls(fd);
        if (tls.handshake()) {
            mayRead.waitAtMost(10s);
            char buffer[16384];
            while (received.size() < data.size()) {
                const int n = SSL_read(tls.ssl, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                received.append(buffer, size_t(n));
            }
        }
        ::close(fd);
    });
    auto socket = server.accepted();
    if (!socket) {
        mayRead.raise();
        peer.join();
        FAIL() << "nothing accepted";
    }
    server.secure(socket);
    EXPECT_TRUE(waitFor([&] { return server.delegate->secured == 1; }));
    socket->writeData(ByteBuffer(data.begin(), data.end()), -1, 3);
    // OpenSSL takes every byte long before the peer reads them: the write is
    // still the current one, its progress complete, and not reported done.
    EXPECT_TRUE(waitForProgress(
        [&] {
            uint64_t done = 0, total = 0;
            int64_t tag = 0;
            socket->progressOfWriteReturningTag(&tag, &done, &total);
            return total > 0 && done == total;
        },
        [&] { return bytesWrittenSoFar(*socket); }));
    EXPECT_TRUE(server.delegate->writes.empty());
    mayRead.raise();
    EXPECT_TRUE(waitFor([&] { return !server.delegate->writes.empty(); }));
    peer.join();
    EXPECT_TRUE(received == data);
    socket->disconnect();
}

TEST(WriteCompletionTest, PeerThatClosesMidWriteFailsTheWrite)
{
    struct Case {
        bool tls;
        const char* domain;
        int64_t code;
    };
    for (const Case& c : {Case{false, "GCDAsyncSocketErrorDomain", 7}, Case{true, "kCFStreamErrorDomainSSL", -9806}}) {
        SCOPED_TRACE(c.tls ? "TLS" : "plain");
        SmallBufferedServer server;
        const std::string data = pattern(8 << 20);
        std::atomic<size_t> peerRead{0};
        std::thread peer([&] {
            const int fd = connectWithSmallBuffers(server.listener->localPort());
            std::unique_ptr<PeerTLS> tls;
            if (c.tls) {
                tls = std::make_unique<PeerTLS>(fd);
                if (!tls->handshake()) {
                    ::close(fd);
                    return;
                }
            }
            char buffer[16384];
            while (peerRead < 64 * 1024) {
                const int n = tls ? SSL_read(tls->ssl, buffer, sizeof(buffer)) : int(::read(fd, buffer, sizeof(buffer)));
                if (n <= 0)
                    break;
                peerRead += size_t(n);
            }
            ::close(fd); // with bytes unread, and no close_notify
        });
        auto socket = server.accepted();
        if (!socket) {
            peer.join();
            FAIL() << "nothing accepted";
        }
        if (c.tls)
            server.secure(socket);
        socket->writeData(ByteBuffer(data.begin(), data.end()), -1, 1);
        const auto error = server.waitForDisconnect(*socket);
        peer.join();
        EXPECT_GE(peerRead.load(), 64u * 1024);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, c.domain);
        EXPECT_EQ(error->code, c.code) << error->message;
        EXPECT_TRUE(server.delegate->writes.empty());
    }
}

} // namespace
} // namespace qv
