#pragma once
// One end of the helper connection over a connected Unix-domain socket: the
// Linux stand-in for an XPC connection. Either end may export an object that
// answers calls, and either end may call the other (the remote proxy side)
// with a reply handler that receives the reply's payload.
//
// Each connection reads on its own thread, which is its private serial
// context: calls reach the exported object there in the order they were sent,
// reply handlers and the interruption and invalidation handlers run there
// too. Long work must leave it. Sending is allowed from any thread and never
// waits on the peer but for a reply without a turn (below): what the socket
// does not take at once is queued whole, and written by a write source on a
// queue of the connection's as the socket takes it, in the order sent.
//
// What an exporting end may hold for a peer is bounded by what the peer may
// begin, never by how fast it reads:
// - A call the exported object answers from background work
//   (`isBackgroundCall`: a scan, a deletion) takes one of
//   kBackgroundCallsLimit turns as it is read, and holds it until its reply
//   has been written whole to the socket (or its reply token is dropped
//   unsent). A call past the limit waits on the reading thread for a turn,
//   so that no further call is read meanwhile; the peer's close ends that
//   wait (within kHangUpCheckInterval) and the connection with it, as a
//   close would end it at a read. The reply of a call that holds a turn
//   always queues, whatever its size: it was counted when its call was
//   read.
// - Any other reply (a short operation answered in its call's handler)
//   queues while the replies without a turn waiting besides the frame being
//   written stay within kWaitingRepliesLimit; otherwise its sender waits
//   there until the peer has read enough.
// No frame is larger than IpcFrameHeader::kMaxPayloadLength: a reply over
// it, which the peer would wait for in vain, is logged and ends the
// connection (the peer sees it end); a call over it is logged and refused
// to its sender.
// A peer that keeps reading gets every reply, in the order each was sent;
// one that reads nothing makes the end hold at most the work and one reply
// of each of kBackgroundCallsLimit calls, the frame being written, the
// margin, and the reply each waiting sender keeps.
//
// A peer that lets the socket take none of the queued bytes for
// kStalledPeerLimit (it stopped reading: a stopped process, a thread stuck in
// a handler) is treated as gone: the connection is invalidated, and the
// replies it owes never come.
//
// Endings:
// - the peer closes, reading fails, or `shutDown()`: the interruption handler
//   runs;
// - `invalidate()`, a malformed frame or payload from the peer, or a stalled
//   peer: the invalidation handler runs.
// Either way the connection is finished: further sends fail, nothing stays
// queued, and reply handlers still pending are dropped without being called
// (callers that wait for a reply also watch the connection, as they would an
// XPC one).
//
// Once `invalidate()` has returned, no handler of the connection runs any
// more, nor is one still running (the exported object's calls, reply
// handlers, the interruption and invalidation handlers), so what they capture
// may go. Called from a handler on the connection's own thread it cannot wait
// for that handler, and returns at once. A thread that a handler waits for
// (joins, or waits for under a lock) must not call it: each would wait for
// the other.

#include "engine/admin/IpcFrame.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Source.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qv {

class IpcConnection;
class IpcCallTurn;
class MemoryByteReader;
class MemoryByteWriter;

// Answers one call. Replies go back through it, once, from any thread; a
// token dropped without replying sends nothing.
class IpcReply {
public:
    IpcReply() = default;
    IpcReply(std::weak_ptr<IpcConnection> connection, uint32_t operation, uint64_t serial,
             std::shared_ptr<IpcCallTurn> turn = {})
        : connection_(std::move(connection)), operation_(operation), serial_(serial), turn_(std::move(turn))
    {
    }
    bool expectsReply() const { return serial_ != 0; }
    // false when the connection has ended (or its writing has). A reply
    // without a turn may wait for room first (see IpcConnection). The
    // writer's bytes are taken over, not copied, should they have to wait.
    bool send(MemoryByteWriter&& results) const;

private:
    std::weak_ptr<IpcConnection> connection_;
    uint32_t operation_ = 0;
    uint64_t serial_ = 0;
    // A background call's turn, shared by the token's copies: handed to the
    // reply's frame when it is sent, given back when the last copy goes
    // unsent.
    std::shared_ptr<IpcCallTurn> turn_;
};

// One of a connection's kBackgroundCallsLimit turns, held by a background
// call until its reply is written or dropped.
class IpcCallTurn {
public:
    explicit IpcCallTurn(std::weak_ptr<IpcConnection> connection) : connection_(std::move(connection)) {}
    ~IpcCallTurn();
    IpcCallTurn(const IpcCallTurn&) = delete;
    IpcCallTurn& operator=(const IpcCallTurn&) = delete;
    // true once: the caller now holds the turn (a reply frame carries it).
    bool take() { return held_.exchange(false); }

private:
    std::weak_ptr<IpcConnection> connection_;
    std::atomic<bool> held_{true};
};

