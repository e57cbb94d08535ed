#include "engine/admin/IpcConnection.h"

#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"
#include "platform/ipc/ClientCheck.h"
#include "platform/ipc/UnixSocket.h"

#include <algorithm>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

// The written bytes, taken over.
std::vector<uint8_t> takeWritten(MemoryByteWriter&& writer)
{
    const uint64_t length = writer.position();
    std::vector<uint8_t> bytes = writer.takeData();
    bytes.resize(size_t(length));
    return bytes;
}

} // namespace

bool IpcReply::send(MemoryByteWriter&& results) const
{
    if (serial_ == 0)
        return false;
    const auto connection = connection_.lock();
    if (!connection)
        return false;
    const bool holdsTurn = turn_ && turn_->take();
    return connection->sendFrame(IpcMessageKind::Reply, operation_, serial_, takeWritten(std::move(results)),
                                 holdsTurn);
}

IpcCallTurn::~IpcCallTurn()
{
    if (held_.exchange(false))
        if (const auto connection = connection_.lock())
            connection->returnTurn();
}

std::shared_ptr<IpcConnection> IpcConnection::create(int fd)
{
    return std::shared_ptr<IpcConnection>(new IpcConnection(fd));
}

std::shared_ptr<IpcConnection> IpcConnection::connect(const std::string& path, std::string* error)
{
    // The helper serves no process that another of its user's could enter.
    sealClientProcess();
    const int fd = connectToUnixSocket(path, error);
    return fd < 0 ? nullptr : create(fd);
}

IpcConnection::IpcConnection(int fd) : fd_(fd) {}

IpcConnection::~IpcConnection()
{
    close(fd_);
}

void IpcConnection::setExportedObject(std::shared_ptr<IpcExportedObject> object)
{
    exported_ = std::move(object);
}

void IpcConnection::setInterruptionHandler(Handler handler)
{
    interruptionHandler_ = std::move(handler);
}

void IpcConnection::setInvalidationHandler(Handler handler)
{
    invalidationHandler_ = std::move(handler);
}

bool IpcConnection::resume()
{
    if (resumed_.exchange(true))
        return true;
    // The thread keeps the connection alive until it has run its handlers.
    try {
        std::thread([self = shared_from_this()] {
            SetUpThreadSignalStack();
            {
                std::lock_guard lock(self->finishedMutex_);
                self->handlerThread_ = std::this_thread::get_id();
            }
            self->readLoop();
        }).detach();
    } catch (const std::system_error& error) {
        // Refused, never an abort: ended as a connection never resumed.
        QV_LOG("Cannot start a thread to read the helper connection: %s", error.what());
        invalidatedLocally_ = true;
        ended_ = true;
        shutdown(fd_, SHUT_RDWR);
        {
            std::lock_guard lock(finishedMutex_);
            handlerThread_ = std::this_thread::get_id();
        }
        finish(false);
        return false;
    }
    return true;
}

bool IpcConnection::watchWriters()
{
    const auto peer = peerCredentials(fd_);
    if (!peer || !passWriterCredentials(fd_))
        return false;
    connectedPid_ = peer->pid;
    watchWriters_ = true;
    return true;
}

std::optional<pid_t> IpcConnection::strangerWriter() const
{
    const pid_t stranger = stranger_.load();
    if (stranger == kNoStranger)
        return std::nullopt;
    return stranger;
}

void IpcConnection::invalidate()
{
    invalidatedLocally_ = true;
    if (!ended_.exchange(true)) {
        // Wakes the reading thread, which then runs the handler, also from
        // a reply of a handler's that waits for room.
        shutdown(fd_, SHUT_RDWR);
        wakeWaitingReply();
        if (!resumed_.exchange(true)) {
            {
                std::lock_guard lock(finishedMutex_);
                handlerThread_ = std::this_thread::get_id();
            }
            finish(false);
            return;
        }
    }
    // Also when the connection had ended already: its thread may still be
    // running a handler (the peer went a moment ago).
    waitUntilFinished();
}

void IpcConnection::shutDown()
{
    shutdown(fd_, SHUT_RDWR);
    std::lock_guard lock(sendMutex_);
    endWritingLocked();
}

void IpcConnection::wakeWaitingReply()
{
    // Under the lock, so that a reply about to wait cannot miss it.
    std::lock_guard lock(sendMutex_);
    roomMade_.notify_all();
}

void IpcConnection::waitUntilFinished()
{
    std::unique_lock lock(finishedMutex_);
    if (handlerThread_ == std::this_thread::get_id())
        return;
    finishedChanged_.wait(lock, [this] { return finished_; });
}

