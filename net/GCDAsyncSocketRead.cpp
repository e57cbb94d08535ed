// Reading: queued reads filled from the pre-buffer and the descriptor, end of
// stream, and read time-outs that ask the delegate first.
#include "net/GCDAsyncSocket.h"

#include "net/GCDAsyncSocketTLS.h"
#include "platform/core/Assert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace qv {

namespace {

// A null buffer counts as size 0, so it accepts offset 0 alone. An offset equal to the size is
// allowed and appends: for a 10-byte buffer 10 passes and 11 does not.
bool offsetFits(const std::shared_ptr<ByteBuffer>& buffer, uint64_t offset)
{
    return offset <= (buffer ? buffer->size() : 0);
}

// The least that doReadData offers as default length to a TLS read; a larger estimate replaces it.
constexpr uint64_t kTLSReadDefaultLength = 32768;

} // namespace

void GCDAsyncSocket::readDataWithTimeout(double timeout, int64_t tag)
{
    readDataWithTimeout(timeout, nullptr, 0, 0, tag);
}

void GCDAsyncSocket::readDataWithTimeout(double timeout, std::shared_ptr<ByteBuffer> buffer, uint64_t offset, int64_t tag)
{
    readDataWithTimeout(timeout, std::move(buffer), offset, 0, tag);
}

// An offset past the buffer's end drops the request without telling the delegate. A maxLength of 0
// means no cap. Read length 0 and no terminator mark the packet as a read of whatever arrives.
void GCDAsyncSocket::readDataWithTimeout(double timeout, std::shared_ptr<ByteBuffer> buffer, uint64_t offset,
                                         uint64_t maxLength, int64_t tag)
{
    if (!offsetFits(buffer, offset))
        return;
    queueRead(std::make_shared<GCDAsyncReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, std::nullopt, tag));
}

void GCDAsyncSocket::readDataToLength(uint64_t length, double timeout, int64_t tag)
{
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void GCDAsyncSocket::readDataToLength(uint64_t length, double timeout, std::shared_ptr<ByteBuffer> buffer,
                                      uint64_t offset, int64_t tag)
{
    // A length of 0 must be refused, because the packet uses 0 to say that no fixed length was
    // asked for; let through, it would become a read of whatever is available.
    if (length == 0 || !offsetFits(buffer, offset))
        return;
    queueRead(std::make_shared<GCDAsyncReadPacket>(std::move(buffer), offset, 0, timeout, length, std::nullopt, tag));
}

void GCDAsyncSocket::readDataToData(const ByteBuffer& data, double timeout, int64_t tag)
{
    readDataToData(data, timeout, nullptr, 0, 0, tag);
}

void GCDAsyncSocket::readDataToData(const ByteBuffer& data, double timeout, uint64_t maxLength, int64_t tag)
{
    readDataToData(data, timeout, nullptr, 0, maxLength, tag);
}

void GCDAsyncSocket::readDataToData(const ByteBuffer& data, double timeout, std::shared_ptr<ByteBuffer> buffer,
                                    uint64_t offset, int64_t tag)
{
    readDataToData(data, timeout, std::move(buffer), offset, 0, tag);
}

void GCDAsyncSocket::readDataToData(const ByteBuffer& data, double timeout, std::shared_ptr<ByteBuffer> buffer,
                                    uint64_t offset, uint64_t maxLength, int64_t tag)
{
    // A cap shorter than the terminator could never be met with the terminator inside it. For a
    // 4-byte terminator a maxLength of 3 is dropped, while 4 passes and 0 means no cap.
    if (data.empty() || !offsetFits(buffer, offset) || (maxLength > 0 && maxLength < data.size()))
        return;
    queueRead(std::make_shared<GCDAsyncReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, data, tag));
}

// The flags are tested on the socket queue when the block runs, not when the caller asks, so a
// request overtaken by a disconnect is dropped there. A read may be queued before the connection
// exists: maybeDequeueRead leaves it waiting until kConnected is set.
void GCDAsyncSocket::queueRead(std::shared_ptr<GCDAsyncReadPacket> packet)
{
    socketQueue_.async([self = shared_from_this(), packet = std::move(packet)] {
        if ((self->flags_ & kSocketStarted) && !(self->flags_ & kForbidReadsWrites)) {
            self->readQueue_.push_back(packet);
            self->maybeDequeueRead();
        }
    });
}

