// The TLS upgrade against OpenSSL peers with a certificate made at run time.
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <thread>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qv {
namespace {

using namespace test;
using dispatch::Queue;

// The bytes repeat with a period of 251, because 251 is prime: i = 2 gives 262 % 251 = 11. That
// period does not divide a power of two, so a 16 KiB block that is lost, repeated or swapped shows
// up when the data is compared.
std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char(i * 131 % 251);
    return data;
}

// The member order matters: socket's initializer takes delegate, so delegate must be declared, and
// thus built, first.
struct TLSClient {
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<GCDAsyncSocket> socket = GCDAsyncSocket::create(delegate, Queue::main());

    // A fatal assertion returns from this function only. The calling test records the failure but
    // runs on with its next line.
    void connect(uint16_t port)
    {
        RequestError error;
        ASSERT_TRUE(socket->connectToHost("127.0.0.1", port, &error)) << error.message;
        ASSERT_TRUE(waitFor([&] { return !delegate->connects.empty(); }));
    }
    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
    // Null means either that no disconnect came in time or that it came without an error, so
    // callers assert the result before they read it.
    std::shared_ptr<const RequestError> waitForDisconnect()
    {
        EXPECT_TRUE(waitFor([&] { return !delegate->disconnects.empty(); }));
        return delegate->disconnects.empty() ? nullptr : delegate->disconnects[0].error;
    }
};

// Settings that leave the verdict on the certificate to the delegate; each test gives that
// verdict, or leaves it out, through trustAnswer.
TLSSettings manualTrustClient()
{
    TLSSettings settings;
    settings.peerName = "localhost";
    settings.manuallyEvaluateTrust = true;
    return settings;
}

TEST(TLSTest, ClientEchoesOneMebibyteAfterTrustingTheServer)
{
    TLSEchoServer server;
    TLSClient client;
    client.connect(server.port());
    // Set before startTLS, since the trust question comes up during the handshake.
    client.delegate->trustAnswer = true;
    client.socket->startTLS(manualTrustClient());
    client.socket->startTLS(manualTrustClient()); // dropped: one upgrade only
    ASSERT_TRUE(waitFor([&] { return client.delegate->secured == 1; }));
    EXPECT_TRUE(client.socket->isSecure());
    // Fatal, because the next lines dereference the trust object.
    ASSERT_TRUE(client.delegate->receivedTrust);
    ASSERT_EQ(client.delegate->receivedTrust->chain.size(), 1u);
    // Self-signed: the system's trust store would not have vouched for it.
    EXPECT_NE(client.delegate->receivedTrust->defaultVerifyResult, X509_V_OK);

    // 1,048,576 bytes need at least 64 TLS records, as one record carries at most 16,384 bytes of
    // plaintext. The single read below therefore has to be put together from many records.
    const std::string data = pattern(1 << 20);
    client.socket->writeData(ByteBuffer(data.begin(), data.end()), -1, 1);
    client.socket->readDataToLength(data.size(), -1, 2);
    ASSERT_TRUE(waitFor([&] { return !client.delegate->reads.empty(); }));
    // Compared inside EXPECT_TRUE so that a mismatch does not print a mebibyte of bytes; EXPECT_EQ
    // would print both strings.
    EXPECT_TRUE(client.delegate->reads[0].data == data);
    // One writeData call gives one completion with its tag, however many records it took.
    EXPECT_EQ(client.delegate->writes, std::vector<int64_t>{1});
    EXPECT_TRUE(client.delegate->disconnects.empty());
    // Checked again after the echo: by now a second upgrade, had the repeated startTLS caused one,
    // could have raised the count.
    EXPECT_EQ(client.delegate->secured, 1);
    client.socket->disconnect();
}

TEST(TLSTest, DistrustedServerClosesWithBadPeerCertificate)
{
    TLSEchoServer server;
    TLSClient client;
    client.connect(server.port());
    client.delegate->trustAnswer = false;
    client.socket->startTLS(manualTrustClient());
    auto error = client.waitForDisconnect();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "kCFStreamErrorDomainSSL");
    EXPECT_EQ(error->code, -9825);
    // The refusal has to come before the connection is reported as secured, not after.
    EXPECT_EQ(client.delegate->secured, 0);
}

