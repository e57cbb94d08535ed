// Writing, disconnecting after pending work, and the close that tears down
// everything and is the one place that reports socketDidDisconnect.
#include "net/GCDAsyncSocket.h"

#include "net/GCDAsyncSocketTLS.h"
#include "platform/core/Assert.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {
// Upper limit for one sslWrite call, and so for the length that has to be repeated when a call
// blocks. Larger buffers go out as several calls from the loop in doWriteData.
constexpr uint64_t kTLSWriteChunk = 32768;
}

// Moves the bytes into shared storage so the packet can hold them without a copy.
void GCDAsyncSocket::writeData(ByteBuffer data, double timeout, int64_t tag)
{
    writeData(std::make_shared<const ByteBuffer>(std::move(data)), timeout, tag);
}

// The packet shares the buffer instead of copying it, so its bytes must stay unchanged until the
// write ends: a blocked TLS write is repeated from the same memory.
void GCDAsyncSocket::writeData(std::shared_ptr<const ByteBuffer> data, double timeout, int64_t tag)
{
    // An empty or null buffer is dropped without a packet, so the delegate gets no callback for
    // its tag.
    if (!data || data->empty())
        return;
    auto packet = std::make_shared<GCDAsyncWritePacket>(std::move(data), timeout, tag);
    // The started and forbidden flags are tested on the socket queue, when the block runs. A write
    // that arrives after a disconnect or disconnectAfter has taken effect is discarded, also
    // without a callback.
    socketQueue_.async([self = shared_from_this(), packet = std::move(packet)] {
        if ((self->flags_ & kSocketStarted) && !(self->flags_ & kForbidReadsWrites)) {
            self->writeQueue_.push_back(packet);
            self->maybeDequeueWrite();
        }
    });
}

// Takes the next packet only when none is current, so writes go out one at a time and in order.
// Packets queued before the connection stands stay in writeQueue_ until a later call finds
// kConnected set.
void GCDAsyncSocket::maybeDequeueWrite()
{
    QV_ASSERT(onSocketQueue(), "Must be dispatched on socketQueue");
    if (currentWrite_ || !(flags_ & kConnected))
        return;
    if (!writeQueue_.empty()) {
        currentWrite_ = writeQueue_.front();
        writeQueue_.pop_front();
        // The special packet marks the point where the stream turns to TLS. It stays in
        // currentWrite_, so writes queued behind it cannot leave before the upgrade.
        if (dynamic_cast<GCDAsyncSpecialPacket*>(currentWrite_.get())) {
            flags_ |= kStartingWriteTLS;
            maybeStartTLS();
        } else {
            // Remembered beyond the packet's life, because closeAfterWrites() needs a time-out
            // when no write is current.
            lastWriteTimeout_ = static_cast<GCDAsyncWritePacket*>(currentWrite_.get())->timeout;
            setupWriteTimerWithTimeout(lastWriteTimeout_);
            doWriteData();
        }
    } else if (flags_ & kDisconnectAfterWrites) {
        // With both flags set, an empty write queue is not enough: the close also waits until no
        // read is queued or current.
        if (flags_ & kDisconnectAfterReads) {
            if (readQueue_.empty() && !currentRead_)
                closeAfterWrites();
        } else {
            closeAfterWrites();
        }
    }
}

