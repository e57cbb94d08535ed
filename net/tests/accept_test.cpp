// Listening: families, ports, descriptions, Unix-domain paths, and what an
// accepted connection becomes.
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qv {
namespace {

using namespace test;
using dispatch::Queue;

// A listening socket and the delegate that records its callbacks on the main queue. The delegate
// comes first because members are initialized in declaration order and the socket's initializer
// reads it. The strong reference here also matters: a socket does not keep its delegate alive.
struct Listener {
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<GCDAsyncSocket> socket = GCDAsyncSocket::create(delegate, Queue::main());
};

TEST(AcceptTest, PortZeroSharesTheKernelsPortAcrossFamilies)
{
    Listener listener;
    RequestError error;
    ASSERT_TRUE(listener.socket->acceptOnPort(0, &error)) << error.message;
    uint16_t port4 = 0, port6 = 0;
    // Both ports are read in one block on the socket queue, so they describe the same moment. The
    // block has finished when performBlock returns, which makes the captured locals usable right
    // after it.
    listener.socket->performBlock([&] {
        port4 = listener.socket->localPort4();
        port6 = listener.socket->localPort6();
    });
    EXPECT_NE(port4, 0);
    // Port 0 lets the kernel choose a number for one family, and the other family has to bind to
    // that same number instead of getting one of its own.
    EXPECT_EQ(port4, port6);

    // Both families reach it.
    const int client4 = connectBlocking("127.0.0.1", port4);
    const int client6 = connectBlocking("::1", port6);
    EXPECT_GE(client4, 0);
    EXPECT_GE(client6, 0);
    ASSERT_TRUE(waitFor([&] { return listener.delegate->accepted.size() == 2; }));
    ::close(client4);
    ::close(client6);
}

TEST(AcceptTest, SecondAcceptIsRefused)
{
    Listener listener;
    ASSERT_TRUE(listener.socket->acceptOnPort(0));
    RequestError error;
    // The refusal is reported through the return value and the error, not through the delegate.
    // Code 1 stands for a socket in the wrong state or setup; the tests below get code 2 for a bad
    // parameter.
    EXPECT_FALSE(listener.socket->acceptOnPort(0, &error));
    EXPECT_EQ(error.domain, "GCDAsyncSocketErrorDomain");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "Attempting to accept while connected or accepting connections. Disconnect first.");
}

TEST(AcceptTest, DisabledFamilies)
{
    Listener listener;
    listener.socket->setIPv6Enabled(false);
    ASSERT_TRUE(listener.socket->acceptOnPort(0));
    EXPECT_TRUE(listener.socket->isIPv4());
    EXPECT_FALSE(listener.socket->isIPv6());
    // The close has taken effect when this returns. Otherwise the accept that follows would be
    // refused as a second one.
    listener.socket->disconnect();
    // The setting outlives the close.
    ASSERT_TRUE(listener.socket->acceptOnPort(0));
    EXPECT_FALSE(listener.socket->isIPv6());
    listener.socket->disconnect();

    // IPv6 is still disabled from the start of the test, so this leaves no family to listen on.
    listener.socket->setIPv4Enabled(false);
    RequestError error;
    EXPECT_FALSE(listener.socket->acceptOnPort(0, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
}

TEST(AcceptTest, LocalhostBindsOnlyTheLoopbackAddresses)
{
    Listener listener;
    // The name stands for both loopback addresses, so one call opens an IPv4 and an IPv6 listener.
    ASSERT_TRUE(listener.socket->acceptOnInterface("localhost", 0));
    std::string host4, host6;
    listener.socket->performBlock([&] {
        host4 = listener.socket->localHost4();
        host6 = listener.socket->localHost6();
    });
    EXPECT_EQ(host4, "127.0.0.1");
    EXPECT_EQ(host6, "::1");
}

TEST(AcceptTest, InterfaceDescriptions)
{
    struct Case {
        const char* description;
        uint16_t port;
        uint16_t expectedPort;
    };
    // A nonzero port argument wins over the one in the description: "lo:8080" with 9000 gives
    // 9000, with 0 it gives 8080. A number above 65535 counts as no port, so 70000 gives 0 and
    // does not wrap to 4464. The part before the colon may be empty.
    for (const Case& c : {Case{"lo:8080", 0, 8080}, Case{"lo:8080", 9000, 9000}, Case{"lo:0", 0, 0},
                          Case{"lo:70000", 0, 0}, Case{"localhost:8080", 0, 8080}, Case{":8080", 0, 8080}}) {
        // Fresh vectors in each pass, so an address left by the previous case cannot satisfy the
        // checks.
        std::vector<uint8_t> address4, address6;
        GCDAsyncSocket::getInterfaceAddress(&address4, &address6, std::string(c.description), c.port);
        ASSERT_FALSE(address4.empty()) << c.description;
        EXPECT_EQ(GCDAsyncSocket::portFromAddress(address4), c.expectedPort) << c.description << " " << c.port;
        // The bytes are a whole sockaddr_in, 16 bytes long; the IPv6 form below is a sockaddr_in6
        // of 28.
        EXPECT_EQ(address4.size(), 16u);
    }
    std::vector<uint8_t> address4, address6;
    GCDAsyncSocket::getInterfaceAddress(&address4, &address6, std::string("lo"), 0);
    EXPECT_EQ(GCDAsyncSocket::hostFromAddress(address4), "127.0.0.1");
    EXPECT_EQ(GCDAsyncSocket::hostFromAddress(address6), "::1");
    EXPECT_EQ(address6.size(), 28u);
    // No interface at all means the wildcard addresses. The vectors still hold the loopback
    // results, so this also shows that the call replaces their contents.
    GCDAsyncSocket::getInterfaceAddress(&address4, &address6, std::nullopt, 0);
    EXPECT_EQ(GCDAsyncSocket::hostFromAddress(address4), "0.0.0.0");
    EXPECT_EQ(GCDAsyncSocket::hostFromAddress(address6), "::");
}

TEST(AcceptTest, UnknownInterfaceFailsWithCode2)
{
    Listener listener;
    RequestError error;
    EXPECT_FALSE(listener.socket->acceptOnInterface("no-such-interface0", 0, &error));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.message, "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
    // A failed accept must not leave the socket half open.
    EXPECT_TRUE(listener.socket->isDisconnected());
}

TEST(AcceptTest, RefusedWithoutDelegate)
{
    // The queue is given, so the missing delegate is the only reason for the refusal.
    auto socket = GCDAsyncSocket::create({}, Queue::main());
    RequestError error;
    EXPECT_FALSE(socket->acceptOnPort(0, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "Attempting to accept without a delegate. Set a delegate first.");
}

TEST(AcceptTest, UnixDomainPaths)
{
    // The process id keeps runs that share a temporary directory apart.
    const std::string dir = ::testing::TempDir() + "qv-accept-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/socket";
    // A plain file occupies the path. Binding a Unix-domain socket to an existing path fails, so
    // acceptOnUrl has to remove the file first; the is_socket check below proves that it did.
    std::ofstream(path) << "stale";

    Listener listener;
    RequestError error;
    ASSERT_TRUE(listener.socket->acceptOnUrl(path, &error)) << error.message;
    EXPECT_TRUE(std::filesystem::is_socket(path));
    const int client = connectUnix(path);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(waitFor([&] { return listener.delegate->accepted.size() == 1; }));
    ::close(client);
    listener.socket->disconnect();

    // An empty path, and one that is too long: the file name alone has 120 characters, while
    // sun_path holds 108 bytes on Linux.
    for (const std::string& bad : {std::string(), dir + "/" + std::string(120, 'x')}) {
        Listener other;
        EXPECT_FALSE(other.socket->acceptOnUrl(bad, &error));
        EXPECT_EQ(error.code, 2);
        EXPECT_EQ(error.message,
                  "Invalid unix domain url. Specify a valid file url that does not exist (e.g. \"file:///tmp/socket\")");
    }
    std::filesystem::remove_all(dir);
}

TEST(AcceptTest, AcceptedSocketsGetTheListenersDelegateAndAPrivateQueue)
{
    Listener listener;
    ASSERT_TRUE(listener.socket->acceptOnInterface("127.0.0.1", 0));
    const int client = connectBlocking("127.0.0.1", listener.socket->localPort());
    ASSERT_TRUE(waitFor([&] { return listener.delegate->accepted.size() == 1; }));
    auto accepted = listener.delegate->accepted.front();
    EXPECT_TRUE(accepted->isConnected());
    // The accepted socket takes over the listener's delegate, so one delegate sees the events of
    // both.
    EXPECT_EQ(accepted->delegate(), listener.delegate);
    EXPECT_EQ(accepted->socketQueue().label(), "GCDAsyncSocket");
    EXPECT_NE(accepted->socketQueue(), listener.socket->socketQueue());
    EXPECT_EQ(accepted->connectedHost(), "127.0.0.1");
    ::close(client);
}

TEST(AcceptTest, ConnectionAcceptedWithoutDelegateQueueIsClosed)
{
    Listener listener;
    ASSERT_TRUE(listener.socket->acceptOnInterface("127.0.0.1", 0));
    const uint16_t port = listener.socket->localPort();
    // The synchronous setter is needed here: the queue must be gone before the client connects, or
    // the accept could still find the main queue.
    listener.socket->synchronouslySetDelegateQueue(Queue());
    const int client = connectBlocking("127.0.0.1", port);
    ASSERT_GE(client, 0);
    // The peer learns at once that nobody will answer.
    EXPECT_EQ(readToEnd(client), "");
    ::close(client);
    // Runs whatever is pending on the main queue, so a callback sent by mistake would be recorded
    // before the check.
    dispatch::MainLoop::drain();
    EXPECT_TRUE(listener.delegate->accepted.empty());
}

TEST(AcceptTest, DisconnectWhileListeningReportsNoError)
{
    Listener listener;
    ASSERT_TRUE(listener.socket->acceptOnPort(0));
    listener.socket->disconnect();
    ASSERT_TRUE(waitFor([&] { return listener.delegate->disconnects.size() == 1; }));
    // A null error marks a close that this side asked for.
    EXPECT_EQ(listener.delegate->disconnects[0].error, nullptr);
    EXPECT_TRUE(listener.socket->isDisconnected());
}

TEST(AcceptTest, SocketFDIsOnlyAnsweredOnTheSocketQueue)
{
    Listener listener;
    ASSERT_TRUE(listener.socket->acceptOnPort(0));
    // Off the socket queue the answer is -1 even while the socket listens, so -1 here does not
    // mean that it is closed. The same call inside performBlock returns the descriptor.
    EXPECT_EQ(listener.socket->socketFD(), -1);
    EXPECT_EQ(listener.socket->socket6FD(), -1);
    int fd = -1;
    listener.socket->performBlock([&] { fd = listener.socket->socketFD(); });
    EXPECT_GE(fd, 0);
}

} // namespace
} // namespace qv