TEST(TLSTest, DefaultTrustRefusesASelfSignedServer)
{
    TLSEchoServer server;
    TLSClient client;
    client.connect(server.port());
    // manuallyEvaluateTrust keeps its default here and the delegate has no answer set, so the
    // outcome rests on the default verification. It must end in the same domain and code as a
    // refusal by the delegate.
    TLSSettings settings;
    settings.peerName = "localhost";
    client.socket->startTLS(settings);
    auto error = client.waitForDisconnect();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "kCFStreamErrorDomainSSL");
    EXPECT_EQ(error->code, -9825);
}

TEST(TLSTest, ManualTrustWithoutAHandlerFails)
{
    TLSEchoServer server;
    TLSClient client;
    client.connect(server.port());
    client.socket->startTLS(manualTrustClient()); // trustAnswer unset: no handler
    auto error = client.waitForDisconnect();
    ASSERT_TRUE(error);
    // Code 8 and not -9825: the settings are at fault here, not the certificate.
    EXPECT_EQ(error->code, 8);
    EXPECT_EQ(error->message, "GCDAsyncSocketManuallyEvaluateTrust specified in tlsSettings, but delegate doesn't "
                              "implement socket:shouldTrustPeer:");
}

TEST(TLSTest, RefusedSettingsCloseWithCode8)
{
    // set changes a default-constructed TLSSettings, and message is the exact error text expected
    // from that change.
    struct Case {
        std::function<void(TLSSettings&)> set;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[](TLSSettings& s) { s.allowsAnyRoot = true; }, "Security option unavailable - kCFStreamSSLAllowsAnyRoot"},
        {[](TLSSettings& s) { s.allowsExpiredRoots = true; },
         "Security option unavailable - kCFStreamSSLAllowsExpiredRoots"},
        {[](TLSSettings& s) { s.validatesCertificateChain = true; },
         "Security option unavailable - kCFStreamSSLValidatesCertificateChain"},
        {[](TLSSettings& s) { s.allowsExpiredCertificates = true; },
         "Security option unavailable - kCFStreamSSLAllowsExpiredCertificates"},
        {[](TLSSettings& s) { s.level = true; }, "Security option unavailable - kCFStreamSSLLevel"},
        {[](TLSSettings& s) {
             // This case needs both flags: manual trust on its own is accepted for a client, as
             // the tests above show.
             s.isServer = true;
             s.manuallyEvaluateTrust = true;
         },
         "Manual trust validation is not supported for server sockets"},
        {[](TLSSettings& s) { s.cipherSuites = {0xFFFF}; }, "Error in SSLSetEnabledCiphers"},
    };
    for (const Case& c : cases) {
        // A new connection for each case, because the refusal closes the socket it was tried on.
        AcceptedConnection connection;
        TLSSettings settings;
        c.set(settings);
        connection.socket->startTLS(settings);
        // A fatal failure ends the whole test, so later cases do not run; the streamed message
        // tells which case stopped it.
        ASSERT_TRUE(waitFor([&] { return !connection.delegate->disconnects.empty(); })) << c.message;
        const auto& error = connection.delegate->disconnects[0].error;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, 8);
        EXPECT_EQ(error->message, c.message);
    }
}