// Pushes the current packet as far as the descriptor allows, then completes it, waits for room or
// closes. It may be called with nothing to write, so the early exits decide whether the write
// source keeps running. Their order matters: TLS output first, then a pending close, then the idle
// and paused cases.
void GCDAsyncSocket::doWriteData()
{
    // Encrypted bytes the TLS layer produced on its own (handshake ends,
    // session tickets, alerts) go out before anything else.
    if (tls_ && !sslFlushToSocket()) {
        flags_ &= ~kSocketCanAcceptBytes;
        resumeWriteSource();
        return;
    }
    // No packet is current during the closing drain, so this test must come before the idle check,
    // which would suspend the source and stall the close.
    if (flags_ & kClosingAfterWrites) {
        closeAfterWrites();
        return;
    }
    if (!currentWrite_ || (flags_ & kWritesPaused)) {
        if (flags_ & kSocketCanAcceptBytes)
            suspendWriteSource(); // nothing to write: no wake-ups while idle
        return;
    }
    if (!(flags_ & kSocketCanAcceptBytes)) {
        resumeWriteSource();
        return;
    }
    if (flags_ & kStartingWriteTLS) {
        // The handshake goes on only when both the read and the write side have reached their
        // special packets and the last attempt stopped for lack of data or room.
        if ((flags_ & kStartingReadTLS) && lastSSLHandshakeError_ == TLSStatusWouldBlock)
            ssl_continueSSLHandshake();
        else
            suspendWriteSource(); // the read side has not reached the upgrade yet
        return;
    }
    auto* currentWrite = dynamic_cast<GCDAsyncWritePacket*>(currentWrite_.get());
    if (!currentWrite)
        return;

    bool waiting = false;
    std::optional<RequestError> error;
    uint64_t bytesWritten = 0;
    // Both this reference and currentWrite point into the packet held by currentWrite_; neither
    // may be used after completeCurrentWrite() resets it.
    const ByteBuffer& data = *currentWrite->buffer;

    // bytesWritten counts only this pass and is added to bytesDone further down. For 100000 bytes
    // the loop sends 32768, 32768, 32768 and 1696. If the third call blocks, bytesWritten is 65536
    // and sslWriteCachedLength_ is 32768; the next pass repeats 32768 bytes from offset 65536,
    // then sends the last 1696.
    if (flags_ & kSocketSecure) {
        bool proceed = true;
        if (sslWriteCachedLength_ > 0) {
            // The TLS layer holds a record it could not send: repeat the write.
            size_t processed = 0;
            const int32_t status = sslWrite(data.data() + currentWrite->bytesDone, sslWriteCachedLength_, &processed);
            if (status == TLSStatusSuccess) {
                // The whole cached length counts as written, since the repeated call covered
                // exactly that chunk.
                bytesWritten = sslWriteCachedLength_;
                sslWriteCachedLength_ = 0;
                if (currentWrite->bytesDone + bytesWritten == data.size())
                    proceed = false;
            } else if (status == TLSStatusWouldBlock) {
                waiting = true;
                proceed = false;
            } else {
                error = sslError(status, tls_ ? tls_->lastErrorText : std::string());
                proceed = false;
            }
        }
        while (proceed) {
            const uint64_t done = currentWrite->bytesDone + bytesWritten;
            if (done >= data.size())
                break;
            const uint64_t chunk = std::min<uint64_t>(data.size() - done, kTLSWriteChunk);
            size_t processed = 0;
            const int32_t status = sslWrite(data.data() + done, chunk, &processed);
            if (status == TLSStatusSuccess) {
                bytesWritten += processed;
            } else if (status == TLSStatusWouldBlock) {
                waiting = true;
                // The chunk is not counted yet. OpenSSL expects a blocked write to be retried with
                // the same data, so the length is kept for the next pass.
                sslWriteCachedLength_ = chunk;
                break;
            } else {
                error = sslError(status, tls_ ? tls_->lastErrorText : std::string());
                break;
            }
        }
        // The descriptor failed while OpenSSL's records went out: they are lost.
        if (!error && tls_ && tls_->ioFailed)
            error = sslError(TLSStatusClosedAbort);
    } else {
        // One send per pass; a short count is handled below by waiting for room. MSG_NOSIGNAL
        // turns a broken connection into EPIPE instead of a SIGPIPE that could end the process.
        const ssize_t result = ::send(connectedFD(), data.data() + currentWrite->bytesDone,
                                      data.size() - currentWrite->bytesDone, MSG_NOSIGNAL);
        if (result < 0) {
            if (errno == EWOULDBLOCK)
                waiting = true;
            else if (errno == EPIPE || errno == ECONNRESET)
                error = connectionClosedError();
            else
                error = errorWithErrno(errno, "Error in write() function");
        } else {
            bytesWritten = uint64_t(result);
        }
    }

    if (waiting) {
        flags_ &= ~kSocketCanAcceptBytes;
        resumeWriteSource();
    }

    // Added even when the pass blocked or failed, so a retry starts behind the bytes already
    // accepted.
    currentWrite->bytesDone += bytesWritten;
    // Over TLS the bytes are out only when OpenSSL holds none of their records.
    const bool done = currentWrite->bytesDone == data.size() && !error && !(tls_ && sslHasPendingOutput());
    // When all bytes are accepted but TLS output is still pending, the packet stays current. A
    // later pass flushes it, finds nothing left to send and completes the packet here.
    if (done) {
        completeCurrentWrite();
        if (!error) {
            // Queued rather than called directly, so a run of short writes does not nest
            // doWriteData calls. If the socket closes first, the block finds kConnected cleared
            // and does nothing.
            socketQueue_.async([self = shared_from_this()] { self->maybeDequeueWrite(); });
        }
    } else {
        if (!waiting && !error) {
            // The descriptor took only part: wait for room.
            flags_ &= ~kSocketCanAcceptBytes;
            resumeWriteSource();
        }
        // Reports this pass's bytes, not the total. It comes before closeWithError(), so progress
        // made ahead of an error is announced before the disconnect.
        if (bytesWritten > 0) {
            const int64_t tag = currentWrite->tag;
            notifyDelegate([bytesWritten, tag](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) {
                d.socketDidWritePartialDataOfLength(s, bytesWritten, tag);
            });
        }
    }
    if (error)
        closeWithError(error);
}

