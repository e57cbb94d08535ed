#pragma once
// Reads a stream from memory: a whole item stream received from the other
// process, or a record. Every read checks the bytes that remain; reading past
// the end fails (and reads nothing) instead of trusting the peer's lengths.

#include "engine/streams/ByteReaderProtocol.h"

#include <vector>

namespace qv {

class MemoryByteReader final : public ByteReaderProtocol {
public:
    // Reads a copy it owns.
    explicit MemoryByteReader(std::vector<uint8_t> data);
    // Reads bytes the caller keeps alive for the reader's lifetime.
    MemoryByteReader(const void* bytes, size_t length);

    bool readUInt8(uint8_t& value) override;
    bool readUInt32(uint32_t& value) override;
    bool readUInt64(uint64_t& value) override;
    bool readNewXString(XStringBuffer& xName) override;
    bool readXStringView(std::string_view& text) override;
    bool readBytes(void* bytes, size_t length);

    uint64_t position() const override { return index_; }
    uint64_t inputSize() const override { return length_; }
    uint64_t remaining() const { return length_ - index_; }
    bool isAtEnd() const { return index_ == length_; }
    // Every reader of a whole stream checks that it consumed it exactly: a
    // programming error otherwise ("Byte reader buffer size not matched after
    // reading"). Input from another process is checked with isAtEnd() instead,
    // which the helper build keeps.
    void assertBufferEnd() const;

private:
    bool take(size_t length, const char* what, const uint8_t*& bytes);
    // Checks the xName at the read position and consumes it.
    bool takeXString(const uint8_t*& xName, uint64_t& size);

    std::vector<uint8_t> owned_;
    const uint8_t* bytes_ = nullptr;
    uint64_t length_ = 0;
    uint64_t index_ = 0;
};

} // namespace qv