// An OpenSSL client that asks for the upgrade with a line and sends its
// ClientHello in the same packet, before the server has read the line.
void upgradingClient(uint16_t port, const std::string& payload, std::string* echoed, bool* ok)
{
    // This side blocks on the descriptor, so it has to run on a thread of its own while the main
    // thread serves the socket under test.
    const int fd = connectBlocking("127.0.0.1", port);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // From here ssl owns both BIOs, which is why neither is freed by hand.
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    // It cannot finish, because `in` holds no reply yet: it stops after producing the ClientHello,
    // and its failing result is expected and not checked.
    SSL_do_handshake(ssl); // writes the ClientHello into `out`
    char* hello = nullptr;
    // hello points into the BIO's own memory, so the bytes are copied into a string before the BIO
    // is reset or replaced.
    const long helloLength = BIO_get_mem_data(out, &hello);
    writeAll(fd, "STARTTLS\r\n" + std::string(hello, size_t(helloLength)));
    BIO_reset(out);
    // Frees the two memory BIOs and puts a socket BIO in their place. The handshake state stays in
    // ssl, so the next call goes on by reading the server's answer and does not send a second
    // ClientHello.
    SSL_set_fd(ssl, fd); // the rest of the handshake on the socket
    *ok = SSL_do_handshake(ssl) == 1;
    if (*ok) {
        // One thread: an SSL object is not to be read and written at once.
        // The server queues its echo, so writing everything first cannot
        // fill both directions and stall.
        size_t done = 0;
        while (done < payload.size()) {
            // The cap of 16,384 keeps the cast to int in range and fits one record; the mebibyte
            // payload goes out in 64 calls.
            const int n = SSL_write(ssl, payload.data() + done, int(std::min<size_t>(payload.size() - done, 16384)));
            if (n <= 0)
                break;
            done += size_t(n);
        }
        char buffer[65536];
        // Ends on the byte count, not on end of stream: the server disconnects only after this
        // thread has been joined, so waiting for a close would block.
        while (echoed->size() < payload.size()) {
            const int n = SSL_read(ssl, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            echoed->append(buffer, size_t(n));
        }
    }
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the
    // close below is needed.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
}

TEST(TLSTest, ServerKeepsBytesThatArrivedBeforeTheUpgradeAndEchoes)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto listener = GCDAsyncSocket::create(delegate, Queue::main());
    ASSERT_TRUE(listener->acceptOnInterface("127.0.0.1", 0));
    const std::string payload = pattern(1 << 20);
    std::string echoed;
    bool handshakeOK = false;
    // Atomic because the main thread polls it while the client runs; echoed and handshakeOK are
    // plain and may be read only after the join.
    std::atomic<bool> clientDone{false};
    std::thread client([&] {
        upgradingClient(listener->localPort(), payload, &echoed, &handshakeOK);
        clientDone = true;
    });

    ASSERT_TRUE(waitFor([&] { return !delegate->accepted.empty(); }));
    auto server = delegate->accepted[0];
    // Wait until the line and the ClientHello have both arrived.
    ASSERT_TRUE(waitFor([&] {
        // FIONREAD counts the waiting bytes without taking them. "STARTTLS\r\n" is 10 bytes, so
        // more than 10 means that ClientHello bytes are there as well.
        int available = 0;
        server->performBlock([&] { ::ioctl(server->socketFD(), FIONREAD, &available); });
        return available > 10;
    }));
    // Bytes behind the CRLF that this read takes off the descriptor must still reach the TLS
    // handshake, or the client would wait for an answer that never comes.
    server->readDataToData(GCDAsyncSocket::CRLFData(), -1, 0);
    ASSERT_TRUE(waitFor([&] { return delegate->reads.size() == 1; }));
    EXPECT_EQ(delegate->reads[0].data, "STARTTLS\r\n");
    TLSSettings settings;
    settings.isServer = true;
    settings.certificates = {testIdentity().certificate};
    settings.privateKey = testIdentity().key;
    server->startTLS(settings);
    // Installed only after the STARTTLS line has been read, so that line is not echoed, and before
    // the next read is queued.
    delegate->onRead = [&](GCDAsyncSocket* sock, const std::string& data, int64_t) {
        sock->writeData(ByteBuffer(data.begin(), data.end()), -1, 0);
        // Queues the next read; without it the echo would stop after the first chunk.
        sock->readDataWithTimeout(-1, 1);
    };
    server->readDataWithTimeout(-1, 1);
    EXPECT_TRUE(waitFor([&] { return clientDone.load(); }));
    // The join makes the client thread's writes to echoed and handshakeOK visible to the checks
    // below.
    client.join();
    EXPECT_EQ(delegate->secured, 1);
    EXPECT_TRUE(handshakeOK);
    EXPECT_EQ(echoed.size(), payload.size());
    EXPECT_TRUE(echoed == payload);
    server->disconnect();
}

} // namespace
} // namespace qv