void GCDAsyncSocket::completeCurrentWrite()
{
    auto* currentWrite = dynamic_cast<GCDAsyncWritePacket*>(currentWrite_.get());
    QV_ASSERT(currentWrite, "Trying to complete current write when there is no current write.");
    if (!currentWrite)
        return;
    const int64_t tag = currentWrite->tag;
    // The tag is copied into the callback because endCurrentWrite() drops the packet right after.
    notifyDelegate([tag](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) { d.socketDidWriteDataWithTag(s, tag); });
    endCurrentWrite();
}

// Works without a current write too: closeWithError() relies on it to stop the timer of a closing
// drain.
void GCDAsyncSocket::endCurrentWrite()
{
    if (writeTimer_) {
        writeTimer_.cancel();
        writeTimer_ = {};
    }
    currentWrite_.reset();
}

void GCDAsyncSocket::setupWriteTimerWithTimeout(double timeout)
{
    // A negative time-out means no limit; zero still arms the timer.
    if (timeout < 0)
        return;
    writeTimer_ = makeTimer(timeout, &GCDAsyncSocket::doWriteTimeout);
}

void GCDAsyncSocket::doWriteTimeout()
{
    // Holds back further sending while the delegate decides, so the byte count it is given stays
    // true. An extension clears the flag again.
    flags_ |= kWritesPaused;
    auto* currentWrite = dynamic_cast<GCDAsyncWritePacket*>(currentWrite_.get());
    auto delegate = delegate_.lock();
    // With nobody to ask, or no packet because a closing drain ran out of time, the answer is no
    // extension.
    if (!currentWrite || !delegate || !delegateQueue_) {
        doWriteTimeoutWithExtension(0);
        return;
    }
    const int64_t tag = currentWrite->tag;
    const double elapsed = currentWrite->timeout;
    const uint64_t bytesDone = currentWrite->bytesDone;
    auto self = shared_from_this();
    // The question runs on the delegate's queue and the answer returns to the socket queue, where
    // state may be touched. Holding self keeps the socket alive across both hops.
    delegateQueue_.async([self, delegate, tag, elapsed, bytesDone] {
        const double extension = delegate->socketShouldTimeoutWriteWithTag(self.get(), tag, elapsed, bytesDone);
        self->socketQueue_.async([self, extension] { self->doWriteTimeoutWithExtension(extension); });
    });
}

void GCDAsyncSocket::doWriteTimeoutWithExtension(double extension)
{
    auto* currentWrite = dynamic_cast<GCDAsyncWritePacket*>(currentWrite_.get());
    if (!currentWrite) {
        if (flags_ & kClosingAfterWrites)
            closeWithError(writeTimeoutError()); // the peer stopped taking the last records
        return;
    }
    if (extension > 0) {
        // The packet's time-out accumulates while the timer restarts with the extension alone: 30
        // seconds extended by 10 fires after 10 more and then reports 40 as elapsed.
        currentWrite->timeout += extension;
        if (writeTimer_)
            writeTimer_.setTimer(dispatch::fromSeconds(extension));
        flags_ &= ~kWritesPaused;
        doWriteData();
    } else {
        closeWithError(writeTimeoutError());
    }
}

// Suspensions of a dispatch source nest, so the flag keeps them to one at a time and a single
// resume is enough.
void GCDAsyncSocket::suspendWriteSource()
{
    if (!(flags_ & kWriteSourceSuspended) && writeSource_) {
        writeSource_.suspend();
        flags_ |= kWriteSourceSuspended;
    }
}

void GCDAsyncSocket::resumeWriteSource()
{
    if ((flags_ & kWriteSourceSuspended) && writeSource_) {
        writeSource_.resume();
        flags_ &= ~kWriteSourceSuspended;
    }
}

// --- Disconnecting -----------------------------------------------------------

void GCDAsyncSocket::disconnect()
{
    runOnSocketQueue([this] {
        if (flags_ & kSocketStarted)
            closeWithError(std::nullopt);
    });
}

void GCDAsyncSocket::disconnectAfter(uint32_t flags)
{
    socketQueue_.async([self = shared_from_this(), flags] {
        if (self->flags_ & kSocketStarted) {
            // Flags add up over calls: asking for after-reading and later after-writing waits for
            // both. Forbidding new writes means writeQueue_ can only shrink from here.
            self->flags_ |= kForbidReadsWrites | flags;
            self->maybeClose();
        }
    });
}