// Starts the next read if none is in progress; with the queue empty it carries out a pending
// disconnect or keeps a secure socket drained. doReadData calls it again after completing a read,
// which is how the queue advances.
void GCDAsyncSocket::maybeDequeueRead()
{
    QV_ASSERT(onSocketQueue(), "Must be dispatched on socketQueue");
    if (currentRead_ || !(flags_ & kConnected))
        return;
    if (!readQueue_.empty()) {
        currentRead_ = readQueue_.front();
        readQueue_.pop_front();
        // The upgrade packet stays in currentRead_ until the handshake ends, so reads queued
        // behind it wait and see decrypted bytes.
        if (dynamic_cast<GCDAsyncSpecialPacket*>(currentRead_.get())) {
            flags_ |= kStartingReadTLS;
            maybeStartTLS();
        } else {
            // The timer must exist before doReadData, which may complete the read at once and
            // cancel it through endCurrentRead. Armed afterwards, it would run on against a later
            // read.
            setupReadTimerWithTimeout(static_cast<GCDAsyncReadPacket*>(currentRead_.get())->timeout);
            doReadData();
        }
    } else if (flags_ & kDisconnectAfterReads) {
        // When both flags are set, the close also waits for the write queue and the current write
        // to finish.
        if (flags_ & kDisconnectAfterWrites) {
            if (writeQueue_.empty() && !currentWrite_)
                closeWithError(std::nullopt);
        } else {
            closeWithError(std::nullopt);
        }
    } else if (flags_ & kSocketSecure) {
        // Even with no read waiting, arrived records are decrypted, which lets a close by the peer
        // be noticed. If that yields plaintext, the source is not resumed here, so little piles up
        // ahead of the reads.
        flushSSLBuffers();
        if (preBuffer_.availableBytes() == 0)
            resumeReadSource();
    }
}

// Decrypts what has already arrived into the pre-buffer. Bytes still waiting there end the call at
// once, which bounds how much is decrypted ahead of demand.
void GCDAsyncSocket::flushSSLBuffers()
{
    QV_ASSERT(flags_ & kSocketSecure, "Cannot flush ssl buffers on non-secure socket");
    if (preBuffer_.availableBytes() > 0 || !tls_)
        return;
    // Encrypted and decrypted bytes are added together, so this is a size to try and not a
    // promise. Part of a record counts here yet yields nothing, and the would-block status then
    // ends the loop.
    uint64_t estimate = socketFDBytesAvailable_ + sslBufferedReadSize();
    while (estimate > 0) {
        preBuffer_.ensureCapacityForWrite(estimate);
        size_t processed = 0;
        const int32_t status = sslRead(preBuffer_.writeBuffer(), estimate, &processed);
        if (processed > 0)
            preBuffer_.didWrite(processed);
        if (status != TLSStatusSuccess) {
            // The close is remembered, not acted on, so that plaintext already decrypted can still
            // be read; doReadEOF later uses the code to choose the error.
            if (status == TLSStatusClosedGraceful || status == TLSStatusClosedAbort)
                sslErrCode_ = status;
            break;
        }
        estimate = socketFDBytesAvailable_ + sslBufferedReadSize();
    }
}

