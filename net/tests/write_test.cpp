// Writing, disconnecting after writes, and a peer that stops reading.
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using namespace test;
using namespace std::chrono_literals;
using dispatch::ManualClock;

// Lowercase letters with a period of 26, since 7 and 26 share no factor: the text starts a, h, o,
// v, c (4 * 7 = 28, 28 % 26 = 2).
std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char('a' + (i * 7) % 26);
    return data;
}

TEST(WriteTest, DisconnectAfterWritingDeliversEveryByteFirst)
{
    AcceptedConnection c;
    const std::string data = pattern(4 << 20);
    c.socket->writeData(ByteBuffer(data.begin(), data.end()), -1, 5);
    c.socket->disconnectAfterWriting();
    c.socket->writeData(ByteBuffer{'x'}, -1, 6); // ignored
    c.socket->readDataWithTimeout(-1, 7);          // ignored
    std::string received;
    // The peer is drained on a second thread while the main thread waits, because a write larger
    // than the kernel's buffers can finish only if somebody reads.
    std::thread reader([&] { received = readToEnd(c.peer); });
    const bool disconnected = waitForProgress([&] { return !c.delegate->disconnects.empty(); },
                                              [&] { return bytesWrittenSoFar(*c.socket); });
    if (!disconnected)
        c.socket->disconnect(); // ends the reader
    reader.join();
    // Asserted after the join, as a fatal failure returns from the test and would leave the thread
    // unjoined.
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
    EXPECT_EQ(c.delegate->writes, std::vector<int64_t>{5});
    EXPECT_EQ(c.delegate->disconnects[0].error, nullptr);
    EXPECT_EQ(c.delegate->events.back(), "disconnect");
    EXPECT_TRUE(c.delegate->reads.empty());
}

TEST(WriteTest, EmptyWriteReportsNothing)
{
    AcceptedConnection c;
    // The second write marks the point of the check: once tag 2 is reported, a report for the
    // empty write ahead of it would already be in the list.
    c.socket->writeData(ByteBuffer(), -1, 1);
    c.socket->writeData(ByteBuffer{'!'}, -1, 2);
    ASSERT_TRUE(waitFor([&] { return !c.delegate->writes.empty(); }));
    EXPECT_EQ(c.delegate->writes, std::vector<int64_t>{2});
}

TEST(WriteTest, PeerThatStopsReadingGetsAPartialWriteThenATimeOut)
{
    // Time moves only when the test advances it, so the write cannot time out early on a slow
    // machine. Declared before the connection, and so destroyed after it.
    ManualClock clock;
    AcceptedConnection c(clock);
    // 64 MiB that the peer never reads: the kernel's buffers take a part and the rest stays
    // queued.
    const std::string data = pattern(64 << 20);
    c.socket->writeData(ByteBuffer(data.begin(), data.end()), 1.0, 9);
    ASSERT_TRUE(waitFor([&] { return !c.delegate->partialWrites.empty(); }));
    EXPECT_EQ(c.delegate->partialWrites[0].second, 9);
    int64_t tag = 0;
    uint64_t done = 0, total = 0;
    const float progress = c.socket->progressOfWriteReturningTag(&tag, &done, &total);
    EXPECT_EQ(tag, 9);
    EXPECT_EQ(total, data.size());
    EXPECT_GT(progress, 0.0f);
    EXPECT_LT(progress, 1.0f);

    // Exactly the 1.0 second given to the write, which is enough to expire it.
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return !c.delegate->disconnects.empty(); }));
    // The delegate is asked once about the timeout before the socket closes.
    ASSERT_EQ(c.delegate->writeTimeoutQuestions.size(), 1u);
    EXPECT_EQ(c.delegate->writeTimeoutQuestions[0].first, 1.0);
    ASSERT_TRUE(c.delegate->disconnects[0].error);
    EXPECT_EQ(c.delegate->disconnects[0].error->code, 5);
    EXPECT_EQ(c.delegate->disconnects[0].error->message, "Write operation timed out");
    // A write that got only partly out is not reported as done.
    EXPECT_TRUE(c.delegate->writes.empty());
}

TEST(WriteTest, DisconnectAfterReadingAndWritingWaitsForThePendingRead)
{
    AcceptedConnection c;
    c.socket->readDataToLength(3, -1, 1);
    c.socket->disconnectAfterReadingAndWriting();
    // Passes only if the full 50 ms go by without a disconnect, which shows that the pending read
    // holds the close back.
    EXPECT_FALSE(dispatch::MainLoop::runUntil([&] { return !c.delegate->disconnects.empty(); }, 50ms));
    // Exactly the three bytes the read asks for, so the read completes and the close may follow
    // it.
    writeAll(c.peer, "abc");
    ASSERT_TRUE(waitFor([&] { return !c.delegate->disconnects.empty(); }));
    EXPECT_EQ(c.delegate->events, (std::vector<std::string>{"read", "disconnect"}));
}

} // namespace
} // namespace qv
