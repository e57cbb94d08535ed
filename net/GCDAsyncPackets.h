#pragma once
// The units of the socket's read and write queues: one read (whatever is
// available, an exact length, or up to a terminator), one write, or the
// marker that upgrades the connection to TLS once both queues reach it.

#include "net/GCDAsyncSocketPreBuffer.h"
#include "net/TLSSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

using ByteBuffer = std::vector<uint8_t>;

class GCDAsyncPacket {
public:
    virtual ~GCDAsyncPacket() = default;
};

class GCDAsyncReadPacket final : public GCDAsyncPacket {
public:
    // Without a buffer the packet makes its own (readLength zero bytes for a
    // length read, empty otherwise).
    GCDAsyncReadPacket(std::shared_ptr<ByteBuffer> buffer, uint64_t startOffset, uint64_t maxLength,
                       double timeout, uint64_t readLength, std::optional<ByteBuffer> terminator, int64_t tag);

    void ensureCapacityForAdditionalDataOfLength(uint64_t length);
    uint64_t optimalReadLengthWithDefault(uint64_t defaultLength, bool* shouldPreBuffer) const;
    uint64_t readLengthForNonTermWithHint(uint64_t bytesAvailable) const;
    uint64_t readLengthForTermWithHint(uint64_t bytesAvailable, bool* shouldPreBuffer) const;
    // Pre-buffer bytes to move into the packet; found tells whether they end
    // with the terminator.
    uint64_t readLengthForTermWithPreBuffer(const GCDAsyncSocketPreBuffer& preBuffer, bool* found) const;
    // After n bytes were read into the packet: how many of them lie past the
    // terminator, or -1 when it is not among them.
    int64_t searchForTermAfterPreBuffering(int64_t numBytes) const;

    uint8_t* writePosition() { return buffer->data() + startOffset + bytesDone; }
    uint64_t freeSpace() const { return buffer->size() - (startOffset + bytesDone); }

    std::shared_ptr<ByteBuffer> buffer;
    uint64_t startOffset;
    uint64_t bytesDone = 0;
    uint64_t maxLength;
    double timeout;
    uint64_t readLength;
    std::optional<ByteBuffer> term;
    bool bufferOwner;
    uint64_t originalBufferLength;
    int64_t tag;
};

class GCDAsyncWritePacket final : public GCDAsyncPacket {
public:
    GCDAsyncWritePacket(std::shared_ptr<const ByteBuffer> buffer, double timeout, int64_t tag)
        : buffer(std::move(buffer)), timeout(timeout), tag(tag)
    {
    }

    std::shared_ptr<const ByteBuffer> buffer;
    uint64_t bytesDone = 0;
    double timeout;
    int64_t tag;
};

class GCDAsyncSpecialPacket final : public GCDAsyncPacket {
public:
    explicit GCDAsyncSpecialPacket(TLSSettings tlsSettings) : tlsSettings(std::move(tlsSettings)) {}
    const TLSSettings tlsSettings;
};

} // namespace qv
