/*
 * Turns messages into a fixed-size header followed by a payload, and cuts a received byte stream
 * back into such frames. The decoder is fed with append() in pieces of whatever size, and next()
 * is then called until it stops returning Complete, since one piece may hold several frames or
 * only part of one. Bytes not yet assigned to a frame wait in pending_, with consumed_ marking how
 * far they are used, while the current frame's body collects in payload_. The first malformed
 * header ends decoding for good.
 */
#include "engine/admin/IpcFrame.h"

#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"

#include <algorithm>

namespace qv {

std::array<uint8_t, IpcFrameHeader::kSize> encodeIpcFrameHeader(IpcMessageKind kind, uint32_t operation, uint64_t serial,
                                                                uint32_t payloadLength)
{
    // The fields below come to 4+4+1+4+8+4 = 25 bytes; kSize has to match that sum, and the order
    // has to match the reads in decodeIpcFrameHeader().
    MemoryByteWriter writer(IpcFrameHeader::kSize);
    writer.writeUInt32(IpcFrameHeader::kMagic);
    writer.writeUInt32(IpcFrameHeader::kProtocolVersion);
    writer.writeUInt8(uint8_t(kind));
    writer.writeUInt32(operation);
    writer.writeUInt64(serial);
    writer.writeUInt32(payloadLength);
    writer.assertBufferEnd();
    std::array<uint8_t, IpcFrameHeader::kSize> bytes;
    std::copy(writer.data().begin(), writer.data().end(), bytes.begin());
    return bytes;
}

std::vector<uint8_t> encodeIpcFrame(IpcMessageKind kind, uint32_t operation, uint64_t serial,
                                    const std::vector<uint8_t>& payload)
{
    const auto header = encodeIpcFrameHeader(kind, operation, serial, uint32_t(payload.size()));
    std::vector<uint8_t> frame(header.size() + payload.size());
    std::copy(header.begin(), header.end(), frame.begin());
    std::copy(payload.begin(), payload.end(), frame.begin() + std::ptrdiff_t(header.size()));
    return frame;
}

// There is no length parameter, so the caller must provide kSize readable bytes. `header` is
// written only after every check has passed; a refused one leaves it as it was.
bool decodeIpcFrameHeader(const uint8_t* bytes, IpcFrameHeader& header, std::string* error)
{
    auto fail = [error](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    MemoryByteReader reader(bytes, IpcFrameHeader::kSize);
    uint32_t magic = 0, version = 0, operation = 0, payloadLength = 0;
    uint8_t kind = 0;
    uint64_t serial = 0;
    if (!reader.readUInt32(magic) || !reader.readUInt32(version) || !reader.readUInt8(kind)
        || !reader.readUInt32(operation) || !reader.readUInt64(serial) || !reader.readUInt32(payloadLength))
        return fail("Frame header is short: " + reader.error());
    if (magic != IpcFrameHeader::kMagic)
        return fail("Frame does not start with the magic number");
    if (version != IpcFrameHeader::kProtocolVersion)
        return fail("Frame has protocol version " + std::to_string(version) + ", expected "
                    + std::to_string(IpcFrameHeader::kProtocolVersion));
    // Checked before the cast below, so that messageKind only ever holds a value between Call and
    // Reply.
    if (kind < uint8_t(IpcMessageKind::Call) || kind > uint8_t(IpcMessageKind::Reply))
        return fail("Frame has an unknown kind " + std::to_string(kind));
    if (payloadLength > IpcFrameHeader::kMaxPayloadLength)
        return fail("Frame payload of " + std::to_string(payloadLength) + " bytes is over the limit");
    const auto messageKind = IpcMessageKind(kind);
    // Serial 0 is reserved for one-way calls: a Call or Reply with serial 0 is refused, and so is
    // a OneWayCall with serial 7.
    if ((messageKind == IpcMessageKind::OneWayCall) != (serial == 0))
        return fail("Frame serial " + std::to_string(serial) + " does not suit its kind");
    header.kind = messageKind;
    header.operation = operation;
    header.serial = serial;
    header.payloadLength = payloadLength;
    return true;
}

void IpcFrameDecoder::append(const uint8_t* bytes, size_t length)
{
    if (malformed_)
        return;
    // A payload under way takes its bytes directly; only what follows it
    // waits in the pending buffer.
    if (hasHeader_ && consumed_ == pending_.size()) {
        // Zero when the payload is already complete but next() has not collected it; the bytes
        // then belong to later frames and go to pending_.
        const size_t take = std::min(length, size_t(header_.payloadLength) - payload_.size());
        takePayload(bytes, take);
        bytes += take;
        length -= take;
    }
    if (length == 0)
        return;
    if (consumed_ == pending_.size()) {
        pending_.clear();
        // Used bytes are erased only once they make up at least half the buffer, so an erase never
        // moves more bytes than it drops.
        consumed_ = 0;
    } else if (consumed_ > 0 && consumed_ >= pending_.size() / 2) {
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(consumed_));
        consumed_ = 0;
    }
    pending_.insert(pending_.end(), bytes, bytes + length);
}

void IpcFrameDecoder::takePayload(const uint8_t* bytes, size_t length)
{
    // The room grows with what arrives (doubling, never past the announced
    // length): a header that announces more than its sender sends costs
    // nothing, and a payload that does arrive is moved at most a few times.
    const size_t needed = payload_.size() + length;
    // With 100 bytes announced, 10 held at capacity 10 and 5 arriving, this asks for room for 20;
    // near the end the request is capped at 100.
    if (needed > payload_.capacity())
        payload_.reserve(std::min<size_t>(header_.payloadLength, std::max(needed, payload_.capacity() * 2)));
    payload_.insert(payload_.end(), bytes, bytes + length);
}

IpcDecodeStatus IpcFrameDecoder::fail(std::string* error)
{
    malformed_ = true;
    pending_.clear();
    // Assigning an empty vector, unlike clear(), also lets go of the storage. error_ stays, so
    // later next() calls report the same reason.
    payload_ = {};
    consumed_ = 0;
    if (error)
        *error = error_;
    return IpcDecodeStatus::Malformed;
}

IpcDecodeStatus IpcFrameDecoder::next(IpcFrame& frame, std::string* error)
{
    if (malformed_) {
        if (error)
            *error = error_;
        return IpcDecodeStatus::Malformed;
    }
    if (!hasHeader_) {
        if (pending_.size() - consumed_ < IpcFrameHeader::kSize)
            return IpcDecodeStatus::NeedMore;
        if (!decodeIpcFrameHeader(pending_.data() + consumed_, header_, &error_))
            return fail(error);
        // Asked once per header, before payload room is reserved, so an operation's own limit can
        // refuse a frame on its header alone.
        const uint32_t limit = payloadLimit_ ? payloadLimit_(header_) : IpcFrameHeader::kMaxPayloadLength;
        if (header_.payloadLength > limit) {
            error_ = "Frame payload of " + std::to_string(header_.payloadLength) + " bytes is over the limit of "
                + std::to_string(limit) + " for operation " + std::to_string(header_.operation);
            return fail(error);
        }
        consumed_ += IpcFrameHeader::kSize;
        hasHeader_ = true;
        payload_ = {};
        const size_t take = std::min(pending_.size() - consumed_, size_t(header_.payloadLength));
        takePayload(pending_.data() + consumed_, take);
        consumed_ += take;
    }
    // An empty payload passes here in the same call that read its header.
    if (payload_.size() < header_.payloadLength)
        return IpcDecodeStatus::NeedMore;
    frame.header = header_;
    frame.payload = std::move(payload_);
    // A moved-from vector has no guaranteed content, and append() and this method both rely on
    // payload_.size().
    payload_ = {};
    hasHeader_ = false;
    return IpcDecodeStatus::Complete;
}

} // namespace qv
