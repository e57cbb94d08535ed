// Who outlives whom: delegates, sockets and the redirect-listener pattern
// (accept on the main queue, read a request, answer, close after writing).
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv {
namespace {

using namespace test;
using dispatch::Queue;

TEST(LifetimeTest, DestroyingAConnectedSocketReportsTheCloseWithoutASocket)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    {
        AcceptedConnection c;
        // Replaces the delegate before the close, so the disconnect is recorded by an object that
        // outlives this block.
        c.socket->synchronouslySetDelegate(delegate);
        auto socket = std::move(c.socket);
        // The recording delegate's list holds another reference to the socket. Unless it is
        // cleared, the reset below would not destroy anything.
        c.delegate->accepted.clear();
        socket.reset(); // the last reference
    }
    ASSERT_TRUE(waitFor([&] { return !delegate->disconnects.empty(); }));
    // The socket is already gone when the callback runs on the main queue, so there is no object
    // to pass. Delegates must be prepared for null here.
    EXPECT_EQ(delegate->disconnects[0].socket, nullptr);
    EXPECT_EQ(delegate->disconnects[0].error, nullptr);
}

TEST(LifetimeTest, NoCallReachesADestroyedDelegate)
{
    AcceptedConnection c;
    // This copy keeps the socket alive after the list is cleared, so only the delegate is
    // destroyed in this test.
    auto socket = c.socket;
    c.delegate->accepted.clear();
    // A pending read makes sure that the arriving bytes would lead to a delegate call if a
    // delegate were left.
    socket->readDataWithTimeout(-1, 0);
    c.delegate.reset();
    writeAll(c.peer, "nobody listens");
    ::close(c.peer);
    c.peer = -1;
    // The socket closes by itself and tells nobody.
    ASSERT_TRUE(waitFor([&] { return socket->isDisconnected(); }));
    // Gives any callback still queued for the main thread its chance to run while the test is
    // watching.
    dispatch::MainLoop::drain();
}

// The sign-in redirect listener's use: main-queue delegate, one request per
// connection up to the blank line, a reply, and a close after writing.
class RedirectListener : public GCDAsyncSocketDelegate {
public:
    // Holds the accepted sockets alive. Without a reference kept here, a new socket could be
    // destroyed as soon as the accept callback returned.
    std::vector<std::shared_ptr<GCDAsyncSocket>> connections;
    std::vector<std::string> requests;
    int closed = 0;

    void socketDidAcceptNewSocket(GCDAsyncSocket*, const std::shared_ptr<GCDAsyncSocket>& newSocket) override
    {
        EXPECT_TRUE(dispatch::isMainThread());
        connections.push_back(newSocket);
        // The end of an HTTP request's headers. The read completes when these four bytes arrive,
        // and they are part of the data delivered.
        static const ByteBuffer blankLine{'\r', '\n', '\r', '\n'};
        newSocket->readDataToData(blankLine, -1, 0);
    }
    void socketDidReadData(GCDAsyncSocket* sock, std::span<const uint8_t> data, int64_t) override
    {
        EXPECT_TRUE(dispatch::isMainThread());
        requests.emplace_back(data.begin(), data.end());
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        sock->writeData(ByteBuffer(reply.begin(), reply.end()), 1.0, 0);
        // Called right after queuing the reply, yet the reply still goes out: the close waits for
        // the pending write.
        sock->disconnectAfterWriting();
    }
    void socketDidDisconnect(GCDAsyncSocket* sock, const std::shared_ptr<const RequestError>& error) override
    {
        EXPECT_EQ(error, nullptr);
        // This may release the last reference, so sock is not used after it.
        std::erase_if(connections, [sock](const auto& c) { return c.get() == sock; });
        ++closed;
    }
};

TEST(LifetimeTest, RedirectListenerAnswersEachRequest)
{
    auto redirect = std::make_shared<RedirectListener>();
    auto listener = GCDAsyncSocket::create(redirect, Queue::main());
    ASSERT_TRUE(listener->acceptOnPort(0));
    const uint16_t port = listener->localPort();
    for (const char* host : {"127.0.0.1", "::1"}) {
        const int browser = connectBlocking(host, port);
        ASSERT_GE(browser, 0);
        writeAll(browser, "GET /?code=abc&state=1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
        // Safe to take after sending the request: callbacks run on this thread, and only while
        // waitFor runs the main loop, so no close can have been counted yet.
        const int closedBefore = redirect->closed;
        ASSERT_TRUE(waitFor([&] { return redirect->closed == closedBefore + 1; }));
        EXPECT_EQ(readToEnd(browser), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        ::close(browser);
    }
    ASSERT_EQ(redirect->requests.size(), 2u);
    EXPECT_EQ(redirect->requests[0], "GET /?code=abc&state=1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(redirect->connections.empty());
    // The listener shares the delegate with its connections. Detaching it first keeps the
    // listener's own close from being counted as one of theirs.
    listener->synchronouslySetDelegate({});
    listener->disconnect();
}

} // namespace
} // namespace qv