// The exported object's side: receives calls with their arguments.
class IpcExportedObject {
public:
    virtual ~IpcExportedObject() = default;
    // Decodes the arguments of `operation` and performs it. false when the
    // operation is unknown or its arguments are malformed (or it expects a
    // reply that was not asked for): the connection then ends.
    virtual bool handleCall(uint32_t operation, MemoryByteReader& arguments, IpcReply reply) = 0;
    // The largest arguments `operation` may bring: a call over it ends the
    // connection from its header on, before its bytes are kept.
    virtual uint32_t maxArgumentsLength(uint32_t operation) const
    {
        return (void)operation, IpcFrameHeader::kMaxPayloadLength;
    }
    // Whether `operation` is answered later by work it begins, away from the
    // reading thread: such a call takes a turn (see IpcConnection).
    virtual bool isBackgroundCall(uint32_t operation) const { return (void)operation, false; }
};

class IpcConnection : public std::enable_shared_from_this<IpcConnection> {
public:
    using Handler = std::function<void()>;
    // Decodes a reply's results; false when they are malformed (the
    // connection then ends).
    using ReplyHandler = std::function<bool(MemoryByteReader& results)>;
    // How long queued bytes may wait while the socket takes none of them:
    // far longer than a busy peer's handler keeps its reading thread (a
    // million-entry tree decoded on a loaded machine under a sanitizer kept
    // one from reading for over 30 s). The bound starts anew whenever the
    // socket takes more of them, which it does once the peer has read a
    // write's worth of what the socket holds: a peer that reads a byte now
    // and then is seen only as such a part drains. A Stop never waits for it:
    // its own wait for the helper's answers is bounded apart; this only ends
    // a connection to a peer that stopped.
    static constexpr std::chrono::seconds kStalledPeerLimit{600};
    // The bytes of replies without a turn that may wait besides the frame
    // being written.
    static constexpr size_t kWaitingRepliesLimit = size_t(4) << 20;
    // The background calls a peer may have under way at once: few, since
    // each may hold a whole scan's tree; the helper's own pool runs about
    // that many at a time anyway, and a caller that sends more (the
    // application's proxy holds its extra ones back) only waits its turn.
    static constexpr size_t kBackgroundCallsLimit = 4;

    // Takes over a connected socket.
    static std::shared_ptr<IpcConnection> create(int fd);
    // Connects to the socket at `path`; null, with `error` set, when nothing
    // listens there. Makes this process non-dumpable first (sealClientProcess):
    // the helper refuses a client that is not.
    static std::shared_ptr<IpcConnection> connect(const std::string& path, std::string* error);

    ~IpcConnection();
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;

    // Set before resume().
    void setExportedObject(std::shared_ptr<IpcExportedObject> object);
    void setInterruptionHandler(Handler handler);
    void setInvalidationHandler(Handler handler);
    // The clock kStalledPeerLimit runs on (the system's; tests step a manual
    // one). Set before the first send; it must outlive the connection (a
    // stall timer's handler under way as the connection ends still reads it).
    void setClock(dispatch::Clock& clock) { clock_ = &clock; }

    // Starts reading. Nothing arrives before. false when the system made no
    // thread to read on: the connection has then ended as by invalidate()
    // before a resume (its invalidation handler ran on the caller's thread).
    bool resume();
    // Ends the connection from this side; the invalidation handler runs once
    // on the connection's thread (at once on the caller's when it was never
    // resumed). Returns when the connection's thread has let its handlers go
    // (see above). Harmless when already ended.
    void invalidate();
    bool isValid() const { return !ended_.load(); }
    // Shuts the socket down both ways, from any thread, and waits for
    // nothing: what waits to be written is dropped, and the reading thread
    // ends the connection as when the peer goes. For an end that must not
    // wait on a peer that reads nothing.
    void shutDown();

    // Sends a call, without waiting for the peer to read it; `reply` runs
    // with the reply's results, or never when the connection ends first.
    // Without `reply` the call is one-way. false when the connection has
    // ended, the message is too large, or writing failed (the peer went,
    // now or while earlier bytes were written). A failed write ends this
    // side's writing (writingEnded()), and the reply of a call it cut short
    // may still come: `reply` then runs if the peer answered before it went.
    bool sendCall(uint32_t operation, const MemoryByteWriter& arguments, ReplyHandler reply = {});
    // A write failed: nothing more goes out, and the peer has been told the
    // end (SHUT_WR); what it sent is still read until the connection ends.
    bool writingEnded() const { return writingEnded_.load(); }
    // The bytes sent that wait for the socket to take them.
    size_t queuedLength() const;
    // Of those, the ones besides the frame being written.
    size_t queuedLengthBehindFirst() const;
    // The background calls read whose replies are not written yet.
    size_t backgroundCallsUnderWay() const;

    int descriptor() const { return fd_; }

    // The helper's side, before resume(): from then on the connection notes
    // a process other than the one that connected (SO_PEERCRED) writing to
    // it, as the kernel names the writer of every read (a socket handed to
    // another process keeps the credentials of the one that connected).
    // false when the socket cannot name its writers.
    bool watchWriters();
    // The first process other than the connecting one that wrote to the
    // connection (0: one the kernel did not name); nullopt while none did.
    // Noted before the frames of its bytes are dispatched.
    std::optional<pid_t> strangerWriter() const;

private:
    friend class IpcReply;
    friend class IpcCallTurn;
    explicit IpcConnection(int fd);