void GCDAsyncSocket::disconnectAfterReading() { disconnectAfter(kDisconnectAfterReads); }
void GCDAsyncSocket::disconnectAfterWriting() { disconnectAfter(kDisconnectAfterWrites); }
void GCDAsyncSocket::disconnectAfterReadingAndWriting() { disconnectAfter(kDisconnectAfterReads | kDisconnectAfterWrites); }

// Closes at once if the requested sides are already idle; otherwise the close comes when the
// queues run dry, for writes in maybeDequeueWrite(). With only the read flag set, writes still
// pending are discarded.
void GCDAsyncSocket::maybeClose()
{
    bool shouldClose = false;
    if (flags_ & kDisconnectAfterReads) {
        if (readQueue_.empty() && !currentRead_) {
            if (flags_ & kDisconnectAfterWrites)
                shouldClose = writeQueue_.empty() && !currentWrite_;
            else
                shouldClose = true;
        }
    } else if (flags_ & kDisconnectAfterWrites) {
        shouldClose = writeQueue_.empty() && !currentWrite_;
    }
    if (shouldClose && (flags_ & kDisconnectAfterWrites))
        closeAfterWrites();
    else if (shouldClose)
        closeWithError(std::nullopt);
}

void GCDAsyncSocket::closeAfterWrites()
{
    // A TLS peer hears close_notify, and gets it and every record before it
    // before the descriptor closes; the drain runs under the last write's
    // time-out. A plain socket leaves its bytes to the kernel.
    if (tls_ && (flags_ & kSocketSecure)) {
        // This method is entered again on each wake-up of the drain; the flag arms the timer only
        // the first time, so a slow peer cannot prolong the limit.
        if (!(flags_ & kClosingAfterWrites)) {
            flags_ |= kClosingAfterWrites;
            setupWriteTimerWithTimeout(lastWriteTimeout_);
        }
        if (!sslShutdownAndFlush())
            return; // the write source calls again
        // A flush can also end because the descriptor failed. The last records are then lost, so
        // the close carries an error instead of looking orderly.
        if (tls_->ioFailed) {
            closeWithError(sslError(TLSStatusClosedAbort));
            return;
        }
    }
    closeWithError(std::nullopt);
}

void GCDAsyncSocket::closeWithError(std::optional<RequestError> error)
{
    QV_ASSERT(onSocketQueue(), "Must be dispatched on socketQueue");
    endConnectTimeout();
    if (currentRead_)
        endCurrentRead();
    // Packets are dropped without write callbacks; the delegate learns of them only through the
    // disconnect.
    endCurrentWrite(); // also the timer of a drain before closing
    readQueue_.clear();
    writeQueue_.clear();
    preBuffer_.reset();
    if (sslPreBuffer_)
        sslPreBuffer_->reset();
    sslErrCode_ = 0;
    lastSSLHandshakeError_ = 0;
    if (tls_)
        sslClose();

    for (dispatch::Source* source : {&connect4Source_, &connect6Source_}) {
        if (*source)
            source->cancel();
        *source = {};
    }
    // Decided before any source is released, since it settles who closes the descriptors: this
    // method directly, or the sources' cancel handlers. Doing both would close a number that may
    // already belong to something else.
    const bool haveSources = accept4Source_ || accept6Source_ || acceptUNSource_ || readSource_ || writeSource_;
    if (!haveSources) {
        if (socket4FD_ != -1)
            ::close(socket4FD_);
        if (socket6FD_ != -1)
            ::close(socket6FD_);
        if (socketUN_ != -1) {
            ::close(socketUN_);
            if (!socketUrl_.empty())
                ::unlink(socketUrl_.c_str());
        }
        socketUrl_.clear();
    } else {
        // The cancel handlers close the descriptors once the sources let go.
        for (dispatch::Source* source : {&accept4Source_, &accept6Source_, &acceptUNSource_, &readSource_, &writeSource_}) {
            if (*source)
                source->cancel();
            *source = {};
        }
    }
    socket4FD_ = socket6FD_ = socketUN_ = -1;
    connectHost_.clear();

    // Read before the flags are wiped. A second close finds the flag gone and reports nothing, so
    // each started socket sends one socketDidDisconnect.
    const bool wasStarted = flags_ & kSocketStarted;
    socketFDBytesAvailable_ = 0;
    flags_ &= kDealloc; // kept only so the report below names no socket
    sslWriteCachedLength_ = 0;

    if (wasStarted) {
        // A null error tells the delegate that the close was requested or orderly.
        std::shared_ptr<const RequestError> err = error ? std::make_shared<const RequestError>(*error) : nullptr;
        notifyDelegate([err](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) { d.socketDidDisconnect(s, err); });
    }
}

} // namespace qv
