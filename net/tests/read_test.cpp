// Reading: the three kinds of reads, terminators across chunks, limits, end
// of stream, half duplex and time-outs on a stepped clock.
#include "net/GCDAsyncSocket.h"
#include "net/tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using namespace test;
using namespace std::chrono_literals;
using dispatch::ManualClock;

ByteBuffer bytes(const std::string& text) { return ByteBuffer(text.begin(), text.end()); }

TEST(ReadTest, FirstChunkCompletesAReadOfWhateverIsAvailable)
{
    ManualClock clock;
    AcceptedConnection c(clock);
    c.socket->readDataWithTimeout(-1, 7);
    // A read with neither length nor terminator has no total to measure against, so it reports 1.0
    // before a byte has come. With no read queued the answer is NaN, as InvalidReadsQueueNothing
    // checks, so this also shows that the read was taken.
    EXPECT_EQ(c.socket->progressOfReadReturningTag(nullptr, nullptr, nullptr), 1.0f);
    writeAll(c.peer, "hello");
    ASSERT_TRUE(waitFor([&] { return c.delegate->reads.size() == 1; }));
    EXPECT_EQ(c.delegate->reads[0].data, "hello");
    EXPECT_EQ(c.delegate->reads[0].tag, 7);
    // No time-out was armed.
    c.socket->readDataWithTimeout(-1, 8);
    // The second read is still pending while 1000 s pass on the stepped clock. Draining the main
    // queue lets a disconnect waiting there be recorded before the two checks look for it.
    clock.advance(1000s);
    dispatch::MainLoop::drain();
    EXPECT_TRUE(c.socket->isConnected());
    EXPECT_TRUE(c.delegate->disconnects.empty());
}

TEST(ReadTest, TerminatorSplitAcrossTwoWritesIsFoundAndTheRestStaysBuffered)
{
    AcceptedConnection c;
    c.socket->readDataToData(GCDAsyncSocket::CRLFData(), -1, 1);
    writeAll(c.peer, "abc\r");
    // The partial-read call proves that the socket took "abc\r" by itself. Without this wait both
    // writes could arrive as one chunk and the split terminator would go untested.
    ASSERT_TRUE(waitFor([&] { return !c.delegate->partialReads.empty(); }));
    EXPECT_TRUE(c.delegate->reads.empty());
    writeAll(c.peer, "\ndef");
    ASSERT_TRUE(waitFor([&] { return c.delegate->reads.size() == 1; }));
    EXPECT_EQ(c.delegate->reads[0].data, "abc\r\n");
    // The peer writes nothing more, so this read can complete only with the "def" that came in
    // behind the terminator.
    c.socket->readDataToLength(3, -1, 2);
    ASSERT_TRUE(waitFor([&] { return c.delegate->reads.size() == 2; }));
    EXPECT_EQ(c.delegate->reads[1].data, "def");
}

TEST(ReadTest, SeveralLinesInOneChunkAreReadOneByOne)
{
    AcceptedConnection c;
    writeAll(c.peer, "one\ntwo\nthree\n");
    // The tags 0 to 2 follow the order of the lines. Each read has to stop at its own "\n", even
    // when all 14 bytes are already at hand.
    for (int i = 0; i < 3; ++i)
        c.socket->readDataToData(GCDAsyncSocket::LFData(), -1, i);
    ASSERT_TRUE(waitFor([&] { return c.delegate->reads.size() == 3; }));
    EXPECT_EQ(c.delegate->reads[0].data, "one\n");
    EXPECT_EQ(c.delegate->reads[1].data, "two\n");
    EXPECT_EQ(c.delegate->reads[2].data, "three\n");
}

TEST(ReadTest, MaximumWithoutTerminatorClosesWithCode6)
{
    AcceptedConnection c;
    // The maximum is 10 and the peer sends 16 bytes without a CRLF, so the limit is reached before
    // the read can complete.
    c.socket->readDataToData(GCDAsyncSocket::CRLFData(), -1, 10, 0);
    writeAll(c.peer, "0123456789abcdef");
    ASSERT_TRUE(waitFor([&] { return !c.delegate->disconnects.empty(); }));
    const auto& error = c.delegate->disconnects[0].error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 6);
    EXPECT_EQ(error->message, "Read operation reached set maximum length");
    EXPECT_TRUE(c.delegate->reads.empty());
}