// Advances the current read: it empties the pre-buffer first, then makes one pass over the
// descriptor or the TLS layer, and completes the read or reports partial progress. It ends by
// closing, handling the end of the stream or waiting for the source.
void GCDAsyncSocket::doReadData()
{
    // Null both when there is no read and when the upgrade packet is current. The tests on
    // currentRead_ and kStartingReadTLS below tell the two apart.
    auto* currentRead = dynamic_cast<GCDAsyncReadPacket*>(currentRead_.get());
    if (!currentRead_ || (flags_ & kReadsPaused)) {
        if (flags_ & kSocketSecure)
            flushSSLBuffers();
        // Keep the level-triggered source from firing again and again.
        if (socketFDBytesAvailable_ > 0)
            suspendReadSource();
        return;
    }

    const bool hasBytesAvailable = [&] {
        // Bytes inside the TLS layer have left the descriptor, so the source no longer announces
        // them. Left out of the sum, they would sit there until new traffic arrived.
        uint64_t estimate = socketFDBytesAvailable_;
        if (flags_ & kSocketSecure)
            estimate += sslBufferedReadSize();
        return estimate > 0;
    }();
    if (!hasBytesAvailable && preBuffer_.availableBytes() == 0) {
        resumeReadSource();
        return;
    }
    if (flags_ & kStartingReadTLS) {
        // Arriving bytes push the handshake on only if it stopped for lack of them. While it waits
        // for the delegate's trust answer the status differs, and the source is suspended instead.
        if ((flags_ & kStartingWriteTLS) && lastSSLHandshakeError_ == TLSStatusWouldBlock)
            ssl_continueSSLHandshake();
        else
            suspendReadSource(); // the write side has not reached the upgrade yet
        return;
    }
    if (!currentRead)
        return;

    bool done = false;
    std::optional<RequestError> error;
    // Counts this pass alone, whereas bytesDone covers the whole read; a nonzero count without
    // completion is what triggers the partial-progress call.
    uint64_t totalBytesReadForCurrentRead = 0;
    // Room is made before the write position is taken, since growing may move the buffer. The copy
    // comes before didRead, which gives the space up for reuse.
    auto moveFromPreBuffer = [&](uint64_t length) {
        currentRead->ensureCapacityForAdditionalDataOfLength(length);
        std::memcpy(currentRead->writePosition(), preBuffer_.readBuffer(), length);
        preBuffer_.didRead(length);
        currentRead->bytesDone += length;
        totalBytesReadForCurrentRead += length;
    };

    // 1. The pre-buffer first.
    if (preBuffer_.availableBytes() > 0) {
        uint64_t bytesToCopy;
        if (currentRead->term)
            bytesToCopy = currentRead->readLengthForTermWithPreBuffer(preBuffer_, &done);
        else
            bytesToCopy = currentRead->readLengthForNonTermWithHint(preBuffer_.availableBytes());
        moveFromPreBuffer(bytesToCopy);

        if (currentRead->readLength > 0) {
            // The test for equality relies on the length helper not handing out more than the read
            // still lacks.
            done = currentRead->bytesDone == currentRead->readLength;
        } else if (currentRead->term) {
            // Reaching the cap without the terminator is an error that closes the socket: with a
            // cap of 100, byte 100 must complete the terminator at the latest.
            if (!done && currentRead->maxLength > 0 && currentRead->bytesDone >= currentRead->maxLength)
                error = readMaxedOutError();
        } else {
            // A read of whatever is available is left open here unless its cap is met, so the
            // descriptor can add to it. 30 buffered bytes and 50 from the descriptor then reach
            // the delegate as one block of 80.
            done = currentRead->maxLength > 0 && currentRead->bytesDone == currentRead->maxLength;
        }
    }

    // 2. Then the descriptor.
    const bool socketEOF = flags_ & kSocketHasReadEOF;
    bool waiting = !done && !error && !socketEOF && !hasBytesAvailable;
    if (!done && !error && !socketEOF && hasBytesAvailable) {
        // Taking descriptor bytes while older ones wait in the pre-buffer would put the stream out
        // of order.
        QV_ASSERT(preBuffer_.availableBytes() == 0, "Invalid logic");
        // Set by the length helpers below. When true, bytes land in the pre-buffer first, so any
        // surplus can stay there for the next read.
        bool readIntoPreBuffer = false;
        uint8_t* target = nullptr;
        uint64_t bytesRead = 0;
        // Call this after the length has been chosen, because that step also settles which of the
        // two buffers is the target.
        auto readTarget = [&](uint64_t length) {
            if (readIntoPreBuffer) {
                preBuffer_.ensureCapacityForWrite(length);
                return preBuffer_.writeBuffer();
            }
            currentRead->ensureCapacityForAdditionalDataOfLength(length);
            return currentRead->writePosition();
        };

        if (flags_ & kSocketSecure) {
            const uint64_t estimate = socketFDBytesAvailable_ + sslBufferedReadSize();
            // An estimate of 20000 gives 32768; one of 40000 gives 56384.
            const uint64_t defaultReadLength = estimate > kTLSReadDefaultLength ? estimate + 16384 : kTLSReadDefaultLength;
            const uint64_t bytesToRead = currentRead->optimalReadLengthWithDefault(defaultReadLength, &readIntoPreBuffer);
            target = readTarget(bytesToRead);
            int32_t status = TLSStatusSuccess;
            // One TLS read yields at most one record's plaintext, so the loop gathers several
            // until the target is full or the status changes. Bytes gathered before a failing
            // status are still counted below.
            while (bytesRead < bytesToRead) {
                size_t processed = 0;
                status = sslRead(target + bytesRead, bytesToRead - bytesRead, &processed);
                bytesRead += processed;
                if (status != TLSStatusSuccess)
                    break;
            }
            if (status == TLSStatusWouldBlock) {
                waiting = true;
            } else if (status == TLSStatusClosedGraceful || status == TLSStatusClosedAbort) {
                // Treated as the end of the stream and not as an error, so bytes decrypted before
                // the close are delivered first.
                sslErrCode_ = status;
                flags_ |= kSocketHasReadEOF;
            } else if (status != TLSStatusSuccess) {
                error = sslError(status, tls_ ? tls_->lastErrorText : std::string());
            }
        } else {
            uint64_t bytesToRead;
            if (currentRead->term)
                bytesToRead = currentRead->readLengthForTermWithHint(socketFDBytesAvailable_, &readIntoPreBuffer);
            else
                bytesToRead = currentRead->readLengthForNonTermWithHint(socketFDBytesAvailable_);
            target = readTarget(bytesToRead);
            const ssize_t result = ::read(connectedFD(), target, bytesToRead);
            if (result < 0) {
                if (errno == EWOULDBLOCK)
                    waiting = true;
                else
                    error = errorWithErrno(errno, "Error in read() function");
                // Clearing the count stops further attempts until the source reports new bytes.
                socketFDBytesAvailable_ = 0;
            } else if (result == 0) {
                flags_ |= kSocketHasReadEOF;
                socketFDBytesAvailable_ = 0;
            } else {
                bytesRead = uint64_t(result);
                // A short read shows that the descriptor is drained, whatever the count said. With
                // 500 reported, asking for 300 and getting them leaves 200 to take without
                // waiting; asking for 500 and getting 450 leaves 0 and waits.
                if (bytesRead < bytesToRead)
                    socketFDBytesAvailable_ = 0;
                else
                    socketFDBytesAvailable_ -= std::min(socketFDBytesAvailable_, bytesRead);
                if (socketFDBytesAvailable_ == 0)
                    waiting = true;
            }
        }

        if (bytesRead > 0) {
            if (currentRead->readLength > 0) {
                QV_ASSERT(!readIntoPreBuffer, "Invalid logic");
                currentRead->bytesDone += bytesRead;
                totalBytesReadForCurrentRead += bytesRead;
                done = currentRead->bytesDone == currentRead->readLength;
            } else if (currentRead->term) {
                if (readIntoPreBuffer) {
                    preBuffer_.didWrite(bytesRead);
                    const uint64_t bytesToCopy = currentRead->readLengthForTermWithPreBuffer(preBuffer_, &done);
                    moveFromPreBuffer(bytesToCopy);
                } else {
                    // The result is the number of bytes after the terminator, negative if it was
                    // not found. If 100 bytes came and the terminator ends at byte 60, overflow is
                    // 40 and underflow 60. bytesDone is raised after the copy, because the write
                    // position must still point at the start of these bytes.
                    const int64_t overflow = currentRead->searchForTermAfterPreBuffering(int64_t(bytesRead));
                    if (overflow == 0) {
                        currentRead->bytesDone += bytesRead;
                        totalBytesReadForCurrentRead += bytesRead;
                        done = true;
                    } else if (overflow > 0) {
                        // Bytes past the terminator wait in the pre-buffer for the next read.
                        const uint64_t underflow = bytesRead - uint64_t(overflow);
                        preBuffer_.ensureCapacityForWrite(uint64_t(overflow));
                        std::memcpy(preBuffer_.writeBuffer(), currentRead->writePosition() + underflow, uint64_t(overflow));
                        preBuffer_.didWrite(uint64_t(overflow));
                        currentRead->bytesDone += underflow;
                        totalBytesReadForCurrentRead += underflow;
                        done = true;
                    } else {
                        currentRead->bytesDone += bytesRead;
                        totalBytesReadForCurrentRead += bytesRead;
                    }
                }
                if (!done && currentRead->maxLength > 0 && currentRead->bytesDone >= currentRead->maxLength)
                    error = readMaxedOutError();
            } else {
                if (readIntoPreBuffer) {
                    preBuffer_.didWrite(bytesRead);
                    moveFromPreBuffer(bytesRead);
                } else {
                    currentRead->bytesDone += bytesRead;
                    totalBytesReadForCurrentRead += bytesRead;
                }
                done = true;
            }
        }
    }

    if (!done && currentRead->readLength == 0 && !currentRead->term && totalBytesReadForCurrentRead > 0)
        done = true; // a read of whatever is available takes what came

    // Taken afresh because the pass above may have set the flag after socketEOF was captured.
    const bool atEOF = flags_ & kSocketHasReadEOF;
    if (done) {
        // Do not use currentRead after this call: it releases the packet.
        completeCurrentRead();
        // This may run the next read inside the present call. At the end of the stream with an
        // empty pre-buffer there is nothing to give it, so doReadEOF decides first.
        if (!error && (!atEOF || preBuffer_.availableBytes() > 0))
            maybeDequeueRead();
    } else if (totalBytesReadForCurrentRead > 0) {
        const int64_t tag = currentRead->tag;
        notifyDelegate([totalBytesReadForCurrentRead, tag](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) {
            d.socketDidReadPartialDataOfLength(s, totalBytesReadForCurrentRead, tag);
        });
    }

    // The order counts: an error outranks the end of the stream, which outranks waiting. A read
    // completed above has already been handed to the delegate's queue by now.
    if (error)
        closeWithError(error);
    else if (atEOF)
        doReadEOF();
    else if (waiting)
        resumeReadSource();
}