bool IpcConnection::sendCall(uint32_t operation, const MemoryByteWriter& arguments, ReplyHandler reply)
{
    if (ended_)
        return false;
    uint64_t serial = 0;
    if (reply) {
        serial = nextSerial_++;
        std::lock_guard lock(pendingMutex_);
        pending_.emplace(serial, std::move(reply));
    }
    const auto& bytes = arguments.data();
    const bool sent = sendFrame(serial ? IpcMessageKind::Call : IpcMessageKind::OneWayCall, operation, serial,
                                std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(arguments.position())));
    // A call cut short may have been answered all the same: a peer may reply
    // before it reads the whole call, and go (a busy helper does). Its
    // handler waits for that reply until the connection ends.
    if (!sent && serial && !writingEnded_) {
        std::lock_guard lock(pendingMutex_);
        pending_.erase(serial);
    }
    return sent;
}

namespace {

// As much of the rest of `frame` as the socket takes in one write: the
// count (0 when it takes nothing now), -1 when writing failed.
template <typename Frame>
ssize_t writeSomeOf(int fd, Frame& frame)
{
    const size_t headerSize = frame.header.size();
    const ssize_t sent = frame.sent < headerSize
        ? writeSome(fd, frame.header.data() + frame.sent, headerSize - frame.sent)
        : writeSome(fd, frame.body.data() + (frame.sent - headerSize), frame.size() - frame.sent);
    if (sent > 0)
        frame.sent += size_t(sent);
    return sent;
}

} // namespace

bool IpcConnection::sendFrame(IpcMessageKind kind, uint32_t operation, uint64_t serial, std::vector<uint8_t> body,
                              bool holdsTurn)
{
    const uint64_t length = body.size();
    std::unique_lock lock(sendMutex_);
    if (length > IpcFrameHeader::kMaxPayloadLength) {
        if (holdsTurn)
            returnTurnLocked();
        if (kind != IpcMessageKind::Reply) {
            QV_LOG("Helper connection: a call of operation %u not sent: its %llu bytes pass the frame limit",
                   operation, static_cast<unsigned long long>(length));
            return false;
        }
        // The peer waits for this reply, and no other can take its place:
        // it sees the connection end instead, as when the helper goes.
        QV_LOG("Helper connection closed: the reply to operation %u holds %llu bytes, past the frame limit",
               operation, static_cast<unsigned long long>(length));
        endWritingLocked();
        shutdown(fd_, SHUT_RDWR);
        return false;
    }
    WaitingFrame frame{encodeIpcFrameHeader(kind, operation, serial, uint32_t(length)), std::move(body), 0, holdsTurn};
    // Only a reply without a turn waits: its sender (a call's handler, and
    // with it the reading of further calls) holds on until the peer has
    // made room or the connection ended.
    if (kind == IpcMessageKind::Reply && !holdsTurn)
        roomMade_.wait(lock, [&] { return ended_ || writingEnded_ || replyFitsLocked(frame.size()); });
    if (ended_ || writingEnded_) {
        if (holdsTurn)
            returnTurnLocked();
        return false;
    }
    // Straight to the socket while nothing waits before it and the socket
    // takes it: most frames never wait.
    if (queued_.empty()) {
        for (;;) {
            const ssize_t sent = writeSomeOf(fd_, frame);
            if (sent < 0) {
                if (holdsTurn)
                    returnTurnLocked();
                return endWritingLocked();
            }
            if (frame.sent == frame.size()) {
                if (holdsTurn)
                    returnTurnLocked();
                return true;
            }
            if (sent == 0)
                break;
        }
    }
    queueLocked(std::move(frame));
    return true;
}

bool IpcConnection::replyFitsLocked(size_t length) const
{
    if (queued_.empty())
        return true;
    const WaitingFrame& first = queued_.front();
    const size_t behindFirst = queuedWithoutTurn_ - (first.holdsTurn ? 0 : first.size() - first.sent);
    return behindFirst + length <= kWaitingRepliesLimit;
}

IpcConnection::TurnWait IpcConnection::takeTurn()
{
    std::unique_lock lock(sendMutex_);
    const auto decided = [&] { return ended_ || writingEnded_ || turnsTaken_ < kBackgroundCallsLimit; };
    while (!roomMade_.wait_for(lock, kHangUpCheckInterval, decided)) {
        if (peerHasHungUp(fd_))
            return TurnWait::PeerGone;
    }
    if (ended_ || writingEnded_)
        return TurnWait::NoReplyCanGo;
    ++turnsTaken_;
    return TurnWait::Taken;
}