TEST(ReadTest, EndOfStreamKeepsTheSocketWhileBytesAreBuffered)
{
    AcceptedConnection c;
    writeAll(c.peer, "line1\nline2\n");
    ::shutdown(c.peer, SHUT_WR);
    c.socket->readDataToData(GCDAsyncSocket::LFData(), -1, 1);
    ASSERT_TRUE(waitFor([&] { return c.delegate->reads.size() == 1; }));
    // This expects the wait to fail: 100 ms of turning the loop must bring no disconnect, because
    // "line2\n" is still unread. A passing run spends the whole 100 ms here.
    EXPECT_FALSE(dispatch::MainLoop::runUntil([&] { return !c.delegate->disconnects.empty(); }, 100ms));
    EXPECT_TRUE(c.socket->isConnected());

    // This read takes the last 6 of the 12 bytes. Its data has to be delivered before the end of
    // stream closes the socket, which is why two reads must be on record once the disconnect is
    // seen.
    c.socket->readDataToData(GCDAsyncSocket::LFData(), -1, 2);
    ASSERT_TRUE(waitFor([&] { return !c.delegate->disconnects.empty(); }));
    ASSERT_EQ(c.delegate->reads.size(), 2u);
    EXPECT_EQ(c.delegate->reads[1].data, "line2\n");
    const auto& error = c.delegate->disconnects[0].error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 7);
    EXPECT_EQ(error->message, "Socket closed by remote peer");
}

TEST(ReadTest, EndOfStreamWithNothingBufferedClosesWithCode7)
{
    AcceptedConnection c;
    c.socket->readDataWithTimeout(-1, 0);
    ::close(c.peer);
    // The destructor of AcceptedConnection closes any peer that is not -1. Without this the same
    // descriptor number would be closed twice.
    c.peer = -1;
    ASSERT_TRUE(waitFor([&] { return !c.delegate->disconnects.empty(); }));
    ASSERT_TRUE(c.delegate->disconnects[0].error);
    EXPECT_EQ(c.delegate->disconnects[0].error->code, 7);
    EXPECT_EQ(c.delegate->disconnects[0].error->domain, "GCDAsyncSocketErrorDomain");
}

TEST(ReadTest, HalfDuplexKeepsTheWriteSideOpen)
{
    AcceptedConnection c;
    // With the setting left alone, an end of stream with nothing buffered closes the socket with
    // code 7, as the test above shows.
    c.socket->setAutoDisconnectOnClosedReadStream(false);
    c.socket->readDataWithTimeout(-1, 0);
    ::shutdown(c.peer, SHUT_WR);
    ASSERT_TRUE(waitFor([&] { return c.delegate->closedReadStreams == 1; }));
    EXPECT_TRUE(c.delegate->disconnects.empty());
    c.socket->writeData(bytes("bye"), -1, 0);
    EXPECT_EQ(readExactly(c.peer, 3), "bye");
}

TEST(ReadTest, ExtendedReadIsAskedAgainWithTheWholeElapsedTime)
{
    ManualClock clock;
    AcceptedConnection c(clock);
    c.delegate->readTimeoutExtension = 5.0;
    // Ten bytes are wanted and only four come, so the read can end only by timing out. The 2 s
    // time-out and the 5 s extension put the questions at 2 s and 7 s; the clock is stepped to 2,
    // 6 and 7 s.
    c.socket->readDataToLength(10, 2.0, 3);
    writeAll(c.peer, "abcd");
    // The four bytes must be counted before the clock moves, or the first question could carry
    // fewer than the 4 bytes expected below.
    ASSERT_TRUE(waitFor([&] { return !c.delegate->partialReads.empty(); }));

    clock.advance(2s);
    ASSERT_TRUE(waitFor([&] { return c.delegate->readTimeoutQuestions.size() == 1; }));
    EXPECT_EQ(c.delegate->readTimeoutQuestions[0], std::make_pair(2.0, uint64_t(4)));
    c.socket->performBlock([] {}); // the extension has been applied
    // The first question has been answered with 5 by now. The next one gets 0, which lets the
    // time-out stand.
    c.delegate->readTimeoutExtension = 0;
    clock.advance(4s);
    dispatch::MainLoop::drain();
    EXPECT_EQ(c.delegate->readTimeoutQuestions.size(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return !c.delegate->disconnects.empty(); }));
    ASSERT_EQ(c.delegate->readTimeoutQuestions.size(), 2u);
    // The elapsed time counts from the start of the read, 2 + 5 = 7, and not from the extension.
    EXPECT_EQ(c.delegate->readTimeoutQuestions[1].first, 7.0);
    ASSERT_TRUE(c.delegate->disconnects[0].error);
    EXPECT_EQ(c.delegate->disconnects[0].error->code, 4);
    EXPECT_EQ(c.delegate->disconnects[0].error->message, "Read operation timed out");
}

