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

bool IpcReply::send(const MemoryByteWriter& results) const
{
    if (serial_ == 0)
        return false;
    const auto connection = connection_.lock();
    return connection && connection->sendFrame(IpcMessageKind::Reply, operation_, serial_, results);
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
        // Wakes the reading thread, which then runs the handler.
        shutdown(fd_, SHUT_RDWR);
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
    const bool sent = sendFrame(serial ? IpcMessageKind::Call : IpcMessageKind::OneWayCall, operation, serial,
                                arguments);
    // A call cut short may have been answered all the same: a peer may reply
    // before it reads the whole call, and go (a busy helper does). Its
    // handler waits for that reply until the connection ends.
    if (!sent && serial && !writingEnded_) {
        std::lock_guard lock(pendingMutex_);
        pending_.erase(serial);
    }
    return sent;
}

bool IpcConnection::sendFrame(IpcMessageKind kind, uint32_t operation, uint64_t serial, const MemoryByteWriter& payload)
{
    const uint64_t length = payload.position();
    if (ended_ || writingEnded_ || length > IpcFrameHeader::kMaxPayloadLength)
        return false;
    const auto header = encodeIpcFrameHeader(kind, operation, serial, uint32_t(length));
    const uint8_t* const body = payload.data().data();
    std::lock_guard lock(sendMutex_);
    if (ended_ || writingEnded_)
        return false;
    // Straight to the socket while nothing waits before it and the socket
    // takes it: most frames never wait.
    size_t headerSent = 0, bodySent = 0;
    if (queued_.empty()) {
        const ssize_t sent = writeSome(fd_, header.data(), header.size());
        if (sent < 0)
            return endWritingLocked();
        headerSent = size_t(sent);
        if (headerSent == header.size() && length > 0) {
            const ssize_t sentBody = writeSome(fd_, body, size_t(length));
            if (sentBody < 0)
                return endWritingLocked();
            bodySent = size_t(sentBody);
        }
    }
    if (headerSent == header.size() && bodySent == length)
        return true;
    std::vector<uint8_t> rest;
    rest.reserve(header.size() - headerSent + size_t(length) - bodySent);
    rest.insert(rest.end(), header.begin() + std::ptrdiff_t(headerSent), header.end());
    rest.insert(rest.end(), body + bodySent, body + length);
    queueLocked(std::move(rest));
    return true;
}

void IpcConnection::queueLocked(std::vector<uint8_t> bytes)
{
    queuedLength_ += bytes.size();
    queued_.push_back(std::move(bytes));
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
        std::vector<uint8_t>& first = queued_.front();
        const ssize_t sent = writeSome(fd_, first.data() + sentOfFirst_, first.size() - sentOfFirst_);
        if (sent < 0) {
            endWritingLocked();
            return;
        }
        if (sent == 0)
            break;
        took = true;
        sentOfFirst_ += size_t(sent);
        queuedLength_ -= size_t(sent);
        if (sentOfFirst_ == first.size()) {
            queued_.pop_front();
            sentOfFirst_ = 0;
        }
    }
    if (queued_.empty()) {
        dropQueueLocked();
    } else if (took) {
        lastTaken_ = clock_->now();
        stallTimer_.setTimer(kStalledPeerLimit);
    }
}

void IpcConnection::endIfStalled()
{
    {
        std::lock_guard lock(sendMutex_);
        if (!writing_ || clock_->now() - lastTaken_ < kStalledPeerLimit)
            return;
        QV_LOG("Helper connection closed: the peer took none of the %zu bytes waiting for it for %lld s", queuedLength_,
               static_cast<long long>(kStalledPeerLimit.count()));
        dropQueueLocked();
    }
    // As a peer that went: every waiter on the connection notices its end.
    // Not from a handler of the connection, so waiting for them is safe.
    invalidate();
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
    queued_.clear();
    sentOfFirst_ = 0;
    queuedLength_ = 0;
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
    while (!ended_ && !malformed) {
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
            if (ended_)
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
    IpcReply reply(weak_from_this(), frame.header.operation, frame.header.serial);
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
        // Nothing more goes out; the sources go with the connection's end,
        // so its clock need not outlive the connection object.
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