void IpcConnection::returnTurn()
{
    std::lock_guard lock(sendMutex_);
    returnTurnLocked();
}

void IpcConnection::returnTurnLocked()
{
    if (turnsTaken_ > 0)
        --turnsTaken_;
    roomMade_.notify_all();
}

size_t IpcConnection::backgroundCallsUnderWay() const
{
    std::lock_guard lock(sendMutex_);
    return turnsTaken_;
}

size_t IpcConnection::behindFirstLocked() const
{
    return queued_.empty() ? 0 : queuedLength_ - (queued_.front().size() - queued_.front().sent);
}

size_t IpcConnection::queuedLengthBehindFirst() const
{
    std::lock_guard lock(sendMutex_);
    return behindFirstLocked();
}

void IpcConnection::queueLocked(WaitingFrame frame)
{
    queuedLength_ += frame.size() - frame.sent;
    if (!frame.holdsTurn)
        queuedWithoutTurn_ += frame.size() - frame.sent;
    queued_.push_back(std::move(frame));
    if (writing_)
        return;
    if (!writeSource_) {
        writeQueue_ = dispatch::Queue::serial("helper connection writes");
        writeSource_ = dispatch::Source::write(fd_, writeQueue_);
        stallTimer_ = dispatch::Source::timer(writeQueue_, *clock_);
        const std::weak_ptr<IpcConnection> weak = weak_from_this();
        writeSource_.setEventHandler([weak] {
            if (const auto self = weak.lock())
                self->writeQueued();
        });
        stallTimer_.setEventHandler([weak] {
            if (const auto self = weak.lock())
                self->endIfStalled();
        });
        stallTimer_.resume();
    }
    writing_ = true;
    lastTaken_ = clock_->now();
    stallTimer_.setTimer(kStalledPeerLimit);
    writeSource_.resume();
}

void IpcConnection::writeQueued()
{
    std::lock_guard lock(sendMutex_);
    bool took = false;
    while (!queued_.empty()) {
        WaitingFrame& first = queued_.front();
        const ssize_t sent = writeSomeOf(fd_, first);
        if (sent < 0) {
            endWritingLocked();
            return;
        }
        if (sent == 0)
            break;
        took = true;
        queuedLength_ -= size_t(sent);
        if (!first.holdsTurn)
            queuedWithoutTurn_ -= size_t(sent);
        if (first.sent == first.size()) {
            if (first.holdsTurn)
                returnTurnLocked();
            queued_.pop_front();
        }
    }
    if (took)
        roomMade_.notify_all();
    if (queued_.empty()) {
        dropQueueLocked();
    } else if (took) {
        lastTaken_ = clock_->now();
        stallTimer_.setTimer(kStalledPeerLimit);
    }
}

void IpcConnection::endIfStalled()
{
    std::lock_guard lock(sendMutex_);
    if (!writing_ || clock_->now() - lastTaken_ < kStalledPeerLimit)
        return;
    QV_LOG("Helper connection closed: the peer took none of the %zu bytes waiting for it for %lld s", queuedLength_,
           static_cast<long long>(kStalledPeerLimit.count()));
    endAsStalledLocked();
}

void IpcConnection::endAsStalledLocked()
{
    endWritingLocked();
    // As a peer that went: every waiter on the connection notices its end.
    // Not from a handler of the connection, nor from a sender that may be
    // one's work, so waiting for the handlers is safe there.
    const std::weak_ptr<IpcConnection> weak = weak_from_this();
    writeQueue_.async([weak] {
        if (const auto self = weak.lock())
            self->invalidate();
    });
}

bool IpcConnection::endWritingLocked()
{
    // The peer stopped reading, perhaps in the middle of a frame: nothing
    // more can be framed after it. The peer sees the end of what was sent;
    // what it sent is still read.
    writingEnded_ = true;
    dropQueueLocked();
    shutdown(fd_, SHUT_WR);
    return false;
}

void IpcConnection::dropQueueLocked()
{
    // The replies dropped will never be written: their turns come back.
    for (const WaitingFrame& frame : queued_)
        if (frame.holdsTurn)
            returnTurnLocked();
    queued_.clear();
    queuedLength_ = 0;
    queuedWithoutTurn_ = 0;
    roomMade_.notify_all();
    if (writing_) {
        writing_ = false;
        writeSource_.suspend();
    }
}

size_t IpcConnection::queuedLength() const
{
    std::lock_guard lock(sendMutex_);
    return queuedLength_;
}

