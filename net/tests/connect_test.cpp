// Connecting: families in order of preference with the alternate after a
// delay, time-outs, resolver failures, Unix-domain paths and queued work.
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace qv {
namespace {

using namespace test;
using namespace std::chrono_literals;
using dispatch::ManualClock;
using dispatch::Queue;

// A connecting socket with its recording delegate. Tests that pass a ManualClock decide themselves
// when the alternate family's delay or a time-out expires; the others run on the system clock.
struct Client {
    explicit Client(dispatch::Clock& clock = dispatch::Clock::system())
        : socket(GCDAsyncSocket::create(delegate, Queue::main(), {}, clock))
    {
    }
    // Must stay above the socket: the constructor passes the delegate to create, and members are
    // initialized in declaration order, not in the order of the initializer list.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<GCDAsyncSocket> socket;

    // Both sockets were made (the alternate is scheduled) and the first
    // family's attempt has failed.
    bool firstAttemptFailed(bool ipv4First)
    {
        // Both descriptors are read in one block, so they belong together. With IPv4 first,
        // descriptors of -1 and 7 mean that the IPv4 attempt is over and IPv6 is waiting. Before
        // the sockets are made both are -1, and while the first attempt runs neither is; both
        // cases give false.
        bool failed = false;
        socket->performBlock([&] {
            const int first = ipv4First ? socket->socket4FD() : socket->socket6FD();
            const int alternate = ipv4First ? socket->socket6FD() : socket->socket4FD();
            failed = first == -1 && alternate != -1;
        });
        return failed;
    }
};

TEST(ConnectTest, LocalhostTriesIPv4FirstAndIPv6AfterTheDelay)
{
    ManualClock clock;
    PlainListener listener(AF_INET6); // nothing on 127.0.0.1 at this port
    Client client(clock);
    RequestError error;
    ASSERT_TRUE(client.socket->connectToHost("localhost", listener.port, &error)) << error.message;
    // The clock may only move after this. Advanced earlier, it could pass before the alternate was
    // scheduled, and the delay would then never expire.
    ASSERT_TRUE(waitFor([&] { return client.firstAttemptFailed(true); }));
    dispatch::MainLoop::drain();
    // The manual clock has not moved, so the failure of IPv4 alone does not bring the IPv6 attempt
    // forward.
    EXPECT_TRUE(client.delegate->connects.empty());

    clock.advance(300ms);
    ASSERT_TRUE(waitFor([&] { return !client.delegate->connects.empty(); }));
    EXPECT_EQ(client.delegate->connects[0], std::make_pair(std::string("::1"), listener.port));
    EXPECT_TRUE(client.socket->isIPv6());
    EXPECT_FALSE(client.socket->isIPv4());
}

TEST(ConnectTest, PreferIPv6ReversesTheOrder)
{
    ManualClock clock;
    // Listens on IPv4 only, so the preferred IPv6 attempt is refused and the connection has to
    // come from the alternate.
    PlainListener listener(AF_INET);
    Client client(clock);
    client.socket->setIPv4PreferredOverIPv6(false);
    ASSERT_TRUE(client.socket->connectToHost("localhost", listener.port));
    ASSERT_TRUE(waitFor([&] { return client.firstAttemptFailed(false); }));
    dispatch::MainLoop::drain();
    EXPECT_TRUE(client.delegate->connects.empty());

    clock.advance(300ms);
    ASSERT_TRUE(waitFor([&] { return !client.delegate->connects.empty(); }));
    EXPECT_EQ(client.delegate->connects[0].first, "127.0.0.1");
}

TEST(ConnectTest, FirstFamilyToConnectWinsBeforeTheAlternate)
{
    ManualClock clock;
    PlainListener listener(AF_INET);
    Client client(clock);
    ASSERT_TRUE(client.socket->connectToHost("localhost", listener.port));
    // The clock stands still until the connection is made, so the alternate cannot have
    // contributed to it.
    ASSERT_TRUE(waitFor([&] { return !client.delegate->connects.empty(); }));
    EXPECT_EQ(client.delegate->connects[0].first, "127.0.0.1");
    clock.advance(300ms); // the alternate finds the socket connected
    EXPECT_TRUE(client.socket->isConnected());
    EXPECT_FALSE(client.socket->isIPv6());
}

TEST(ConnectTest, AnAddressOfADisabledFamilyIsNotTried)
{
    ManualClock clock;
    PlainListener listener(AF_INET6); // only ::1 would answer
    Client client(clock);
    client.socket->setIPv6Enabled(false);
    ASSERT_TRUE(client.socket->connectToHost("localhost", listener.port));
    // The clock has not been advanced here: with IPv6 disabled there is no alternate to wait for,
    // and the refused IPv4 attempt ends the whole connect.
    ASSERT_TRUE(waitFor([&] { return !client.delegate->disconnects.empty(); }));
    // Well past the 300 ms that start the alternate in the tests above, so a forbidden IPv6
    // attempt would have shown itself by now.
    clock.advance(1s);
    dispatch::MainLoop::drain();
    EXPECT_TRUE(client.delegate->connects.empty());
    ASSERT_TRUE(client.delegate->disconnects[0].error);
    EXPECT_EQ(client.delegate->disconnects[0].error->code, ECONNREFUSED);
    EXPECT_EQ(client.delegate->disconnects[0].error->failureReason, "Error in connect() function");
}

TEST(ConnectTest, TimeOutClosesWithCode3)
{
    // A listener whose accept queue is full drops further SYNs on loopback,
    // so the next connect never completes on its own.
    PlainListener listener(AF_INET, 0);
    // This connection is never accepted, so it occupies the listener's queue until it is closed at
    // the end of the test.
    const int queued = connectBlocking("127.0.0.1", listener.port);
    ASSERT_GE(queued, 0);

    ManualClock clock;
    Client client(clock);
    ASSERT_TRUE(client.socket->connectToHost("127.0.0.1", listener.port, 2.0, nullptr));
    // connectToHost returns before the attempt has begun. Waiting for the descriptor makes sure
    // that the time-out hits a connect in progress.
    ASSERT_TRUE(waitFor([&] {
        bool inFlight = false;
        client.socket->performBlock([&] { inFlight = client.socket->socket4FD() != -1; });
        return inFlight;
    }));
    // Waits 50 ms of real time, which does not touch the manual clock. If the kernel completes the
    // connection anyway, there is nothing left to time out and the test is skipped.
    dispatch::MainLoop::runUntil([&] { return !client.delegate->connects.empty(); }, 50ms);
    if (!client.delegate->connects.empty()) {
        ::close(queued);
        GTEST_SKIP() << "this kernel completed a connection to a listener with a full accept queue";
    }
    // Exactly the 2.0 seconds given to connectToHost: the time-out is due when the limit is
    // reached, not only after it.
    clock.advance(2s);
    ASSERT_TRUE(waitFor([&] { return !client.delegate->disconnects.empty(); }));
    ASSERT_TRUE(client.delegate->disconnects[0].error);
    EXPECT_EQ(client.delegate->disconnects[0].error->code, 3);
    EXPECT_EQ(client.delegate->disconnects[0].error->message, "Attempt to connect to host timed out");
    EXPECT_TRUE(client.socket->isDisconnected());
    ::close(queued);
}

TEST(ConnectTest, UnresolvableHostFailsWithAResolverError)
{
    Client client;
    // Succeeds although the name cannot be resolved: the lookup runs later, and its failure
    // arrives through the delegate as a disconnect. The top-level domain "invalid" is reserved and
    // never resolves.
    ASSERT_TRUE(client.socket->connectToHost("x.invalid", 80));
    ASSERT_TRUE(waitFor([&] { return !client.delegate->disconnects.empty(); }));
    ASSERT_TRUE(client.delegate->disconnects[0].error);
    // A resolver failure keeps its own error domain, since its codes would be ambiguous among the
    // socket's own.
    EXPECT_EQ(client.delegate->disconnects[0].error->domain, "kCFStreamErrorDomainNetDB");
}

TEST(ConnectTest, ReadsAndWritesQueuedBeforeTheConnectionRunAfterIt)
{
    PlainListener listener(AF_INET);
    Client client;
    ASSERT_TRUE(client.socket->connectToHost("127.0.0.1", listener.port));
    // Both requests are queued while the connection is still being made. They are kept, not
    // refused, and start once it is up.
    client.socket->readDataToLength(5, -1, 1);
    client.socket->writeData(ByteBuffer{'p', 'i', 'n', 'g'}, -1, 2);
    const int peer = listener.acceptOne();
    EXPECT_EQ(readExactly(peer, 4), "ping");
    writeAll(peer, "hello");
    ASSERT_TRUE(waitFor([&] { return !client.delegate->reads.empty(); }));
    EXPECT_EQ(client.delegate->reads[0].data, "hello");
    // The read was queued first but finishes last, because the peer sends "hello" only after it
    // has received "ping". If a waiting read held up the write, neither side would get any
    // further.
    EXPECT_EQ(client.delegate->events, (std::vector<std::string>{"connect", "write", "read"}));
    ::close(peer);
}

TEST(ConnectTest, SecondConnectWhileConnectingIsRefused)
{
    PlainListener listener(AF_INET);
    Client client;
    ASSERT_TRUE(client.socket->connectToHost("127.0.0.1", listener.port));
    RequestError error;
    // The first connect may be in progress or already finished by now; the answer is the same in
    // both cases.
    EXPECT_FALSE(client.socket->connectToHost("127.0.0.1", listener.port, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "Attempting to connect while connected or accepting connections. Disconnect first.");
}

TEST(ConnectTest, BadAddressesAndRefusals)
{
    Client client;
    RequestError error;
    // Five bytes are too short for a socket address of either family, so the call fails at once,
    // without a disconnect to wait for.
    EXPECT_FALSE(client.socket->connectToAddress(std::vector<uint8_t>(5), &error));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.message, "A valid IPv4 or IPv6 address was not given");
    EXPECT_FALSE(client.socket->connectToHost("", 1, &error));
    EXPECT_EQ(error.code, 2);

    auto orphan = GCDAsyncSocket::create();
    // The error object still holds the text of the previous failure, so this message also shows
    // that each refusal overwrites it.
    EXPECT_FALSE(orphan->connectToHost("127.0.0.1", 1, &error));
    EXPECT_EQ(error.message, "Attempting to connect without a delegate. Set a delegate first.");
}

TEST(ConnectTest, ServiceAddressesAreTriedInOrder)
{
    PlainListener listener(AF_INET);
    Client client;
    std::vector<uint8_t> loopback4;
    // A null pointer is accepted for the family that the caller does not want.
    GCDAsyncSocket::getInterfaceAddress(&loopback4, nullptr, std::string("127.0.0.1"), listener.port);
    ASSERT_FALSE(loopback4.empty());
    RequestError error;
    // The first entry, three bytes long, is no address at all. It is passed over without failing
    // the request, and the loopback address after it is used.
    EXPECT_TRUE(client.socket->connectToNetService({std::vector<uint8_t>(3), loopback4}, &error)) << error.message;
    ASSERT_TRUE(waitFor([&] { return !client.delegate->connects.empty(); }));
    EXPECT_EQ(client.delegate->connects[0].second, listener.port);
}

TEST(ConnectTest, UnixDomainConnection)
{
    const std::string path = ::testing::TempDir() + "qv-connect-" + std::to_string(::getpid());
    auto serverDelegate = std::make_shared<RecordingDelegate>();
    auto server = GCDAsyncSocket::create(serverDelegate, Queue::main());
    ASSERT_TRUE(server->acceptOnUrl(path));

    Client client;
    RequestError error;
    ASSERT_TRUE(client.socket->connectToUrl(path, 5.0, &error)) << error.message;
    // Waits for both ends, since the client's connect and the server's accept are reported
    // separately and the accepted socket is needed below.
    ASSERT_TRUE(waitFor([&] { return !client.delegate->urlConnects.empty() && !serverDelegate->accepted.empty(); }));
    EXPECT_EQ(client.delegate->urlConnects[0], path);
    client.socket->writeData(ByteBuffer{'u', 'n'}, -1, 0);
    // The accepted socket reports to the server's delegate, so that is where the read appears.
    serverDelegate->accepted[0]->readDataToLength(2, -1, 0);
    ASSERT_TRUE(waitFor([&] { return !serverDelegate->reads.empty(); }));
    EXPECT_EQ(serverDelegate->reads[0].data, "un");
    server->disconnect();
    // Does nothing if the path is already gone, so it does not matter whether the close removed
    // it.
    std::filesystem::remove(path);
}

TEST(ConnectTest, AdoptingADescriptorThatIsNotConnectedFails)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    RequestError error;
    auto delegate = std::make_shared<RecordingDelegate>();
    // The descriptor was never connected, so getpeername fails and no socket is made. The
    // descriptor stays with the caller, who closes it below.
    EXPECT_EQ(GCDAsyncSocket::socketFromConnectedSocketFD(fd, delegate, Queue::main(), {}, &error), nullptr);
    EXPECT_EQ(error.code, 8);
    EXPECT_EQ(error.message, "Attempt to create socket from socket FD failed. getpeername() failed");
    ::close(fd);
}

TEST(ConnectTest, AdoptedConnectedDescriptorReadsAndWrites)
{
    PlainListener listener(AF_INET);
    const int fd = connectBlocking("127.0.0.1", listener.port);
    const int peer = listener.acceptOne();
    auto delegate = std::make_shared<RecordingDelegate>();
    RequestError error;
    // On success the new socket owns the descriptor, so this test closes only the peer's end.
    auto socket = GCDAsyncSocket::socketFromConnectedSocketFD(fd, delegate, Queue::main(), {}, &error);
    ASSERT_TRUE(socket) << error.message;
    EXPECT_TRUE(socket->isConnected());
    socket->readDataToLength(2, -1, 0);
    writeAll(peer, "ok");
    ASSERT_TRUE(waitFor([&] { return !delegate->reads.empty(); }));
    EXPECT_EQ(delegate->reads[0].data, "ok");
    ::close(peer);
}

TEST(ConnectTest, AddressUtilities)
{
    std::vector<uint8_t> address4, address6;
    GCDAsyncSocket::getInterfaceAddress(&address4, &address6, std::string("localhost"), 8080);
    EXPECT_TRUE(GCDAsyncSocket::isIPv4Address(address4));
    EXPECT_FALSE(GCDAsyncSocket::isIPv6Address(address4));
    EXPECT_TRUE(GCDAsyncSocket::isIPv6Address(address6));
    std::string host;
    uint16_t port = 0;
    int family = 0;
    EXPECT_TRUE(GCDAsyncSocket::getHost(&host, &port, &family, address6));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(family, AF_INET6);
    // The family field still says IPv6, but 20 bytes are less than the 28 of a sockaddr_in6, so
    // the length has to be checked as well as the family.
    address6.resize(20); // a cut IPv6 address is not parseable
    EXPECT_FALSE(GCDAsyncSocket::getHost(&host, &port, &family, address6));
    // An address that cannot be parsed gives port 0, the same value as an address without a port.
    EXPECT_EQ(GCDAsyncSocket::portFromAddress(address6), 0);
}

} // namespace
} // namespace qv
