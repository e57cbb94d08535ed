// Which name a client's default trust checks: the peer name given, or else
// the host it connected to. The servers' certificates come from a test
// authority that SSL_CERT_FILE adds to the system's.
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>
#include <csignal>
#include <cstdlib>

namespace qv {
namespace {

using namespace test;
using dispatch::Queue;

// Points SSL_CERT_FILE at the test authority before each test and puts the earlier state back
// afterwards, so other tests in the process are not affected.
class TLSPeerNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::signal(SIGPIPE, SIG_IGN); // the OpenSSL server may write to a client that gave up
        // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
        // optional means the variable was not set, which TearDown restores by unsetting it.
        if (const char* old = std::getenv("SSL_CERT_FILE"))
            oldCertFile_ = old;
        ::setenv("SSL_CERT_FILE", testAuthority().pemPath.c_str(), 1);
    }
    void TearDown() override
    {
        if (oldCertFile_)
            ::setenv("SSL_CERT_FILE", oldCertFile_->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }

private:
    std::optional<std::string> oldCertFile_;
};

TEST_F(TLSPeerNameTest, ClientChecksTheHostItConnectedToUnlessGivenAName)
{
    struct Case {
        const char* host;
        const char* certificateNames;
        std::optional<std::string> peerName;
        bool secured;
    };
    // The first and last rows use the same host and certificate: "localhost" does not match
    // "other.example", and giving that name as peerName makes the same pair pass.
    const std::vector<Case> cases = {
        {"localhost", "DNS:other.example", std::nullopt, false},
        {"localhost", "DNS:localhost", std::nullopt, true},
        {"127.0.0.1", "IP:127.0.0.1", std::nullopt, true},
        {"127.0.0.1", "DNS:localhost", std::nullopt, false}, // an address matches only an IP entry
        {"localhost", "DNS:other.example", "other.example", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.certificateNames);
        // A server takes a single connection, so each row needs its own. Declared before the
        // socket, it is destroyed after it.
        TLSEchoServer server({}, issueIdentity(c.certificateNames));
        auto delegate = std::make_shared<RecordingDelegate>();
        auto socket = GCDAsyncSocket::create(delegate, Queue::main());
        socket->setIPv6Enabled(false); // the server listens on 127.0.0.1 only
        RequestError error;
        ASSERT_TRUE(socket->connectToHost(c.host, server.port(), &error)) << error.message;
        TLSSettings settings;
        settings.peerName = c.peerName;
        socket->startTLS(settings);
        if (c.secured) {
            // Waiting for either outcome lets an unexpected disconnect fail at once instead of
            // after ten seconds.
            ASSERT_TRUE(waitFor([&] { return delegate->secured == 1 || !delegate->disconnects.empty(); }));
            EXPECT_EQ(delegate->secured, 1);
            EXPECT_TRUE(delegate->disconnects.empty());
            // Closing the client ends the echo loop, which the server's destructor waits for.
            socket->disconnect();
        } else {
            ASSERT_TRUE(waitFor([&] { return !delegate->disconnects.empty(); }));
            const auto& disconnectError = delegate->disconnects[0].error;
            ASSERT_TRUE(disconnectError);
            EXPECT_EQ(disconnectError->domain, "kCFStreamErrorDomainSSL");
            EXPECT_EQ(disconnectError->code, -9825);
            EXPECT_EQ(delegate->secured, 0);
        }
    }
}

TEST_F(TLSPeerNameTest, ManualTrustIsToldWhetherTheHostMatches)
{
    for (const char* names : {"DNS:localhost", "DNS:other.example"}) {
        SCOPED_TRACE(names);
        TLSEchoServer server({}, issueIdentity(names));
        auto delegate = std::make_shared<RecordingDelegate>();
        // Refusing the trust ends both rounds in a disconnect, whether or not the name matches.
        // The difference shows only in the recorded trust object.
        delegate->trustAnswer = false;
        auto socket = GCDAsyncSocket::create(delegate, Queue::main());
        socket->setIPv6Enabled(false);
        ASSERT_TRUE(socket->connectToHost("localhost", server.port()));
        TLSSettings settings;
        settings.manuallyEvaluateTrust = true;
        socket->startTLS(settings);
        ASSERT_TRUE(waitFor([&] { return !delegate->disconnects.empty(); }));
        ASSERT_TRUE(delegate->receivedTrust);
        // The authority is trusted through SSL_CERT_FILE in both rounds, so the host name is all
        // that can differ. A mismatch is passed on to the delegate here and does not fail the
        // handshake before it is asked.
        EXPECT_EQ(delegate->receivedTrust->defaultVerifyResult,
                  std::string(names) == "DNS:localhost" ? X509_V_OK : X509_V_ERR_HOSTNAME_MISMATCH);
    }
}

} // namespace
} // namespace qv