    // A frame that waits for the socket: its header, and its body taken
    // over from the writer that made it.
    struct WaitingFrame {
        std::array<uint8_t, IpcFrameHeader::kSize> header;
        std::vector<uint8_t> body;
        size_t sent = 0;
        // The reply of a background call: its turn comes back once written.
        bool holdsTurn = false;
        size_t size() const { return header.size() + body.size(); }
    };

    // `holdsTurn`: a background call's reply, which never waits for room;
    // its turn comes back however the send ends.
    bool sendFrame(IpcMessageKind kind, uint32_t operation, uint64_t serial, std::vector<uint8_t> body,
                   bool holdsTurn = false);
    // Under sendMutex_: whether a reply of `length` bytes without a turn may
    // join the queue.
    bool replyFitsLocked(size_t length) const;
    enum class TurnWait {
        Taken,
        // The connection or its writing ended first: no reply could go.
        NoReplyCanGo,
        // The peer closed its end meanwhile: nobody is left to answer.
        PeerGone,
    };
    // How often a call waiting for its turn looks whether the peer is still
    // there: the reading thread, which would notice the close, is the one
    // waiting.
    static constexpr std::chrono::milliseconds kHangUpCheckInterval{100};
    // On the reading thread, for a background call: waits for a turn.
    TurnWait takeTurn();
    void returnTurn();
    void returnTurnLocked();
    // Under sendMutex_: the bytes queued besides the frame being written.
    size_t behindFirstLocked() const;
    // Under sendMutex_: queues what the socket did not take, and has it
    // written as the socket takes it.
    void queueLocked(WaitingFrame frame);
    // The write source's handler: as much of the queue as the socket takes.
    void writeQueued();
    // The stall timer's handler: ends a connection whose peer took nothing
    // for kStalledPeerLimit.
    void endIfStalled();
    // Under sendMutex_: nothing more goes out, and the connection is
    // invalidated from the write queue, where nothing waits on its handlers.
    void endAsStalledLocked();
    // Under sendMutex_: a write failed; nothing more goes out.
    bool endWritingLocked();
    // Under sendMutex_: empties the queue and stops writing it.
    void dropQueueLocked();
    // Wakes a reply that waits for room, or a call for its turn, to look
    // again.
    void wakeWaitingReply();
    void readLoop();
    // false when the frame broke the protocol.
    bool dispatchFrame(IpcFrame& frame, std::string* error);
    void finish(bool interrupted);
    // Until the thread that runs the handlers has let them go; at once on
    // that thread itself.
    void waitUntilFinished();

    const int fd_;
    std::shared_ptr<IpcExportedObject> exported_;
    Handler interruptionHandler_;
    Handler invalidationHandler_;

    dispatch::Clock* clock_ = &dispatch::Clock::system();
    // Guards the queue, its sources and every write to the socket.
    mutable std::mutex sendMutex_;
    // Frames the socket has not taken whole yet, in the order sent.
    std::deque<WaitingFrame> queued_;
    size_t queuedLength_ = 0;
    // Of queuedLength_, the bytes of frames that hold no turn.
    size_t queuedWithoutTurn_ = 0;
    // Turns taken by background calls (see above).
    size_t turnsTaken_ = 0;
    // A reply without a turn waits here for room, and a background call for
    // a turn (see above).
    std::condition_variable roomMade_;
    // Made when the socket first refuses bytes; the write source runs while
    // bytes wait (`writing_`).
    dispatch::Queue writeQueue_;
    dispatch::Source writeSource_;
    dispatch::Source stallTimer_;
    bool writing_ = false;
    // When the peer last took a byte, or bytes began to wait.
    dispatch::TimePoint lastTaken_;
    std::mutex pendingMutex_;
    std::map<uint64_t, ReplyHandler> pending_;
    std::atomic<uint64_t> nextSerial_{1};
    std::atomic<bool> resumed_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> invalidatedLocally_{false};
    std::atomic<bool> handlersRan_{false};
    std::atomic<bool> writingEnded_{false};
    std::mutex finishedMutex_;
    std::condition_variable finishedChanged_;
    // The thread that runs the handlers: the reading thread, or the one that
    // ended the connection before it was resumed.
    std::thread::id handlerThread_;
    bool finished_ = false;
    // The reading thread's own: the peer went while a call waited for its
    // turn, and nothing more is read.
    bool peerGone_ = false;
    bool watchWriters_ = false;
    pid_t connectedPid_ = 0;
    // The first writer other than the connecting process (0: one the kernel
    // did not name); no pid is negative, so -1 says none wrote.
    static constexpr pid_t kNoStranger = -1;
    std::atomic<pid_t> stranger_{kNoStranger};
};

} // namespace qv
