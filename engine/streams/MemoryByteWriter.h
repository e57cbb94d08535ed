#pragma once
// Writes a stream into memory. Item streams know their length beforehand
// (the item stream's length calculation), so the usual writer is created with
// exactly that many bytes and checked with assertBufferEnd() once the stream
// is written; a write that would pass the end is refused and writes nothing.
// A writer made without a length grows instead, for records whose length is
// not worked out in advance (such as the helper connection's messages).

#include "engine/streams/ByteWriterProtocol.h"

#include <vector>

namespace qv {

class MemoryByteWriter final : public ByteWriterProtocol {
public:
    // A growing writer.
    MemoryByteWriter() = default;
    // A zero-filled buffer of exactly `length` bytes; `spareCapacity` more
    // are reserved past them, for a message that later carries the bytes in
    // the same buffer (continuing).
    explicit MemoryByteWriter(uint64_t length, size_t spareCapacity = 0);
    // A growing writer that goes on after `written`, taking its buffer over
    // as it is: the large item stream of a message is never copied.
    static MemoryByteWriter continuing(std::vector<uint8_t> written);

    bool writeUInt8(uint8_t value) override;
    bool writeUInt32(uint32_t value) override;
    bool writeUInt64(uint64_t value) override;
    bool writeXString(const uint8_t* xName) override;
    // Raw bytes, for records that carry other data (an item stream inside a
    // message, say).
    bool writeBytes(const void* bytes, size_t length);

    // The fixed-length writer must have written every byte: a programming
    // error otherwise ("Byte writer buffer size not matched after writing").
    void assertBufferEnd() const;
    // The same check as a value, for the helper build that has no assertions.
    bool isAtEnd() const { return index_ == data_.size(); }

    uint64_t position() const { return index_; }
    const std::vector<uint8_t>& data() const { return data_; }
    std::vector<uint8_t> takeData() { return std::move(data_); }

private:
    bool write(const uint8_t* bytes, size_t length);

    std::vector<uint8_t> data_;
    uint64_t index_ = 0;
    bool growable_ = true;
};

} // namespace qv