TEST(ReadTest, CallersBufferIsFilledFromTheOffset)
{
    AcceptedConnection c;
    auto buffer = std::make_shared<ByteBuffer>(100, uint8_t('.'));
    // Offset 100 is the very end of the 100-byte buffer and is accepted. The three bytes are
    // appended there, which makes 103, and the dots before them stay.
    c.socket->readDataWithTimeout(-1, buffer, 100, 0);
    writeAll(c.peer, "xyz");
    ASSERT_TRUE(waitFor([&] { return c.delegate->reads.size() == 1; }));
    EXPECT_EQ(c.delegate->reads[0].data, "xyz");
    EXPECT_EQ(buffer->size(), 103u);
    EXPECT_EQ((*buffer)[0], '.');
}

TEST(ReadTest, InvalidReadsQueueNothing)
{
    AcceptedConnection c;
    auto buffer = std::make_shared<ByteBuffer>(4);
    c.socket->readDataToLength(0, -1, 0);
    c.socket->readDataToData(ByteBuffer(), -1, 0);
    // Offset 5 lies beyond the 4-byte buffer; an offset equal to the size would be accepted.
    c.socket->readDataWithTimeout(-1, buffer, 5, 0);
    c.socket->readDataToData(GCDAsyncSocket::CRLFData(), -1, 1, 0); // maximum below the terminator
    // Starting from -1 shows that the call itself writes the 0 when there is no current read.
    int64_t tag = -1;
    EXPECT_TRUE(std::isnan(c.socket->progressOfReadReturningTag(&tag, nullptr, nullptr)));
    EXPECT_EQ(tag, 0);
}

TEST(ReadTest, ReadsAfterDisconnectAfterReadingAreIgnored)
{
    AcceptedConnection c;
    c.socket->readDataToLength(2, -1, 1);
    c.socket->disconnectAfterReadingAndWriting();
    // Queued after the request to disconnect, this read must be dropped. If it were kept, the
    // socket would go on waiting for two more bytes and never close.
    c.socket->readDataToLength(2, -1, 2);
    writeAll(c.peer, "ab");
    ASSERT_TRUE(waitFor([&] { return !c.delegate->disconnects.empty(); }));
    ASSERT_EQ(c.delegate->reads.size(), 1u);
    EXPECT_EQ(c.delegate->reads[0].tag, 1);
    // A close the test asked for itself carries no error, unlike one caused by the peer or a
    // time-out.
    EXPECT_EQ(c.delegate->disconnects[0].error, nullptr);
}

// Reads queued from the delegate race the read source's events: an event
// whose bytes a read has already taken must not pass for the end of stream.
TEST(ReadTest, ReadsQueuedFromTheDelegateSeeEveryByteOfAStream)
{
    AcceptedConnection c;
    constexpr size_t kTotal = 8 << 20;
    size_t received = 0;
    // Each delivery queues the next read until the total is reached. The 8388608 bytes make 8388
    // reads of 1000 and a last one of 608; without the min that last read would wait for bytes
    // that never come.
    c.delegate->onRead = [&](GCDAsyncSocket* sock, const std::string& data, int64_t) {
        received += data.size();
        if (received < kTotal)
            sock->readDataToLength(std::min<size_t>(1000, kTotal - received), -1, 0);
    };
    c.socket->readDataToLength(1000, -1, 0);
    // The peer's blocking writes stall once the socket buffers are full, and this thread must turn
    // the main loop for the reads to go on, so the writer needs a thread of its own. Its 2048
    // pieces of 4096 bytes add up to exactly kTotal.
    std::thread writer([&] {
        const std::string piece(4096, 'q');
        for (size_t sent = 0; sent < kTotal; sent += piece.size())
            writeAll(c.peer, piece);
    });
    // As long as bytes keep coming: a loaded machine reads the stream at a
    // fraction of its usual pace.
    const bool done = waitForProgress([&] { return received == kTotal || !c.delegate->disconnects.empty(); },
                                      [&] { return received; });
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(received, kTotal);
    EXPECT_TRUE(c.delegate->disconnects.empty());
    c.delegate->reads.clear();
}

} // namespace
} // namespace qv