// Decides whether the end of the incoming stream closes the socket. It can run repeatedly: while
// the pre-buffer holds bytes it just suspends the source, and as kSocketHasReadEOF stays set, a
// later read that drains them comes back here.
void GCDAsyncSocket::doReadEOF()
{
    flags_ |= kSocketHasReadEOF;
    // Must come before the pre-buffer is tested, so plaintext still held by the TLS layer counts
    // as unread.
    if (flags_ & kSocketSecure)
        flushSSLBuffers();

    bool shouldDisconnect = false;
    std::optional<RequestError> error;
    // A stream that ends during the upgrade is reported as an aborted TLS close, even if half
    // duplex is allowed.
    if ((flags_ & kStartingReadTLS) || (flags_ & kStartingWriteTLS)) {
        shouldDisconnect = true;
        error = sslError(TLSStatusClosedAbort);
    } else if (flags_ & kReadStreamClosed) {
        // The delegate has already been told about the closed read side, so it is not told twice.
        shouldDisconnect = false;
    } else if (preBuffer_.availableBytes() > 0) {
        shouldDisconnect = false; // queued reads still take them
    } else if (config_ & kAllowHalfDuplexConnection) {
        // A zero time-out asks about the present state without blocking. If poll fails, revents
        // stays 0 and the socket disconnects.
        pollfd pfd{connectedFD(), POLLOUT, 0};
        ::poll(&pfd, 1, 0);
        if (pfd.revents & POLLOUT) {
            flags_ |= kReadStreamClosed;
            notifyDelegate([](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) { d.socketDidCloseReadStream(s); });
        } else {
            shouldDisconnect = true;
        }
    } else {
        shouldDisconnect = true;
    }

    if (shouldDisconnect) {
        if (!error) {
            // A recorded TLS failure comes first, then a secure stream that ended without the
            // peer's closing message. A graceful TLS close or a plain one gives the ordinary
            // connection-closed error.
            if (sslErrCode_ != 0 && sslErrCode_ != TLSStatusClosedGraceful)
                error = sslError(sslErrCode_);
            else if (sslErrCode_ == 0 && (flags_ & kSocketSecure) && !sslReceivedCloseNotify())
                error = sslError(TLSStatusClosedAbort); // cut off without close_notify
            else
                error = connectionClosedError();
        }
        closeWithError(error);
    } else {
        // A descriptor at its end stays readable, so a level-triggered source left running would
        // fire without pause.
        suspendReadSource();
    }
}

