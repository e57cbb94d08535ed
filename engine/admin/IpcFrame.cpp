#include "engine/admin/IpcFrame.h"

#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"

#include <algorithm>

namespace qv {

std::array<uint8_t, IpcFrameHeader::kSize> encodeIpcFrameHeader(IpcMessageKind kind, uint32_t operation, uint64_t serial,
                                                                uint32_t payloadLength)
{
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
    if (kind < uint8_t(IpcMessageKind::Call) || kind > uint8_t(IpcMessageKind::Reply))
        return fail("Frame has an unknown kind " + std::to_string(kind));
    if (payloadLength > IpcFrameHeader::kMaxPayloadLength)
        return fail("Frame payload of " + std::to_string(payloadLength) + " bytes is over the limit");
    const auto messageKind = IpcMessageKind(kind);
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
    // Drop what was taken before the buffer grows again.
    if (consumed_ > 0 && consumed_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(consumed_));
        consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

IpcDecodeStatus IpcFrameDecoder::next(IpcFrame& frame, std::string* error)
{
    if (malformed_) {
        if (error)
            *error = error_;
        return IpcDecodeStatus::Malformed;
    }
    if (bufferedLength() < IpcFrameHeader::kSize)
        return IpcDecodeStatus::NeedMore;
    IpcFrameHeader header;
    if (!decodeIpcFrameHeader(buffer_.data() + consumed_, header, &error_)) {
        malformed_ = true;
        if (error)
            *error = error_;
        return IpcDecodeStatus::Malformed;
    }
    if (bufferedLength() - IpcFrameHeader::kSize < header.payloadLength)
        return IpcDecodeStatus::NeedMore;
    const uint8_t* payload = buffer_.data() + consumed_ + IpcFrameHeader::kSize;
    frame.header = header;
    frame.payload.assign(payload, payload + header.payloadLength);
    consumed_ += IpcFrameHeader::kSize + header.payloadLength;
    return IpcDecodeStatus::Complete;
}

} // namespace qv