void IpcConnection::readLoop()
{
    // Frames are cut by the decoder the fuzzer drives: one framing code path.
    // It checks a header as soon as its bytes are in and keeps only what has
    // arrived, so a length the peer does not send costs no memory.
    IpcFrameDecoder decoder;
    decoder.setPayloadLimit([this](const IpcFrameHeader& header) -> uint32_t {
        // A reply is kept only for a call of ours that awaits it: one to no
        // call (the helper makes none) ends the connection from its header on.
        if (header.kind == IpcMessageKind::Reply) {
            std::lock_guard lock(pendingMutex_);
            return pending_.count(header.serial) ? IpcFrameHeader::kMaxPayloadLength : 0;
        }
        // A call with nothing exported to answer it ends the connection too.
        if (!exported_)
            return uint32_t(0);
        return exported_->maxArgumentsLength(header.operation);
    });
    std::vector<uint8_t> chunk(64 * 1024);
    bool malformed = false;
    while (!ended_ && !malformed && !peerGone_) {
        pid_t writer = 0;
        const ssize_t count = watchWriters_ ? readSomeFromWriter(fd_, chunk.data(), chunk.size(), &writer)
                                            : readSome(fd_, chunk.data(), chunk.size());
        if (count <= 0)
            break;
        if (watchWriters_ && writer != connectedPid_ && stranger_.load() == kNoStranger)
            stranger_ = writer;
        decoder.append(chunk.data(), size_t(count));
        IpcFrame frame;
        std::string error;
        for (;;) {
            const IpcDecodeStatus status = decoder.next(frame, &error);
            if (status == IpcDecodeStatus::NeedMore)
                break;
            if (status == IpcDecodeStatus::Malformed || !dispatchFrame(frame, &error)) {
                QV_LOG("Helper connection closed: %s", error.c_str());
                malformed = true;
                break;
            }
            if (ended_ || peerGone_)
                break;
        }
    }
    finish(!malformed && !invalidatedLocally_);
}

bool IpcConnection::dispatchFrame(IpcFrame& frame, std::string* error)
{
    MemoryByteReader reader(frame.payload.data(), frame.payload.size());
    if (frame.header.kind == IpcMessageKind::Reply) {
        ReplyHandler handler;
        {
            std::lock_guard lock(pendingMutex_);
            const auto found = pending_.find(frame.header.serial);
            if (found != pending_.end()) {
                handler = std::move(found->second);
                pending_.erase(found);
            }
        }
        if (!handler) {
            *error = "reply to no call (serial " + std::to_string(frame.header.serial) + ")";
            return false;
        }
        if (!handler(reader) || !reader.isAtEnd()) {
            *error = "malformed reply to operation " + std::to_string(frame.header.operation);
            return false;
        }
        return true;
    }
    if (!exported_) {
        *error = "call of operation " + std::to_string(frame.header.operation) + " with nothing exported";
        return false;
    }
    std::shared_ptr<IpcCallTurn> turn;
    if (frame.header.serial != 0 && exported_->isBackgroundCall(frame.header.operation)) {
        // Past the limit the reading waits here. When the connection's
        // writing ended meanwhile no reply could go: the call is left undone;
        // when the peer went, so is everything it sent after it.
        switch (takeTurn()) {
        case TurnWait::Taken:
            break;
        case TurnWait::NoReplyCanGo:
            return true;
        case TurnWait::PeerGone:
            peerGone_ = true;
            return true;
        }
        turn = std::make_shared<IpcCallTurn>(weak_from_this());
    }
    IpcReply reply(weak_from_this(), frame.header.operation, frame.header.serial, std::move(turn));
    if (!exported_->handleCall(frame.header.operation, reader, std::move(reply))) {
        *error = "malformed call of operation " + std::to_string(frame.header.operation);
        return false;
    }
    return true;
}

void IpcConnection::finish(bool interrupted)
{
    ended_ = true;
    shutdown(fd_, SHUT_RDWR);
    {
        // Nothing more goes out, and no source starts a handler any more.
        std::lock_guard lock(sendMutex_);
        dropQueueLocked();
        if (writeSource_) {
            writeSource_.cancel();
            stallTimer_.cancel();
        }
    }
    {
        std::lock_guard lock(pendingMutex_);
        pending_.clear();
    }
    if (handlersRan_.exchange(true))
        return;
    const Handler handler = interrupted ? interruptionHandler_ : invalidationHandler_;
    if (handler)
        handler();
    // Handlers often hold whoever holds this connection.
    interruptionHandler_ = nullptr;
    invalidationHandler_ = nullptr;
    exported_.reset();
    std::lock_guard lock(finishedMutex_);
    finished_ = true;
    finishedChanged_.notify_all();
}

} // namespace qv