// Trims the buffer to its final size and passes it to the delegate. The block holds its own
// reference to the buffer and a copy of the tag, since the packet is gone before the delegate's
// queue runs it.
void GCDAsyncSocket::completeCurrentRead()
{
    auto* currentRead = dynamic_cast<GCDAsyncReadPacket*>(currentRead_.get());
    QV_ASSERT(currentRead, "Trying to complete current read when there is no current read.");
    if (!currentRead)
        return;
    std::shared_ptr<ByteBuffer> buffer = currentRead->buffer;
    uint64_t offset = 0;
    const uint64_t length = currentRead->bytesDone;
    if (currentRead->bufferOwner) {
        buffer->resize(length);
    } else {
        const uint64_t buffSize = buffer->size();
        const uint64_t buffUsed = currentRead->startOffset + currentRead->bytesDone;
        // Takes back growth in a caller's buffer without going below its original size. Original
        // 100, offset 20, 30 bytes read and a buffer grown to 200: 50 are used and it shrinks to
        // 100. With 130 bytes read, 150 are used and it shrinks to 150.
        if (buffSize > currentRead->originalBufferLength && buffSize > buffUsed)
            buffer->resize(std::max(currentRead->originalBufferLength, buffUsed));
        offset = currentRead->startOffset;
    }
    const int64_t tag = currentRead->tag;
    notifyDelegate([buffer, offset, length, tag](GCDAsyncSocketDelegate& d, GCDAsyncSocket* s) {
        d.socketDidReadData(s, std::span<const uint8_t>(buffer->data() + offset, length), tag);
    });
    endCurrentRead();
}

// Cancels the timer along with the packet so that it cannot expire against the next read. Also
// ends the upgrade packet, for which no timer was set.
void GCDAsyncSocket::endCurrentRead()
{
    if (readTimer_) {
        readTimer_.cancel();
        readTimer_ = {};
    }
    currentRead_.reset();
}

// A negative time-out means no limit; 0 still sets a timer.
void GCDAsyncSocket::setupReadTimerWithTimeout(double timeout)
{
    if (timeout < 0)
        return;
    readTimer_ = makeTimer(timeout, &GCDAsyncSocket::doReadTimeout);
}

// Asks the delegate on its own queue and brings the answer back to the socket queue. Reads are
// paused first, so the byte count it is given does not change before it answers.
void GCDAsyncSocket::doReadTimeout()
{
    flags_ |= kReadsPaused;
    auto* currentRead = dynamic_cast<GCDAsyncReadPacket*>(currentRead_.get());
    auto delegate = delegate_.lock();
    // With nobody to ask, the result is the same as an answer of 0: the socket closes with a
    // time-out.
    if (!currentRead || !delegate || !delegateQueue_) {
        doReadTimeoutWithExtension(0);
        return;
    }
    const int64_t tag = currentRead->tag;
    const double elapsed = currentRead->timeout;
    const uint64_t bytesDone = currentRead->bytesDone;
    auto self = shared_from_this();
    delegateQueue_.async([self, delegate, tag, elapsed, bytesDone] {
        const double extension = delegate->socketShouldTimeoutReadWithTag(self.get(), tag, elapsed, bytesDone);
        self->socketQueue_.async([self, extension] { self->doReadTimeoutWithExtension(extension); });
    });
}

void GCDAsyncSocket::doReadTimeoutWithExtension(double extension)
{
    auto* currentRead = dynamic_cast<GCDAsyncReadPacket*>(currentRead_.get());
    // The socket may have closed while the delegate was deciding; the answer then has no read to
    // apply to.
    if (!currentRead)
        return;
    if (extension > 0) {
        // The sum is what the delegate next sees as elapsed: a 10-second read extended by 5
        // reports 15, though the timer itself is set for just the 5.
        currentRead->timeout += extension;
        if (readTimer_)
            readTimer_.setTimer(dispatch::fromSeconds(extension));
        // Unpause before calling doReadData, which would otherwise stop at once. Calling it
        // directly picks up bytes that arrived during the pause, when the source may have been
        // suspended.
        flags_ &= ~kReadsPaused;
        doReadData();
    } else {
        closeWithError(readTimeoutError());
    }
}

// The flag lets callers ask repeatedly while the source is suspended once, so a single resume is
// enough to restart it.
void GCDAsyncSocket::suspendReadSource()
{
    if (!(flags_ & kReadSourceSuspended) && readSource_) {
        readSource_.suspend();
        flags_ |= kReadSourceSuspended;
    }
}

// Does nothing unless suspendReadSource took effect before, which keeps the two calls in balance.
void GCDAsyncSocket::resumeReadSource()
{
    if ((flags_ & kReadSourceSuspended) && readSource_) {
        readSource_.resume();
        flags_ &= ~kReadSourceSuspended;
    }
}

} // namespace qv
